/*
 * Builds USB serial devices in a umockdev testbed and routes ioctls on their nodes to the ptys
 * behind them. AddAdapter describes a device as text, adds it and attaches a handler; DeviceFd
 * looks up the other end by the node name that returned. The handlers list holds a reference for
 * each attached node until the destructor detaches it.
 */
#include "mock_ports.h"

#include <umockdev.h>

#include <stdexcept>
#include <vector>

namespace {

// Termios calls go through to the pty behind the node; without a handler they fail with ENOTTY.
gboolean PassThrough(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer /*data*/) {
  // The real call's result and errno go back to the client, so a failure reaches the program as
  // the pty gave it.
  int error = 0;
  GError* gerror = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &error, &gerror);
  if (gerror != nullptr) g_error_free(gerror);
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

// Takes over error: its text is copied before it is freed.
[[noreturn]] void Throw(GError* error, const char* what) {
  const std::string message = std::string("umockdev: ") + what + ": " + (error != nullptr ? error->message : "?");
  if (error != nullptr) g_error_free(error);
  throw std::runtime_error(message);
}

}  // namespace

struct MockPorts::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::vector<std::pair<std::string, UMockdevIoctlBase*>> handlers;
};

MockPorts::MockPorts() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
}

MockPorts::~MockPorts() {
  // Detaching needs the testbed, so its reference is dropped last.
  for (auto& [node, base] : impl_->handlers) {
    umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
    g_object_unref(base);
  }
  g_object_unref(impl_->testbed);
}

std::string MockPorts::AddAdapter() {
  // With n = 0 this gives ttyACM0 under usb1/1-1 with dev 166:0; counting up keeps all three
  // distinct.
  const int n = next_++;
  const std::string name = "ttyACM" + std::to_string(n);
  const std::string usb = "/devices/pci0000:00/usb1/1-" + std::to_string(n + 1);
  const std::string text =
      "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=1234\n" + "A: idProduct=5678\n\nP: " + usb +
      "/1-" + std::to_string(n + 1) + ":1.0/tty/" + name + "\nN: " + name + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" +
      name + "\nE: MARDIKO_INTERFACE_CLASS={6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}\nA: dev=166:" + std::to_string(n) +
      "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, text.c_str(), &error)) Throw(error, "add device");
  std::string node = "/dev/" + name;
  UMockdevIoctlBase* base = umockdev_ioctl_base_new();
  g_signal_connect(base, "handle-ioctl", G_CALLBACK(PassThrough), nullptr);
  if (!umockdev_testbed_attach_ioctl(impl_->testbed, node.c_str(), base, &error)) {
    // base is not in handlers yet, so the destructor would not release it.
    g_object_unref(base);
    Throw(error, "attach ioctl handler");
  }
  impl_->handlers.emplace_back(node, base);
  return node;
}

int MockPorts::DeviceFd(const std::string& node) {
  return umockdev_testbed_get_dev_fd(impl_->testbed, node.c_str());
}
