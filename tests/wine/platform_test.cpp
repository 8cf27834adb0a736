// The Windows platform layer under Wine: record sizes, the About lines from version
// resources, the settings file, serial ports opened on plain files, discovery of
// adapters registered as device setup lists them, and the portable helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mardiko_version.h"
#include "platform/about_lines.h"
#include "platform/adapters.h"
#include "platform/os_services.h"
#include "platform/serial_port.h"
#include "platform/settings_file.h"
#include "platform/version_resource.h"
#include "platform/windows_setup.h"
#include "settings_location.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace mardiko {
namespace {

// Discovery passes the system's own sizes, which differ between 32 and 64-bit
// programs; the device-setup services refuse any other.
TEST(RecordSizes, AreThePlatformsOwn) {
  // Neither record is padded alike in the two builds: cbSize, the 16-byte GUID, Flags and a
  // pointer-wide Reserved make 4 + 16 + 4 + 4 = 28 or 4 + 16 + 4 + 8 = 32. The detail record is
  // its 4-byte size and one char, packed to 5 in 32-bit programs and 8 in 64-bit ones. DCB holds
  // no pointer, so its size is the same in both.
  const bool is32 = sizeof(void*) == 4;
  EXPECT_EQ(kDeviceInterfaceDataSize, is32 ? 28u : 32u);
  EXPECT_EQ(kDeviceInterfaceDetailDataSize, is32 ? 5u : 8u);
  EXPECT_EQ(kDcbSize, 28u);
}

TEST(RecordSizes, TheDeviceSetupRefusesAnyOther) {
  // The serial port interface class, the same GUID that kComPortClass spells as text further down.
  const GUID comPorts = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
  const HDEVINFO set = SetupDiGetClassDevsA(&comPorts, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  // Four bytes off either way covers the likeliest mistake, the other build's size: 28 + 4 is the
  // 64-bit size, 32 - 4 the 32-bit one.
  for (const DWORD wrong : {kDeviceInterfaceDataSize - 4, kDeviceInterfaceDataSize + 4}) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = wrong;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &comPorts, 0, &data));
    // The error code matters here: an empty set would also make the call return false, but with
    // ERROR_NO_MORE_ITEMS. Checking for the parameter error proves the size was refused, without
    // any port having to be present.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "cbSize " << wrong;
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Looks a string up in the table named by language 0411 and code page 04b0, the pair the
// Translation check below expects. The value points into the block, so it is copied out before
// returning, and it is cut at its first zero because the reported length may count the terminator.
// A missing or empty string gives "(none)", so a failed comparison shows what happened.
std::string VersionString(const std::vector<char>& block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\041104b0\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  return std::string(static_cast<const char*>(value), std::strlen(static_cast<const char*>(value)));
}

// The resource as the system reads it back, from the one version definition.
TEST(VersionResource, CarriesTheProjectsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(MARDIKO_CLI, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(MARDIKO_CLI, 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  // The root path "\\" gives the fixed binary part of the resource. The pointer leads into block,
  // which therefore has to outlive every use of fixed.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each 32-bit half packs two 16-bit numbers, the first in the high word: a version starting 1.2
  // reads as 0x00010002.
  EXPECT_EQ(fixed->dwFileVersionMS, (MARDIKO_FILE_VERSION_MAJOR << 16u) | MARDIKO_FILE_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, (MARDIKO_FILE_VERSION_PATCH << 16u) | MARDIKO_FILE_VERSION_TWEAK);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are one translation, a language word followed by a code page word, so the resource
  // has a single string table.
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

TEST(AboutLines, FromTheProgramsVersionResource) {
  const AboutLines cli = ReadAboutLines(MARDIKO_CLI);
  EXPECT_EQ(cli.version, "MARDIKO Version " MARDIKO_COMMENTS);
  EXPECT_EQ(cli.copyright, MARDIKO_COPYRIGHT);

  // This test's own resource names two translations; the first one's table has
  // Comments but no LegalCopyright, the second one's both.
  const AboutLines self = ProgramAboutLines();
  EXPECT_EQ(self.version, "MARDIKO Version first table");
  EXPECT_EQ(self.copyright, "");

  const TempDir dir;
  // Three ways to have no version resource: a file that isn't a program, a file that isn't there
  // and an empty name. Each gives empty lines rather than an error.
  for (const std::string& file : {dir.Write("plain.txt", "no resource"), dir.File("missing.exe"), std::string()}) {
    const AboutLines none = ReadAboutLines(file.c_str());
    EXPECT_EQ(none.version, "") << file;
    EXPECT_EQ(none.copyright, "") << file;
  }
  EXPECT_EQ(ReadAboutLines(nullptr).version, "");
}

TEST(SettingsFile, WritesIntoNewFoldersAndReadsBackWhole) {
  const TempDir dir;
  // Neither "new" nor "folder" exists yet, so the write below has to make both levels before it
  // can create the file.
  const std::string file = dir.Path().string() + "\\new\\folder\\MARDIKO.ini";
  EXPECT_EQ(ReadSetting(file, "Setting", "Filename", "default"), "default");  // no file yet
  ASSERT_TRUE(WriteSetting(file, "Setting", "Filename", "C:\\work\\firmware.hex"));
  EXPECT_EQ(ReadSetting(file, "Setting", "Filename", ""), "C:\\work\\firmware.hex");
  EXPECT_EQ(ReadSetting(file, "Setting", "Other", "default"), "default");

  // Around each size the read buffer takes (261, 522, ...), and well past them.
  for (const std::size_t length : {259u, 260u, 261u, 300u, 521u, 522u, 5000u}) {
    // The drive prefix takes 3 characters, so the value is exactly the wanted length: 259 is
    // "C:\\" and 256 letters. Each round overwrites the same key, so a stale value of another
    // length would show up as a mismatch.
    const std::string value = "C:\\" + std::string(length - 3, 'a');
    ASSERT_TRUE(WriteSetting(file, "Setting", "Filename", value)) << length;
    EXPECT_EQ(ReadSetting(file, "Setting", "Filename", ""), value) << length;
  }
  // Looks at the file itself for the last and longest value, 5000 - 3 = 4997 letters, so that the
  // write is checked apart from the reading code.
  EXPECT_NE(ReadWholeFile(file).find("Filename=C:\\" + std::string(4997, 'a')), std::string::npos);
  // A default goes through the same length limits as a stored value: at 400 characters it is
  // longer than the first buffer size and must still come back uncut.
  const std::string longDefault(400, 'd');
  EXPECT_EQ(ReadSetting(file, "Setting", "Other", longDefault), longDefault);
}

TEST(SettingsFile, AReadOnlyFileIsLeftAsItIs) {
  const TempDir dir;
  const std::string file = dir.Write("MARDIKO.ini", "[Setting]\r\nFilename=old\r\n");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WriteSetting(file, "Setting", "Filename", "new"));
  EXPECT_EQ(ReadWholeFile(file), "[Setting]\r\nFilename=old\r\n");
  EXPECT_EQ(ReadSetting(file, "Setting", "Filename", ""), "old");
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
}

// A serial port opens on any file; on a plain one the line settings are refused
// while reads and writes go through, which shows how their outcomes are told.
TEST(SerialPort, OpenErrorsAsTheSystemGivesThem) {
  const TempDir dir;
  struct Row {
    std::string path;
    OpenError error;
  };
  // A missing file in an existing folder counts as gone, like an unplugged port, while a missing
  // folder on the way is a plain open failure. Opening a folder as if it were a file is refused by
  // the system with access denied. The COM199 row needs a machine without a port of that number.
  for (const Row& row :
       {Row{dir.File("missing"), OpenError::Gone}, Row{"\\\\.\\COM199", OpenError::Gone},
        Row{dir.Path().string(), OpenError::AccessDenied}, Row{dir.File("missing\\file"), OpenError::CannotOpen}}) {
    const PortOpening opening = OpenSerialPort(row.path, ShareMode::Exclusive);
    EXPECT_EQ(opening.error, row.error) << row.path;
    EXPECT_FALSE(opening.port.IsOpen()) << row.path;
  }
}

TEST(SerialPort, ExclusiveAndSharedOpens) {
  const TempDir dir;
  const std::string path = dir.Write("port", "");
  struct Row {
    ShareMode held;
    ShareMode asked;
    OpenError error;
  };
  // Two opens can coexist when both ask for sharing; an exclusive one on either side makes the
  // second fail as busy, whichever came first.
  for (const Row& row : {Row{ShareMode::Shared, ShareMode::Shared, OpenError::None},
                         Row{ShareMode::Shared, ShareMode::Exclusive, OpenError::Busy},
                         Row{ShareMode::Exclusive, ShareMode::Shared, OpenError::Busy},
                         Row{ShareMode::Exclusive, ShareMode::Exclusive, OpenError::Busy}}) {
    PortOpening held = OpenSerialPort(path, row.held);
    ASSERT_EQ(held.error, OpenError::None);
    // This opening is dropped at the end of each round. The later rows rely on that, since the
    // shared second port of the first row would otherwise keep the exclusive opens out.
    const PortOpening second = OpenSerialPort(path, row.asked);
    EXPECT_EQ(second.error, row.error) << static_cast<int>(row.held) << " then " << static_cast<int>(row.asked);
    EXPECT_EQ(second.port.IsOpen(), row.error == OpenError::None);
    // Close releases the port: it opens exclusively again.
    held.port.Close();
    EXPECT_FALSE(held.port.IsOpen());
  }
  EXPECT_EQ(OpenSerialPort(path, ShareMode::Exclusive).error, OpenError::None);
}

TEST(SerialPort, ReadsTellCompleteOrShortAndWritesComplete) {
  const TempDir dir;
  const std::string path = dir.Write("port", "");
  {
    PortOpening opening = OpenSerialPort(path, ShareMode::Exclusive);
    ASSERT_EQ(opening.error, OpenError::None);
    SerialPort port = std::move(opening.port);
    EXPECT_FALSE(opening.port.IsOpen());    // moved from: closed
    EXPECT_FALSE(port.ReadLineSettings());  // a plain file has none
    EXPECT_FALSE(port.SetLineRate(0xFFFFFFFFu));
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(port.Write(bytes, sizeof bytes), WriteStatus::Complete);
  }
  EXPECT_EQ(ReadWholeFile(path), "abc");

  SerialPort port = OpenSerialPort(path, ShareMode::Exclusive).port;
  ASSERT_TRUE(port.IsOpen());
  std::uint8_t buffer[8] = {};
  struct Row {
    std::size_t asked;
    std::size_t count;
    ReadStatus status;
  };
  for (const Row& row :
       {Row{2, 2, ReadStatus::Complete}, Row{5, 1, ReadStatus::TimedOut}, Row{1, 0, ReadStatus::TimedOut}}) {
    const ReadResult result = port.Read(buffer, row.asked);
    EXPECT_EQ(result.count, row.count) << row.asked;
    EXPECT_EQ(result.status, row.status) << row.asked;
  }
  EXPECT_EQ(buffer[0], 'c');

  port.Close();
  EXPECT_FALSE(port.SetTimeouts(PortTimeouts{}));
  EXPECT_EQ(port.Write(buffer, 1), WriteStatus::Failed);
  EXPECT_EQ(port.Read(buffer, 1).status, ReadStatus::Failed);
}

TEST(SerialPort, OneNamePerComPort) {
  // What users see, whichever form they typed; the "\\.\" form is only for opening.
  for (const char* name : {"COM12", "com12", "\\\\.\\COM12", "\\\\.\\cOm12"}) {
    EXPECT_EQ(SerialPortPath(name), "COM12") << name;
  }
  for (const char* name : {"COM", "COM1x", "\\\\.\\COM", "\\\\?\\USB#VID_1234&PID_5678#A1#{guid}", "rfc2217://h:1"}) {
    EXPECT_EQ(SerialPortPath(name), name) << name;
  }
}

// Interfaces of the adapter's class on USB devices of the Ports class, registered the
// way Wine's setupapi lists them (as tests/wine/registry.sh does for the CLI
// scenarios); removed again with all that Wine added while listing them.
// "plain:COMn" is a USB serial port that offers only the COM port interface;
// "device:COMn" offers the adapter's interface under the device's own path
// ("\\?\USB#..."), as a driver registers it, beside the COM port. "=NAME" after
// either sets the device's port name to NAME instead of COMn.
class RegisteredAdapters {
 public:
  explicit RegisteredAdapters(std::initializer_list<std::string> entries) {
    Remove();
    int n = 0;
    for (const std::string& entry : entries) {
      const bool plain = entry.rfind("plain:", 0) == 0;
      const bool device = entry.rfind("device:", 0) == 0;
      const std::string named = plain ? entry.substr(6) : device ? entry.substr(7) : entry;
      const std::string port = named.substr(0, named.find('='));
      const std::string portName = named.find('=') == std::string::npos ? port : named.substr(named.find('=') + 1);
      const std::string instance = std::string("USB\\VID_1234&PID_5678\\SIM") + port;
      Set(kBase + "Enum\\" + instance, "ClassGUID", "{4D36E978-E325-11CE-BFC1-08002BE10318}");
      Set(kBase + "Enum\\" + instance + "\\Device Parameters", "PortName", portName);
      for (const char* cls : {kAdapterClassKey, kComPortClass}) {
        const bool adapterClass = std::strcmp(cls, kAdapterClassKey) == 0;
        if (plain && adapterClass) continue;
        const std::string key = kBase + "Control\\DeviceClasses\\" + cls + "\\interface" + std::to_string(n);
        Set(key, "DeviceInstance", instance);
        Set(key + "\\#", "SymbolicLink", device && adapterClass ? DevicePath(port) : std::string("\\\\.\\") + port);
        SetLinked(key + "\\#\\Control");
      }
      ++n;
    }
  }
  ~RegisteredAdapters() { Remove(); }
  static std::string DevicePath(const std::string& port) {  // of a "device:" entry's adapter interface
    return "\\\\?\\USB#VID_1234&PID_5678#SIM" + port + "#{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";
  }
  RegisteredAdapters(const RegisteredAdapters&) = delete;
  RegisteredAdapters& operator=(const RegisteredAdapters&) = delete;

 private:
  static constexpr const char* kAdapterClassKey = "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}";
  static constexpr const char* kComPortClass = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
  inline static const std::string kBase = "System\\CurrentControlSet\\";

  // Opens the key or creates it along with missing parents; the caller closes it. A failure is
  // recorded without stopping, since a fatal assertion can't be used in a function that returns a
  // value.
  static HKEY Create(const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }
  static void Set(const std::string& path, const char* name, const std::string& value) {
    const HKEY key = Create(path);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  static void SetLinked(const std::string& path) {
    const HKEY key = Create(path);
    const DWORD linked = 1;  // present: what DIGCF_PRESENT asks for
    RegSetValueExA(key, "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked), sizeof linked);
    RegCloseKey(key);
  }
  static void Remove() {
    for (const std::string& path :
         {kBase + "Control\\DeviceClasses\\" + kAdapterClassKey, kBase + "Control\\DeviceClasses\\" + kComPortClass,
          kBase + "Enum\\USB\\VID_1234&PID_5678"}) {
      // The result is ignored because a key that isn't there is the normal case when the
      // constructor calls this on a fresh registry.
      RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    }
  }
};

// The binary form of kAdapterClassKey; the two must change together, or the registered interfaces
// won't be found.
constexpr InterfaceClass kAdapterClass = {0x6E21B4A7, 0x0C93, 0x4D5F, {0xA8, 0xE2, 0x73, 0xF1, 0x0B, 0x9C, 0x5D, 0x46}};

TEST(Adapters, ListedInTheSystemsOrderWithTheirUsbIds) {
  const RegisteredAdapters registered({"COM5", "COM7"});
  std::vector<SerialDevice> adapters;
  ASSERT_EQ(SystemAdapters().ListAdapters(kAdapterClass, adapters), DiscoveryError::None);
  ASSERT_EQ(adapters.size(), 2u);
  for (const auto& [adapter, port] : {std::pair{adapters[0], "COM5"}, std::pair{adapters[1], "COM7"}}) {
    EXPECT_EQ(adapter.path, port);  // as `ports` names it
    EXPECT_EQ(adapter.vendorId, "1234") << port;
    EXPECT_EQ(adapter.productId, "5678") << port;
    EXPECT_EQ(adapter.serial, std::string("SIM") + port);
    EXPECT_TRUE(adapter.carriesInterfaceClass) << port;
  }
}

TEST(SerialDevices, OneWalkListsEachPortOnceAdaptersFirstInTheSystemsOrder) {
  // Interfaces enumerate in key-name order: COM7's adapter interface comes before COM5's.
  // COM9's adapter interface has its device's path, and goes by its COM port's name.
  const RegisteredAdapters registered({"COM7", "plain:COM3", "COM5", "device:COM9"});
  std::vector<SerialDevice> devices;
  ASSERT_EQ(ListSerialDevices(kAdapterClass, devices), DiscoveryError::None);
  std::vector<std::string> listed;
  for (const SerialDevice& d : devices) listed.push_back(d.path + (d.carriesInterfaceClass ? " adapter" : ""));
  EXPECT_EQ(listed, (std::vector<std::string>{"COM7 adapter", "COM5 adapter", "COM9 adapter", "COM3"}));
  for (const SerialDevice& d : devices) {
    EXPECT_TRUE(d.hasUsbDevice) << d.path;
    EXPECT_EQ(d.vendorId + ":" + d.productId, "1234:5678") << d.path;
    EXPECT_EQ(d.serial, "SIM" + d.path);
    // Opened as discovery found it: by the interface where the name would open another way in.
    EXPECT_EQ(OpenPathOf(d), d.path == "COM9" ? RegisteredAdapters::DevicePath("COM9") : d.path);
  }
  // Discovery's adapters are the walk's marked ports, record for record (Wine renames
  // the interfaces it has listed, so a second listing may come in another order).
  std::vector<SerialDevice> adapters;
  ASSERT_EQ(SystemAdapters().ListAdapters(kAdapterClass, adapters), DiscoveryError::None);
  std::vector<std::string> found;
  for (const SerialDevice& a : adapters) {
    found.push_back(a.path);
    EXPECT_TRUE(a.carriesInterfaceClass) << a.path;
    EXPECT_EQ(a.serial, "SIM" + a.path);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"COM5", "COM7", "COM9"}));
}

TEST(SerialDevices, EveryNameIsUniqueAndInItsOneForm) {
  // COM6's device says it is com5, in lower case, which COM5's adapter has already;
  // COM8's port name is no COM port's. Both go by their COM port interface's name.
  const RegisteredAdapters registered({"COM5", "device:COM6=com5", "device:COM4=com4", "device:COM8=CNCA0"});
  std::vector<SerialDevice> devices;
  ASSERT_EQ(ListSerialDevices(kAdapterClass, devices), DiscoveryError::None);
  // Each as its name and what opens it.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const SerialDevice& d : devices) listed.emplace_back(d.path, OpenPathOf(d));
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(listed, (Listed{{"COM5", "COM5"},
                            {"COM6", RegisteredAdapters::DevicePath("COM6")},
                            {"COM4", RegisteredAdapters::DevicePath("COM4")},
                            {"COM8", RegisteredAdapters::DevicePath("COM8")}}));
}

TEST(Adapters, NoneOfAClassWithoutInterfaces) {
  const RegisteredAdapters registered({"COM5"});
  const InterfaceClass other = {0x6E21B4A7, 0x0C93, 0x4D5F, {0xA8, 0xE2, 0x73, 0xF1, 0x0B, 0x9C, 0x5D, 0x47}};
  std::vector<SerialDevice> adapters(1);  // emptied first
  EXPECT_EQ(SystemAdapters().ListAdapters(other, adapters), DiscoveryError::None);
  EXPECT_TRUE(adapters.empty());
}

TEST(SettingsLocation, CutsOnlyInsideTheFileName) {
  struct Row {
    const char* executable;
    const char* settings;
  };
  for (const Row& row :
       {Row{"C:\\Tools\\Updater.exe", "C:\\Tools\\Updater.ini"},
        Row{"C:\\Tools\\upd.new.exe", "C:\\Tools\\upd.new.ini"},
        Row{"C:\\tools.old\\updater", "C:\\tools.old\\updater.ini"},
        Row{"C:/tools.old/updater", "C:/tools.old/updater.ini"}, Row{"C:MARDIKO.EXE", "C:MARDIKO.ini"}}) {
    EXPECT_EQ(SettingsFileBeside(row.executable), row.settings) << row.executable;
  }
  // MAX_PATH (260) with the terminator: 255 characters and ".ini" still fit.
  const std::string longest = "C:\\" + std::string(252, 'a');
  EXPECT_EQ(SettingsFileBeside(longest).size(), 259u);
  // One character more needs 256 + 4 + 1 = 261 places. The result is then empty rather than a
  // shortened path that would name some other file.
  EXPECT_EQ(SettingsFileBeside(longest + "b"), "");
}

TEST(SettingsLocation, AFolderThatCantBeWrittenGivesTheUsersAppData) {
  const TempDir dir;
  // The program file needn't exist: what decides is whether its folder can be written.
  const std::string beside = dir.Path().string() + "\\MARDIKO.exe";
  EXPECT_EQ(ChooseSettingsFile(beside, "C:\\users\\u\\AppData\\Roaming"), dir.Path().string() + "\\MARDIKO.ini");
  // A folder that isn't there stands for one this user may not write (Program Files).
  const std::string installed = dir.Path().string() + "\\Program Files\\MARDIKO\\MARDIKO.exe";
  EXPECT_EQ(ChooseSettingsFile(installed, "C:\\users\\u\\AppData\\Roaming"),
            "C:\\users\\u\\AppData\\Roaming\\mardiko\\MARDIKO.ini");
  // With no user folder to turn to, the choice falls back to the file beside the program, even
  // though that folder can't be written.
  EXPECT_EQ(ChooseSettingsFile(installed, ""), dir.Path().string() + "\\Program Files\\MARDIKO\\MARDIKO.ini");

  const std::string appData = UserConfigFolder();
  ASSERT_FALSE(appData.empty()) << "%APPDATA% is set in every Windows session";
  // Skips the drive letter and checks that the path is a full one, such as C:\.
  EXPECT_EQ(appData.substr(1, 2), ":\\");
}

TEST(OsServices, PathsAndFolders) {
  // The offset is the length of everything before the name: "C:\\a\\" is 5 characters, a bare "C:"
  // is 2.
  EXPECT_EQ(FileNameOffset("C:\\a\\b.hex"), 5u);
  EXPECT_EQ(FileNameOffset("C:/a/b.hex"), 5u);
  EXPECT_EQ(FileNameOffset("C:b.hex"), 2u);
  EXPECT_EQ(FileNameOffset("b.hex"), 0u);
  EXPECT_EQ(PathSeparator(), '\\');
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
  // An empty string means success and anything else is an error text. The first call creates the
  // file, the second has to replace it.
  EXPECT_EQ(ReplaceFileAtomically(path, "first", 5), "");
  EXPECT_EQ(ReplaceFileAtomically(path, "second", 6), "");
  EXPECT_EQ(ReadWholeFile(path), "second");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file() ? 1 : 0;
  // A temporary file left beside the target would make this 2.
  EXPECT_EQ(files, 1u);
  // The folder isn't created on the way; a missing one is reported as an error.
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
  // The first log writes again after the second one has added a line. Its text must land after
  // "three", so each append has to go to the file's current end and not to where this log last
  // stopped.
  EXPECT_EQ(log.Append("four\n"), "");
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\nthree\nfour\n");
}

}  // namespace
}  // namespace mardiko
