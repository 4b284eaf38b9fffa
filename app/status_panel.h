#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace brellum {

// The status bar's message panel. A message shows on green (information) or
// red (error) and clears itself after ten seconds; a new message restarts the
// ten seconds. Without a message the panel has the button-face colour.
class StatusMessagePanel : public QWidget {
  Q_OBJECT

 public:
  enum class State { kNone, kInformation, kError };

  static constexpr int kClearAfterMs = 10000;

  explicit StatusMessagePanel(QWidget* parent = nullptr);

  // Shows the message at once (painted before returning) and restarts the timer.
  void ShowMessage(const QString& text, bool error);
  // Removes the message now, as the end of a list load does.
  void Clear();

  State state() const { return state_; }
  QString text() const { return text_; }
  QColor BackgroundColor() const;

  // For tests: how long a message stays, and the timer itself.
  void SetClearAfterMs(int ms) { timer_.setInterval(ms); }
  const QTimer& ClearTimer() const { return timer_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  State state_ = State::kNone;
  QString text_;
  QTimer timer_;
};

}  // namespace brellum
