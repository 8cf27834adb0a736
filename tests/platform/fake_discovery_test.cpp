// The device port's discovery against a fake adapter system, for the answers
// that udev never gives: a missing or failing list, refused opens, paths too
// long for the device path. Ports that should open are real pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_port.h"
#include "pty_pair.h"
#include "support/fake_adapters.h"
#include "tty_settings.h"
#include "watching_box.h"

namespace {

using mardiko::DevicePort;
using mardiko::DiscoveryError;
using mardiko::OpenError;
using mardiko::SerialDevice;
using mardiko::ShareMode;

const std::string kCannotOpen = "Can not open Virtual UART COM driver";
const std::string kSetupError = "Setup error";
const std::string kGetCommStateError = "GetCommState error";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A symlink to target at a path of exactly length characters (two components
// under a fresh folder in /tmp), removed again at the end.
class LongPath {
 public:
  LongPath(std::size_t length, const std::string& target) {
    char base[] = "/tmp/mardiko-path-XXXXXX";
    if (mkdtemp(base) == nullptr) return;
    base_ = base;
    const std::size_t used = base_.size() + 1 + 200 + 1;
    if (length <= used) return;
    dir_ = base_ + "/" + std::string(200, 'd');
    path_ = dir_ + "/" + std::string(length - used, 'p');
    if (mkdir(dir_.c_str(), 0700) != 0 || symlink(target.c_str(), path_.c_str()) != 0) path_.clear();
  }
  ~LongPath() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    if (!base_.empty()) rmdir(base_.c_str());
  }
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string base_, dir_, path_;
};

// What one listed interface is. Each kind but Missing and RegularFile is a free
// pseudo-terminal; the long paths are links to one, so they would open if tried.
enum class Entry {
  Free,
  TrialBusy,  // the shared trial open is refused
  TrialDenied,
  ExclusiveBusy,  // the trial open succeeds, the exclusive one is refused
  ExclusiveDenied,
  Missing,      // no such path
  RegularFile,  // opens, but has no line settings
  Path259,
  Path260,
  Path400,
};

// One interface as the fake lists it, and what stands behind its path.
struct Listed {
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<LongPath> longPath;
  std::string path;
};

struct DiscoveryCase {
  const char* name;
  DiscoveryError listError;
  std::vector<Entry> entries;  // in the system's order
  int opened;                  // index into entries, -1: none
  OpenError error;
  std::string message;  // empty: none
  // Every open, in order: S for the shared trial, E for the exclusive one, with
  // the entry's index.
  std::string opens;
};

DiscoveryCase Opens(const char* name, std::vector<Entry> entries, int opened, std::string opens) {
  return {name, DiscoveryError::None, std::move(entries), opened, OpenError::None, "", std::move(opens)};
}

DiscoveryCase Fails(const char* name, std::vector<Entry> entries, OpenError error, std::string message,
                    std::string opens, DiscoveryError listError = DiscoveryError::None) {
  return {name, listError, std::move(entries), -1, error, std::move(message), std::move(opens)};
}

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
  *os << c.name;
}

class FakeDiscovery : public ::testing::TestWithParam<DiscoveryCase> {
 protected:
  void TearDown() override {
    if (!file_.empty()) std::remove(file_.c_str());
  }

