/*
 * Paints the program icon with QPainter into square transparent pixmaps and gathers several sizes
 * into one QIcon. Each size is drawn from the same shapes on a 64-unit grid rather than scaled
 * from one bitmap.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brellum {
namespace {

QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  // A new QPixmap's contents are undefined, so it is cleared first; whatever lies outside the
  // sheet stays see-through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are on a 64-unit grid. For size 16 the factor is 0.25, so the sheet's
  // corner at (54, 60) lands at (13.5, 15).
  p.scale(size / 64.0, size / 64.0);
  // The sheet, with a folded corner.
  QPainterPath sheet;
  sheet.moveTo(12, 4);
  sheet.lineTo(42, 4);
  sheet.lineTo(54, 16);
  sheet.lineTo(54, 60);
  sheet.lineTo(12, 60);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(40, 60, 120), 2));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.setBrush(QColor(206, 215, 246));
  p.drawPolygon(QPolygonF({QPointF(42, 4), QPointF(42, 16), QPointF(54, 16)}));
  // The band and the letter.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 80, 200));
  p.drawRect(QRectF(13, 20, 40, 18));
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(16);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(13, 20, 40, 18), Qt::AlignCenter, "B");
  // Lines of an invoice.
  p.setPen(QPen(QColor(131, 167, 247), 3));
  for (int y : {44, 50}) p.drawLine(18, y, 48, y);
  p.setPen(QPen(QColor(40, 80, 200), 3));
  p.drawLine(34, 56, 48, 56);
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  // QIcon picks the nearest of these pixmaps when a caller asks for a size; the about box asks for
  // 64.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace brellum
