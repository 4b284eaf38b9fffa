#include "app/status_panel.h"

#include <QPainter>

namespace brellum {

StatusMessagePanel::StatusMessagePanel(QWidget* parent) : QWidget(parent) {
  timer_.setSingleShot(true);
  // A coarse timer may round a restart onto the first one's deadline.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kClearAfterMs);
  connect(&timer_, &QTimer::timeout, this, &StatusMessagePanel::Clear);
}

void StatusMessagePanel::ShowMessage(const QString& text, bool error) {
  state_ = error ? State::kError : State::kInformation;
  text_ = text;
  // Paint now: the caller may go on with a long task before the loop runs.
  repaint();
  timer_.start();
}

void StatusMessagePanel::Clear() {
  timer_.stop();
  state_ = State::kNone;
  text_.clear();
  update();
}

QColor StatusMessagePanel::BackgroundColor() const {
  switch (state_) {
    case State::kInformation: return QColor(0, 128, 0);
    case State::kError: return QColor(255, 0, 0);
    case State::kNone: break;
  }
  return palette().color(QPalette::Button);
}

QSize StatusMessagePanel::sizeHint() const {
  return {50, fontMetrics().height() + 2};
}

void StatusMessagePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background = BackgroundColor();
  painter.fillRect(rect(), background);
  painter.setPen(state_ == State::kNone ? palette().color(QPalette::ButtonText) : QColor(Qt::white));
  painter.drawText(rect().adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace brellum
