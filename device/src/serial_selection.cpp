#include "device/serial_selection.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace mardiko {

std::string SerialKey(std::string_view serial) {
  std::string key(serial);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

bool SameSerial(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}

SerialSelection SelectBySerial(const std::vector<SerialDevice>& present, const std::vector<std::string>& serials) {
  SerialSelection selection;
  std::vector<std::string> asked;
  const auto isAsked = [&asked](const std::string& serial) {
    return std::any_of(asked.begin(), asked.end(), [&serial](const std::string& a) { return SameSerial(a, serial); });
  };
  for (const std::string& serial : serials) {
    if (!isAsked(serial)) asked.push_back(serial);
  }
  for (const std::string& serial : asked) {
    std::vector<const SerialDevice*> matches;
    for (const SerialDevice& adapter : present) {
      if (!serial.empty() && SameSerial(adapter.serial, serial)) matches.push_back(&adapter);
    }
    if (matches.empty()) {
      selection.missing.push_back(serial);
    } else if (matches.size() > 1) {
      SerialSelection::Shared shared{serial, {}};
      for (const SerialDevice* adapter : matches) shared.ports.push_back(adapter->path);
      selection.shared.push_back(std::move(shared));
    }
  }
  if (!selection.Ok()) return selection;
  for (const SerialDevice& adapter : present) {
    if (!adapter.serial.empty() && isAsked(adapter.serial)) selection.adapters.push_back(adapter);
  }
  return selection;
}

namespace {

// "USB serial number X is shared by A, B and C"
std::string SharedBy(const SerialSelection::Shared& shared) {
  std::string ports;
  for (std::size_t i = 0; i < shared.ports.size(); ++i) {
    if (i > 0) ports += i + 1 == shared.ports.size() ? " and " : ", ";
    ports += shared.ports[i];
  }
  return "USB serial number " + shared.serial + " is shared by " + ports;
}

}  // namespace

std::string SerialSelectionMessage(const SerialSelection& selection) {
  std::string message;
  const auto line = [&message](const std::string& text) {
    if (!message.empty()) message += '\n';
    message += text;
  };
  for (const std::string& serial : selection.missing) line("no adapter with USB serial number " + serial);
  for (const SerialSelection::Shared& shared : selection.shared) line(SharedBy(shared) + ": flashing none of them");
  return message;
}

std::string SharedSerialMessage(const SerialSelection::Shared& shared, const std::string& first, bool flashed) {
  return SharedBy(shared) + ": " + first + ", plugged in first, " +
         (flashed ? "was flashed" : "is flashed to its end") + "; flashing none of the others";
}

}  // namespace mardiko
