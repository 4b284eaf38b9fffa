#pragma once

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include "app/settings/setting_codecs.h"

class QButtonGroup;

namespace brellum {

// A titled group of exclusive choices; its value is the chosen item's index.
class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  RadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

  int ItemIndex() const;  // -1 when nothing is chosen
  void SetItemIndex(int index);  // an index out of range chooses nothing

 private:
  QButtonGroup* group_;
};

// Shows a picture at its own size and keeps it unchanged for storing.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);

 private:
  QImage picture_;
};

// A multi-line edit that asks for room for a few lines rather than Qt's
// default of about a dozen, so that a dialog holding two of them fits a small
// screen; it still grows when the dialog is made larger.
class MemoEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MemoEdit(int lines, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 private:
  int lines_;
};

// A list of options in the first column; "Yes" in the second column marks
// the default. There is always at least one row, possibly empty.
class OptionGrid : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kYes[] = u"Yes";

  OptionGrid(const QStringList& headers, QWidget* parent = nullptr);

  OptionList Options() const;  // the default is the first row marked "Yes"
  void SetOptions(const OptionList& list);
  QString Text(int row, int column) const;

  // Fills the last row when it is empty, else adds a row for the text.
  void AddOption(const QString& text);
  // Removes the current row; false (and nothing removed) when it is the only one.
  bool RemoveCurrentOption();
  void MarkCurrentAsDefault();

 private:
  void SetText(int row, int column, const QString& text);
};

// Discards typed characters outside `allowed`, Backspace and control keys
// included; navigation, Delete, Tab, Enter and Escape still pass.
class CharacterFilter : public QObject {
  Q_OBJECT

 public:
  CharacterFilter(const QString& allowed, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString allowed_;
};

}  // namespace brellum
