#pragma once

// The index loop of device-interface discovery, apart from the system's calls so
// that its bounds can be tested anywhere.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace mardiko {

// What the enumeration gave at one index.
enum class IndexResult {
  Found,   // an interface is there
  Failed,  // an error other than "no more items": passed over
  End,     // no more items
};

// A setup library that fails every index would otherwise be asked for all 2^32
// of them. Real lists have no gaps of failing indices, let alone runs this long,
// and no class has thousands of present interfaces.
inline constexpr std::uint32_t kMaxFailingRun = 256;
inline constexpr std::uint32_t kMaxInterfaceIndices = 4096;

// The interfaces, in index order. enumerateAt(index) gives an IndexResult;
// detailOfFound() what is known of the interface just found (its path, and more),
// or nullopt when its detail can't be had (that interface is passed over).
template <typename EnumerateAt, typename DetailOfFound>
auto CollectInterfaces(EnumerateAt&& enumerateAt, DetailOfFound&& detailOfFound) {
  std::vector<typename std::invoke_result_t<DetailOfFound&>::value_type> paths;
  std::uint32_t failing = 0;
  for (std::uint32_t index = 0; index < kMaxInterfaceIndices; ++index) {
    const IndexResult result = enumerateAt(index);
    if (result == IndexResult::End) break;
    if (result == IndexResult::Failed) {
      if (++failing == kMaxFailingRun) break;
      continue;
    }
    failing = 0;
    if (auto detail = detailOfFound()) paths.push_back(std::move(*detail));
  }
  return paths;
}

// The path in a detail record of size bytes whose text starts at offset; nullopt
// when its terminating zero does not lie inside the record.
inline std::optional<std::string> PathInRecord(const char* record, std::size_t size, std::size_t offset) {
  if (offset >= size) return std::nullopt;
  const char* path = record + offset;
  const void* zero = std::memchr(path, '\0', size - offset);
  if (zero == nullptr) return std::nullopt;
  return std::string(path, static_cast<const char*>(zero));
}

}  // namespace mardiko
