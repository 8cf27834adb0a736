#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/adapters.h"

namespace mardiko {

// The adapters picked by USB serial number (--serial): these stay the same
// across re-enumeration, ports and hubs, unlike a port's name.
struct SerialSelection {
  std::vector<SerialDevice> adapters;  // in discovery's order
  std::vector<std::string> missing;    // asked for, but no adapter has it
  // A serial number two or more adapters share (cheap adapters do): all of them,
  // so that none is flashed by mistake for another.
  struct Shared {
    std::string serial;
    std::vector<std::string> ports;
  };
  std::vector<Shared> shared;

  bool Ok() const { return missing.empty() && shared.empty(); }
};

// Whether two serial numbers are the same as a user reads them off a label: the
// case of the letters A-Z aside (Windows gives them in upper case, whatever the
// device says). Two adapters that differ only so share one.
bool SameSerial(std::string_view a, std::string_view b);

// The serial number as SameSerial reads it (A-Z as a-z): two are the same when
// their keys are equal, so a map or set of units by serial number takes these.
std::string SerialKey(std::string_view serial);

SerialSelection SelectBySerial(const std::vector<SerialDevice>& present, const std::vector<std::string>& serials);

// "no adapter with USB serial number X" or "USB serial number X is shared by
// /dev/ttyACM0 and /dev/ttyACM1: flashing neither"; empty when Ok().
std::string SerialSelectionMessage(const SerialSelection& selection);

// A watch's twins, of which it took first before the others came: "USB serial
// number X is shared by /dev/ttyACM0 and /dev/ttyACM1: /dev/ttyACM0, plugged in
// first, was flashed; flashing none of the others" (while its transfer goes on:
// "is flashed to its end").
std::string SharedSerialMessage(const SerialSelection::Shared& shared, const std::string& first, bool flashed);

}  // namespace mardiko
