// The file dialog's start folder on Windows: cut at the last real backslash, in the
// multibyte code page, so the trail byte 0x5C of a double-byte character doesn't count.
#include <gtest/gtest.h>
#include <mbctype.h>

#include <string>

#include "updater_controller.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

TEST(BrowseFolder, IsCutAtTheLastRealBackslash) {
  ASSERT_EQ(_setmbcp(932), 0) << "the Japanese code page is needed for this test";
  // "\x95\x5C" is one character in code page 932 whose second byte is 0x5C.
  const struct {
    std::string member;
    std::string folder;
  } cases[] = {
      {"C:\\work\\fw.hex", "C:\\work"},
      {"C:\\\x95\x5C\\fw.hex", "C:\\\x95\x5C"},
      {"C:\\dir\\\x95\x5C", "C:\\dir"},
      {"fw.hex", "fw.hex"},
      {"C:\\fw.hex", "C:"},
      {"C:/work/fw.hex", "C:/work/fw.hex"},  // only a backslash separates, as the platform's dialog code does
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdaterController::BrowseInitialFolder(c.member, "C:\\Tools\\MARDIKO.ini"), c.folder) << c.member;
  }
  EXPECT_EQ(UpdaterController::BrowseInitialFolder("", "C:\\Tools\\MARDIKO.ini"), "C:\\Tools");
  // A member longer than a path is cut to the bound first.
  const std::string longPath = "C:\\x\\" + std::string(300, 'd') + "\\fw.hex";
  EXPECT_EQ(UpdaterController::BrowseInitialFolder(longPath, ""), "C:\\x");
  _setmbcp(_MB_CP_ANSI);
}

}  // namespace
