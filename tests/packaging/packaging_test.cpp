// The install tree and the .deb as a user gets them: installed into a fresh
// prefix that is then moved, so nothing may lean on the path it was installed to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "support/files.h"

namespace fs = std::filesystem;
using pkgtest::Execute;
using pkgtest::RunResult;

namespace {

const fs::path kBuildDir = MARDIKO_BUILD_DIR;
// This and the next three must be relative to the install prefix: fs::path's operator/ drops its
// left side when the right one is absolute, and the tests would then look at the system's own
// folders instead of the moved tree.
const fs::path kBinDir = MARDIKO_INSTALL_BINDIR;
const fs::path kDataDir = MARDIKO_INSTALL_DATADIR;
const fs::path kManDir = MARDIKO_INSTALL_MANDIR;
const fs::path kDocDir = MARDIKO_INSTALL_DOCDIR;
constexpr bool kHaveWindow = MARDIKO_HAVE_WINDOW != 0;

std::string Describe(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Order and duplicates are lost on purpose of comparison: two lists are equal when they offer the
// same words.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// The options and subcommands listed by a program's --help.
struct HelpEntries {
  std::set<std::string> options;
  std::set<std::string> subcommands;
};

// Reads the layout by indentation. An unindented line ending in ':' opens a section, a line with
// exactly two leading blanks is an entry, and anything deeper is taken as wrapped description and
// skipped.
HelpEntries ParseHelp(const std::string& help) {
  HelpEntries entries;
  std::string section;
  for (const std::string& line : Lines(help)) {
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      section = line;
    } else if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      // The entry's first word, with its spellings joined by commas and no blank: "  -h,--help
      // Print" has its next blank at 11, so 9 characters give "-h,--help", which is split into two
      // options below. Without a blank the count is huge and substr stops at the end of the line.
      const std::string first = line.substr(2, line.find(' ', 2) - 2);
      if (section == "Subcommands:") entries.subcommands.insert(first);
      if (section != "Options:") continue;
      std::istringstream names(first);
      for (std::string name; std::getline(names, name, ',');) {
        // Positional arguments listed among the options have no dash and are left out.
        if (name.rfind('-', 0) == 0) entries.options.insert(name);
      }
    }
  }
  return entries;
}

// Whether roff source names option as a whole word ("\-" is a roff hyphen).
bool ManPageNames(std::string page, const std::string& option) {
  for (size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.replace(at, 2, "-");
  for (size_t at = 0; (at = page.find(option, at)) != std::string::npos; at += option.size()) {
    const size_t end = at + option.size();
    // Only a dash in front rules a match out, so "-h" is not found inside "--help". A letter must
    // be allowed, because a roff font escape such as \fB ends in one right before the option.
    // Behind the match a dash counts as part of the word, so "--fw" is not found in
    // "--fw-version".
    const bool startsWord = at == 0 || page[at - 1] != '-';
    const bool endsWord =
        end == page.size() || !(std::isalnum(static_cast<unsigned char>(page[end])) || page[end] == '-');
    if (startsWord && endsWord) return true;
  }
  return false;
}

// Installs once for the whole suite and lets the tests share the moved tree. SetUpTestSuite stores
// what went wrong in setupError_, and SetUp then fails every test with that cause, since a fatal
// failure in SetUp keeps the test body from running.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/mardiko-pkg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      setupError_ = "mkdtemp failed";
      return;
    }
    // Set before anything is installed, so that TearDownTestSuite also removes what a failed
    // install left behind.
    root_ = pattern;
    const fs::path staged = root_ / "staged";
    const RunResult install = Execute({MARDIKO_CMAKE, "--install", kBuildDir.string(), "--prefix", staged.string()});
    if (install.exitCode != 0) {
      setupError_ = "cmake --install failed (is everything built?)\n" + Describe(install);
      return;
    }
    prefix_ = root_ / "moved";
    // Both names lie under root_, so this is a plain rename within one file system. Afterwards the
    // staged path is gone, and a program that still relied on it would find nothing there.
    fs::rename(staged, prefix_);
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    // root_ is empty when mkdtemp failed. The error_code overload keeps a failed removal from
    // throwing out of the teardown.
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

  static fs::path Program(const std::string& name) { return prefix_ / kBinDir / name; }

  // "mardiko-cli 1.14.1.0 (...)": the word after the name.
  static std::string CliVersion() {
    const RunResult r = Execute({Program("mardiko-cli").string(), "--version"});
    std::istringstream words(r.out);
    std::string name, version;
    words >> name >> version;
    return version;
  }

  static inline fs::path root_;
  // Stays empty until the install and the move have both succeeded; the tests can use it because
  // SetUp stops them otherwise.
  static inline fs::path prefix_;
  static inline std::string setupError_;
};

