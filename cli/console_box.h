#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace mardiko {

// Message box of the command line: prints each message on stderr (failures) or
// keeps it for a JSON report. Results are printed by the commands themselves.
class ConsoleMessageBox : public IMessageBox {
 public:
  explicit ConsoleMessageBox(bool quiet = false) : quiet_(quiet) {}
  void Show(std::string_view text) override;
  std::string Last() const { return messages_.empty() ? std::string{} : messages_.back(); }

 private:
  bool quiet_;
  std::vector<std::string> messages_;
};

// Collects messages without printing; the command decides where each goes.
class RecordingMessageBox : public IMessageBox {
 public:
  void Show(std::string_view text) override { messages_.emplace_back(text); }
  std::string Last() const { return messages_.empty() ? std::string{} : messages_.back(); }

 private:
  std::vector<std::string> messages_;
};

}  // namespace mardiko
