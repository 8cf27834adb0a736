// The settings file when the disk is against it: a folder that can't be written, a settings file
// that is a directory, a full disk, two instances closing at the same moment. Never a crash, never
// a truncated or mixed file, no temporary left behind; a failed write leaves the old file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/settings_file.h"
#include "settings_location.h"
#include "support.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

namespace fs = std::filesystem;

// A file a user has kept by hand beside the program: every line but the one key must survive.
const std::string kBase =
    "; kept by hand\n"
    "[Other]\n"
    "Key=kept value\n"
    "\n"
    "[Setting]\n"
    "Filename=/old/fw.hex\n"
    "Extra=also kept\n";

std::string WithFilename(const std::string& value) {
  std::string text = kBase;
  const std::string old = "Filename=/old/fw.hex";
  text.replace(text.find(old), old.size(), "Filename=" + value);
  return text;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Save(const fs::path& file, const std::string& value) {
  return WriteSetting(file.string(), "Setting", "Filename", value);
}

std::string Load(const fs::path& file) {
  return ReadSetting(file.string(), "Setting", "Filename", "");
}

// Files other than the ones named: a temporary left behind by a write.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

// Runs body in a child process and returns its exit code (-1 when it crashed).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr uid_t kNobody = 65534;

TEST(SettingsFile, ASaveKeepsEveryOtherLine) {
  TempDir dir;
  const fs::path file = dir.Write("mardiko.ini", kBase);
  ASSERT_TRUE(Save(file, "/new/fw.hex"));
  EXPECT_EQ(ReadAll(file), WithFilename("/new/fw.hex"));
  EXPECT_EQ(Leftovers(dir.Path(), {"mardiko.ini"}), std::vector<std::string>{});
}

// Root writes any folder, so the folder is made read-only for a child that runs as nobody.
TEST(SettingsFile, ReadOnlyFolderFailsTheSaveAndKeepsTheFile) {
  TempDir dir;
  const fs::path folder = dir.Path() / "program";
  const fs::path xdg = dir.Path() / "config";
  fs::create_directories(folder);
  fs::create_directories(xdg);
  const fs::path file = folder / "mardiko.ini";
  std::ofstream(file, std::ios::binary) << kBase;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(xdg, fs::perms::all);

  const std::string exe = (folder / "mardiko").string();
  const int code = InChild([&] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 10;
    if (Save(file, "/new/fw.hex")) return 11;    // the write must fail...
    if (Load(file) != "/old/fw.hex") return 12;  // ...and leave the old value readable
    // The window then keeps its settings where it can write them.
    const std::string chosen = ChooseSettingsFile(exe, xdg.string());
    if (chosen != (xdg / "mardiko" / "mardiko.ini").string()) return 13;
    fs::create_directories(xdg / "mardiko");
    if (!Save(chosen, "/new/fw.hex") || Load(chosen) != "/new/fw.hex") return 14;
    return 0;
  });
  EXPECT_EQ(code, 0) << "10: can't drop root, 11: saved in a read-only folder, 12: old value lost, "
                        "13: the window's settings path, 14: the fallback can't be saved";
  EXPECT_EQ(ReadAll(file), kBase);
  EXPECT_EQ(Leftovers(folder, {"mardiko.ini"}), std::vector<std::string>{});
}

// A settings file that the user may write, beside a program in a folder the user
// may not: it is the settings file, and a save writes it where it lies (no
// temporary can be made beside it), keeping every other line.
TEST(SettingsFile, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  TempDir dir;
  const fs::path folder = dir.Path() / "program";
  const fs::path xdg = dir.Path() / "config";
  fs::create_directories(folder);
  const fs::path file = folder / "mardiko.ini";
  std::ofstream(file, std::ios::binary) << kBase;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(file, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  const std::string exe = (folder / "mardiko").string();
  const int code = InChild([&] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 10;
    if (ChooseSettingsFile(exe, xdg.string()) != file.string()) return 11;
    if (!Save(file, "/new/fw.hex")) return 12;
    if (!Save(file, "/n/f.hex")) return 13;  // shorter: nothing of the longer text may stay
    return Load(file) == "/n/f.hex" ? 0 : 14;
  });
  EXPECT_EQ(code, 0) << "10: can't drop root, 11: not chosen, 12/13: not saved, 14: read back wrong";
  EXPECT_EQ(ReadAll(file), WithFilename("/n/f.hex"));
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(Leftovers(folder, {"mardiko.ini"}), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(xdg));
}

TEST(SettingsFile, ASettingsFileThatIsADirectoryIsLeftAlone) {
  TempDir dir;
  const fs::path file = dir.Path() / "mardiko.ini";
  fs::create_directory(file);
  EXPECT_FALSE(Save(file, "/new/fw.hex"));
  EXPECT_EQ(Load(file), "");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(fs::is_empty(file));
  EXPECT_EQ(Leftovers(dir.Path(), {"mardiko.ini"}), std::vector<std::string>{});
}

// A small tmpfs of its own, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }

  // Fills the disk to its last byte.
  void Fill() const {
    const int fd = open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  void Free() const { fs::remove(at_ / "filler"); }

 private:
  fs::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(SettingsFile, AFullDiskFailsTheSaveAndKeepsTheFile) {
  TempDir dir;
  const SmallDisk disk(dir.Path() / "disk");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "can't mount a small tmpfs here (" << std::strerror(disk.Error())
                 << "); run as root with CAP_SYS_ADMIN to test a full disk";
  }
  const fs::path file = dir.Path() / "disk" / "mardiko.ini";
  std::ofstream(file, std::ios::binary) << kBase;
  disk.Fill();

  EXPECT_FALSE(Save(file, "/new/" + std::string(200, 'p') + "/fw.hex"));
  EXPECT_EQ(ReadAll(file), kBase);
  EXPECT_EQ(Load(file), "/old/fw.hex");
  EXPECT_EQ(Leftovers(dir.Path() / "disk", {"mardiko.ini", "filler"}), std::vector<std::string>{});

  disk.Free();
  ASSERT_TRUE(Save(file, "/new/fw.hex"));
  EXPECT_EQ(ReadAll(file), WithFilename("/new/fw.hex"));
}

// Two instances closing at the same moment, many times over: each round the file is one whole
// save or the other, with every other line; a save after both stands.
TEST(SettingsFile, TwoInstancesClosingAtOnceNeverMixTheFile) {
  TempDir dir;
  const fs::path file = dir.Write("mardiko.ini", kBase);
  constexpr int kRounds = 150;
  int mixed = 0;
  int crashed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = "/a/" + std::string(static_cast<std::size_t>(round % 7 * 40), 'a') + "/fw.hex";
    const std::string b = "/b/" + std::string(static_cast<std::size_t>(round % 5 * 60), 'b') + "/fw.hex";
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const std::string* value : {&a, &b}) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(start[1]);
        char byte;
        (void)!read(start[0], &byte, 1);  // both wait here until the parent lets them go
        _exit(Save(file, *value) ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      crashed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    const std::string now = ReadAll(file);
    mixed += now == WithFilename(a) || now == WithFilename(b) ? 0 : 1;
    std::ofstream(file, std::ios::binary) << kBase;
  }
  EXPECT_EQ(crashed, 0) << "saves that failed or crashed";
  EXPECT_EQ(mixed, 0) << "rounds that left neither instance's whole file";
  EXPECT_EQ(Leftovers(dir.Path(), {"mardiko.ini"}), std::vector<std::string>{});

  ASSERT_TRUE(Save(file, "/last/fw.hex"));
  EXPECT_EQ(ReadAll(file), WithFilename("/last/fw.hex"));
}

}  // namespace