TEST_F(Installed, EveryFileIsInItsPlace) {
  std::vector<fs::path> expected = {
      kBinDir / "mardiko-cli",
      kBinDir / "mardiko-devsim",
      "lib/udev/rules.d/60-mardiko.rules",
      kManDir / "man1/mardiko-cli.1.gz",
      kManDir / "man1/mardiko-devsim.1.gz",
      kDataDir / "bash-completion/completions/mardiko-cli",
      kDocDir / "LICENSE",
  };
  if (kHaveWindow) {
    for (const char* path : {"applications/mardiko.desktop", "icons/hicolor/16x16/apps/mardiko.png",
                             "icons/hicolor/32x32/apps/mardiko.png", "icons/hicolor/scalable/apps/mardiko.svg"}) {
      expected.push_back(kDataDir / path);
    }
    expected.push_back(kBinDir / "mardiko");
    expected.push_back(kManDir / "man1/mardiko.1.gz");
  }
  // The README is expected in the install only when the source tree has one.
  if (fs::exists(fs::path(MARDIKO_SOURCE_DIR) / "README.md")) expected.push_back(kDocDir / "README.md");
  for (const fs::path& path : expected) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / path)) << path;
  }
  // Walks the folder rather than the list above, so a program that is installed but not listed is
  // checked too.
  for (const fs::directory_entry& program : fs::directory_iterator(prefix_ / kBinDir)) {
    EXPECT_EQ(::access(program.path().c_str(), X_OK), 0) << program.path();
  }
  EXPECT_EQ(ReadWholeFile(prefix_ / "lib/udev/rules.d/60-mardiko.rules"),
            ReadWholeFile(fs::path(MARDIKO_SOURCE_DIR) / "packaging/linux/60-mardiko.rules"));
}

// A run path that names the build or install folder would still work there and
// break on every other machine, and an empty entry searches the current folder.
// The programs need none.
static void ExpectNoRunPath(const fs::path& program) {
  SCOPED_TRACE(program);
  const RunResult r = Execute({"readelf", "-d", program.string()});
  // Leaves only this function on failure, so the callers' loops still check the remaining
  // programs.
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out.find("(RUNPATH)"), std::string::npos) << r.out;
  // The older tag needs its own search, as "(RPATH)" is not contained in "(RUNPATH)".
  EXPECT_EQ(r.out.find("(RPATH)"), std::string::npos) << r.out;
}

TEST_F(Installed, ProgramsHaveNoRunPath) {
  for (const fs::directory_entry& program : fs::directory_iterator(prefix_ / kBinDir)) {
    ExpectNoRunPath(program.path());
  }
}

// Not part of the Installed fixture, so it needs no install. A program that was not built, such as
// the window, is passed over.
TEST(BuildTree, ProgramsHaveNoRunPath) {
  for (const char* name : {"mardiko", "mardiko-cli", "mardiko-devsim"}) {
    const fs::path program = kBuildDir / "bin" / name;
    if (fs::exists(program)) ExpectNoRunPath(program);
  }
}

