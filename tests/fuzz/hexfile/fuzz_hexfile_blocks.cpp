// The fuzz input loaded twice: as a file of its own, read in one block, and after
// comment lines that put the middle of the input on the edge of the loader's first
// read block, so that its pieces carry over the edge where the input chooses. Both
// loads must agree: the same result, the same message with its line number moved
// by the comment lines, the same image.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

// The loader's read block; a file longer than it is read in several.
constexpr std::size_t kBlock = std::size_t{1} << 18;

class CountingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

std::string ScratchPath() {
  std::string name = "/tmp/mardiko-fuzz-blocks-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  close(fd);
  return name;
}

void WriteFile(const std::string& path, const std::string& prefix, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!prefix.empty() && std::fwrite(prefix.data(), 1, prefix.size(), file) != prefix.size()) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

struct Load {
  int result = 0;
  std::vector<std::string> messages;
  std::uint32_t lastAddress = 0;
  std::vector<std::uint8_t> image;
};

Load LoadFile(const std::string& path) {
  CountingBox box;
  FirmwareImage image{};
  Load load;
  load.result = LoadHexImage(path, image, box);
  load.messages = box.messages;
  if (load.result == 0) {
    load.lastAddress = image.lastAddress;
    load.image.assign(image.buffer, image.buffer + std::size_t{image.lastAddress} + 1);
    ReleaseImageBuffer(image);
  }
  return load;
}

// "... in line N." with N moved on by lines; other messages as they are.
std::string Moved(const std::string& message, std::uint64_t lines) {
  const std::size_t at = message.rfind(" in line ");
  if (at == std::string::npos) return message;
  const std::size_t digits = at + 9;
  const std::uint64_t line = std::strtoull(message.c_str() + digits, nullptr, 10);
  return message.substr(0, digits) + std::to_string(line + lines) + ".";
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "the two loads disagree: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string plainPath = ScratchPath();
  static const std::string paddedPath = ScratchPath();

  // Comment lines of 64 bytes, the last one shorter, ending where the input's
  // middle meets the block's edge.
  const std::size_t prefixSize = kBlock - size / 2;
  std::string prefix;
  prefix.reserve(prefixSize);
  std::uint64_t lines = 0;
  while (prefix.size() + 64 + 2 <= prefixSize) {
    prefix.append(63, ';').push_back('\n');
    ++lines;
  }
  prefix.append(prefixSize - prefix.size() - 1, ';').push_back('\n');
  ++lines;

  WriteFile(plainPath, "", data, size);
  WriteFile(paddedPath, prefix, data, size);
  const Load plain = LoadFile(plainPath);
  const Load padded = LoadFile(paddedPath);
  if (plain.result != padded.result) Broken("result");
  if (plain.messages.size() != padded.messages.size()) Broken("number of messages");
  for (std::size_t i = 0; i < plain.messages.size(); ++i) {
    if (Moved(plain.messages[i], lines) != padded.messages[i]) Broken("message");
  }
  if (plain.lastAddress != padded.lastAddress) Broken("lastAddress");
  if (plain.image != padded.image) Broken("image");
  return 0;
}
