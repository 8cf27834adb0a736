#pragma once

// The file services in the program's path encoding (UseUtf8Paths()): the wide
// services on texts turned into UTF-16 where paths are UTF-8, else the ANSI ones
// on the texts as they are, as the window has always called them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace mardiko {

// UTF-16 of UTF-8 (WTF-8: unpaired surrogates kept); a byte that starts no
// character becomes U+FFFD.
std::wstring WideOfUtf8(std::string_view text);

// UTF-16 of a text in the program's path encoding, and back.
std::wstring WideText(std::string_view text);
std::string NarrowText(std::wstring_view text);

HANDLE CreateFileIn(const std::string& path, DWORD access, DWORD share, DWORD disposition);
DWORD FileAttributesOf(const std::string& path);
BOOL DeleteFileIn(const std::string& path);
BOOL CreateFolderIn(const std::string& path);
BOOL ReplaceFileWith(const std::string& from, const std::string& to);
// The system's text for an error, without its closing full stop and line end.
std::string SystemErrorText(DWORD error);

}  // namespace mardiko
