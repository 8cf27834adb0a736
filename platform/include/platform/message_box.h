#pragma once

#include <string_view>

namespace mardiko {

// Where the core libraries hand every user-facing text. The window shows a modal
// box with an OK button, the CLI prints, a test records. Show returns once the
// user has dismissed the message, so callers can rely on the order "message
// shown, then resources released".
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual void Show(std::string_view text) = 0;
};

}  // namespace mardiko
