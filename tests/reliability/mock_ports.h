// USB serial ports of the adapter's class in a umockdev testbed (the process runs under
// umockdev-wrapper); each is backed by a pseudo-terminal whose device end the test holds.
#pragma once

#include <string>

#include "support/mock_testbed.h"

class MockPorts {
 public:
  // Adds ttyACM<n> carrying the adapter's interface class; returns its device node.
  std::string AddAdapter() {
    MockTestbed::Tty tty;
    tty.name = "ttyACM" + std::to_string(next_++);
    tty.classValue = kAdapterInterfaceClass;
    tty.serial.reset();
    return bed_.AddUsbTty(tty);
  }
  int DeviceFd(const std::string& node) { return bed_.DeviceFd(node); }  // the device's end of the node

 private:
  MockTestbed bed_;
  int next_ = 0;
};
