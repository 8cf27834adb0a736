/*
 * Lists the serial devices and tells for each whether it could be opened and what is in the way.
 * RunPorts gets the devices, sorts them by path, probes each one and joins device, probe and hint
 * in a PortReport. The reports then go to PrintText or, one by one, through DeviceJson, so both
 * forms rest on the same findings. Trouble with a single port is just a hint in the list; the exit
 * code changes when the listing itself fails.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "device/device_port.h"
#include "device/messages.h"
#include "json_output.h"
#include "outcomes.h"
#include "platform/adapters.h"
#include "platform/port_access.h"
#include "printable_text.h"

namespace mardiko {

namespace {

struct PortsArgs {
  bool json = false;
};

struct PortReport {
  SerialDevice device;
  PortAccessProbe access;
  std::optional<std::string> hint;  // where opening it would fail
};

// "busy: held by minicom (pid 812), lock file /run/lock/LCK..ttyACM0": whom to
// close, as far as the system tells.
std::string BusyHint(const PortAccessProbe& access) {
  // The lock file follows a colon when no holder is known, and a comma when the holder's name
  // stands before it.
  const std::string holder = HolderText(access.holder.program, access.holder.pid);
  std::string hint = holder.empty() ? std::string(kBusyHeld) : std::string(kBusyHeldBy) + holder;
  if (!access.holder.lockFile.empty())
    hint += (holder.empty() ? ": lock file " : ", lock file ") + access.holder.lockFile;
  return hint;
}

// The order counts: a port that is gone is told before a missing permission, and that before a
// busy port, so the one hint names the first obstacle. A busy state that is unknown counts as not
// busy here and gives no hint.
std::optional<std::string> HintFor(const PortAccessProbe& access) {
  if (!access.present)
    return std::string("not present: the port is listed, but it is not there; plug the adapter in again");
  if (!access.mayOpen) return std::string("permission: ") + kPortPermissionHint;
  if (access.busy.value_or(false)) return BusyHint(access);
  return std::nullopt;
}

std::string UsbId(const SerialDevice& d) {
  return d.hasUsbDevice ? d.vendorId + ":" + d.productId : "-";
}

Json HolderJson(const PortAccessProbe& access) {
  // An object needs a pid or a lock file; a program name alone gives null, as does a port not
  // known to be busy. Inside the object, each part that is unknown is null.
  if (!access.busy.value_or(false) || (access.holder.pid == 0 && access.holder.lockFile.empty())) return nullptr;
  return {{"program", access.holder.program.empty() ? Json(nullptr) : JsonText(access.holder.program)},
          {"pid", access.holder.pid != 0 ? Json(access.holder.pid) : Json(nullptr)},
          {"lockFile", access.holder.lockFile.empty() ? Json(nullptr) : JsonText(access.holder.lockFile)}};
}

// "busy" has three states: true, false, and null when the probe could not tell, which the text
// output shows as "unknown".
Json DeviceJson(const PortReport& r) {
  // The ids are null for a port that is no USB device, where the text output shows "-".
  const bool usb = r.device.hasUsbDevice;
  return {{"node", JsonText(r.device.path)},
          {"vendorId", usb ? JsonText(r.device.vendorId) : Json(nullptr)},
          {"productId", usb ? JsonText(r.device.productId) : Json(nullptr)},
          {"usbId", usb ? JsonText(UsbId(r.device)) : Json(nullptr)},
          {"serial", r.device.serial.empty() ? Json(nullptr) : JsonText(r.device.serial)},
          {"interfaceClass", r.device.carriesInterfaceClass},
          {"mayOpen", r.access.mayOpen},
          {"busy", r.access.busy ? Json(*r.access.busy) : Json(nullptr)},
          {"hint", JsonTextOrNull(r.hint)},
          {"holder", HolderJson(r.access)}};
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

void PrintText(const std::vector<PortReport>& reports) {
  if (reports.empty()) {
    std::printf("No USB serial devices found.\n");
    return;
  }
  // The strings TextFor returns are temporaries that live until printf has returned, so their
  // c_str() pointers hold for the call.
  for (const PortReport& r : reports) {
    // The ids and the serial number are the device's own text.
    std::printf("%s  %s  serial %s  adapter: %s  may open: %s  busy: %s\n", TextFor(stdout, r.device.path).c_str(),
                TextFor(stdout, UsbId(r.device)).c_str(),
                r.device.serial.empty() ? "-" : TextFor(stdout, r.device.serial).c_str(),
                YesNo(r.device.carriesInterfaceClass), YesNo(r.access.mayOpen),
                r.access.busy ? YesNo(*r.access.busy) : "unknown");
    if (r.hint) std::printf("  %s\n", TextFor(stdout, *r.hint).c_str());
  }
}

int RunPorts(const PortsArgs& args) {
  std::vector<SerialDevice> devices;
  // An empty list is no error and ends with kExitOk; a discovery error gives kExitNoAdapter before
  // any port is probed.
  if (ListSerialDevices(GUID_DEVINTERFACE_VIRTUAL_UART, devices) != DiscoveryError::None) {
    const std::string text = std::string("Can not list the serial devices: the device database (") +
                             kDeviceDatabaseName + ") is not available";
    const char* message = text.c_str();
    if (args.json) {
      PrintJson(
          {{"command", "ports"}, {"outcome", kOutcomeOpenFailed}, {"message", message}, {"exitCode", kExitNoAdapter}});
    } else {
      std::fprintf(stderr, "%s\n", message);
    }
    return kExitNoAdapter;
  }
  // By name, on every system; discovery keeps the system's order.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  std::vector<PortReport> reports;
  for (SerialDevice& device : devices) {
    PortReport r;
    // The probe needs the device's path, so it must come before the device is moved into the
    // report below.
    r.access = ProbePortAccess(OpenPathOf(device));  // as discovery would open it
    r.hint = HintFor(r.access);
    r.device = std::move(device);
    reports.push_back(std::move(r));
  }
  if (args.json) {
    // Made an array from the start, so that no devices give an empty list.
    Json list = Json::array();
    for (const PortReport& r : reports) list.push_back(DeviceJson(r));
    PrintJson({{"command", "ports"}, {"outcome", kOutcomeSuccess}, {"devices", std::move(list)}});
  } else {
    PrintText(reports);
  }
  return kExitOk;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode) {
  // Shared with the callback, which runs after this function has returned and reads what the
  // option wrote.
  auto args = std::make_shared<PortsArgs>();
  CLI::App* cmd = app.add_subcommand(
      "ports",
      "Lists the serial ports of USB devices, and any other port marked as the adapter's: node, USB\n"
      "vendor:product, serial number, whether it is marked as the adapter's port, whether you may\n"
      "open it and whether another program holds it (and which), with a hint where opening would fail.\n" +
          ExitCodesHelp({{kExitOk, "listed (also when none)"},
                         {kExitNoAdapter, "the device database can't be read"},
                         {kExitUsage},
                         {kExitInternal}}));
  cmd->add_flag("--json", args->json, "print one JSON object with a list of the devices");
  cmd->callback([args, &exitCode] { exitCode = RunPorts(*args); });
}

}  // namespace mardiko
