// Paths in the program's path encoding: UTF-8 through the wide services for the
// command line, the ANSI code page through the ANSI services for the window.
#include "platform/path_text.h"

#include <cstdio>
#include <vector>

#include "platform/windows_utf8.h"

namespace mardiko {

namespace {

// Set once at start-up, before any thread.
bool g_utf8Paths = false;

}  // namespace

// Nothing sets the flag back: text already narrowed in the ANSI code page would be read as UTF-8
// afterwards.
void UseUtf8Paths() {
  g_utf8Paths = true;
}

bool Utf8Paths() {
  return g_utf8Paths;
}

// UTF-8 that also carries unpaired surrogates (WTF-8), since a Windows file name
// may hold them: every UTF-16 name comes back whole. A byte that starts no
// character becomes U+FFFD.
std::wstring WideOfUtf8(std::string_view text) {
  std::wstring wide;
  // Enough for any input: one to three bytes give at most one unit, four bytes give two, and a bad
  // byte gives one.
  wide.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks bytes that can't start a character: continuation bytes, 0xC0 and 0xC1
    // (overlong forms only) and 0xF5 upwards.
    const int length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    // A sequence cut off by the end of the text is invalid; testing this first keeps the loop
    // below from reading past the end.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    // No overlong forms, nothing beyond U+10FFFF.
    valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
    // Only the one byte is given up, and decoding resumes at the next: E2 41 becomes U+FFFD and
    // then "A".
    if (!valid) {
      wide += L'\xFFFD';
      ++i;
      continue;
    }
    // UTF-16 needs a surrogate pair here: U+1F600 less 0x10000 is 0xF600, which gives D83D and
    // DE00.
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += static_cast<std::size_t>(length);
  }
  return wide;
}

// The reverse of WideOfUtf8. An unpaired surrogate takes the three-byte branch, so D800 becomes ED
// A0 80, which WideOfUtf8 accepts.
std::string Utf8OfWide(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = static_cast<char16_t>(text[i]);
    // A high surrogate without a low one after it keeps its own value, and the unit that follows
    // is handled by itself.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      narrow += static_cast<char>(code);
    } else if (code < 0x800) {
      narrow += static_cast<char>(0xC0 | (code >> 6));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      narrow += static_cast<char>(0xE0 | (code >> 12));
      narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      narrow += static_cast<char>(0xF0 | (code >> 18));
      narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return narrow;
}

std::string Utf8Argument(const wchar_t* argument) {
  return argument == nullptr ? std::string() : Utf8OfWide(argument);
}

// The ANSI branch converts twice, first only to learn the length. Empty text returns early because
// the system call treats a length of zero as an error.
std::wstring WideText(std::string_view text) {
  if (g_utf8Paths) return WideOfUtf8(text);
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  return wide;
}

// In the ANSI branch, characters the code page lacks are replaced, so such a name does not survive
// the way back through WideText.
std::string NarrowText(std::wstring_view text) {
  if (g_utf8Paths) return Utf8OfWide(text);
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// Failure is INVALID_HANDLE_VALUE, not null; the caller closes the handle.
HANDLE CreateFileIn(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  if (g_utf8Paths) {
    return CreateFileW(WideText(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD FileAttributesOf(const std::string& path) {
  return g_utf8Paths ? GetFileAttributesW(WideText(path).c_str()) : GetFileAttributesA(path.c_str());
}

BOOL DeleteFileIn(const std::string& path) {
  return g_utf8Paths ? DeleteFileW(WideText(path).c_str()) : DeleteFileA(path.c_str());
}

// Makes the last folder of the path only, which is why MakeFolders creates the parents first.
BOOL CreateFolderIn(const std::string& path) {
  return g_utf8Paths ? CreateDirectoryW(WideText(path).c_str(), nullptr) : CreateDirectoryA(path.c_str(), nullptr);
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so ReplaceFileAtomically puts its
// temporary file in the target's folder.
BOOL ReplaceFileWith(const std::string& from, const std::string& to) {
  if (g_utf8Paths) {
    return MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string SystemErrorText(DWORD error) {
  std::string text;
  // No arguments are passed, so placeholders such as %1 in a message must be left alone.
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (g_utf8Paths) {
    wchar_t wide[512];
    // The size counts characters, not bytes. On failure n is 0 and the text stays empty.
    const DWORD n = FormatMessageW(kFlags, nullptr, error, 0, wide, sizeof wide / sizeof wide[0], nullptr);
    text = NarrowText(std::wstring_view(wide, n));
  } else {
    char narrow[512];
    const DWORD n = FormatMessageA(kFlags, nullptr, error, 0, narrow, sizeof narrow, nullptr);
    text.assign(narrow, n);
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Never empty, since callers such as ReplaceFileAtomically return an empty string for success.
  return text.empty() ? "error " + std::to_string(error) : text;
}

std::FILE* OpenFileForReading(const std::string& path) {
  return g_utf8Paths ? _wfopen(WideText(path).c_str(), L"rb") : std::fopen(path.c_str(), "rb");
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = FileAttributesOf(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace mardiko