TEST_F(Installed, MovedCliQueriesTheMovedSimulator) {
  // The version given here has to travel from the simulator through the port to the CLI's output,
  // which shows that the two moved programs really talked to each other.
  pkgtest::Background sim({Program("mardiko-devsim").string(), "--once", "--kind", "2", "--fw-version", "V9.87"});
  // Must come before the CLI is started: the simulator's first line is the port to connect to, and
  // waiting for it also means the simulator is up.
  const std::string port = sim.FirstLine(std::chrono::seconds(10));
  ASSERT_FALSE(port.empty()) << "the simulator printed no port";

  const RunResult r = Execute({Program("mardiko-cli").string(), "version", "--port", port});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.out.find("V9.87"), std::string::npos) << Describe(r);
  // Checked last, because the simulator exits only after the CLI's session; its exit code carries
  // its own verdict on that session.
  EXPECT_EQ(sim.Wait(std::chrono::seconds(20)), 0) << "the simulator saw a faulty session";
}

// Discovery asks udev from wherever the program lies: no adapter here.
TEST_F(Installed, MovedCliStillDiscovers) {
  const fs::path alone = root_ / "alone" / kBinDir;
  fs::create_directories(alone);
  fs::copy_file(Program("mardiko-cli"), alone / "mardiko-cli");
  // Runs the program from the moved tree and from a folder that holds nothing else, so a file
  // looked up relative to the program would be missed in the second case.
  for (const fs::path& program : {Program("mardiko-cli"), alone / "mardiko-cli"}) {
    const RunResult r = Execute({program.string(), "version"});
    EXPECT_EQ(r.exitCode, 2) << program << "\n" << Describe(r);
    EXPECT_EQ(r.err, "Can not open Virtual UART COM driver\n") << program;
  }
}

TEST_F(Installed, DesktopEntryIsValidAndNamesInstalledFiles) {
  if (!kHaveWindow) GTEST_SKIP() << "built without the window";
  const fs::path entry = prefix_ / kDataDir / "applications/mardiko.desktop";
  const RunResult r = Execute({"desktop-file-validate", entry.string()});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The validator can print warnings and hints and still exit with 0, so silence is required as
  // well.
  EXPECT_EQ(r.out + r.err, "");

  for (const std::string& line : Lines(ReadWholeFile(entry))) {
    if (line.rfind("Exec=", 0) == 0) {
      // The program name lies between "Exec=" and the first blank: in "Exec=mardiko %f" the blank
      // is at 12, and 12 - 5 gives the 7 characters of "mardiko". With no arguments the count
      // overshoots and substr takes the rest of the line.
      EXPECT_TRUE(fs::exists(Program(line.substr(5, line.find(' ') - 5)))) << line;
    }
    if (line.rfind("Icon=", 0) == 0) {
      const fs::path icons = prefix_ / kDataDir / "icons/hicolor";
      for (const char* size : {"16x16", "32x32"}) {
        // An Icon entry is a theme name without folder or extension, so each size must have a file
        // called by that name.
        EXPECT_TRUE(fs::exists(icons / size / "apps" / (line.substr(5) + ".png"))) << line << " " << size;
      }
      EXPECT_TRUE(fs::exists(icons / "scalable/apps" / (line.substr(5) + ".svg"))) << line;
    }
  }
}