  // Lists the entries in the fake, each with a real path of its kind.
  ::testing::AssertionResult List(const std::vector<Entry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Listed item;
      const Entry entry = entries[i];
      if (entry == Entry::Missing) {
        item.path = "/nonexistent/ttyACM" + std::to_string(i);
      } else if (entry == Entry::RegularFile) {
        char file[] = "/tmp/mardiko-port-file-XXXXXX";
        const int fd = mkstemp(file);
        if (fd < 0) return ::testing::AssertionFailure() << "no scratch file";
        close(fd);
        file_ = item.path = file;
      } else {
        item.pty = std::make_unique<PtyPair>();
        if (!item.pty->Ok()) return ::testing::AssertionFailure() << "no pseudo-terminal";
        item.path = item.pty->SlavePath();
        const std::size_t length = entry == Entry::Path259   ? 259
                                   : entry == Entry::Path260 ? 260
                                   : entry == Entry::Path400 ? 400
                                                             : 0;
        if (length != 0) {
          item.longPath = std::make_unique<LongPath>(length, item.path);
          item.path = item.longPath->Path();
          if (item.path.size() != length) return ::testing::AssertionFailure() << "no path of " << length;
        }
      }
      if (entry == Entry::TrialBusy) fake_.Refuse(item.path, ShareMode::Shared, OpenError::Busy);
      if (entry == Entry::TrialDenied) fake_.Refuse(item.path, ShareMode::Shared, OpenError::AccessDenied);
      if (entry == Entry::ExclusiveBusy) fake_.Refuse(item.path, ShareMode::Exclusive, OpenError::Busy);
      if (entry == Entry::ExclusiveDenied) fake_.Refuse(item.path, ShareMode::Exclusive, OpenError::AccessDenied);
      fake_.adapters.push_back(SerialDevice{item.path, "1234", "5678", "SN" + std::to_string(i)});
      listed_.push_back(std::move(item));
    }
    return ::testing::AssertionSuccess();
  }

  std::string OpensTrace() const {
    std::string trace;
    for (const FakeAdapters::Opened& open : fake_.opens) {
      std::string index = "?";
      for (std::size_t i = 0; i < listed_.size(); ++i) {
        if (listed_[i].path == open.path) index = std::to_string(i);
      }
      if (!trace.empty()) trace += ' ';
      trace += (open.mode == ShareMode::Shared ? "S" : "E") + index;
    }
    return trace;
  }

  FakeAdapters fake_;
  std::vector<Listed> listed_;
  std::string file_;
};

TEST_P(FakeDiscovery, OpensTheFirstInterfaceThatOpensOrSaysWhy) {
  const DiscoveryCase& c = GetParam();
  fake_.listError = c.listError;
  ASSERT_TRUE(List(c.entries));

  WatchingBox box;
  DevicePort port(box, fake_);
  bool heldWhileShown = false;
  box.onShow = [&] { heldWhileShown = port.IsOpen(); };
  const int result = port.OpenDevicePort();

  EXPECT_EQ(OpensTrace(), c.opens);
  std::vector<std::string> classes;
  for (const std::string& text : fake_.listedClasses) classes.push_back(Upper(text));
  EXPECT_EQ(classes, std::vector<std::string>{"{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}"})
      << "one discovery, of the adapters' class";
  EXPECT_EQ(port.LastOpenError(), c.error);
  if (c.opened < 0) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(port.IsOpen());
    // Only a port that was opened can be held while its failure is told.
    EXPECT_EQ(heldWhileShown, c.error == OpenError::GetCommStateFailed) << "the message comes before the release";
  } else {
    ASSERT_EQ(result, 1) << (box.messages.empty() ? "" : box.messages.front());
    EXPECT_TRUE(box.messages.empty());
    ASSERT_TRUE(port.IsOpen());
    const PtyPair& winner = *listed_[static_cast<std::size_t>(c.opened)].pty;
    EXPECT_TRUE(ReachesDeviceEnd(port.Port(), winner.Master()));
    const std::optional<TtySettings> line = ReadTtySettings(winner.Master());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->outputRate, 0xFFFFFFFFu);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeDiscovery,
    ::testing::Values(
        Fails("SetupMissing", {Entry::Free}, OpenError::SetupUnavailable, kSetupError, "",
              DiscoveryError::SetupUnavailable),
        Fails("ListUnavailable", {Entry::Free}, OpenError::NotFound, kCannotOpen, "", DiscoveryError::ListUnavailable),
        Fails("NonePresent", {}, OpenError::NotFound, kCannotOpen, ""),
        // The first that a shared trial opens is taken, exclusively.
        Opens("OneFree", {Entry::Free}, 0, "S0 E0"),
        Opens("FirstInOrderWinsAndTheRestAreNotOpened", {Entry::Free, Entry::Free, Entry::Free}, 0, "S0 E0"),
        Opens("FirstBusy", {Entry::TrialBusy, Entry::Free}, 1, "S0 S1 E1"),
        Opens("FirstDenied", {Entry::TrialDenied, Entry::Free}, 1, "S0 S1 E1"),
        Opens("FirstGone", {Entry::Missing, Entry::Free}, 1, "S0 S1 E1"),
        Fails("NoneOpens", {Entry::TrialBusy, Entry::TrialDenied, Entry::Missing}, OpenError::NotFound, kCannotOpen,
              "S0 S1 S2"),
        // The trial open chose it: a refused exclusive open is told, not passed over.
        Fails("ExclusiveOpenBusy", {Entry::ExclusiveBusy, Entry::Free}, OpenError::Busy, kCannotOpen, "S0 E0"),
        Fails("ExclusiveOpenDenied", {Entry::ExclusiveDenied}, OpenError::AccessDenied, kCannotOpen, "S0 E0"),
        Fails("FirstHasNoLineSettings", {Entry::RegularFile, Entry::Free}, OpenError::GetCommStateFailed,
              kGetCommStateError, "S0 E0"),
        Opens("PathOf259Taken", {Entry::Path259}, 0, "S0 E0"),
        Fails("PathOf260PassedOver", {Entry::Path260}, OpenError::NotFound, kCannotOpen, ""),
        Opens("LongPathsPassedOverForALaterOne", {Entry::Path400, Entry::Path260, Entry::Path259}, 2, "S2 E2")),
    [](const ::testing::TestParamInfo<DiscoveryCase>& row) { return std::string(row.param.name); });

