// USB serial ports of the adapter's class in a umockdev testbed (the process runs under
// umockdev-wrapper); each is backed by a pseudo-terminal whose device end the test holds.
#pragma once

#include <memory>
#include <string>

class MockPorts {
 public:
  MockPorts();
  ~MockPorts();
  MockPorts(const MockPorts&) = delete;
  MockPorts& operator=(const MockPorts&) = delete;

  // Adds ttyACM<n> carrying the adapter's interface class; returns its device node.
  std::string AddAdapter();
  int DeviceFd(const std::string& node);  // the device's end of the node

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int next_ = 0;
};
