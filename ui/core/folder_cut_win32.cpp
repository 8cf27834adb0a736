#include <mbstring.h>

#include "folder_cut.h"

namespace mardiko {

void CutAtLastFolderSeparator(char* path) {
  // Multibyte-aware in the ANSI code page: a 0x5C trail byte of a double-byte
  // character is no backslash.
  auto* text = reinterpret_cast<unsigned char*>(path);
  if (unsigned char* backslash = _mbsrchr(text, '\\')) *backslash = '\0';
}

}  // namespace mardiko