TEST_F(Installed, IconPicturesHaveTheSizeOfTheirFolder) {
  if (!kHaveWindow) GTEST_SKIP() << "built without the window";
  for (unsigned size : {16u, 32u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = ReadWholeFile(prefix_ / kDataDir / "icons/hicolor" / folder / "apps/mardiko.png");
    // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type of 4 bytes
    // each, so the width is at 16 and the height at 20, and 24 bytes cover both. The signature's
    // first byte is not text, which is why the check below starts at 1.
    ASSERT_GE(png.size(), 24u);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&png](size_t at) {
      // PNG numbers are big-endian: 00 00 00 20 gives 32. The step through unsigned char keeps a
      // byte of 0x80 or more from being sign-extended over the higher bits.
      return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
             (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
             (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
             static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), size);  // IHDR width
    EXPECT_EQ(be32(20), size);  // IHDR height
  }
}

TEST_F(Installed, ManPagesRenderCleanlyWithTheVersion) {
  std::vector<std::string> pages = {"mardiko-cli", "mardiko-devsim"};
  if (kHaveWindow) pages.push_back("mardiko");
  // Taken from the installed program itself, so a page that was not updated along with it fails.
  const std::string version = CliVersion();
  for (const std::string& page : pages) {
    const fs::path file = prefix_ / kManDir / "man1" / (page + ".1.gz");
    // man -l renders the compressed page as man(1) would; -ww makes groff report every warning.
    const RunResult r =
        Execute({"man", "-l", "-Tutf8", file.string()}, {"MANROFFOPT=-ww", "MANWIDTH=80", "MAN_KEEP_FORMATTING=0"});
    EXPECT_EQ(r.exitCode, 0) << page << "\n" << Describe(r);
    // groff's warnings go to stderr and need not change the exit code, so the rendering counts as
    // clean only when this is empty.
    EXPECT_EQ(r.err, "") << page;
    EXPECT_NE(r.out.find("MARDIKO " + version), std::string::npos) << page << " does not show version " << version;
  }
}

// The exit codes the program's help lists (from its one table) are the ones the
// man page and README.md list: no more, no fewer.
TEST_F(Installed, ManPageAndReadmeListTheExitCodes) {
  const std::string help = Execute({Program("mardiko-cli").string(), "--help"}).out;
  std::string list = help.substr(help.find("Exit codes:"));
  // The list ends at the first full stop that closes a line; this keeps later help text with its
  // own colons out of the loop.
  list = list.substr(0, list.find(".\n"));
  std::set<int> codes;
  for (std::size_t at = 0; (at = list.find_first_of(":;", at)) != std::string::npos; ++at) {
    // A number follows each ':' or ';': "Exit codes: 0 done; 2 no port" gives 0 after the colon
    // and 2 after the semicolon, with std::stoi skipping the blank. A meaning must contain neither
    // character, because std::stoi throws when no number follows.
    codes.insert(std::stoi(list.substr(at + 1)));
  }
  // Makes sure the help was really parsed; otherwise empty sets could agree with each other below.
  ASSERT_TRUE(codes.count(70) == 1 && codes.count(0) == 1) << list;

  const std::string page = Execute({"zcat", (prefix_ / kManDir / "man1/mardiko-cli.1.gz").string()}).out;
  const std::size_t status = page.find("\n.SH EXIT STATUS\n");
  ASSERT_NE(status, std::string::npos);
  std::set<int> inPage;
  // The search for the next heading starts one past the newline at status, so it can't match this
  // section's own heading. If the section is the last one, the length is huge and substr takes the
  // rest of the page.
  for (const std::string& line : Lines(page.substr(status + 1, page.find("\n.SH ", status + 1) - status))) {
    if (line.rfind(".B ", 0) == 0) inPage.insert(std::stoi(line.substr(3)));
  }
  EXPECT_EQ(inPage, codes);

  const std::string readme = ReadWholeFile(fs::path(MARDIKO_SOURCE_DIR) / "README.md");
  const std::size_t table = readme.find("| Code | Meaning |");
  ASSERT_NE(table, std::string::npos);
  std::set<int> inReadme;
  for (const std::string& line : Lines(readme.substr(table))) {
    if (line.empty() || line[0] != '|') break;
    // In a row such as "| 2 | ..." the code starts at column 2. The header row and the dashes
    // below it have no digit there and are skipped, and the first line without a leading '|' ends
    // the table.
    if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2])) != 0)
      inReadme.insert(std::stoi(line.substr(2)));
  }
  EXPECT_EQ(inReadme, codes);
}

