// Only the kernel's termios2 here (no <termios.h>): the ioctl handler looks at
// TCSETS2 arguments.
#include "support/mock_testbed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

// Set by RefuseAllOnesRate and read by PassThrough; atomic so that a test can set it while a
// request is being handled on another thread.
struct IoctlPolicy {
  std::atomic<bool> refuseAllOnes{false};
};

// Handles a request by completing it exactly once and returning TRUE, which tells umockdev that no
// other handler is needed. Apart from the refused rate, the call is executed on the client's real
// descriptor and its result and errno are handed back.
gboolean PassThrough(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer data) {
  auto* policy = static_cast<IoctlPolicy*>(data);
  if (policy->refuseAllOnes && umockdev_ioctl_client_get_request(client) == TCSETS2) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The argument is a pointer in the client's memory, so the structure behind it has to be
    // fetched first. When that fails, the request falls through and is executed like any other.
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(arg, 0, sizeof(termios2), nullptr);
    if (resolved != nullptr) {
      termios2 t{};
      // Copied out before the unref, since the bytes belong to resolved.
      std::memcpy(&t, resolved->data, sizeof t);
      g_object_unref(resolved);
      if (t.c_ospeed == 0xFFFFFFFFu) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
      }
    }
  }
  int error = 0;
  GError* gerror = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &error, &gerror);
  if (gerror != nullptr) g_error_free(gerror);
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

}  // namespace

struct MockTestbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  struct Handler {
    UMockdevIoctlBase* base = nullptr;
    // Held by pointer because PassThrough gets this address as its data: the policy must stay put
    // when the Handler is moved into the map.
    std::unique_ptr<IoctlPolicy> policy;
  };
  std::map<std::string, Handler> handlers;  // by device node
};

MockTestbed::MockTestbed() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  root_ = root;
  g_free(root);
  // Lock files of these ttys go to a folder of the testbed's own: their names
  // (LCK..ttyACM0) would otherwise meet those of every other testbed on the machine.
  const std::string locks = root_ + "/lock";
  // The variable is set only if the folder could be made. It is process-wide, so of two testbeds
  // alive at once the later one's folder counts, and the first to be destroyed unsets it for both.
  if (::mkdir(locks.c_str(), 0755) == 0) ::setenv("MARDIKO_LOCK_DIR", locks.c_str(), 1);
}

// Handlers are detached before their bases and the testbed are released; the policies go last,
// with impl_, so none is freed while a handler could still use it.
MockTestbed::~MockTestbed() {
  for (auto& [node, handler] : impl_->handlers) {
    umockdev_testbed_detach_ioctl(impl_->testbed, node.c_str(), nullptr);
    g_object_unref(handler.base);
  }
  g_object_unref(impl_->testbed);
  ::unsetenv("MARDIKO_LOCK_DIR");
}

// Describes two devices in umockdev's text format, the USB device and the tty below it, then
// attaches the ioctl handler. The first call yields /devices/pci0000:00/usb1/1-1 and, under it,
// 1-1:1.0/tty/ttyACM0 for a tty of that name. Throws std::runtime_error when umockdev refuses
// either step.
std::string MockTestbed::AddUsbTty(const Tty& tty) {
  const std::string usb = "/devices/pci0000:00/usb1/1-" + std::to_string(next_++);
  std::string text = "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + tty.vid +
                     "\nA: idProduct=" + tty.pid + "\n";
  if (tty.serial) text += "A: serial=" + *tty.serial + "\n";
  // A blank line ends one device's record; without it the tty's lines would run on into the USB
  // device's.
  text += "\n";
  const std::string ttyPath = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0/tty/" + tty.name;
  text += "P: " + ttyPath + "\nN: " + tty.name + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty.name + "\n";
  if (tty.classValue) text += "E: MARDIKO_INTERFACE_CLASS=" + *tty.classValue + "\n";
  // next_ has already been raised for the USB path, so the first tty gets minor 2; what matters is
  // that the numbers differ between ttys.
  text += "A: dev=166:" + std::to_string(next_) + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, text.c_str(), &error)) {
    const std::string message = error != nullptr ? error->message : "?";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("umockdev: " + message);
  }
  std::string node = "/dev/" + tty.name;
  AttachPassThrough(node);
  // Recorded last, so Uevent and RemoveWithoutEvent know only ttys that were added completely.
  sysPaths_[node] = "/sys" + ttyPath;
  return node;
}

