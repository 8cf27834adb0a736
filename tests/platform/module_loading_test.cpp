// Dynamic loading and the last error shared with a loaded module (no udev needed).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/setupapi.h"
#include "platform/win32.h"

namespace {

// The three spellings differ only in case, so the name lookup has to ignore it. Each handle is
// then asked for the four entries by name.
TEST(ModuleLoading, SetupLibraryNameResolvesToOurModuleInAnyCase) {
  for (const char* name : {"Setupapi.dll", "SETUPAPI.DLL", "setupapi.dll"}) {
    const HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << name;
    for (const char* entry : {"SetupDiGetDeviceInterfaceDetailA", "SetupDiEnumDeviceInterfaces",
                              "SetupDiDestroyDeviceInfoList", "SetupDiGetClassDevsA"}) {
      EXPECT_NE(GetProcAddress(module, entry), nullptr) << entry;
    }
    // Cleared first, so the error read below was set by the failed lookup and not left from an
    // earlier call.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "SetupDiNoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(ModuleLoading, MissingLibraryGivesNull) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("libmardiko-no-such-module.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// The failing calls run inside the module, while the error is read here with the program's own
// GetLastError. The checks pass only if both sides share one value.
TEST(ModuleLoading, ModuleFailuresReachTheProgramsLastError) {
  const HMODULE module = LoadLibraryA("Setupapi.dll");
  ASSERT_NE(module, nullptr);
  const auto enumerate =
      reinterpret_cast<PFN_SetupDiEnumDeviceInterfaces>(GetProcAddress(module, "SetupDiEnumDeviceInterfaces"));
  const auto destroy =
      reinterpret_cast<PFN_SetupDiDestroyDeviceInfoList>(GetProcAddress(module, "SetupDiDestroyDeviceInfoList"));
  ASSERT_NE(enumerate, nullptr);
  ASSERT_NE(destroy, nullptr);
  // A non-null pointer to something that is no device list. The size field is filled in.
  int notAList = 0;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = kDeviceInterfaceDataSize;
  const GUID guid{};
  SetLastError(0);
  EXPECT_FALSE(enumerate(&notAList, nullptr, &guid, 0, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Both calls fail with the same code, so without this the second check could pass on the first
  // one's error.
  SetLastError(0);
  EXPECT_FALSE(destroy(&notAList));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  FreeLibrary(module);
}

}  // namespace
