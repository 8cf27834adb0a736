#include <cstring>

#include "folder_cut.h"

namespace mardiko {

void CutAtLastFolderSeparator(char* path) {
  // '/' never occurs inside a multibyte character of UTF-8, so a byte search is exact.
  if (char* slash = std::strrchr(path, '/')) {
    slash[slash == path ? 1 : 0] = '\0';  // a file in "/" opens "/", not the current folder
  }
}

}  // namespace mardiko
