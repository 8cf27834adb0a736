// The fuzz input is written to a file that LoadHexImage then loads. Whatever the
// input, the loader must either build a well-formed image or fail with exactly
// one message and leave the caller's record as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/firmware_image.h"
#include "platform/message_box.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

class CountingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

const std::string& InputPath() {
  static const std::string path = [] {
    std::string name = "/tmp/mardiko-fuzz-hexfile-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }();
  return path;
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  CountingBox box;
  std::uint8_t sentinel = 0;
  FirmwareImage image{0x11111111, 0x22222222, &sentinel};
  const int result = LoadHexImage(path, image, box);
  if (result == 0) {
    if (!box.messages.empty()) Broken("a message on success");
    if (image.startAddress != 0) Broken("startAddress not 0");
    if ((image.lastAddress & 0xF) != 0xF) Broken("lastAddress does not end in 0xF");
    if (image.lastAddress < 0x3FFF || image.lastAddress > 0x0FFFFFFF) Broken("lastAddress out of range");
    if (image.buffer == nullptr || image.buffer == &sentinel) Broken("no image buffer");
    // Every byte of the image can be read (AddressSanitizer checks the bound).
    volatile std::uint8_t last = image.buffer[image.lastAddress];
    (void)last;
    ReleaseImageBuffer(image);
  } else {
    if (result != -1) Broken("result neither 0 nor -1");
    if (box.messages.size() != 1) Broken("not exactly one message on failure");
    if (image.startAddress != 0x11111111 || image.lastAddress != 0x22222222 || image.buffer != &sentinel) {
      Broken("record changed by a failed load");
    }
  }
  return 0;
}
