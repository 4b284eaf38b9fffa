/*
 * Drives a ReportWindow only through key presses on whichever widget has the focus, the way a user
 * would. Its reader lambda records every span it is asked for and hands back four fixed documents,
 * or fails while fail_ is set. init builds a fresh window before each test with today fixed at
 * 2026-04-15, so "this quarter" is always April to June. The tests check the table through its
 * model's text, along with the note label, the buttons' enabled state, the exact CSV bytes and the
 * text that pdftotext pulls from the printed PDF.
 */
#include "app/invoicing/report_window.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/printing/invoice_preview.h"
#include "app/settings/settings.h"

using namespace brellum;

namespace {

// Dereferences the parse result directly, so only literal amounts that are known to parse are
// passed in.
Money M(const char* text) { return *Money::Parse(text); }

// One document with one line of quantity 1 at `price`, no taxes and no shipping, so its net and
// total both equal the price: "100" shows as 100.00 in the Net and Total columns.
PeriodDocument Document(const char* type, QDate date, const char* price) {
  PeriodDocument d;
  d.invoice.type = type;
  d.invoice.bill_to = "Acme";
  d.invoice.date = date;
  d.invoice.shipping = M("0");
  LineRecord line;
  line.quantity = M("1");
  line.price = M(price);
  line.tax1 = M("0");
  line.tax2 = M("0");
  d.lines.push_back(line);
  return d;
}

}  // namespace

class ReportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs init before every test slot, so each test starts with its own window and a cleared
  // asked_ list.
  void init();
  void choicesByKeys();
  void aFailedReadIsShown();
  void printsThroughTheInvoicesPreview();

 private:
  // The row texts of the table, cells joined by "|".
  QStringList Rows() const;
  // Keys go to the focus widget, so a test first moves the focus with an Alt mnemonic and then
  // sends the keys meant for that control.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  }

  Settings settings_;
  // What the reader returns for any span: all four documents.
  std::vector<PeriodDocument> stored_;
  // Each span the window read, in order; back() is the latest read.
  std::vector<DateSpan> asked_;
  // Makes the reader fail with a message. It is read at each call, so flipping it in the middle of
  // a test changes the next read.
  bool fail_ = false;
  std::unique_ptr<ReportWindow> window_;
};

void ReportWindowTest::init() {
  // The reader ignores the span and returns all four documents. The expected rows below therefore
  // rely on the report itself keeping only the documents dated inside the span.
  stored_ = {Document("Invoice", QDate(2026, 1, 31), "100"), Document("Credit Memo", QDate(2026, 2, 1), "10"),
             Document("Quote", QDate(2026, 3, 1), "50"), Document("Invoice", QDate(2026, 4, 1), "7")};
  asked_.clear();
  fail_ = false;
  auto read = [this](const DateSpan& span, std::vector<PeriodDocument>* documents, QString* error) {
    asked_.push_back(span);
    if (fail_) {
      *error = "The invoices of the period could not be read: disk gone";
      return false;
    }
    *documents = stored_;
    return true;
  };
  window_ = std::make_unique<ReportWindow>(settings_, read, QDate(2026, 4, 15), QDir::tempPath());
  window_->show();
  // Key clicks go to QApplication::focusWidget(), so the window must be active before any test
  // sends keys.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

QStringList ReportWindowTest::Rows() const {
  // The table is found by its object name. Its model's last row is the totals row.
  const QAbstractItemModel* model = window_->findChild<QTableView*>("grReport")->model();
  QStringList rows;
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells.append(model->index(r, c).data().toString());
    rows.append(cells.join('|'));
  }
  return rows;
}

