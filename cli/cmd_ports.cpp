#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "device/device_port.h"
#include "json_output.h"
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

Json DeviceJson(const PortReport& r) {
  return {{"node", JsonText(r.device.node)},
          {"vendorId", JsonText(r.device.vendorId)},
          {"productId", JsonText(r.device.productId)},
          {"usbId", JsonText(UsbId(r.device))},
          {"serial", r.device.serial.empty() ? Json(nullptr) : JsonText(r.device.serial)},
          {"interfaceClass", r.device.carriesInterfaceClass},
          {"mayOpen", r.access.mayOpen},
          {"busy", r.access.busy ? Json(*r.access.busy) : Json(nullptr)},
          {"hint", r.hint != nullptr ? Json(r.hint) : Json(nullptr)}};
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
      PrintJson({{"command", "ports"}, {"message", message}, {"exitCode", kExitNoAdapter}});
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
    Json list = Json::array();
    for (const PortReport& r : reports) list.push_back(DeviceJson(r));
    PrintJson({{"command", "ports"}, {"devices", std::move(list)}});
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
      "with a hint where opening would fail.\n" +
          ExitCodesHelp({{kExitOk, "listed (also when none)"},
                         {kExitNoAdapter, "the device database can't be read"},
                         {kExitUsage},
                         {kExitInternal}}));
  cmd->add_flag("--json", args->json, "print one JSON object with a list of the devices");
  cmd->callback([args, &exitCode] { exitCode = RunPorts(*args); });
}
