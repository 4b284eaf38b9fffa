#include "app/widgets/link_label.h"

#include <QMouseEvent>

namespace brellum {

LinkLabel::LinkLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  Repaint();
}

void LinkLabel::SetColors(const QColor& normal, const QColor& hover, const QColor& active) {
  normal_ = normal;
  hover_ = hover;
  active_color_ = active;
  Repaint();
}

void LinkLabel::SetActive(bool active) {
  active_ = active;
  Repaint();
}

QColor LinkLabel::CurrentColor() const {
  if (active_ && active_color_.isValid()) return active_color_;
  return hovered_ ? hover_ : normal_;
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  Repaint();
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  hovered_ = false;
  Repaint();
  QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
    OnClick(this);
  }
}

void LinkLabel::Repaint() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, CurrentColor());
  setPalette(p);
}

}  // namespace brellum
