/*
 * Checks CsvReader on listed inputs by their records, joined with '|' and '/', and by the line
 * each record starts on; on broken files by the start of the error; and on CsvWriter's own output.
 * Line numbers are compared as one comma-joined string, so blank lines and quoted line breaks show
 * up as gaps.
 */
#include "app/data/csv_reader.h"

#include <QTest>

#include "app/data/csv_writer.h"

using brellum::CsvReader;
using brellum::CsvWriter;

// Lets QTest carry the separator enum in a data column.
Q_DECLARE_METATYPE(CsvReader::Separator)

namespace {

// Records joined for comparison: fields by '|', records by '/'.
QString Joined(const std::vector<QStringList>& records) {
  QStringList parts;
  for (const QStringList& record : records) parts.append(record.join('|'));
  return parts.join('/');
}

}  // namespace

class CsvReaderTest : public QObject {
  Q_OBJECT

 private slots:
  void reads_data();
  void reads();
  void refuses_data();
  void refuses();
  void readsWhatTheWriterWrites();
};

void CsvReaderTest::reads_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<CsvReader::Separator>("separator");
  QTest::addColumn<QString>("records");
  QTest::addColumn<QString>("lines");
  using S = CsvReader::Separator;
  QTest::newRow("plain, last line without line end") << QByteArray("a,b\n1,2") << S::kDetect << "a|b/1|2" << "1,2";
  QTest::newRow("windows line ends") << QByteArray("a,b\r\n1,2\r\n") << S::kDetect << "a|b/1|2" << "1,2";
  QTest::newRow("old mac line ends") << QByteArray("a,b\r1,2\r") << S::kDetect << "a|b/1|2" << "1,2";
  QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFID,Name\n1,x\n") << S::kDetect << "ID|Name/1|x"
                                   << "1,2";
  QTest::newRow("quoted comma and doubled quote")
      << QByteArray("a,b\n\"x, y\",\"say \"\"hi\"\"\"\n") << S::kDetect << "a|b/x, y|say \"hi\"" << "1,2";
  QTest::newRow("line breaks inside quotes move the line count")
      << QByteArray("a,b\n\"one\r\ntwo\nthree\",z\nlast,row\n") << S::kDetect
      << "a|b/one\r\ntwo\nthree|z/last|row" << "1,2,5";
  QTest::newRow("empty fields and trailing separator") << QByteArray("a,,c,\n,,\n") << S::kDetect << "a||c|/||"
                                                       << "1,2";
  QTest::newRow("blank lines are skipped") << QByteArray("a\n\n\r\nb\n") << S::kDetect << "a/b" << "1,4";
  QTest::newRow("semicolons detected from the header")
      << QByteArray("Description;Price\n\"a;b\";1,50\n") << S::kDetect << "Description|Price/a;b|1,50" << "1,2";
  // One semicolon and one comma tie, so the comma splits and "a;b" stays one field.
  QTest::newRow("comma wins a tie") << QByteArray("a;b,c\n") << S::kDetect << "a;b|c" << "1";
  QTest::newRow("chosen semicolon") << QByteArray("a,b;c\n") << S::kSemicolon << "a,b|c" << "1";
  QTest::newRow("chosen comma") << QByteArray("a;b;c,d\n") << S::kComma << "a;b;c|d" << "1";
  QTest::newRow("separators inside quotes do not count")
      << QByteArray("\"a;b;c\",d\n") << S::kDetect << "a;b;c|d" << "1";
  // Blanks between a closing quote and the separator are dropped, not kept in the field.
  QTest::newRow("blanks after a closing quote") << QByteArray("\"a\"  ,b\n") << S::kDetect << "a|b" << "1";
  QTest::newRow("a quote inside an unquoted field is text") << QByteArray("5\" nail,x\n") << S::kDetect
                                                            << "5\" nail|x" << "1";
  QTest::newRow("non-ASCII") << QByteArray("Café,Łódź,日本\n") << S::kDetect << "Café|Łódź|日本" << "1";
  // Empty input is read without error and gives no records.
  QTest::newRow("nothing") << QByteArray() << S::kDetect << "" << "";
}

void CsvReaderTest::reads() {
  QFETCH(QByteArray, bytes);
  QFETCH(CsvReader::Separator, separator);
  QFETCH(QString, records);
  QFETCH(QString, lines);
  const CsvReader::Result result = CsvReader::Read(bytes, separator);
  QVERIFY2(result.ok, qPrintable(result.error));
  QCOMPARE(Joined(result.records), records);
  QStringList line_numbers;
  for (int line : result.lines) line_numbers.append(QString::number(line));
  QCOMPARE(line_numbers.join(','), lines);
}

void CsvReaderTest::refuses_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("error");
  QTest::newRow("unterminated quote names the line it opened on")
      << QByteArray("a,b\n1,2\n3,\"open\nstill open\n") << "Line 3: a quoted field is not closed";
  QTest::newRow("text after a closing quote") << QByteArray("a\n\"x\"y,z\n") << "Line 2: text follows the closing";
  // The byte that is not UTF-8 is on the third LF-separated line.
  QTest::newRow("not UTF-8") << QByteArray("a\nb\nCaf\xE9\n") << "Line 3: the text is not UTF-8";
}

void CsvReaderTest::refuses() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, error);
  const CsvReader::Result result = CsvReader::Read(bytes);
  QVERIFY(!result.ok);
  QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
}

// The records hold a line break, a comma, quotes, blanks at both ends and a semicolon, so the
// reader must undo the writer's quoting exactly. Detection picks the comma because the header has
// no semicolon.
void CsvReaderTest::readsWhatTheWriterWrites() {
  const std::vector<QStringList> records = {
      {"ID", "Notes", "Name"},
      {"1", "two\nlines, \"quoted\"", " padded "},
      {"2", "", "Zoë; Ødegård"},
  };
  CsvWriter writer;
  for (const QStringList& record : records) writer.AddRow(record);
  const CsvReader::Result result = CsvReader::Read(writer.Bytes());
  QVERIFY2(result.ok, qPrintable(result.error));
  QCOMPARE(result.separator, QChar(u','));
  QCOMPARE(result.records, records);
}

QTEST_GUILESS_MAIN(CsvReaderTest)
#include "csv_reader_test.moc"