// Does nothing for a node that AddUsbTty didn't add or that was already removed. The ioctl handler
// stays attached until the testbed is destroyed.
void MockTestbed::RemoveWithoutEvent(const std::string& node) {
  const auto it = sysPaths_.find(node);
  if (it == sysPaths_.end()) return;
  const std::string tty = it->second;
  umockdev_testbed_remove_device(impl_->testbed, tty.c_str());
  // Cuts the path after the component that follows usb1/:
  // /sys/devices/pci0000:00/usb1/1-1/1-1:1.0/tty/ttyACM0 becomes /sys/devices/pci0000:00/usb1/1-1,
  // the USB device.
  umockdev_testbed_remove_device(impl_->testbed, tty.substr(0, tty.find("/", tty.rfind("usb1/") + 5)).c_str());
  sysPaths_.erase(it);
}

// Unknown nodes are ignored, and so are those of AddPlainTty, which records no sysfs path.
void MockTestbed::Uevent(const std::string& node, const char* action) {
  const auto it = sysPaths_.find(node);
  if (it != sysPaths_.end()) umockdev_testbed_uevent(impl_->testbed, it->second.c_str(), action);
}

// Gives the node a handler and policy of its own, so refusing a rate on one tty leaves the others
// alone. The signal is connected before attaching, so no request can arrive unhandled.
void MockTestbed::AttachPassThrough(const std::string& node) {
  Impl::Handler handler;
  handler.base = umockdev_ioctl_base_new();
  handler.policy = std::make_unique<IoctlPolicy>();
  g_signal_connect(handler.base, "handle-ioctl", G_CALLBACK(PassThrough), handler.policy.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(impl_->testbed, node.c_str(), handler.base, &error)) {
    const std::string message = error != nullptr ? error->message : "?";
    if (error != nullptr) g_error_free(error);
    g_object_unref(handler.base);
    throw std::runtime_error("umockdev: attach_ioctl failed: " + message);
  }
  impl_->handlers.emplace(node, std::move(handler));
}

// Draws on the same counter as AddUsbTty, so its minor numbers don't repeat within the testbed.
std::string MockTestbed::AddPlainTty(const std::string& name, const std::optional<std::string>& classValue) {
  std::string text = "P: /devices/platform/serial8250/tty/" + name + "\nN: " + name +
                     "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name + "\nA: dev=4:" + std::to_string(next_++) + "\n";
  if (classValue) text += "E: MARDIKO_INTERFACE_CLASS=" + *classValue + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, text.c_str(), &error)) {
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("umockdev: add failed");
  }
  std::string node = "/dev/" + name;
  AttachPassThrough(node);
  return node;
}

int MockTestbed::DeviceFd(const std::string& node) {
  return umockdev_testbed_get_dev_fd(impl_->testbed, node.c_str());
}

// Takes effect from the next TCSETS2 on and lasts as long as the testbed; a node without a handler
// is ignored.
void MockTestbed::RefuseAllOnesRate(const std::string& node) {
  const auto it = impl_->handlers.find(node);
  if (it != impl_->handlers.end()) it->second.policy->refuseAllOnes = true;
}

AdapterTestbed::AdapterTestbed(const std::string& serial, const std::string& interfaceClass) {
  MockTestbed::Tty tty;
  tty.name = "ttyACM0";
  tty.classValue = interfaceClass;
  tty.serial = serial;
  // A refusal by umockdev becomes an empty node_, which Ok() reports, so that a test can check it
  // instead of handling an exception.
  try {
    node_ = bed_.AddUsbTty(tty);
  } catch (const std::runtime_error&) {
    node_.clear();
  }
}
