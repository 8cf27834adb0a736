// The settings file: INI text on a plain file.
#include "platform/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_writing.h"
#include "platform/ascii_case.h"
#include "platform/os_services.h"
#include "unique_fd.h"

namespace mardiko {
namespace {

// A settings file is a few lines; anything larger is not ours and is left alone.
constexpr std::size_t kMaxSettingsSize = 1024 * 1024;

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadSettingsText(const char* path, std::string& content, struct stat& info) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::Failed;
  if (static_cast<std::size_t>(info.st_size) > kMaxSettingsSize) return ReadResult::Failed;
  content.clear();
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    if (content.size() > kMaxSettingsSize) return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Lines with their terminators, so that untouched lines are written back byte for byte.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::size_t len = end == std::string_view::npos ? content.size() : end + 1;
    lines.push_back(content.substr(0, len));
    content.remove_prefix(len);
  }
  return lines;
}

std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  std::size_t close = t.find(']');
  if (close != std::string_view::npos) t = t.substr(0, close);
  return Trim(t);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Index range [header, end) of the first section called name; header == end when absent.
struct SectionRange {
  std::size_t header;
  std::size_t end;
  bool found;
};

SectionRange FindSection(const std::vector<std::string_view>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string_view> s = SectionName(lines[i]);
    if (!s || !EqualsIgnoringAsciiCase(*s, name)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) ++end;
    return {i, end, true};
  }
  return {lines.size(), lines.size(), false};
}

std::optional<std::size_t> FindKey(const std::vector<std::string_view>& lines, const SectionRange& range,
                                   std::string_view key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    std::optional<KeyLine> k = ParseKeyLine(lines[i]);
    if (k && EqualsIgnoringAsciiCase(k->key, key)) return i;
  }
  return std::nullopt;
}

// One pair of quotes around a value is not part of it: people write paths with
// blanks that way.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasTerminator(std::string_view line) {
  return !line.empty() && line.back() == '\n';
}

// A line break inside a name or value would add lines the caller never wrote.
bool Writable(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

enum class WriteResult { Ok, NoTemporary, Failed };

// A failure leaves the old file whole. NoTemporary: the folder takes no new file.
WriteResult ReplaceFile(const std::string& target, const std::string& content, const struct stat* old) {
  const Replacement replaced = ReplaceThroughTemporary(target, content.data(), content.size(), old);
  if (replaced.error == 0) return WriteResult::Ok;
  const bool refused = replaced.error == EACCES || replaced.error == EPERM;
  return replaced.atCreate && refused ? WriteResult::NoTemporary : WriteResult::Failed;
}

}  // namespace

std::string ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& defaultValue) {
  std::string content;
  struct stat info {};
  if (ReadSettingsText(file.c_str(), content, info) == ReadResult::Ok) {
    const std::vector<std::string_view> lines = SplitLines(content);
    const SectionRange range = FindSection(lines, Trim(section));
    if (range.found) {
      if (const std::optional<std::size_t> at = FindKey(lines, range, Trim(key))) {
        return std::string(Unquoted(ParseKeyLine(lines[*at])->value));
      }
    }
  }
  return std::string(Trim(defaultValue));
}

bool WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
  if (file.empty() || !Writable(section) || !Writable(key) || key.find('=') != std::string::npos || !Writable(value)) {
    return false;
  }
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  // A settings file in the user's config folder may be the first thing there.
  if (const std::size_t name = FileNameOffset(file); name > 0) MakeFolders(file.substr(0, name));
  // A link to a settings file is written through, not replaced.
  std::string target = file;
  if (!FollowLinks(target)) return false;
  std::string content;
  struct stat info {};
  const ReadResult read = ReadSettingsText(target.c_str(), content, info);
  if (read == ReadResult::Failed) return false;
  const bool exists = read == ReadResult::Ok;
  // A read-only file stays as it is; replacing it through a rename would go
  // round its permission.
  if (exists && !IsFileWritable(target)) return false;

  const std::vector<std::string_view> lines = SplitLines(content);
  const char* newline = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const SectionRange range = FindSection(lines, sectionName);

  std::string out;
  auto append = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out.append(lines[i]);
  };
  auto appendKey = [&]() {
    if (!out.empty() && out.back() != '\n') out.append(newline);
    out.append(keyName).append("=").append(value).append(newline);
  };

  if (!range.found) {
    out = content;
    if (!out.empty() && out.back() != '\n') out.append(newline);
    out.append("[").append(sectionName).append("]").append(newline);
    appendKey();
  } else if (const std::optional<std::size_t> at = FindKey(lines, range, keyName)) {
    append(0, *at);
    out.append(keyName).append("=").append(value);
    if (HasTerminator(lines[*at])) out.append(lines[*at].ends_with("\r\n") ? "\r\n" : "\n");
    append(*at + 1, lines.size());
  } else {
    // After the section's last non-blank line, so blank lines before the next section stay there.
    std::size_t insert = range.end;
    while (insert > range.header + 1 && Trim(lines[insert - 1]).empty()) --insert;
    append(0, insert);
    appendKey();
    append(insert, lines.size());
  }

  if (out.size() > kMaxSettingsSize) return false;
  WriteResult written = ReplaceFile(target, out, exists ? &info : nullptr);
  if (written == WriteResult::NoTemporary && exists) {
    // A file we may write in a folder we may not: written over where it lies.
    written =
        WriteInPlace(target, out.data(), out.size(), InPlace::PlainFile) == 0 ? WriteResult::Ok : WriteResult::Failed;
  }
  return written == WriteResult::Ok;
}

}  // namespace mardiko
