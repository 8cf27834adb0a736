#include "support/temp_dir.h"

#include <fstream>
#include <stdexcept>

#include "platform/os_services.h"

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
