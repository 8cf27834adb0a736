#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

// Keeps every message it is shown, in order.
class RecordingBox : public mardiko::IMessageBox {
 public:
  void Show(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};
