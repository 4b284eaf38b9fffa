/*
 * Checks CsvWriter with Qt Test: one data-driven slot feeds pairs of text and expected bytes to
 * Field, and a second slot builds two rows and compares the whole output.
 */
#include "app/data/csv_writer.h"

#include <QTest>

using brellum::CsvWriter;
using brellum::Money;

class CsvWriterTest : public QObject {
  Q_OBJECT

 private slots:
  // Per row: text with a comma, quote, line break or leading blank is wrapped in quotes with each
  // inner quote doubled; other text, non-ASCII letters included, passes unquoted.
  void Fields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "Acme" << QByteArray("Acme");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("comma") << "Smith, John" << QByteArray("\"Smith, John\"");
    QTest::newRow("quote") << "12\" pipe" << QByteArray("\"12\"\" pipe\"");
    QTest::newRow("line break") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << "a\r\nb" << QByteArray("\"a\r\nb\"");
    QTest::newRow("leading blank") << " x" << QByteArray("\" x\"");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Müller ÅB") << QByteArray("Müller ÅB");
  }
  void Fields() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(CsvWriter::Field(text), field);
  }

  void RowsEndWithCrLf() {
    CsvWriter csv;
    csv.AddRow({"Name", "Price"});
    // Amount writes -1234.5 with two decimals, as -1234.50, and each row ends with CR LF.
    csv.AddRow({"Bolt, M6", CsvWriter::Amount(*Money::Parse("-1234.5"))});
    QCOMPARE(csv.Bytes(), QByteArray("Name,Price\r\n\"Bolt, M6\",-1234.50\r\n"));
  }
};

QTEST_GUILESS_MAIN(CsvWriterTest)
#include "csv_writer_test.moc"