void ReportWindowTest::choicesByKeys() {
  // It opens on this quarter: nothing but the invoice of 1 April.
  QCOMPARE(asked_.back().first, QDate(2026, 4, 1));
  QCOMPARE(asked_.back().last, QDate(2026, 6, 30));
  // Columns: group, documents, net, GST, PST, shipping, total, paid, owed. The invoice of 7 is
  // unpaid, so Owed equals Total.
  QCOMPARE(Rows(),
           (QStringList{"2026-04|1|7.00|0.00|0.00|0.00|7.00|0.00|7.00", "Total|1|7.00|0.00|0.00|0.00|7.00|0.00|7.00"}));

  // Each change of the combo box triggers a new read, which shows up as a new entry at the back of
  // asked_.
  Key(Qt::Key_O, Qt::AltModifier);  // Peri&od: last quarter
  Key(Qt::Key_Down);
  QCOMPARE(asked_.back().first, QDate(2026, 1, 1));
  QCOMPARE(asked_.back().last, QDate(2026, 3, 31));
  Key(Qt::Key_G, Qt::AltModifier);  // &Group by: quarter
  // All three documents from January to March fall in 2026 Q1, so one group row appears: 100 − 10
  // = 90 over 2 documents, with nothing paid.
  Key(Qt::Key_Down);
  // The credit memo of 10 counts negative, the quote not at all.
  QCOMPARE(Rows(), (QStringList{"2026 Q1|2|90.00|0.00|0.00|0.00|90.00|0.00|90.00",
                                "Total|2|90.00|0.00|0.00|0.00|90.00|0.00|90.00"}));
  // The single uncounted document is the quote of 50.
  QCOMPARE(window_->findChild<QLabel*>("lNote")->text(),
           QString("1 document(s) of the period are of types not counted."));

  // Document t&ypes: Space clears Credit Memo (second) and ticks Quote (seventh).
  Key(Qt::Key_Y, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), window_->findChild<QListWidget*>("lbTypes"));
  // Down and then Space toggles the second row. Five more Downs move from the second row to the
  // seventh, and Space toggles that one.
  Key(Qt::Key_Down);
  Key(Qt::Key_Space);
  for (int i = 0; i < 5; ++i) Key(Qt::Key_Down);
  Key(Qt::Key_Space);
  // The invoice of 100 plus the quote of 50 gives 150 over 2 documents. Owed stays 100.00, so the
  // quote's 50 enters Net and Total but not Owed.
  QCOMPARE(Rows().last(), QString("Total|2|150.00|0.00|0.00|0.00|150.00|0.00|100.00"));

  // &From: a typed day turns the period into from–to dates.
  Key(Qt::Key_F, Qt::AltModifier);
  // Ctrl+A selects the date's text so the typed day replaces it. "01-02-2026" is read as day,
  // month, year, which gives 1 February.
  Key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "01-02-2026");
  Key(Qt::Key_Return);
  // The end of the span stays 2026-03-31; the file name below confirms it.
  QCOMPARE(asked_.back().first, QDate(2026, 2, 1));
  QCOMPARE(window_->findChild<QComboBox*>("cbPeriod")->currentText(), QString::fromUtf8("From–to dates"));
  // From 1 February only the quote of 50 still counts, because the credit memo was untick and the
  // invoice of 31 January now falls outside the span. A quote owes nothing, so Owed is 0.00.
  QCOMPARE(Rows().last(), QString("Total|1|50.00|0.00|0.00|0.00|50.00|0.00|0.00"));

  // The CSV file holds what the table shows.
  QTemporaryDir dir;
  // FileName builds "Report <first> to <last>.<suffix>" from the span now shown.
  const QString path = dir.filePath(window_->FileName("csv"));
  QCOMPARE(QFileInfo(path).fileName(), QString("Report 2026-02-01 to 2026-03-31.csv"));
  QVERIFY(window_->ExportCsv(path));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The header names the grouping ("Quarter"), the fields are unquoted, the lines end in CRLF, and
  // the totals row comes last.
  QCOMPARE(file.readAll(), QByteArray("Quarter,Documents,Net,GST,PST,Shipping,Total,Paid,Owed\r\n"
                                      "2026 Q1,1,50.00,0.00,0.00,0.00,50.00,0.00,0.00\r\n"
                                      "Total,1,50.00,0.00,0.00,0.00,50.00,0.00,0.00\r\n"));
}

