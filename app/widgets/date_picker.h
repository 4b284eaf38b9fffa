#pragma once

#include <optional>

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace brellum {

// Reads a date as typed: day, month and year separated by '-', '/', '.' or
// a blank; the month by its English short name or its number. A two-digit
// year lies in the hundred years from 1950 ("04" is 2004, "50" is 1950);
// three or four digits are taken as they are. Empty for anything else,
// also for a day the month does not have.
std::optional<QDate> ReadTypedDate(const QString& text);

// A date editor: shows "dd-mmm-yyyy", takes a typed date when the focus
// leaves it or Enter is pressed (a text that is no date puts the last date
// back), and drops down a calendar with week numbers on Alt+Down, F4 or a
// press on its button.
class DatePicker : public QLineEdit {
  Q_OBJECT

 public:
  explicit DatePicker(QWidget* parent = nullptr);

  QDate Date() const { return date_; }
  // Shows a date (an invalid one as an empty box); not reported as an edit.
  void SetDate(const QDate& date);
  void ShowCalendar();

 signals:
  // The user changed the date.
  void dateEdited(const QDate& date);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TakeTypedText();
  void Choose(const QDate& date);

  QDate date_;
  QCalendarWidget* calendar_ = nullptr;
};

}  // namespace brellum
