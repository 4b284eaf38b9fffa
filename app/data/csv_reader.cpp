/*
 * Turns CSV bytes into records of fields, each with the line it starts on. Read rejects input that
 * is not UTF-8 by naming the first bad line, drops a leading byte-order mark and picks the
 * separator, then hands the text to Parser. Parser walks the text once, with a position and a line
 * counter shared by its reading methods. Quoted fields may span lines, so the counter also moves
 * inside them, and each record keeps its starting line.
 */
#include "app/data/csv_reader.h"

#include <QByteArrayView>

namespace brellum {
namespace {

bool IsLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }

// The first line whose bytes are not UTF-8, from 1.
int FirstBadLine(const QByteArray& bytes) {
  int line = 1;
  for (const QByteArray& piece : bytes.split('\n')) {
    if (!QByteArrayView(piece).isValidUtf8()) return line;
    ++line;
  }
  return line;
}

// The separator the first record uses more, outside quotes.
QChar DetectSeparator(const QString& text) {
  int commas = 0;
  int semicolons = 0;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == u'"') quoted = !quoted;  // a doubled quote flips twice
    else if (quoted) continue;
    else if (c == u',') ++commas;
    else if (c == u';') ++semicolons;
    else if (IsLineEnd(c)) break;
  }
  // A tie, including no separator at all, goes to the comma.
  return semicolons > commas ? QChar(u';') : QChar(u',');
}

class Parser {
 public:
  Parser(const QString& text, QChar separator) : text_(text), separator_(separator) {}

  CsvReader::Result Run() {
    CsvReader::Result result;
    result.separator = separator_;
    // Each pass reads one record; a record of one empty field is a blank line and is dropped along
    // with its line number.
    while (pos_ < text_.size()) {
      const int start_line = line_;
      QStringList record;
      if (!ReadRecord(&record)) {
        result.error = error_;
        return result;
      }
      if (record.size() == 1 && record.front().isEmpty()) continue;  // a blank line
      result.records.push_back(std::move(record));
      result.lines.push_back(start_line);
    }
    result.ok = true;
    return result;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  QChar Peek() const { return text_[pos_]; }

  // Moves past CR LF, LF or CR.
  void SkipLineEnd() {
    // CR LF counts as one line end, as does a lone CR or LF.
    if (Peek() == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n') ++pos_;
    ++pos_;
    ++line_;
  }

  bool Fail(int line, const QString& what) {
    error_ = QString("Line %1: %2").arg(line).arg(what);
    return false;
  }

  bool ReadRecord(QStringList* record) {
    for (;;) {
      QString field;
      if (!AtEnd() && Peek() == u'"') {
        if (!ReadQuoted(&field)) return false;
      } else {
        while (!AtEnd() && Peek() != separator_ && !IsLineEnd(Peek())) field += text_[pos_++];
      }
      record->append(field);
      // At the end of the text the record ends without a line end, so the last line needs none.
      if (AtEnd()) return true;
      if (Peek() == separator_) {
        ++pos_;
        continue;
      }
      SkipLineEnd();
      return true;
    }
  }

  bool ReadQuoted(QString* field) {
    const int open_line = line_;
    ++pos_;
    for (;;) {
      if (AtEnd()) return Fail(open_line, "a quoted field is not closed (a quote is missing).");
      const QChar c = text_[pos_];
      if (c == u'"') {
        // A doubled quote is one quote in the field; a single quote closes it.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'"') {
          *field += c;
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      // Inside quotes CR LF is copied whole and counted once: the CR is copied here, then the
      // check below sees c as CR and advances line_ while copying the LF.
      if (c == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n') *field += text_[pos_++];
      if (IsLineEnd(c)) ++line_;
      *field += text_[pos_++];
    }
    // Blanks between a closing quote and the separator are a common slip.
    while (!AtEnd() && (Peek() == u' ' || Peek() == u'\t')) ++pos_;
    // After the closing quote, only blanks may come before the separator, the line end or the end
    // of the text.
    if (!AtEnd() && Peek() != separator_ && !IsLineEnd(Peek())) {
      return Fail(line_, "text follows the closing quote of a field (a quote inside a field must be doubled).");
    }
    return true;
  }

  // text_ is a reference, so the string passed in must outlive the Parser; Read keeps it alive for
  // the whole call.
  const QString& text_;
  const QChar separator_;
  qsizetype pos_ = 0;
  int line_ = 1;
  QString error_;
};

}  // namespace

CsvReader::Result CsvReader::Read(const QByteArray& bytes, Separator separator) {
  if (!QByteArrayView(bytes).isValidUtf8()) {
    Result result;
    result.error = QString("Line %1: the text is not UTF-8 (save the file as \"CSV UTF-8\").")
                       .arg(FirstBadLine(bytes));
    return result;
  }
  QString text = QString::fromUtf8(bytes);
  // The byte-order mark is dropped so that it does not stick to the first header name.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QChar chosen;
  switch (separator) {
    case Separator::kDetect: chosen = DetectSeparator(text); break;
    case Separator::kComma: chosen = u','; break;
    case Separator::kSemicolon: chosen = u';'; break;
  }
  return Parser(text, chosen).Run();
}

}  // namespace brellum
