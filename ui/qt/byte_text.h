#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace mardiko {

// 8-bit text to and from the strings Qt's widgets show, losing no byte. Valid
// UTF-8 (the local 8-bit encoding of Qt on Linux) decodes as usual; every byte
// that is not part of a valid sequence becomes the lone surrogate U+DC00 + byte,
// which encodes back to that byte. So a path whose bytes aren't UTF-8 (a Latin-1
// file name) comes back unchanged, even after the user has edited around it.
QString BytesToText(std::string_view bytes);
std::string TextToBytes(const QString& text);

}  // namespace mardiko
