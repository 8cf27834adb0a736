#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

// Shared helpers of the window tests.

// Watches for the next modal widget of a class while it lives.
class [[nodiscard]] ModalWatch {
 public:
  explicit ModalWatch(std::shared_ptr<bool> live) : live_(std::move(live)) {}
  ~ModalWatch() { *live_ = false; }
  ModalWatch(ModalWatch&&) = default;
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

 private:
  std::shared_ptr<bool> live_;
};

// Once a modal widget of className is up (polling every 10 ms, for at most
// 20 s), runs action on it; action must close it. Stops with the watch.
ModalWatch OnNextModal(const char* className, std::function<void(QWidget*)> action);

template <typename T>
ModalWatch OnNextModal(std::function<void(T*)> action) {
  return OnNextModal(T::staticMetaObject.className(), [action](QWidget* w) { action(static_cast<T*>(w)); });
}

// The text and caption of the next message box, which it then dismisses with OK.
struct SeenMessage {
  std::string text;
  std::string caption;
  bool seen = false;
};
ModalWatch RecordNextMessage(SeenMessage& into);
