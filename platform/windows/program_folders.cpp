// The system's folders of installed programs: on Windows a program's folder is
// its own (Program Files\MARDIKO), and one that can't be written is passed
// over already.
#include "platform/os_services.h"

namespace mardiko {

bool IsSystemProgramFolder(const std::string& /*folder*/) {
  return false;
}

}  // namespace mardiko
