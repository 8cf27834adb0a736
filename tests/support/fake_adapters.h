#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/adapters.h"
#include "platform/serial_port.h"

// An adapter system whose list the test sets. Every open is recorded; one that
// the test refuses fails with its error, any other really opens the path.
class FakeAdapters : public mardiko::AdapterSystem {
 public:
  struct Opened {
    std::string path;
    mardiko::ShareMode mode;
  };

  mardiko::DiscoveryError ListAdapters(const mardiko::InterfaceClass& interfaceClass,
                                       std::vector<mardiko::SerialDevice>& listed) override {
    listedClasses.push_back(mardiko::InterfaceClassText(interfaceClass));
    listed.clear();
    if (listError == mardiko::DiscoveryError::None) listed = adapters;
    return listError;
  }

  mardiko::PortOpening Open(const std::string& path, mardiko::ShareMode mode) override {
    opens.push_back({path, mode});
    if (const auto refused = refusals.find({path, mode}); refused != refusals.end()) {
      return mardiko::PortOpening{mardiko::SerialPort(), refused->second};
    }
    return mardiko::OpenSerialPort(path, mode);
  }

  void Refuse(const std::string& path, mardiko::ShareMode mode, mardiko::OpenError error) {
    refusals[{path, mode}] = error;
  }

  mardiko::DiscoveryError listError = mardiko::DiscoveryError::None;
  std::vector<mardiko::SerialDevice> adapters;
  std::map<std::pair<std::string, mardiko::ShareMode>, mardiko::OpenError> refusals;
  std::vector<std::string> listedClasses;  // InterfaceClassText of each ListAdapters
  std::vector<Opened> opens;
};
