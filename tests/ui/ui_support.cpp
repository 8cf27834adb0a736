#include "ui_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace {

struct Poll {
  std::shared_ptr<bool> live;
  QElapsedTimer started;
  const char* className;
  std::function<void(QWidget*)> action;
};

// Re-arms itself through the timer, which alone keeps the state alive.
void PollOnce(const std::shared_ptr<Poll>& poll) {
  if (!*poll->live) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal->inherits(poll->className) && modal->isVisible()) {
    *poll->live = false;
    poll->action(modal);
    return;
  }
  if (poll->started.elapsed() > 20000) {
    // Give up without leaving a box open for ever: the test then sees no call of action.
    if (modal != nullptr) modal->close();
    return;
  }
  QTimer::singleShot(10, [poll] { PollOnce(poll); });
}

}  // namespace

ModalWatch OnNextModal(const char* className, std::function<void(QWidget*)> action) {
  auto poll = std::make_shared<Poll>();
  poll->live = std::make_shared<bool>(true);
  poll->started.start();
  poll->className = className;
  poll->action = std::move(action);
  QTimer::singleShot(10, [poll] { PollOnce(poll); });
  return ModalWatch(poll->live);
}

ModalWatch RecordNextMessage(SeenMessage& into) {
  return OnNextModal<QMessageBox>([&into](QMessageBox* box) {
    into.text = box->text().toStdString();
    into.caption = box->windowTitle().toStdString();
    into.seen = true;
    box->button(QMessageBox::Ok)->click();
  });
}
