#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/widgets/form_helpers.h"

namespace brellum {

// Building blocks of the editors: captioned boxes, captions, edits and memos.

inline QGroupBox* MakeBox(QWidget* parent, const char* name, const QString& caption,
                          const QRect& geometry) {
  auto* box = Place<QGroupBox>(parent, name, geometry, caption);
  return box;
}

inline QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& geometry,
                           const QString& hint = {}) {
  auto* edit = Place<QLineEdit>(parent, name, geometry);
  if (!hint.isEmpty()) SetHint(edit, hint);
  return edit;
}

// A caption whose right edge sits at geometry.right(), as the editors align them.
inline QLabel* MakeCaption(QWidget* parent, const char* name, const QString& caption,
                           const QRect& geometry) {
  auto* label = Place<QLabel>(parent, name, geometry, caption);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// A notes memo with both scroll bars.
inline QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QRect& geometry,
                                const QString& hint) {
  auto* memo = Place<QPlainTextEdit>(parent, name, geometry);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetHint(memo, hint);
  return memo;
}

// A disabled editor is painted in the button-face colour.
inline void SetDisabledLook(QWidget* editor) {
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
  editor->setPalette(palette);
}

}  // namespace brellum
