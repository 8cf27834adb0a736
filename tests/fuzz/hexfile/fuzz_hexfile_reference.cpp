// The fuzz input loaded by LoadHexImage and by the plain reference loader of the
// tests (tests/hexfile/reference_loader.h): both must give the same result, the
// same message and the same image.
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
#include "reference_loader.h"

using namespace mardiko;  // NOLINT(google-build-using-namespace): tests speak the product's names

namespace {

class CountingBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

// The lambda runs once per process, on the first input, and later inputs reuse the same file.
// mkstemp replaces the X's in name itself and creates the file; its descriptor is closed because
// the fuzz function opens the path by name.
const std::string& InputPath() {
  static const std::string path = [] {
    std::string name = "/tmp/mardiko-fuzz-reference-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }();
  return path;
}

// Aborting is what makes the fuzzer report the input as a failure; a plain return would let the
// run go on.
[[noreturn]] void Broken(const char* what, const std::string& loader, const std::string& reference) {
  std::fprintf(stderr, "the loader and the reference disagree on the %s: \"%s\" against \"%s\"\n", what, loader.c_str(),
               reference.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty input still gives an empty file, since opening with "wb" has cut off what the input
  // before it left there.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  // Closing flushes the buffered bytes; LoadHexImage gets only the path and could otherwise read a
  // file cut short.
  std::fclose(file);

  const hexfile_test::ReferenceLoad reference =
      hexfile_test::LoadReference(std::string_view(reinterpret_cast<const char*>(data), size));
  CountingBox box;
  FirmwareImage image{};
  const int result = LoadHexImage(path, image, box);
  const std::string message = box.messages.empty() ? "" : box.messages.front();
  if ((result == 0) != reference.ok) Broken("result", std::to_string(result), reference.message);
  // message holds just the first entry, so a second one would go unnoticed without this check.
  if (box.messages.size() > 1) Broken("number of messages", std::to_string(box.messages.size()), "1");
  if (message != reference.message) Broken("message", message, reference.message);
  if (result == 0) {
    // The comparison reads image.buffer, so it has to come before the release; address and verdict
    // are kept in locals and judged afterwards.
    const std::uint32_t lastAddress = image.lastAddress;
    const bool same = hexfile_test::SameImage(reference, image.buffer, lastAddress);
    ReleaseImageBuffer(image);
    if (lastAddress != reference.lastAddress) {
      Broken("last address", std::to_string(lastAddress), std::to_string(reference.lastAddress));
    }
    if (!same) Broken("image", "", "");
  }
  return 0;
}
