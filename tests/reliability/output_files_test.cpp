// The files the programs write under faults: a full disk (a file size limit makes the system's
// writes short and then fail, as a full disk does), a sync that fails, a process whose umask
// can't be touched. Each case runs in a child process that takes the fault alone.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "platform/settings_file.h"
#include "seccomp_faults.h"
#include "support.h"
#include "support/files.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// body's exit code in a child process; 90 when the fault could not be set up.
template <typename Fault, typename Body>
int InChild(Fault fault, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    if (!fault()) _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files may grow to limit bytes; a write past it is cut short, then fails, as on a full disk.
auto FileSizeLimit(rlim_t limit) {
  return [limit] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit value{limit, limit};
    return setrlimit(RLIMIT_FSIZE, &value) == 0;
  };
}

const std::string kRecord = R"({"time":"2026-12-24T02:30:00Z","port":"/dev/ttyACM0","outcome":"success"})"
                            "\n";

TEST(LogFile, ARecordThatDoesNotFitIsCutBackOut) {
  const TempDir dir;
  const std::string path = dir.File("flash.log");
  WriteWholeFile(path, kRecord);
  // Room for a few more bytes, not for a record: the write is short.
  const int code = InChild(FileSizeLimit(kRecord.size() + 14), [&] {
    AppendFile log;
    if (!log.Open(path).empty()) return 1;
    return log.Append(kRecord).empty() ? 2 : 0;
  });
  EXPECT_EQ(code, 0) << "1: not opened; 2: the short write was not reported";
  EXPECT_EQ(ReadWholeFile(path), kRecord);  // no fragment for the next record to stick to

  // The next run, with room again, appends a whole record after the whole one.
  AppendFile log;
  ASSERT_EQ(log.Open(path), "");
  EXPECT_EQ(log.Append(kRecord), "");
  EXPECT_EQ(ReadWholeFile(path), kRecord + kRecord);
}

TEST(LogFile, ARecordThatCanNotReachTheDiskIsAFailure) {
  const TempDir dir;
  const std::string path = dir.File("flash.log");
  const int code = InChild([] { return FailSystemCall(__NR_fdatasync, EIO); },
                           [&] {
                             AppendFile log;
                             if (!log.Open(path).empty()) return 1;
                             return log.Append(kRecord).empty() ? 2 : 0;
                           });
  EXPECT_EQ(code, 0) << "1: not opened; 2: the failed sync was not reported";
}

// The old file stays whole, and nothing else is left in the folder.
void ExpectOnlyTheOldFile(const TempDir& dir, const std::string& path, const std::string& old) {
  EXPECT_EQ(ReadWholeFile(path), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().string());
  EXPECT_EQ(names, std::vector<std::string>{path});
}

TEST(ReplacedFile, AFullDiskOrAFailedSyncKeepsTheOldFile) {
  const std::string old = "the old image";
  const std::string image(64 * 1024, 'x');
  const auto replace = [&](const std::string& path) {
    return [&image, path] { return ReplaceFileAtomically(path, image.data(), image.size()).empty() ? 2 : 0; };
  };
  {
    const TempDir dir;
    const std::string path = dir.Write("image.bin", old);
    EXPECT_EQ(InChild(FileSizeLimit(1024), replace(path)), 0) << "2: reported as written";
    ExpectOnlyTheOldFile(dir, path, old);
  }
  {
    // A file that never reached the disk must not replace one that did.
    const TempDir dir;
    const std::string path = dir.Write("image.bin", old);
    EXPECT_EQ(InChild([] { return FailSystemCall(__NR_fsync, EIO); }, replace(path)), 0) << "2: reported as written";
    ExpectOnlyTheOldFile(dir, path, old);
  }
}

TEST(ReplacedFile, GetsItsModeWithoutTouchingTheUmask) {
  const TempDir dir;
  const std::string fresh = dir.File("new.bin");
  const std::string kept = dir.Write("kept.bin", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  // Another thread creating files meanwhile would get the umask of that moment: it must never change.
  const int code = InChild(
      [] {
        ::umask(027);
        return FailSystemCall(__NR_umask, EPERM);
      },
      [&] {
        if (!ReplaceFileAtomically(fresh, "new", 3).empty()) return 1;
        return ReplaceFileAtomically(kept, "new", 3).empty() ? 0 : 2;
      });
  ASSERT_EQ(code, 0);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // what a plain create gives under umask 027
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);  // an existing file keeps its own
}

TEST(SettingsFileUnderFaults, ASaveThatCanNotReachTheDiskFailsAndKeepsTheFile) {
  const TempDir dir;
  const std::string path = dir.Write("mardiko.ini", "[Setting]\nFilename=/old.hex\n");
  const int code = InChild([] { return FailSystemCall(__NR_fsync, EIO); },
                           [&] { return WriteSetting(path, "Setting", "Filename", "/new.hex") ? 2 : 0; });
  EXPECT_EQ(code, 0) << "2: reported as saved";
  EXPECT_EQ(ReadWholeFile(path), "[Setting]\nFilename=/old.hex\n");
}

}  // namespace
