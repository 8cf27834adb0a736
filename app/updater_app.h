#pragma once

#include "app_profile.h"

namespace mardiko {

// The application object: fixes the settings file and runs the main window.
class CUpdaterApp : public AppProfile {
 public:
  CUpdaterApp() = default;

  // Runs the main window modally; 0 when it has closed.
  int InitInstance();
};

}  // namespace mardiko
