/*
 * Formats a GUID's fields into fixed-width upper-case hex on the stack and returns the text as a
 * string.
 */
#pragma once

#include <cstdio>
#include <string>

#include "platform/setupapi.h"

// A GUID in registry form, "{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}"; compare it
// case-insensitively.
inline std::string GuidText(const GUID& guid) {
  // Two braces, 32 hex digits and four hyphens make 38 characters, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3),
                guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                guid.Data4[7]);
  return text;
}
