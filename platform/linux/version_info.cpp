// Version-information services over the version block in an ELF section of a file.
#include "platform/version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "ascii_case.h"
#include "unique_fd.h"

namespace {

constexpr std::string_view kRootKey = "MARDIKO_VERSION_INFO";
constexpr std::size_t kNodeHeader = 6;  // length, valueLength, type
// The most path parts VerQueryValueA follows.
constexpr int kMaxDepth = 8;
// Section tables larger than this are not an executable of ours.
constexpr std::size_t kMaxSections = 0x10000;
// The size comes from the file, so this bounds the memory taken for the name table.
constexpr std::size_t kMaxSectionNames = 1024 * 1024;

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
constexpr std::size_t Align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Low byte first, read byby byte so that p needs no alignment.
WORD ReadWord(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size, std::uint64_t fileSize) {
  // Compares with what is left after offset, because offset + size could wrap round and pass.
  if (offset > fileSize || size > fileSize - offset) return false;
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file has become shorter since its size was taken.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct SectionPlace {
  std::uint64_t offset;
  std::uint64_t size;
};

// Finds the version section of an ELF file of either class; every offset and
// size is checked against the file before it is used.
template <typename Ehdr, typename Shdr>
std::optional<SectionPlace> FindSection(int fd, std::uint64_t fileSize) {
  Ehdr eh{};
  // Entries are found at index * sizeof(Shdr), so the file's entry size must be exactly that.
  if (!ReadAt(fd, 0, &eh, sizeof eh, fileSize) || eh.e_shentsize != sizeof(Shdr) || eh.e_shoff == 0 ||
      eh.e_shoff > fileSize) {
    return std::nullopt;
  }
  auto readSection = [&](std::uint64_t index, Shdr& sh) {
    return ReadAt(fd, eh.e_shoff + index * sizeof(Shdr), &sh, sizeof sh, fileSize);
  };
  std::uint64_t count = eh.e_shnum;
  std::uint64_t namesIndex = eh.e_shstrndx;
  // The header's 16-bit fields can't hold large values: a count of 0 is then replaced by sh_size,
  // and a names index of SHN_XINDEX by sh_link.
  if (count == 0 || namesIndex == SHN_XINDEX) {  // the real values live in section 0
    Shdr first{};
    if (!readSection(0, first)) return std::nullopt;
    if (count == 0) count = first.sh_size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
  }
  // A count still 0 fails here too, since no index is below it.
  if (count > kMaxSections || namesIndex >= count) return std::nullopt;

  Shdr names{};
  if (!readSection(namesIndex, names) || names.sh_type != SHT_STRTAB || names.sh_size > kMaxSectionNames) {
    return std::nullopt;
  }
  std::string table(names.sh_size, '\0');
  if (!ReadAt(fd, names.sh_offset, table.data(), table.size(), fileSize)) return std::nullopt;

  const std::string_view wanted = kVersionSectionName;
  // Entry 0 is reserved by the ELF format and describes no section.
  for (std::uint64_t i = 1; i < count; ++i) {
    Shdr sh{};
    if (!readSection(i, sh)) return std::nullopt;
    // A NOBITS section takes no room in the file, so it has no bytes to read.
    if (sh.sh_name >= table.size() || sh.sh_type == SHT_NOBITS) continue;
    // std::string keeps a NUL after its last character, so the name ends even if the table in the
    // file lacks one.
    std::string_view name(table.c_str() + sh.sh_name);
    if (name != wanted) continue;
    if (sh.sh_offset > fileSize || sh.sh_size > fileSize - sh.sh_offset) return std::nullopt;
    return SectionPlace{sh.sh_offset, sh.sh_size};
  }
  return std::nullopt;
}

// Reads the version block of fileName: the section's bytes up to the root's
// length, after checking that the root is ours and fits.
std::optional<std::string> LoadBlock(LPCSTR fileName) {
  if (fileName == nullptr) return std::nullopt;
  // O_NONBLOCK keeps open from hanging on a FIFO; the fstat below then turns away what isn't a
  // regular file.
  UniqueFd fd(::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  unsigned char ident[EI_NIDENT];
  // The headers are copied straight into host structs, so only little-endian files are accepted.
  if (!ReadAt(fd.get(), 0, ident, sizeof ident, fileSize) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB) {
    return std::nullopt;
  }
  std::optional<SectionPlace> place;
  if (ident[EI_CLASS] == ELFCLASS64) {
    place = FindSection<Elf64_Ehdr, Elf64_Shdr>(fd.get(), fileSize);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    place = FindSection<Elf32_Ehdr, Elf32_Shdr>(fd.get(), fileSize);
  }
  if (!place || place->size < kNodeHeader) return std::nullopt;

  BYTE header[kNodeHeader];
  if (!ReadAt(fd.get(), place->offset, header, sizeof header, fileSize)) return std::nullopt;
  const WORD length = ReadWord(header);
  // The section may be longer than the block, and the rest is ignored. As a WORD, length limits a
  // block to 65535 bytes.
  if (length < kNodeHeader || length > place->size) return std::nullopt;
  std::string block(length, '\0');
  if (!ReadAt(fd.get(), place->offset, block.data(), block.size(), fileSize)) return std::nullopt;
  const std::string_view view(block);
  const std::size_t keyEnd = view.find('\0', kNodeHeader);
  if (keyEnd == std::string_view::npos || view.substr(kNodeHeader, keyEnd - kNodeHeader) != kRootKey) {
    return std::nullopt;
  }
  return block;
}

// One node of a block, bounded by its parent.
struct Node {
  // The offsets count from the start of the block, not from the parent, and padding is reckoned
  // from there as well.
  std::size_t begin;
  std::size_t end;  // begin + length
  // Points into the block, so it must not outlive it.
  std::string_view key;
  std::size_t valueOffset;
  std::size_t valueLength;
  WORD type;
  // May lie past end after rounding; FindChild then finds no children.
  std::size_t childrenBegin;
};

// Checks a node against limit before its parts are used; nullopt means it is damaged. With the key
// "Translation" at offset 0, the value starts at Align4(6 + 11 + 1) = 20.
std::optional<Node> ParseNode(const BYTE* block, std::size_t begin, std::size_t limit) {
  if (begin + kNodeHeader > limit) return std::nullopt;
  const WORD length = ReadWord(block + begin);
  const WORD valueLength = ReadWord(block + begin + 2);
  const WORD type = ReadWord(block + begin + 4);
  if (length < kNodeHeader || length > limit - begin) return std::nullopt;
  const std::size_t end = begin + length;
  const auto* keyStart = reinterpret_cast<const char*>(block + begin + kNodeHeader);
  const void* nul = std::memchr(keyStart, '\0', end - begin - kNodeHeader);
  if (nul == nullptr) return std::nullopt;
  const auto keyLength = static_cast<std::size_t>(static_cast<const char*>(nul) - keyStart);
  const std::size_t valueOffset = Align4(begin + kNodeHeader + keyLength + 1);
  if (valueOffset > end || valueLength > end - valueOffset) return std::nullopt;
  // Text must carry its NUL inside the value, so that a caller reading it as a C string stays
  // within the block.
  if (type == 1 && valueLength > 0 && block[valueOffset + valueLength - 1] != '\0') return std::nullopt;
  return Node{begin,       end,  std::string_view(keyStart, keyLength), valueOffset,
              valueLength, type, Align4(valueOffset + valueLength)};
}

// Returns the first child whose key matches, whatever the case of ASCII letters. A damaged child
// ends the search, since its length is needed to find the next. ParseNode accepts no length under
// 6, so the loop always moves on.
std::optional<Node> FindChild(const BYTE* block, const Node& parent, std::string_view key) {
  std::size_t at = parent.childrenBegin;
  while (at < parent.end) {
    std::optional<Node> child = ParseNode(block, at, parent.end);
    if (!child) return std::nullopt;
    if (EqualsIgnoringAsciiCase(child->key, key)) return child;
    at = Align4(child->end);
  }
  return std::nullopt;
}

// Writer side.
void PutWord(std::vector<BYTE>& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<BYTE>(value & 0xFF);
  out[at + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
}

void Pad4(std::vector<BYTE>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Appends a node whose children the caller adds before calling the returned closer.
struct OpenNode {
  // An index and not a pointer, because out may move its storage as children are added.
  std::size_t begin;
};

// Writes header, key and value, leaving length at 0 until EndNode. The first padding aligns the
// node, the second its value and the last its first child, matching where ParseNode looks. value
// may be null when valueLength is 0.
OpenNode BeginNode(std::vector<BYTE>& out, std::string_view key, const void* value, std::size_t valueLength,
                   WORD type) {
  Pad4(out);
  OpenNode node{out.size()};
  out.resize(out.size() + kNodeHeader, 0);
  PutWord(out, node.begin + 2, valueLength);
  PutWord(out, node.begin + 4, type);
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
  Pad4(out);
  const auto* bytes = static_cast<const BYTE*>(value);
  out.insert(out.end(), bytes, bytes + valueLength);
  Pad4(out);
  return node;
}

// Must run after the children are added and before the next sibling, as everything up to the end
// of out counts as this node. Key "Name" with text "1.0" takes 6 + 5, padded to 12, and 4 for the
// value: length 16.
void EndNode(std::vector<BYTE>& out, OpenNode node) {
  PutWord(out, node.begin, out.size() - node.begin);
}

void TextNode(std::vector<BYTE>& out, std::string_view key, std::string_view text) {
  // The copy supplies the closing NUL, which a string_view needn't have and which valueLength
  // counts.
  std::string value(text);
  EndNode(out, BeginNode(out, key, value.c_str(), value.size() + 1, 1));
}

// Packs the first two parts: {1, 2, 3, 4} gives 0x00010002 here and 0x00030004 in Low.
DWORD High(const WORD v[4]) {
  return (DWORD{v[0]} << 16) | v[1];
}
DWORD Low(const WORD v[4]) {
  return (DWORD{v[2]} << 16) | v[3];
}

// Eight lowercase hex digits, language first, filled from the right: 0x0409 and 0x04B0 give
// "040904b0".
std::string TableName(WORD language, WORD codePage) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(8, '0');
  const DWORD both = (DWORD{language} << 16) | codePage;
  for (int i = 0; i < 8; ++i) name[7 - i] = kDigits[(both >> (4 * i)) & 0xF];
  return name;
}

}  // namespace

// Loads and checks the block just to tell its size. Every failure, a file without the section
// included, gives 0 and ERROR_FILE_NOT_FOUND.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  std::optional<std::string> block = LoadBlock(fileName);
  if (!block) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(block->size());
}

// Reads the file anew, so len is compared with the block's present size and not the one told
// earlier. Nothing is copied unless the whole block fits.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD /*handle*/, DWORD len, LPVOID data) {
  std::optional<std::string> block = LoadBlock(fileName);
  if (!block || data == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const std::string& bytes = *block;
  if (len < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  return TRUE;
}

// Follows a path such as "\StringFileInfo\040904b0\Name" from the root. The block's own first WORD
// serves as its limit, so the caller must pass a completely filled block. The result points into
// that block and lives as long as it does. Text length is told without the NUL: 4 stored bytes
// give 3. On FALSE, buffer and len stay as they were.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, unsigned int* len) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || len == nullptr) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(block);
  std::optional<Node> node = ParseNode(bytes, 0, ReadWord(bytes));
  if (!node || node->key != kRootKey) return FALSE;

  std::string_view path(subBlock);
  int depth = 0;
  while (!path.empty()) {
    std::size_t sep = path.find('\\');
    std::string_view key = path.substr(0, sep);
    path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
    // Empty parts are skipped, so "\" and an empty path both yield the root's value, the fixed
    // version numbers.
    if (key.empty()) continue;
    if (++depth > kMaxDepth) return FALSE;
    node = FindChild(bytes, *node, key);
    if (!node) return FALSE;
  }
  *buffer = const_cast<BYTE*>(bytes + node->valueOffset);
  *len =
      static_cast<unsigned int>(node->type == 1 && node->valueLength > 0 ? node->valueLength - 1 : node->valueLength);
  return TRUE;
}

// Builds the tree that VerQueryValueA walks: the root with the fixed numbers, then the string
// tables, then the translations. Each BeginNode is matched by an EndNode, inner nodes first, since
// a parent's length covers its children.
std::vector<BYTE> BuildVersionBlock(const VersionBlockContents& contents) {
  std::vector<BYTE> out;
  const VersionFixedInfo fixed{kVersionFixedSignature, High(contents.fileVersion), Low(contents.fileVersion),
                               High(contents.productVersion), Low(contents.productVersion)};
  BYTE fixedBytes[sizeof fixed];
  std::memcpy(fixedBytes, &fixed, sizeof fixed);  // the host is little-endian, as the reader requires
  OpenNode root = BeginNode(out, kRootKey, fixedBytes, sizeof fixedBytes, 0);

  OpenNode strings = BeginNode(out, "StringFileInfo", nullptr, 0, 1);
  for (const VersionStringTable& table : contents.stringTables) {
    OpenNode t = BeginNode(out, TableName(table.language, table.codePage), nullptr, 0, 1);
    for (const auto& [name, value] : table.strings) TextNode(out, name, value);
    EndNode(out, t);
  }
  EndNode(out, strings);

  OpenNode vars = BeginNode(out, "VarFileInfo", nullptr, 0, 1);
  std::vector<BYTE> pairs;
  for (const auto& [language, codePage] : contents.translations) {
    // Language before code page, low byte first: 0x0409 and 0x04B0 become 09 04 B0 04.
    pairs.push_back(static_cast<BYTE>(language & 0xFF));
    pairs.push_back(static_cast<BYTE>(language >> 8));
    pairs.push_back(static_cast<BYTE>(codePage & 0xFF));
    pairs.push_back(static_cast<BYTE>(codePage >> 8));
  }
  EndNode(out, BeginNode(out, "Translation", pairs.data(), pairs.size(), 0));
  EndNode(out, vars);
  EndNode(out, root);

  // An empty result means the contents were too large, so callers must test for it; a built block
  // holds at least the root.
  if (out.size() > kMaxVersionBlockSize) return {};
  return out;
}
