#include "app/engine_hooks.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QThread>

#include "app/message_boxes.h"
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

EngineHooks::EngineHooks(QWidget* owner) {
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
}

EngineHooks::~EngineHooks() {
  frim::SetShowMessageHook(nullptr);
  frim::SetPasswordPromptHook(nullptr);
}

}  // namespace brellum
