// The Windows platform layer under Wine: record sizes, the version resource, where the
// settings file lies, and the portable helpers on the platform's own calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mardiko_version.h"
#include "platform/os_services.h"
#include "platform/setupapi.h"
#include "platform/version_info.h"
#include "settings_location.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// The 32-bit program's sizes are the described ones; a 64-bit program must pass the
// platform's own, which the device-setup services insist on.
TEST(RecordSizes, AreThePlatformsOwn) {
  const bool is32 = sizeof(void*) == 4;
  EXPECT_EQ(kDeviceInterfaceDataSize, is32 ? 28u : 32u);
  EXPECT_EQ(kDeviceInterfaceDetailDataSize, is32 ? 5u : 8u);
  EXPECT_EQ(kDcbSize, 28u);
}

TEST(RecordSizes, TheDeviceSetupRefusesAnyOther) {
  const GUID comPorts = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
  const HDEVINFO set = SetupDiGetClassDevsA(&comPorts, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  for (const DWORD wrong : {kDeviceInterfaceDataSize - 4, kDeviceInterfaceDataSize + 4}) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = wrong;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &comPorts, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "cbSize " << wrong;
  }
  SetupDiDestroyDeviceInfoList(set);
}

std::string VersionString(const std::vector<char>& block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\041104b0\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  return std::string(static_cast<const char*>(value), std::strlen(static_cast<const char*>(value)));
}

// Read back with the calls the About box makes, from the one version definition.
TEST(VersionResource, CarriesTheProjectsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(MARDIKO_CLI, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(MARDIKO_CLI, 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (MARDIKO_FILE_VERSION_MAJOR << 16u) | MARDIKO_FILE_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, (MARDIKO_FILE_VERSION_PATCH << 16u) | MARDIKO_FILE_VERSION_TWEAK);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0411);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04B0);

  EXPECT_EQ(VersionString(block, "Comments"), MARDIKO_COMMENTS);
  EXPECT_EQ(VersionString(block, "LegalCopyright"), MARDIKO_COPYRIGHT);
  EXPECT_EQ(VersionString(block, "CompanyName"), MARDIKO_COMPANY);
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "mardiko-cli.exe");
  std::string spelled = MARDIKO_FILE_VERSION;
  for (std::size_t dot; (dot = spelled.find('.')) != std::string::npos;) spelled.replace(dot, 1, ", ");
  EXPECT_EQ(VersionString(block, "FileVersion"), spelled);
}

TEST(SettingsLocation, CutsOnlyInsideTheFileName) {
  struct Row {
    const char* executable;
    const char* settings;
    const char* appName;
  };
  for (const Row& row : {Row{"C:\\Tools\\Updater.exe", "C:\\Tools\\Updater.ini", "Updater"},
                         Row{"C:\\Tools\\upd.new.exe", "C:\\Tools\\upd.new.ini", "upd.new"},
                         Row{"C:\\tools.old\\updater", "C:\\tools.old\\updater.ini", "updater"},
                         Row{"C:/tools.old/updater", "C:/tools.old/updater.ini", "updater"},
                         Row{"C:MARDIKO.EXE", "C:MARDIKO.ini", "MARDIKO"}}) {
    EXPECT_EQ(SettingsFileBeside(row.executable), row.settings) << row.executable;
    EXPECT_EQ(ApplicationNameOf(row.executable), row.appName) << row.executable;
  }
  // MAX_PATH (260) with the terminator: 255 characters and ".ini" still fit.
  const std::string longest = "C:\\" + std::string(252, 'a');
  EXPECT_EQ(SettingsFileBeside(longest).size(), 259u);
  EXPECT_EQ(SettingsFileBeside(longest + "b"), "");
}

TEST(SettingsLocation, AFolderThatCantBeWrittenGivesTheUsersAppData) {
  const TempDir dir;
  const std::string beside = dir.Path().string() + "\\MARDIKO.exe";
  EXPECT_EQ(ChooseSettingsFile(beside, "C:\\users\\u\\AppData\\Roaming"), dir.Path().string() + "\\MARDIKO.ini");
  // A folder that isn't there stands for one this user may not write (Program Files).
  const std::string installed = dir.Path().string() + "\\Program Files\\MARDIKO\\MARDIKO.exe";
  EXPECT_EQ(ChooseSettingsFile(installed, "C:\\users\\u\\AppData\\Roaming"),
            "C:\\users\\u\\AppData\\Roaming\\mardiko\\MARDIKO.ini");
  EXPECT_EQ(ChooseSettingsFile(installed, ""), dir.Path().string() + "\\Program Files\\MARDIKO\\MARDIKO.ini");

  const std::string appData = UserConfigFolder();
  ASSERT_FALSE(appData.empty()) << "%APPDATA% is set in every Windows session";
  EXPECT_EQ(appData.substr(1, 2), ":\\");
}

TEST(OsServices, PathsAndFolders) {
  EXPECT_EQ(FileNameOffset("C:\\a\\b.hex"), 5u);
  EXPECT_EQ(FileNameOffset("C:/a/b.hex"), 5u);
  EXPECT_EQ(FileNameOffset("C:b.hex"), 2u);
  EXPECT_EQ(FileNameOffset("b.hex"), 0u);
  EXPECT_EQ(PathSeparator(), '\\');
  EXPECT_EQ(SerialPortPath("COM5"), "\\\\.\\COM5");
  EXPECT_EQ(SerialPortPath("com12"), "\\\\.\\com12");
  EXPECT_EQ(SerialPortPath("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(SerialPortPath("COM"), "COM");
  EXPECT_EQ(SerialPortPath("COM1x"), "COM1x");
  const std::string self = ExecutablePath();
  EXPECT_EQ(self.substr(FileNameOffset(self)), "windows_platform_tests.exe");

  const TempDir dir;
  const std::string nested = dir.Path().string() + "\\a\\b\\c";
  EXPECT_TRUE(MakeFolders(nested));
  EXPECT_TRUE(MakeFolders(nested + "\\"));  // already there
  EXPECT_TRUE(IsFolderWritable(nested));
  EXPECT_FALSE(IsFolderWritable(dir.Path().string() + "\\missing"));
  WriteWholeFile(nested + "\\file", "x");
  EXPECT_FALSE(MakeFolders(nested + "\\file"));  // a file stands there
}

// rename() of the C run-time does not replace an existing file on Windows.
TEST(OsServices, ReplaceFileAtomicallyReplacesAndLeavesNothingElse) {
  const TempDir dir;
  const std::string path = dir.Path().string() + "\\image.bin";
  EXPECT_EQ(ReplaceFileAtomically(path, "first", 5), "");
  EXPECT_EQ(ReplaceFileAtomically(path, "second", 6), "");
  EXPECT_EQ(ReadWholeFile(path), "second");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  EXPECT_NE(ReplaceFileAtomically(dir.Path().string() + "\\missing\\image.bin", "x", 1), "");
}

TEST(OsServices, AppendFileAddsAtTheEnd) {
  const TempDir dir;
  const std::string path = dir.Path().string() + "\\log.ndjson";
  WriteWholeFile(path, "one\n");
  AppendFile log;
  ASSERT_EQ(log.Open(path), "");
  EXPECT_EQ(log.Append("two\n"), "");
  AppendFile other;
  ASSERT_EQ(other.Open(path), "");
  EXPECT_EQ(other.Append("three\n"), "");
  EXPECT_EQ(log.Append("four\n"), "");
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\nthree\nfour\n");
}

}  // namespace
