/*
 * Parses typed dates and runs the DatePicker line edit. Typed text goes through ReadTypedDate when
 * editing finishes. A typed or picked date is stored and shown again through ShowDate. A popup
 * QCalendarWidget, made on first use and kept as a child, feeds its chosen day through the same
 * Choose path.
 */
#include "app/widgets/date_picker.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

namespace brellum {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An invalid date shows as an empty box; otherwise 5 March 2024 becomes "05-Mar-2024", with
// month() - 1 indexing kMonths from January at 0.
QString ShowDate(const QDate& date) {
  if (!date.isValid()) return {};
  return QString("%1-%2-%3")
      .arg(date.day(), 2, 10, QChar('0'))
      .arg(kMonths[date.month() - 1])
      .arg(date.year(), 4, 10, QChar('0'));
}

}  // namespace

std::optional<QDate> ReadTypedDate(const QString& text) {
  // The two separators need not match, so "05-Mar/04" passes; blanks may surround the whole text.
  // Static, so the pattern is compiled once.
  static const QRegularExpression pattern(R"(^\s*(\d{1,2})[-/. ]([A-Za-z]{3}|\d{1,2})[-/. ](\d{2,4})\s*$)");
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const int day = match.captured(1).toInt();
  int month = 0;
  const QString month_text = match.captured(2);
  // The capture has at least one character, so at(0) is in range; a name not in kMonths leaves
  // month 0, which the validity check refuses.
  if (month_text.at(0).isDigit()) {
    month = month_text.toInt();
  } else {
    for (int i = 0; i < 12; ++i) {
      if (month_text.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) month = i + 1;
    }
  }
  const QString year_text = match.captured(3);
  int year = year_text.toInt();
  // For example "49" gives 2049 and "50" gives 1950; three or four digits stay as typed.
  if (year_text.size() == 2) year += year < 50 ? 2000 : 1900;
  if (!QDate::isValid(year, month, day)) return std::nullopt;
  return QDate(year, month, day);
}

DatePicker::DatePicker(QWidget* parent) : QLineEdit(parent) {
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setToolTip("Show the calendar (Alt+Down)");
  connect(drop, &QAction::triggered, this, &DatePicker::ShowCalendar);
  connect(this, &QLineEdit::editingFinished, this, &DatePicker::TakeTypedText);
}

void DatePicker::SetDate(const QDate& date) {
  date_ = date;
  setText(ShowDate(date));
}

void DatePicker::TakeTypedText() {
  // Unchanged text, such as focus merely passing through, is not parsed again and fires nothing.
  if (text() == ShowDate(date_)) return;
  const std::optional<QDate> typed = ReadTypedDate(text());
  if (!typed) {
    setText(ShowDate(date_));  // not a date: the date stays as it was
    return;
  }
  Choose(*typed);
}

void DatePicker::Choose(const QDate& date) {
  // Compared before SetDate overwrites date_, so dateEdited fires only on a real change, while the
  // text is still reformatted.
  const bool changed = date != date_;
  SetDate(date);
  if (changed) emit dateEdited(date);
}

void DatePicker::keyPressEvent(QKeyEvent* event) {
  const bool drop = event->key() == Qt::Key_F4 ||
                    (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier));
  if (drop) {
    ShowCalendar();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DatePicker::ShowCalendar() {
  if (!isEnabled()) return;
  // Commits pending typing first, so the calendar opens on the date the box shows; an empty picker
  // opens on today.
  TakeTypedText();
  if (!calendar_) {
    // Made once and kept as a child of the picker; the Popup flag gives it its own window.
    calendar_ = new QCalendarWidget(this);
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setObjectName(objectName() + "Calendar");
    calendar_->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar_->setGridVisible(true);
    // Enter or a click picks the day; Esc closes the popup as it is.
    connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& date) {
      calendar_->hide();
      Choose(date);
      setFocus();
    });
    connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate& date) {
      calendar_->hide();
      Choose(date);
      setFocus();
    });
  }
  calendar_->setSelectedDate(date_.isValid() ? date_ : QDate::currentDate());
  calendar_->adjustSize();
  calendar_->move(mapToGlobal(QPoint(0, height())));
  calendar_->show();
  calendar_->setFocus();
}

}  // namespace brellum
