#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace {

// A new, empty folder with a unique name under the system's temporary folder;
// empty on failure.
std::string MakeScratchFolder(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / (std::string(prefix) + std::to_string(seed()));
    if (std::filesystem::create_directory(folder, error)) return folder.string();
    if (error) return {};
  }
  return {};
}

}  // namespace

TempDir::TempDir() {
  const std::string made = MakeScratchFolder("mardiko-test-");
  if (made.empty()) throw std::runtime_error("no scratch folder");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have left the folder without write permission.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string file = File(name);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}