// Every option and command a program offers is documented and completed; the
// completion offers nothing the program doesn't have.
TEST_F(Installed, ManPagesAndCompletionCoverEveryOption) {
  const std::string cli = Program("mardiko-cli").string();
  const std::string cliPage = Execute({"zcat", (prefix_ / kManDir / "man1/mardiko-cli.1.gz").string()}).out;
  const fs::path completion = prefix_ / kDataDir / "bash-completion/completions/mardiko-cli";
  // Plays the part of the interactive shell: it sets the words typed so far and the index of the
  // one being completed, calls the completion function and prints its candidates one per line. The
  // words are pasted in as shell source, so '' stands for an empty word. With no candidates printf
  // still prints a blank line, which Words drops.
  auto complete = [&completion](const std::string& words, int current) {
    const std::string script = "source '" + completion.string() + "'; COMP_WORDS=(" + words +
                               "); COMP_CWORD=" + std::to_string(current) +
                               "; _mardiko_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return Words(Execute({"bash", "--norc", "--noprofile", "-c", script}).out);
  };

  const HelpEntries top = ParseHelp(Execute({cli, "--help"}).out);
  // Without this, a help text that could not be parsed would match a completion that offers
  // nothing.
  ASSERT_FALSE(top.subcommands.empty());
  EXPECT_EQ(complete("mardiko-cli ''", 1), top.subcommands);
  EXPECT_EQ(complete("mardiko-cli -", 1), top.options);
  for (const std::string& option : top.options) EXPECT_TRUE(ManPageNames(cliPage, option)) << option;

  for (const std::string& command : top.subcommands) {
    const HelpEntries sub = ParseHelp(Execute({cli, command, "--help"}).out);
    EXPECT_EQ(complete("mardiko-cli " + command + " -", 2), sub.options) << command;
    // The newlines and the macro tie the match to an entry of its own, either bare (.B) or
    // followed by an argument (.BI), so a mention in running text does not count.
    const bool listed = cliPage.find("\n.B " + command + "\n") != std::string::npos ||
                        cliPage.find("\n.BI " + command + " ") != std::string::npos;
    EXPECT_TRUE(listed) << command << " is not among the commands";
    for (const std::string& option : sub.options) {
      EXPECT_TRUE(ManPageNames(cliPage, option)) << command << " " << option;
    }
  }

  // A file name with blanks stays one candidate.
  const fs::path spaced = root_ / "my firmware v2.hex";
  // The file only has to exist for the completion to find it. Its prefix "my" must not fit
  // anything else in root_, where "moved" already lies.
  WriteWholeFile(spaced, "");
  const std::string script = "source '" + completion.string() + "'; COMP_WORDS=(mardiko-cli flash '" +
                             (root_ / "my").string() +
                             "'); COMP_CWORD=2; _mardiko_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // Compared as raw text and not through complete, whose Words would split the name into three and
  // hide the very error looked for.
  EXPECT_EQ(Execute({"bash", "--norc", "--noprofile", "-c", script}).out, spaced.string() + "\n");

  const std::string simPage = Execute({"zcat", (prefix_ / kManDir / "man1/mardiko-devsim.1.gz").string()}).out;
  const HelpEntries sim = ParseHelp(Execute({Program("mardiko-devsim").string(), "--help"}).out);
  ASSERT_FALSE(sim.options.empty());
  for (const std::string& option : sim.options) EXPECT_TRUE(ManPageNames(simPage, option)) << option;
}

