#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/money/money.h"

namespace brellum {

// Writes CSV the way RFC 4180 asks: UTF-8, CR LF after every record, and a
// field quoted (its quotes doubled) when it holds a comma, a quote, a line
// break or blanks at either end. No byte-order mark: spreadsheets and
// scripts both read plain UTF-8.
class CsvWriter {
 public:
  void AddRow(const QStringList& fields);
  const QByteArray& Bytes() const { return bytes_; }

  // One field as it stands in a record.
  static QByteArray Field(const QString& text);
  // An amount with a point and two decimals ("-1234.50"), whatever the
  // locale, so that another program reads the same number.
  static QString Amount(const Money& amount);

 private:
  QByteArray bytes_;
};

}  // namespace brellum
