/*
 * Turns the uri-list of a drop into the byte strings of local paths, with no step through QString.
 * The text is cut into lines, blank lines and '#' comments are skipped, and scheme and host are
 * checked before the rest is percent-decoded. A line that fails a check is left out and the others
 * still count, so an empty result means that no local file was named.
 */
#include "dropped_files.h"

#include <QMimeData>
#include <cctype>
#include <string_view>

namespace mardiko {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a '%' at the end or before a non-digit stays as it
    // stands. "%C3" gives 12 * 16 + 3 = 195, one byte.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The path of a file: URL on this machine, or empty.
std::string LocalPathOf(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return {};
  }
  uri.remove_prefix(kScheme.size());
  const std::size_t pathStart = uri.find('/');
  if (pathStart == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, pathStart);
  // After the scheme, "/tmp/a%20b" has an empty host and gives "/tmp/a b", "localhost/x" gives
  // "/x", and "server/x" gives nothing.
  if (!host.empty() && host != "localhost") return {};
  return PercentDecoded(uri.substr(pathStart));
}

}  // namespace

std::vector<std::string> FilesOfUriList(const std::string& uriList) {
  std::vector<std::string> files;
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    if (end == std::string::npos) end = uriList.size();
    std::string_view line(uriList.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') {
      std::string path = LocalPathOf(line);
      // A NUL byte can't be in a path; such a URL names no file.
      if (!path.empty() && path.find('\0') == std::string::npos) files.push_back(std::move(path));
    }
    // Without a final newline end is the size, so start passes it and the loop ends.
    start = end + 1;
  }
  return files;
}

std::vector<std::string> DroppedFiles(const QMimeData& data) {
  if (!data.hasFormat(QStringLiteral("text/uri-list"))) return {};
  return FilesOfUriList(data.data(QStringLiteral("text/uri-list")).toStdString());
}

}  // namespace mardiko
