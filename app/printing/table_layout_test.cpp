/*
 * Builds a table of 80 rows whose first cell is far wider than its column, lays it out with
 * LayOutTable and checks the pages it returns. The title and subtitle must appear on the first
 * page only, while the column captions and a numbered footer appear on every page, and the bold
 * totals row comes after the last data row.
 */
#include "app/printing/table_layout.h"

#include <QTest>

using namespace brellum;

class TableLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsRunOverPagesWithTheirCaptions();
};

void TableLayoutTest::rowsRunOverPagesWithTheirCaptions() {
  PrintedTable table;
  table.title = "Period report";
  table.subtitle = QStringList{"My Company, Inc", "2026-01-01 – 2026-12-31, by customer"};
  table.header = QStringList{"Customer", "Documents", "Net", "Total"};
  // Repeating the name four times makes it longer than the first column can hold, so the layout
  // has to cut it, as the check near the end confirms.
  const QString long_name = QString("Harbour Supplies and Very Long Company Name Limited ").repeated(4);
  for (int i = 0; i < 80; ++i)
    table.rows.push_back({QString("%1 %2").arg(long_name).arg(i), "1", "1234567890.00", "-0.05"});
  table.totals = QStringList{"Total", "80", "98765432100.00", "-4.00"};
  const InvoiceReport report = LayOutTable(table);

  QCOMPARE(report.title, QString("Period report"));
  QVERIFY(report.pages.size() >= 2);
  const ReportPage& first = report.pages.front();
  const ReportPage& last = report.pages.back();
  QVERIFY(first.Find("title") && first.Find("subtitle.1"));
  QVERIFY(!last.Find("title"));
  int rows = 0;
  for (const ReportPage& page : report.pages) {
    // Captions on every page, the numbers right-aligned and never cut.
    QVERIFY(page.Find("header.2"));
    QCOMPARE(page.Find("header.2")->align, Qt::AlignRight);
    const ReportText* footer = page.Find("footer");
    QVERIFY(footer);
    // The page number comes from the page's position in the vector: its address minus that of
    // pages[0], plus one, so the second page must read "Page 2 of" the page count.
    QCOMPARE(footer->text, QString("Page %1 of %2").arg(&page - &report.pages[0] + 1).arg(report.pages.size()));
    for (const ReportText& text : page.texts) {
      if (text.role.startsWith("row.")) {
        if (text.role.endsWith(".2")) {
          QCOMPARE(text.text, QString("1234567890.00"));
          // Counting only the third cell of each row gives one hit per row, so a final count of 80
          // means no row was dropped or repeated across a page break.
          ++rows;
        }
        // Every row cell must end above its page's footer and stay left of 210 - 12.7, with a
        // tolerance of 0.01.
        QVERIFY(text.box.bottom() < footer->box.top());
        QVERIFY(text.box.right() <= 210.0 - 12.7 + 0.01);
      }
    }
  }
  QCOMPARE(rows, 80);
  // The long names are cut to their column; the totals follow the last row.
  QVERIFY(first.Find("row.0.0")->text.size() < long_name.size());
  QCOMPARE(last.Find("totals.2")->text, QString("98765432100.00"));
  QVERIFY(last.Find("totals.0")->box.top() > last.Find("row.79.0")->box.bottom());
  QVERIFY(last.Find("totals.0")->font.bold);
}

QTEST_MAIN(TableLayoutTest)
#include "table_layout_test.moc"
