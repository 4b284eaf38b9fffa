#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brellum {

// Reads CSV as RFC 4180 writes it, and as spreadsheets save it: UTF-8 with
// or without a byte-order mark, records ending in CR LF, LF or CR (the last
// one may lack it), fields separated by commas or semicolons and quoted when
// they hold a separator, a quote (doubled) or a line break. Blank lines are
// skipped. Anything it cannot read gives an error naming the line; it never
// guesses past a broken quote.
class CsvReader {
 public:
  enum class Separator { kDetect, kComma, kSemicolon };

  struct Result {
    bool ok = false;
    QString error;  // "Line 7: ..." when !ok
    QChar separator;
    std::vector<QStringList> records;
    std::vector<int> lines;  // the line each record starts on, from 1
  };

  // kDetect takes the separator the first record uses more (outside
  // quotes); a tie is a comma.
  static Result Read(const QByteArray& bytes, Separator separator = Separator::kDetect);
};

}  // namespace brellum
