/*
 * Hands a shared Alt letter between two buttons: an event filter on other re-evaluates on its
 * show, hide and enable changes. Owner's shortcut is cleared while other can be pressed, and is
 * rebuilt from owner's text otherwise.
 */
#include "app/widgets/mnemonic_yield.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>

namespace brellum {

MnemonicYield::MnemonicYield(QAbstractButton* owner, QAbstractButton* other)
    : QObject(owner), owner_(owner), other_(other) {
  other_->installEventFilter(this);
  Update();
}

bool MnemonicYield::eventFilter(QObject* watched, QEvent* event) {
  // A page switch hides and shows the buttons on it too.
  if (watched == other_ &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::EnabledChange)) {
    Update();
  }
  return QObject::eventFilter(watched, event);
}

void MnemonicYield::Update() {
  const bool yield = other_->isVisible() && other_->isEnabled();
  owner_->setShortcut(yield ? QKeySequence() : QKeySequence::mnemonic(owner_->text()));
}

}  // namespace brellum
