// A symbolic link to the pty slave at a path the user chose, removed again when it goes.
#pragma once

#include <string>

namespace devsim_tool {

class SlaveLink {
 public:
  SlaveLink() = default;
  ~SlaveLink();
  SlaveLink(const SlaveLink&) = delete;
  SlaveLink& operator=(const SlaveLink&) = delete;

  // Points path at target, replacing a symbolic link already there in one step. Refuses to replace
  // anything that is not a symbolic link. Returns an error text, empty on success.
  std::string Point(const std::string& path, const std::string& target);

 private:
  void Remove();

  std::string path_;
  std::string target_;
};

}  // namespace devsim_tool
