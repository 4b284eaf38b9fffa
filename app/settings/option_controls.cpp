/*
 * Implements the small widgets the settings dialog is built from: a radio box whose value is a
 * button id, a label that shows an image at its natural size while keeping the QImage, a
 * plain-text edit sized by a line count, a two-column table that converts to and from an
 * OptionList, and a key filter. The table stores its default as a 1-based row number, with 0
 * meaning none.
 */
#include "app/settings/option_controls.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

namespace brellum {

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // Each button's id is its position in items, so checkedId() gives the chosen item's index
    // directly, and -1 when none is checked.
    group_->addButton(button, i);
    layout->addWidget(button);
  }
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::SetItemIndex(int index) {
  // button() returns null for an id that was never added, such as -1 or items.size(). That case
  // falls through to clearing every button.
  if (QAbstractButton* button = group_->button(index)) {
    button->setChecked(true);
    return;
  }
  // An exclusive group refuses to uncheck its last button directly.
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
  group_->setExclusive(true);
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureBox::SetPicture(const QImage& picture) {
  picture_ = picture;
  // A null image gets an empty pixmap and a zero fixed size, so a cleared picture takes no room in
  // its scroll area.
  setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
  if (picture.isNull()) {
    setFixedSize(0, 0);
  } else {
    setFixedSize(picture.size());
  }
}

MemoEdit::MemoEdit(int lines, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {}

QSize MemoEdit::sizeHint() const {
  // The height adds the frame and the document margin on both sides. With 4 lines, line spacing
  // 16, frame 1 and margin 4, that is 4*16 + 2*(1+4) = 74 pixels; the width is left to
  // QPlainTextEdit.
  const int margins = 2 * (frameWidth() + int(document()->documentMargin()));
  return {QPlainTextEdit::sizeHint().width(), lines_ * fontMetrics().lineSpacing() + margins};
}

// Column 0 holds the option text and column 1 the default mark. The single starting row keeps the
// at-least-one-row rule from construction on.
OptionGrid::OptionGrid(const QStringList& headers, QWidget* parent) : QTableWidget(1, 2, parent) {
  setHorizontalHeaderLabels(headers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  horizontalHeader()->setStretchLastSection(true);
  setCurrentCell(0, 0);
}

QString OptionGrid::Text(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

void OptionGrid::SetText(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = item(row, column)) {
    cell->setText(text);
  } else {
    setItem(row, column, new QTableWidgetItem(text));
  }
}

OptionList OptionGrid::Options() const {
  OptionList list;
  for (int row = 0; row < rowCount(); ++row) {
    list.options.append(Text(row, 0));
    // Only the first row whose mark is exactly kYes sets default_row. Rows "Cash", "Card" (Yes),
    // "Check" (Yes) give default_row 2.
    if (list.default_row == 0 && Text(row, 1) == QStringView(kYes)) list.default_row = row + 1;
  }
  return list;
}

void OptionGrid::SetOptions(const OptionList& list) {
  clearContents();
  setRowCount(std::max<int>(1, int(list.options.size())));
  for (int row = 0; row < list.options.size(); ++row) SetText(row, 0, list.options[row]);
  // A default_row of 0, a negative one or one past the rows marks nothing; 3 marks the third row.
  if (list.default_row >= 1 && list.default_row <= rowCount()) {
    SetText(list.default_row - 1, 1, QString::fromUtf16(kYes));
  }
  setCurrentCell(0, 0);
}

void OptionGrid::AddOption(const QString& text) {
  // A row counts as empty by its first column alone, so an empty last row is reused rather than
  // followed by a new one.
  if (!Text(rowCount() - 1, 0).isEmpty()) setRowCount(rowCount() + 1);
  SetText(rowCount() - 1, 0, text);
}

bool OptionGrid::RemoveCurrentOption() {
  // The last remaining row is never removed; false lets the caller warn.
  if (rowCount() <= 1) return false;
  const int row = currentRow();
  if (row < 0) return true;  // nothing chosen, nothing to remove
  removeRow(row);
  return true;
}

void OptionGrid::MarkCurrentAsDefault() {
  const int current = currentRow();
  if (current < 0) return;
  // Every mark is cleared first, so at most one row carries kYes.
  for (int row = 0; row < rowCount(); ++row) SetText(row, 1, QString());
  SetText(current, 1, QString::fromUtf16(kYes));
}

CharacterFilter::CharacterFilter(const QString& allowed, QObject* parent)
    : QObject(parent), allowed_(allowed) {}

bool CharacterFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Returning false lets the key reach the watched widget.
      return false;
    default:
      break;
  }
  const QString text = key->text();
  if (text.isEmpty()) return false;  // arrows, Home, End and the like type nothing
  for (QChar c : text) {
    // Returning true consumes the event, so the edit never sees the key. A key whose text holds
    // several characters is dropped when any one of them is not allowed.
    if (!allowed_.contains(c)) return true;
  }
  return false;
}

}  // namespace brellum
