/*
 * Converts between bytes and Qt text so that bytes which aren't UTF-8 survive the round trip.
 * BytesToText asks SequenceLength for a valid sequence at each position and otherwise turns a
 * single byte into a lone low surrogate. TextToBytes reverses this, writing real characters
 * through AppendUtf8.
 */
#include "byte_text.h"

namespace mardiko {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // lone low surrogates U+DC80..U+DCFF carry bytes 0x80..0xFF

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
std::size_t SequenceLength(std::string_view bytes, std::size_t i, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, codePoint = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, codePoint = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, codePoint = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Keeps the loop below inside the text when a sequence is cut off at the end.
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// Chooses one to four bytes by the size of c: U+20AC takes the three-byte branch and gives E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

QString BytesToText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    if (const std::size_t n = SequenceLength(bytes, i, c); n != 0) {
      text += QString::fromUcs4(&c, 1);
      i += n;
    } else {
      // Only bytes from 0x80 up get here, as smaller ones are valid by themselves; E9 before an
      // ASCII letter becomes U+DCE9. Advancing by one byte lets decoding resume at the very next
      // one.
      text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return text;
}

std::string TextToBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    // Real pairs must be taken first, or their low half could be mistaken for a carried byte.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
      ++i;
    } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(u - kEscapeBase);
    } else if (QChar::isSurrogate(u)) {
      AppendUtf8(bytes, 0xFFFD);  // a lone surrogate that carries no byte
    } else {
      AppendUtf8(bytes, u);
    }
  }
  return bytes;
}

}  // namespace mardiko
