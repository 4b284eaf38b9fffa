#include "app/engine_hooks.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QThread>

#include "app/index_progress_dialog.h"
#include "app/widgets/message_boxes.h"
#include "engine/platform/hooks.h"

namespace brellum {
namespace {

template <typename Fn>
void OnGuiThread(Fn&& fn) {
  if (QThread::currentThread() == qApp->thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
  }
}

}  // namespace

// The index-building dialog outlives these hooks in tables opened while they
// were set (a table takes the hook when it opens); it goes quiet with them.
struct EngineHooks::IndexProgress {
  explicit IndexProgress(QWidget* owner) : progress(owner) {}
  IndexBuildProgress progress;
  bool active = true;
};

EngineHooks::EngineHooks(QWidget* owner) : index_progress_(std::make_shared<IndexProgress>(owner)) {
  QPointer<QWidget> parent(owner);
  frim::SetShowMessageHook([parent](const std::string& message) {
    OnGuiThread([&] { ShowMessageBox(parent, QString::fromStdString(message)); });
  });
  frim::SetPasswordPromptHook([parent](const std::string& caption, std::string& password) {
    bool confirmed = false;
    OnGuiThread([&] {
      const QString text =
          QInputDialog::getText(parent, QApplication::applicationName(),
                                QString::fromStdString(caption), QLineEdit::Password, {}, &confirmed);
      if (confirmed) password = text.toStdString();
    });
    return confirmed;
  });
  // Only tables without a progress handler of their own announce here.
  frim::SetIndexProgressHook(
      [progress = index_progress_](const std::string& table, int percent, bool start, bool finish) {
        if (!qApp) return;
        OnGuiThread([&] {
          if (progress->active) progress->progress.Announce(QString::fromStdString(table), percent, start, finish);
        });
      });
}

EngineHooks::~EngineHooks() {
  frim::SetShowMessageHook(nullptr);
  frim::SetPasswordPromptHook(nullptr);
  frim::SetIndexProgressHook(nullptr);
  index_progress_->active = false;
  index_progress_->progress.CloseAll();
}

}  // namespace brellum
