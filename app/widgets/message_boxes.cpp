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

QMessageBox::StandardButton Run(QMessageBox& box) {
  box.adjustSize();
  if (const QScreen* screen = box.screen()) {
    box.move(screen->availableGeometry().center() - box.rect().center());
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void SetMessageBoxHandlerForTesting(MessageBoxHandler handler) {
  TestHandler() = std::move(handler);
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  if (TestHandler()) {
    TestHandler()(text, false);
    return;
  }
  QMessageBox box(QMessageBox::Information, QApplication::applicationName(), Display(text),
                  QMessageBox::Ok, parent);
  Run(box);
}

Answer AskQuestion(QWidget* parent, const QString& text, QuestionStyle style) {
  if (TestHandler()) return TestHandler()(text, true);
  const bool warning = style == QuestionStyle::kWarning;
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question,
                  warning ? QStringLiteral("Warning") : QStringLiteral("Confirmation"), Display(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setEscapeButton(QMessageBox::No);
  return Run(box) == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

}  // namespace brellum
