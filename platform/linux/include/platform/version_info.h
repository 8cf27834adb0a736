#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

// Version-information services with the observable behaviour of the Win32 ones,
// over a version block that the build embeds in the executable file itself, in
// the ELF section kVersionSectionName.
//
// The block is a tree of nodes, each 4-byte aligned from the start of the block:
//   u16 length       bytes of the whole node, children included
//   u16 valueLength  bytes of the value (texts: terminator included)
//   u16 type         0 binary, 1 text
//   key              8-bit text, zero-terminated, padded to 4 bytes
//   value            padded to 4 bytes
//   children         nodes, up to length
// The root is "MARDIKO_VERSION_INFO" with a VersionFixedInfo value and the
// children "StringFileInfo" (one child per "llllcccc" string table, holding the
// strings) and "VarFileInfo" (child "Translation": pairs of u16 language, u16
// code page). All numbers are little-endian.

inline constexpr const char* kVersionSectionName = ".mardiko_version";
inline constexpr std::size_t kMaxVersionBlockSize = 0xFFFF;  // the root's u16 length

// Value of the root node; read with VerQueryValueA(block, "\\", ...).
struct VersionFixedInfo {
  DWORD signature;  // kVersionFixedSignature
  DWORD fileVersionMS;
  DWORD fileVersionLS;
  DWORD productVersionMS;
  DWORD productVersionLS;
};
inline constexpr DWORD kVersionFixedSignature = 0xFEEF04BDu;

// Size of the version block of fileName, 0 when the file has none or can't be
// read. handle, when given, is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);

// Copies the version block of fileName into data (len bytes). Fails when len is
// smaller than the block, since the queries trust the block's own length.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data);

// Looks subBlock up in block: "\\" gives the VersionFixedInfo, otherwise a path
// of keys separated by '\\', compared case-insensitively, such as
// "\\VarFileInfo\\Translation" or "\\StringFileInfo\\041104b0\\Comments".
// On success *buffer points into block and *len holds the value's size: bytes
// for binary values, characters without the terminator for texts.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, unsigned int* len);

// What the build puts into the block.
struct VersionStringTable {
  WORD language = 0;
  WORD codePage = 0;
  std::vector<std::pair<std::string, std::string>> strings;  // name, value
};

struct VersionBlockContents {
  WORD fileVersion[4] = {0, 0, 0, 0};
  WORD productVersion[4] = {0, 0, 0, 0};
  std::vector<std::pair<WORD, WORD>> translations;  // language, code page; first one counts
  std::vector<VersionStringTable> stringTables;
};

// Serialises contents into a version block; empty when it would not fit
// kMaxVersionBlockSize.
std::vector<BYTE> BuildVersionBlock(const VersionBlockContents& contents);
