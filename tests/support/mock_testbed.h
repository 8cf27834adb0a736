#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A umockdev testbed of USB serial ports (the process must run under
// umockdev-wrapper). Each tty is backed by a pseudo-terminal whose device end
// the test holds; its termios calls pass through to the pty. While it exists,
// MARDIKO_LOCK_DIR names a lock folder of its own (LockFolder()), which the
// programs it starts inherit.
class MockTestbed {
 public:
  MockTestbed();
  ~MockTestbed();
  MockTestbed(const MockTestbed&) = delete;
  MockTestbed& operator=(const MockTestbed&) = delete;

  struct Tty {
    std::string name;                       // ttyACM0
    std::optional<std::string> classValue;  // MARDIKO_INTERFACE_CLASS, none when empty
    std::string vid = "1234";
    std::string pid = "5678";
    std::optional<std::string> serial = "SN0001";  // none when empty
  };
  // Adds the tty under a USB device of its own; returns its device node.
  std::string AddUsbTty(const Tty& tty);
  // A tty with no USB device above it (a built-in UART), marked with classValue
  // when it has one.
  std::string AddPlainTty(const std::string& name, const std::optional<std::string>& classValue = std::nullopt);

  int DeviceFd(const std::string& node);  // the test's end of a pty-backed node
  // Tells udev monitors (of processes under umockdev-wrapper) that the tty was added, changed or
  // removed ("add", "change", "remove"). The device itself stays: this umockdev can't add a node
  // of the same name again once removed, so an unplug and replug is told by events alone.
  void Uevent(const std::string& node, const char* action);
  // Takes the tty and its USB device out of /sys with no event, as when udev's monitor lost the
  // "remove"; its node's name can't be added again.
  void RemoveWithoutEvent(const std::string& node);
  // TCSETS2 with the rate 0xFFFFFFFF fails with EINVAL on this node.
  void RefuseAllOnesRate(const std::string& node);
  const std::string& Root() const { return root_; }
  std::string LockFolder() const { return root_ + "/lock"; }

 private:
  void AttachPassThrough(const std::string& node);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string root_;
  int next_ = 1;
  std::map<std::string, std::string> sysPaths_;  // the tty's sysfs path, by device node
};

// The interface class the device-setup module gives the adapter's ttys.
inline constexpr const char* kAdapterInterfaceClass = "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";

// A testbed with one adapter: ttyACM0 of the interface class under a USB device with the serial.
class AdapterTestbed {
 public:
  explicit AdapterTestbed(const std::string& serial, const std::string& interfaceClass = kAdapterInterfaceClass);
  bool Ok() const { return !node_.empty(); }  // false when umockdev refused the device
  int DeviceFd() { return bed_.DeviceFd(node_); }

 private:
  MockTestbed bed_;
  std::string node_;
};
