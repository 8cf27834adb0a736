#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "device/device_port.h"
#include "json.h"
#include "platform/guid_text.h"
#include "platform/usb_serial_devices.h"

namespace {

constexpr const char* kPermissionHint = "permission: install the udev rules or join the dialout group";
constexpr const char* kBusyHint = "busy: another program holds it";

struct PortsArgs {
  bool json = false;
};

struct PortReport {
  UsbSerialDevice device;
  PortAccessProbe access;
  const char* hint = nullptr;  // where opening it would fail
};

const char* HintFor(const PortAccessProbe& access) {
  if (!access.mayOpen) return kPermissionHint;
  if (access.busy.value_or(false)) return kBusyHint;
  return nullptr;
}

std::string UsbId(const UsbSerialDevice& d) {
  return d.vendorId + ":" + d.productId;
}

std::string DeviceJson(const PortReport& r) {
  JsonObject o;
  o.Add("node", r.device.node).Add("vendorId", r.device.vendorId).Add("productId", r.device.productId);
  o.Add("usbId", UsbId(r.device));
  if (r.device.serial.empty()) {
    o.AddNull("serial");
  } else {
    o.Add("serial", r.device.serial);
  }
  o.Add("interfaceClass", r.device.carriesInterfaceClass).Add("mayOpen", r.access.mayOpen);
  if (r.access.busy) {
    o.Add("busy", *r.access.busy);
  } else {
    o.AddNull("busy");
  }
  if (r.hint != nullptr) {
    o.Add("hint", r.hint);
  } else {
    o.AddNull("hint");
  }
  return o.Str();
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

void PrintText(const std::vector<PortReport>& reports) {
  if (reports.empty()) {
    std::printf("No USB serial devices found.\n");
    return;
  }
  for (const PortReport& r : reports) {
    std::printf("%s  %s  serial %s  adapter: %s  may open: %s  busy: %s\n", r.device.node.c_str(),
                UsbId(r.device).c_str(), r.device.serial.empty() ? "-" : r.device.serial.c_str(),
                YesNo(r.device.carriesInterfaceClass), YesNo(r.access.mayOpen),
                r.access.busy ? YesNo(*r.access.busy) : "unknown");
    if (r.hint != nullptr) std::printf("  %s\n", r.hint);
  }
}

int RunPorts(const PortsArgs& args) {
  std::vector<UsbSerialDevice> devices;
  if (!ListUsbSerialDevices(GuidText(GUID_DEVINTERFACE_VIRTUAL_UART), devices)) {
    const char* message = "Can not list the serial devices: the device database (libudev) is not available";
    if (args.json) {
      std::printf("%s\n", JsonObject().Add("command", "ports").Add("message", message).Str().c_str());
    } else {
      std::fprintf(stderr, "%s\n", message);
    }
    return kExitNoAdapter;
  }
  std::vector<PortReport> reports;
  for (UsbSerialDevice& device : devices) {
    PortReport r;
    r.access = ProbePortAccess(device.node);
    r.hint = HintFor(r.access);
    r.device = std::move(device);
    reports.push_back(std::move(r));
  }
  if (args.json) {
    std::string list = "[";
    for (const PortReport& r : reports) {
      if (list.size() > 1) list += ',';
      list += DeviceJson(r);
    }
    list += ']';
    std::printf("%s\n", JsonObject().Add("command", "ports").AddRaw("devices", list).Str().c_str());
  } else {
    PrintText(reports);
  }
  return kExitOk;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<PortsArgs>();
  CLI::App* cmd = app.add_subcommand(
      "ports",
      "Lists the serial ports of USB devices: node, USB vendor:product, serial number, whether it is\n"
      "marked as the adapter's port, whether you may open it and whether another program holds it,\n"
      "with a hint where opening would fail. Exit codes: 0 listed (also when none); 2 the device\n"
      "database can't be read.");
  cmd->add_flag("--json", args->json, "print one JSON object with a list of the devices");
  cmd->callback([args, &exitCode] { exitCode = RunPorts(*args); });
}
