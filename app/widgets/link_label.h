#pragma once

#include <QColor>
#include <QLabel>

namespace brellum {

// A clickable label drawn in a link colour that changes while the mouse is
// over it. An active label (the filter in force) keeps its own colour, also
// when hovered. It takes the focus by Tab and is pressed by Space or Enter
// as by the mouse; the focused label shows a dotted frame.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& caption, QWidget* parent = nullptr);

  void SetColors(const QColor& normal, const QColor& hover, const QColor& active = {});
  bool Active() const { return active_; }
  void SetActive(bool active);
  QColor CurrentColor() const;


 signals:
  void clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Repaint();

  QColor normal_{0, 0, 255};
  QColor hover_{80, 80, 255};
  QColor active_color_;
  bool hovered_ = false;
  bool active_ = false;
};

}  // namespace brellum
