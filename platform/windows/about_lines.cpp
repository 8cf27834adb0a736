// The About lines from the executable's version resource.
#include "platform/about_lines.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/version_resource.h"
#include "platform/windows_setup.h"

namespace mardiko {
namespace {

// Some systems count a text value's terminator in its length, some don't.
std::size_t TextLength(const void* value, unsigned int length) {
  return ::strnlen(static_cast<const char*>(value), length);
}

}  // namespace

AboutLines ReadAboutLines(const char* fileName) {
  AboutLines lines;
  if (fileName == nullptr || *fileName == '\0') return lines;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
  if (size == 0) return lines;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size + 1]);
  if (!block || !GetFileVersionInfoA(fileName, 0, size + 1, block.get())) return lines;

  LPVOID value = nullptr;
  unsigned int length = 0;
  if (!VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return lines;
  WORD translation[2];  // the first entry: language, code page
  std::memcpy(translation, value, sizeof translation);

  char subBlock[100];
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\Comments", translation[0], translation[1]);
  if (!VerQueryValueA(block.get(), subBlock, &value, &length)) return lines;
  lines.version = "MARDIKO Version " + std::string(static_cast<const char*>(value), TextLength(value, length));

  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\LegalCopyright", translation[0],
                translation[1]);
  if (VerQueryValueA(block.get(), subBlock, &value, &length)) {
    lines.copyright.assign(static_cast<const char*>(value), TextLength(value, length));
  }
  return lines;
}

AboutLines ProgramAboutLines() {
  char fileName[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, fileName, sizeof fileName);
  // A cut path could name another file; treat it as no file at all.
  if (n == 0 || n >= sizeof fileName) return {};
  return ReadAboutLines(fileName);
}

}  // namespace mardiko
