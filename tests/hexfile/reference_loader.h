#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace hexfile_test {

// What loading a file's bytes gives: the message of a failed load, or the
// image's last address and every data byte the file sets (the rest is 0xFF).
struct ReferenceLoad {
  bool ok = false;
  std::string message;  // empty when ok
  std::uint32_t lastAddress = 0;
  std::map<std::uint64_t, std::uint8_t> bytes;
};

// A deliberately plain loader to hold the real one against: the whole text at
// once, the text-mode translation over all of it, then one piece after the
// other, each decoded field by field and character by character. Nothing of it
// is shared with hexfile/.
ReferenceLoad LoadReference(std::string_view file);

// Whether image (lastAddress + 1 bytes) is the one the reference load describes.
bool SameImage(const ReferenceLoad& reference, const std::uint8_t* image, std::uint32_t lastAddress);

}  // namespace hexfile_test
