// The window tests run on Qt's offscreen platform, with the user's configuration
// folder pointed at a temporary one (the file dialog writes its state there).
#include <gtest/gtest.h>

#include <QApplication>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_name.h"
#include "platform/os_services.h"
#include "settings_location.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string config = "/tmp/mardiko-ui-config-XXXXXX";
  if (::mkdtemp(config.data()) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  int result = 0;
  {
    QApplication application(argc, argv);
    if (const std::string executable = ExecutablePath(); !executable.empty()) {
      QApplication::setApplicationName(QString::fromLocal8Bit(ApplicationNameOf(executable)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}