void ReportWindowTest::aFailedReadIsShown() {
  fail_ = true;
  Key(Qt::Key_O, Qt::AltModifier);
  // Up picks the entry above "this quarter". Which entry it is does not matter; what matters is
  // that it triggers a read, and that read fails.
  Key(Qt::Key_Up);
  QCOMPARE(window_->findChild<QLabel*>("lNote")->text(),
           QString("The invoices of the period could not be read: disk gone"));
  // After a failed read, Export and Print are both disabled and the note shows the reader's
  // message.
  QVERIFY(!window_->findChild<QPushButton*>("bnExportCsv")->isEnabled());
  QVERIFY(!window_->findChild<QPushButton*>("bnPrint")->isEnabled());
  // Only a zeroed totals row is left.
  QCOMPARE(Rows(), (QStringList{"Total|0|0.00|0.00|0.00|0.00|0.00|0.00|0.00"}));
  fail_ = false;
  // Another change leads to a read that succeeds, which enables the buttons again.
  Key(Qt::Key_Up);
  QVERIFY(window_->findChild<QPushButton*>("bnExportCsv")->isEnabled());
}

void ReportWindowTest::printsThroughTheInvoicesPreview() {
  // The printed text is checked through pdftotext, so the test is skipped on machines that lack
  // it.
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
  QTemporaryDir dir;
  const QString pdf = dir.filePath("report.pdf");
  QString offered;
  bool saved = false;
  // The preview is modal: it is worked from a timer once it shows.
  QTimer poll;
  // Alt+P opens a modal preview whose event loop blocks the Key call below. This timer fires
  // inside that nested loop and works the preview from there.
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* preview = qobject_cast<InvoicePreview*>(QApplication::activeModalWidget());
    // Until the preview is the visible modal widget, each 20 ms tick does nothing.
    if (!preview || !preview->isVisible()) return;
    // Stopped first, so that a tick arriving during SaveAsPdf cannot run this handler again.
    poll.stop();
    offered = QFileInfo(preview->DefaultPdfPath()).fileName();
    saved = preview->SaveAsPdf(pdf);
    // Escape closes the preview, and the Key call that opened it then returns.
    QTest::keyClick(preview, Qt::Key_Escape);
  });
  poll.start(20);
  Key(Qt::Key_P, Qt::AltModifier);
  QTRY_VERIFY(saved);
  // The PDF name offered follows the same pattern as FileName, here for this quarter.
  QCOMPARE(offered, QString("Report 2026-04-01 to 2026-06-30.pdf"));
  QProcess text;
  // -layout keeps each table row on one text line, and "-" sends the text to standard output.
  text.start("pdftotext", {"-layout", pdf, "-"});
  QVERIFY(text.waitForFinished(-1));
  // simplified() collapses the layout spacing, so the columns compare with single spaces between
  // them.
  const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
  // "by month" is the grouping the window opens with, since this test chooses none.
  QVERIFY2(printed.contains(QString::fromUtf8("Period report My Company, Inc 2026-04-01 – 2026-06-30, by month")),
           qPrintable(printed));
  QVERIFY(printed.contains("Month Documents Net GST PST Shipping Total Paid Owed"));
  QVERIFY(printed.contains("2026-04 1 7.00 0.00 0.00 0.00 7.00 0.00 7.00"));
  QVERIFY(printed.contains("Total 1 7.00 0.00 0.00 0.00 7.00 0.00 7.00"));
  QVERIFY(printed.contains("Page 1 of 1"));
}

// QTEST_MAIN creates the application object and runs each private slot, with init before each one.
QTEST_MAIN(ReportWindowTest)
#include "report_window_test.moc"
