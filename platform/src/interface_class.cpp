/*
 * Formats an interface class as braced uppercase hexadecimal text in 8-4-4-4-12 groups.
 */
#include <cstdio>

#include "platform/adapters.h"

namespace mardiko {

std::string InterfaceClassText(const InterfaceClass& c) {
  // 32 digits, 4 hyphens, 2 braces and the terminator make 39.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(c.data1),
                static_cast<unsigned>(c.data2), static_cast<unsigned>(c.data3), c.data4[0], c.data4[1], c.data4[2],
                c.data4[3], c.data4[4], c.data4[5], c.data4[6], c.data4[7]);
  return text;
}

}  // namespace mardiko