// The list for flashing every adapter: what discovery lists, less the paths too
// long to open, with their ids; nothing is opened.
TEST(FakeAdapterList, ListsWhatFitsOrSaysWhy) {
  const std::string fits(259, 'p');
  const std::string tooLong(260, 'p');
  struct Row {
    const char* name;
    DiscoveryError listError;
    OpenError error;
    std::vector<std::string> messages;
  };
  for (const Row& row :
       {Row{"listed", DiscoveryError::None, OpenError::None, {}},
        Row{"setup missing", DiscoveryError::SetupUnavailable, OpenError::SetupUnavailable, {kSetupError}},
        Row{"list unavailable", DiscoveryError::ListUnavailable, OpenError::NotFound, {}}}) {
    SCOPED_TRACE(row.name);
    FakeAdapters fake;
    fake.listError = row.listError;
    fake.adapters = {SerialDevice{"/dev/ttyACM0", "1234", "5678", "SN-A"}, SerialDevice{tooLong, "", "", ""},
                     SerialDevice{fits, "abcd", "0001", "", true, true, "interface"}};
    RecordingBox box;
    DevicePort port(box, fake);
    std::vector<SerialDevice> adapters{SerialDevice{"stale entry", "", "", ""}};
    EXPECT_EQ(port.ListAdapters(adapters), row.error);
    EXPECT_EQ(port.LastOpenError(), row.error);
    EXPECT_EQ(box.messages, row.messages);
    EXPECT_TRUE(fake.opens.empty());
    if (row.error != OpenError::None) {
      EXPECT_TRUE(adapters.empty());
      continue;
    }
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].path, "/dev/ttyACM0");
    EXPECT_EQ(adapters[0].vendorId, "1234");
    EXPECT_EQ(adapters[0].productId, "5678");
    EXPECT_EQ(adapters[0].serial, "SN-A");
    EXPECT_EQ(adapters[1].path, fits);
    EXPECT_EQ(adapters[1].vendorId, "abcd");
    EXPECT_EQ(adapters[1].interfacePath, "interface");
  }
}

// An adapter that goes by another name (a COM port's, on Windows) is opened by its
// interface, as discovery found it, and keeps its name; a name too long for the
// device path does not matter when the interface's path fits.
TEST(FakeDiscoveryNames, AnAdapterIsOpenedByItsInterfaceAndKeepsItsName) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string name(300, 'n');
  FakeAdapters fake;
  fake.adapters = {SerialDevice{name, "1234", "5678", "SN-A", true, true, pty.SlavePath()}};
  RecordingBox box;
  DevicePort port(box, fake);

  ASSERT_EQ(port.OpenDevicePort(), 1) << (box.messages.empty() ? "" : box.messages.front());
  EXPECT_EQ(port.OpenedPath(), name);
  EXPECT_EQ(port.Opened().serial, "SN-A");
  port.CloseDevicePort();
  EXPECT_EQ(port.OpenAdapter(fake.adapters.front()), OpenError::None);  // a fleet's claim of it
  EXPECT_EQ(port.OpenedPath(), name);
  std::vector<std::string> opened;
  for (const FakeAdapters::Opened& open : fake.opens) opened.push_back(open.path);
  EXPECT_EQ(opened, std::vector<std::string>(3, pty.SlavePath())) << "trial, claim, the fleet's claim";
}

}  // namespace
