#include "app/widgets/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace brellum {
namespace {

MessageBoxHandler& TestHandler() {
  static MessageBoxHandler handler;
  return handler;
}

// The texts come with Windows line breaks; a lone CR would show as a glyph.
QString Display(const QString& text) { return QString(text).replace("\r\n", "\n"); }

// QMessageBox settles its size only while it is being shown, so it is
// centred then; a position set before exec() would be off by the change.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    // The start-up messages come before the main window is on screen, so
    // the screen is the parent's only when the parent is showing.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = frameGeometry();
    const QPoint frame_offset = pos() - frame.topLeft();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft() + frame_offset);
  }
};

QMessageBox::StandardButton Run(QMessageBox& box) { return static_cast<QMessageBox::StandardButton>(box.exec()); }

}  // namespace

void SetMessageBoxHandlerForTesting(MessageBoxHandler handler) {
  TestHandler() = std::move(handler);
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  if (TestHandler()) {
    TestHandler()(text, false);
    return;
  }
  CentredMessageBox box(QMessageBox::Information, QApplication::applicationName(), Display(text),
                  QMessageBox::Ok, parent);
  Run(box);
}

Answer AskQuestion(QWidget* parent, const QString& text, QuestionStyle style, Answer default_answer) {
  if (TestHandler()) return TestHandler()(text, true);
  const bool warning = style == QuestionStyle::kWarning;
  CentredMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question,
                  warning ? QStringLiteral("Warning") : QStringLiteral("Confirmation"), Display(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setEscapeButton(QMessageBox::No);
  if (default_answer == Answer::kNo) box.setDefaultButton(QMessageBox::No);
  return Run(box) == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

}  // namespace brellum
