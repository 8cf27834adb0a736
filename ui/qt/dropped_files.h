#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace mardiko {

// The local files of a drop, in their order, as the bytes of their paths: read
// from the raw text/uri-list (RFC 2483) and percent-decoded, so a file name that
// is not UTF-8 keeps its bytes. Remote URLs and other contents give nothing.
std::vector<std::string> DroppedFiles(const QMimeData& data);

// The same from the uri-list's bytes.
std::vector<std::string> FilesOfUriList(const std::string& uriList);

}  // namespace mardiko
