#pragma once

#include <QObject>

class QAbstractButton;

namespace brellum {

// Two buttons of one window with the same Alt letter: while `other` can be
// pressed (shown and enabled), the letter is its own and `owner` gives its
// mnemonic up (the underline stays); otherwise the letter presses `owner`.
// Without this a shared letter would only move the focus between the two.
class MnemonicYield : public QObject {
  Q_OBJECT

 public:
  // Both buttons outlive this object (make it a child of one of them).
  MnemonicYield(QAbstractButton* owner, QAbstractButton* other);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();

  QAbstractButton* owner_;
  QAbstractButton* other_;
};

}  // namespace brellum
