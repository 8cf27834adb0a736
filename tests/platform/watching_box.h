#pragma once

#include <functional>
#include <string_view>

#include "support/recording_box.h"

// Records each message and lets a test look at the port while the box is "up".
class WatchingBox : public RecordingBox {
 public:
  void Show(std::string_view text) override {
    RecordingBox::Show(text);
    if (onShow) onShow();
  }
  std::function<void()> onShow;
};
