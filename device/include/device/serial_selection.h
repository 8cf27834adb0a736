#pragma once

#include <string>
#include <vector>

#include "platform/adapters.h"

namespace mardiko {

// The adapters picked by USB serial number (--serial): these stay the same
// across re-enumeration, ports and hubs, unlike a port's name.
struct SerialSelection {
  std::vector<AdapterInfo> adapters;  // in discovery's order
  std::vector<std::string> missing;   // asked for, but no adapter has it
  // A serial number two or more adapters share (cheap adapters do): all of them,
  // so that none is flashed by mistake for another.
  struct Shared {
    std::string serial;
    std::vector<std::string> ports;
  };
  std::vector<Shared> shared;

  bool Ok() const { return missing.empty() && shared.empty(); }
};

SerialSelection SelectBySerial(const std::vector<AdapterInfo>& present, const std::vector<std::string>& serials);

// "no adapter with USB serial number X" or "USB serial number X is shared by
// /dev/ttyACM0 and /dev/ttyACM1: flashing neither"; empty when Ok().
std::string SerialSelectionMessage(const SerialSelection& selection);

// A watch's twins, of which it took first before the others came: "USB serial
// number X is shared by /dev/ttyACM0 and /dev/ttyACM1: /dev/ttyACM0, plugged in
// first, was flashed; flashing none of the others" (while its transfer goes on:
// "is flashed to its end").
std::string SharedSerialMessage(const SerialSelection::Shared& shared, const std::string& first, bool flashed);

}  // namespace mardiko