TEST_F(Installed, DebianPackageHasTheVersionDependenciesAndFiles) {
  const fs::path out = root_ / "deb";
  const RunResult cpack =
      Execute({MARDIKO_CPACK, "-G", "DEB", "--config", (kBuildDir / "CPackConfig.cmake").string(), "-B", out.string()});
  ASSERT_EQ(cpack.exitCode, 0) << Describe(cpack);
  const std::string arch = Execute({"dpkg", "--print-architecture"}).out;
  const std::string version = CliVersion();
  const std::string debianVersion = version + "-" + MARDIKO_DEBIAN_RELEASE;
  const fs::path deb = out / ("mardiko_" + debianVersion + "_" + arch.substr(0, arch.find('\n')) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << deb << "\n" << cpack.out;

  EXPECT_EQ(Execute({"dpkg-deb", "-f", deb.string(), "Package"}).out, "mardiko\n");
  EXPECT_EQ(Execute({"dpkg-deb", "-f", deb.string(), "Version"}).out, debianVersion + "\n");
  const std::string depends = Execute({"dpkg-deb", "-f", deb.string(), "Depends"}).out;
  EXPECT_NE(depends.find("libudev1"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libgcrypt20"), std::string::npos) << depends;  // the signature check
  if (kHaveWindow) {
    EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;
  }

  const std::string contents = Execute({"dpkg-deb", "-c", deb.string()}).out;
  std::vector<std::string> files = {"./usr/bin/mardiko-cli", "./usr/bin/mardiko-devsim",
                                    "./usr/lib/udev/rules.d/60-mardiko.rules", "./usr/share/doc/mardiko/LICENSE"};
  if (kHaveWindow) files.insert(files.end(), {"./usr/bin/mardiko", "./usr/share/applications/mardiko.desktop"});
  for (const std::string& file : files) EXPECT_NE(contents.find(" " + file + "\n"), std::string::npos) << file;
  EXPECT_EQ(contents.find("test-only"), std::string::npos) << "the tests' signature keys are in the package";

  const fs::path control = root_ / "control";
  ASSERT_EQ(Execute({"dpkg-deb", "-e", deb.string(), control.string()}).exitCode, 0);
  for (const char* script : {"postinst", "postrm"}) {
    struct stat info {};
    ASSERT_EQ(::stat((control / script).c_str(), &info), 0) << script;
    EXPECT_EQ(info.st_mode & 0777, 0755u) << script;
  }
}

// A container or chroot has no udev, or one that fails: the install goes on.
TEST(MaintainerScripts, NeverFailWhateverUdevDoes) {
  char pattern[] = "/tmp/mardiko-udevadm-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path failing = fs::path(pattern) / "failing";
  const fs::path empty = fs::path(pattern) / "empty";
  fs::create_directories(failing);
  fs::create_directories(empty);
  {
    // The inner block closes the stream before the script is used: its text might otherwise still
    // be buffered, and Linux refuses to execute a file that is open for writing.
    std::ofstream udevadm(failing / "udevadm");
    udevadm << "#!/bin/sh\nexit 1\n";
  }
  fs::permissions(failing / "udevadm", fs::perms::owner_all);

  const fs::path scripts = fs::path(MARDIKO_SOURCE_DIR) / "packaging/debian";
  struct Row {
    const char* script;
    const char* action;
  };
  // One folder has no udevadm at all, the other has one that exits with 1. PATH names just that
  // folder, so the machine's real udevadm is not picked up through it, and the shell is called by
  // its full path.
  for (const fs::path& path : {empty, failing}) {
    for (const Row& row : {Row{"postinst", "configure"}, Row{"postrm", "remove"}, Row{"postrm", "purge"}}) {
      const RunResult r = Execute({"/bin/sh", (scripts / row.script).string(), row.action}, {"PATH=" + path.string()});
      EXPECT_EQ(r.exitCode, 0) << row.script << " " << row.action << " with PATH " << path << "\n" << Describe(r);
    }
  }
  // Reached even when a script fails, since the checks in the loop are EXPECT and do not leave the
  // test.
  fs::remove_all(pattern);
}

}  // namespace
