/*
 * Keeps the label's text colour in step with its hover and active state by rewriting the palette's
 * WindowText colour whenever either state or the colours change. A left-button release inside the
 * label, or Space, Return or Enter while it has the focus, emits clicked. The focus frame is
 * painted over the base label's own painting and is redrawn whenever the focus comes or goes.
 */
#include "app/widgets/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace brellum {

LinkLabel::LinkLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::StrongFocus);
  // Applies the default normal colour at once, since the palette is otherwise rewritten only when
  // a state or colour changes.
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
  // An invalid active colour, the default when SetColors is given none, lets an active label
  // follow the hover like any other.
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
  // A press that is dragged off the label before release does not click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit clicked();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  update();
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  update();
}

void LinkLabel::Repaint() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, CurrentColor());
  setPalette(p);
}

}  // namespace brellum
