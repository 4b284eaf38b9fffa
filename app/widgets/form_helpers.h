#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace brellum {

// Helpers for laying out forms in code: each control gets its component name
// as object name and, where it has one, a hint that shows as tool tip and in
// the status bar.

template <typename W, typename... Args>
W* Place(QWidget* parent, const char* name, const QRect& geometry, Args&&... args) {
  auto* widget = new W(std::forward<Args>(args)..., parent);  // owned by parent
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

inline void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(hint);
  widget->setStatusTip(hint);
}

}  // namespace brellum
