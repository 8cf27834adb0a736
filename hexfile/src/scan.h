#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searches of short runs, inline and 16 bytes at a time. They may load up to
// kScanSlack - 1 bytes past the end of what they search, so the buffers they
// search keep that much readable slack; what lies there does not count.
inline constexpr std::size_t kScanSlack = 16;

// The first byte equal to wanted in text[0..size), or nullptr.
inline const char* FindByte(const char* text, std::size_t size, char wanted) {
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(wanted);
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, pattern)));
    if (hits != 0) {
      const std::size_t found = at + static_cast<std::size_t>(std::countr_zero(hits));
      return found < size ? text + found : nullptr;
    }
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(text, wanted, size));
#endif
}

// The same search, also copying what it looked at to copy: at least
// text[0..found] (or all of text[0..size) when there is no such byte), and at
// most kScanSlack - 1 bytes more, so copy needs size + kScanSlack bytes of room.
inline const char* FindByteAndCopy(const char* text, std::size_t size, char wanted, char* copy) {
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(wanted);
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), chars);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, pattern)));
    if (hits != 0) {
      const std::size_t found = at + static_cast<std::size_t>(std::countr_zero(hits));
      return found < size ? text + found : nullptr;
    }
  }
  return nullptr;
#else
  const auto* found = static_cast<const char*>(std::memchr(text, wanted, size));
  std::memcpy(copy, text, found != nullptr ? static_cast<std::size_t>(found - text) + 1 : size);
  return found;
#endif
}

// The length of a zero-terminated text.
inline std::size_t TerminatedLength(const char* text) {
#if defined(__SSE2__)
  for (std::size_t at = 0;; at += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_setzero_si128())));
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#else
  return std::strlen(text);
#endif
}
