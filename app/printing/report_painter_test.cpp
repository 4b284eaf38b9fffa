/*
 * Checks PDFs written by WriteReportPdf from LayOutInvoice output by reading them back with the
 * poppler tools. It compares where words land, in millimetres from the paper's corner, with the
 * layout's bands. Every case goes through Render, which lays out an invoice for a given today and
 * writes it to the temporary folder, or to the folder named by BRELLUM_KEEP_PDF when that variable
 * is set. Cases cover positions on a three-line invoice, the sixteen-row page break, an invoice
 * without lines, two, one or no taxes, hiding the company block, the overdue boundary, the logo,
 * long descriptions, embedded fonts and an unwritable path. A case whose poppler tool is not
 * installed is skipped.
 */
#include "app/printing/report_painter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/printing/report_test_support.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

using namespace brellum;
using namespace brellum::testing;

class ReportPainterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void positions_data();
  void positions();
  void sixteenLinesAPage_data();
  void sixteenLinesAPage();
  void invoiceWithoutLines();
  void taxLayouts_data();
  void taxLayouts();
  void companyBlockOff();
  void overdueDayBoundary();
  void logoPresentAndAbsent();
  void longDescriptionStaysInItsColumn();
  void fontsAreEmbedded();
  void unwritableFileLeavesNothing();

 private:
  // Lays out the invoice for today and writes it under name, returning the path even when writing
  // failed.
  QString Render(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines, const Settings& settings,
                 const QDate& today, const QString& name);
  QTemporaryDir dir_;
};

void ReportPainterTest::initTestCase() {
  // Without pdftotext no case can read its PDF back, so the whole run is skipped.
  if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
  QVERIFY(dir_.isValid());
}

QString ReportPainterTest::Render(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines,
                                  const Settings& settings, const QDate& today, const QString& name) {
  const QString keep = qEnvironmentVariable("BRELLUM_KEEP_PDF");
  const QString path = (keep.isEmpty() ? dir_.path() : keep) + "/" + name + ".pdf";
  QString error;
  // A failed write only warns; the following read then finds no pages and the case fails on its
  // first check.
  if (!WriteReportPdf(LayOutInvoice(invoice, lines, settings, today), path, &error)) qWarning() << error;
  return path;
}

namespace {

const std::vector<LineRecord> kThreeLines = {Line(1, "Rope, 12 mm, per metre", "3", "19.99"),
                                             Line(2, "Shackle", "2", "10"), Line(3, "Fender", "1", "1.15")};

// Band positions on the paper: the page header starts at the top margin,
// three detail rows of 6.9 mm precede the summary.
constexpr double kM = 12.7;
// 12.7 + 114.6 + 20.7 = 148.0 mm, the top of the summary band under three detail rows.
constexpr double kSummary = kM + 114.6 + 3 * 6.9;

// Counts matches down from n, so n = 0 gives the first match and n = 1 the second; null when there
// are fewer.
const PdfWord* Nth(const PdfPage& page, const QString& text, int n) {
  for (const PdfWord& w : page) {
    if (w.text == text && n-- == 0) return &w;
  }
  return nullptr;
}

QStringList Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);
  // Waits without a time limit and drops empty lines, so the list holds only printed rows.
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

void ReportPainterTest::positions_data() {
  QTest::addColumn<QString>("word");
  QTest::addColumn<int>("occurrence");
  QTest::addColumn<QChar>("edge");  // L left, R right, C centre, T top
  QTest::addColumn<double>("mm");
  // 10 × 25.4 / 96 is 10 units of 1/96 inch, 2.65 mm, so the name starts at 15.35 mm.
  QTest::newRow("company name left") << "My" << 0 << QChar('L') << kM + 10 * 25.4 / 96;
  QTest::newRow("company name top") << "My" << 0 << QChar('T') << kM + 2.6;
  QTest::newRow("tax id top") << "Registration" << 0 << QChar('T') << kM + 41.3;
  QTest::newRow("number caption left") << "Invoice" << 0 << QChar('L') << kM + 120.1;
  QTest::newRow("number caption top") << "Invoice" << 0 << QChar('T') << kM + 13.2;
  // Occurrence 1: the number caption is the first "Invoice" on the page and the title the second.
  QTest::newRow("title top") << "Invoice" << 1 << QChar('T') << kM + 46.0;
  QTest::newRow("bill-to heading left") << "Bill" << 0 << QChar('L') << kM + 7.9;
  QTest::newRow("bill-to heading top") << "Bill" << 0 << QChar('T') << kM + 55.3;
  QTest::newRow("ship-to heading left") << "Ship" << 0 << QChar('L') << kM + 101.9;
  QTest::newRow("ship-to heading top") << "Ship" << 0 << QChar('T') << kM + 54.8;
  QTest::newRow("bill-to name left") << "Harbour" << 0 << QChar('L') << kM + 0.5;
  QTest::newRow("bill-to name top") << "Harbour" << 0 << QChar('T') << kM + 62.2;
  QTest::newRow("ship-to name left") << "Harbour" << 1 << QChar('L') << kM + 94.5;
  QTest::newRow("last address row top") << "United" << 0 << QChar('T') << kM + 81.8;
  QTest::newRow("date caption right") << "Date:" << 0 << QChar('R') << kM + 0.5 + 14.0;
  QTest::newRow("date caption top") << "Date:" << 0 << QChar('T') << kM + 92.6;
  QTest::newRow("date value left") << "01-Mar-2024" << 0 << QChar('L') << kM + 15.3;
  QTest::newRow("tracking value left") << "1Z999AA10123456784" << 0 << QChar('L') << kM + 131.8;
  QTest::newRow("tracking value top") << "1Z999AA10123456784" << 0 << QChar('T') << kM + 97.1;
  QTest::newRow("qty header centre") << "Qty:" << 0 << QChar('C') << kM + 0.5 + 13.2 / 2;
  QTest::newRow("qty header top") << "Qty:" << 0 << QChar('T') << kM + 107.7;
  // A right edge is the column's left plus its width: 12.7 + 159.3 + 24.1 = 196.1 mm.
  QTest::newRow("first line total right") << "$68.65" << 0 << QChar('R') << kM + 159.3 + 24.1;
  QTest::newRow("first line total top") << "$68.65" << 0 << QChar('T') << kM + 114.6 + 0.5;
  QTest::newRow("third line price right") << "$1.15" << 0 << QChar('R') << kM + 139.7 + 18.8;
  QTest::newRow("third line top") << "$1.15" << 0 << QChar('T') << kM + 114.6 + 2 * 6.9 + 0.5;
  QTest::newRow("first line tax right") << "4.19" << 0 << QChar('R') << kM + 102.9 + 17.2;
  QTest::newRow("subtotal caption right") << "SubTotal" << 0 << QChar('R') << kM + 136.8 + 19.8;
  QTest::newRow("subtotal caption top") << "SubTotal" << 0 << QChar('T') << kSummary + 2.6;
  QTest::newRow("subtotal right") << "$81.12" << 0 << QChar('R') << kM + 159.3 + 24.1;
  QTest::newRow("shipping top") << "$12.50" << 0 << QChar('T') << kSummary + 8.5;
  // Summary rows sit about 6 mm apart below kSummary: subtotal 2.6, shipping 8.5, taxes 14.6 and
  // 20.4, total 26.5 mm.
  QTest::newRow("first tax sum top") << "$5.67" << 0 << QChar('T') << kSummary + 14.6;
  QTest::newRow("second tax sum top") << "$6.07" << 0 << QChar('T') << kSummary + 20.4;
  QTest::newRow("total right") << "$105.36" << 0 << QChar('R') << kM + 159.3 + 24.1;
  QTest::newRow("total top") << "$105.36" << 0 << QChar('T') << kSummary + 26.5;
  QTest::newRow("notes heading centre") << "Notes" << 0 << QChar('C') << kM + 12.7 + 31.0 / 2;
  QTest::newRow("notes left") << "Deliver" << 0 << QChar('L') << kM + 4.2;
  QTest::newRow("notes top") << "Deliver" << 0 << QChar('T') << kSummary + 9.0;
  QTest::newRow("upper disclaimer") << "Warranty" << 0 << QChar('T') << kSummary + 3.7;
  QTest::newRow("lower disclaimer left") << "Returns" << 0 << QChar('L') << kM + 63.5;
  QTest::newRow("lower disclaimer top") << "Returns" << 0 << QChar('T') << kSummary + 22.8;
  QTest::newRow("closing message left") << "We" << 0 << QChar('L') << kM + 119.3;
  // The closing message sits lowest, 148.0 + 34.9 = 182.9 mm from the top.
  QTest::newRow("closing message top") << "We" << 0 << QChar('T') << kSummary + 34.9;
}

void ReportPainterTest::positions() {
  QFETCH(QString, word);
  QFETCH(int, occurrence);
  QFETCH(QChar, edge);
  QFETCH(double, mm);
  // Static, so the PDF is written and read once and shared by every data row.
  static const std::vector<PdfPage> pages =
      ReadPdfWords(Render(SampleInvoice(), kThreeLines, Settings(), QDate(2024, 3, 10), "positions"));
  QCOMPARE(int(pages.size()), 1);
  const PdfWord* w = Nth(pages[0], word, occurrence);
  QVERIFY2(w, qPrintable(word));
  const double actual = edge == 'L'   ? w->left
                        : edge == 'R' ? w->right
                        : edge == 'C' ? (w->left + w->right) / 2
                                      : w->top;
  // Every position may be off by at most 0.5 mm either way.
  QVERIFY2(qAbs(actual - mm) <= 0.5, qPrintable(QString("%1 at %2 mm, expected %3 mm").arg(word).arg(actual).arg(mm)));
}

void ReportPainterTest::sixteenLinesAPage_data() {
  QTest::addColumn<int>("lines");
  QTest::addColumn<QStringList>("footers");
  // Sixteen rows fit one page; the seventeenth forces a second, and each page's footer gives both
  // numbers.
  QTest::newRow("16") << 16 << QStringList{"1 of 1"};
  QTest::newRow("17") << 17 << QStringList{"1 of 2", "2 of 2"};
}

void ReportPainterTest::sixteenLinesAPage() {
  QFETCH(int, lines);
  QFETCH(QStringList, footers);
  std::vector<LineRecord> records;
  for (int i = 1; i <= lines; ++i) records.push_back(Line(i, qPrintable(QString("Article%1").arg(i)), "1", "2"));
  const auto pages = ReadPdfWords(Render(SampleInvoice(), records, Settings(), QDate(2024, 3, 1), "paging"));
  QCOMPARE(int(pages.size()), int(footers.size()));
  for (int p = 0; p < int(pages.size()); ++p) {
    // pdftotext lists the footer last, so each page's text ends with its "N of M".
    QVERIFY2(PageText(pages[size_t(p)]).endsWith(footers[p]), qPrintable(PageText(pages[size_t(p)])));
    // Every page has the page header.
    QVERIFY(FindWord(pages[size_t(p)], "Bill"));
  }
  QVERIFY(FindWord(pages[0], "Article16"));
  if (lines == 17) {
    QVERIFY(!FindWord(pages[0], "Article17"));
    const PdfWord* first = FindWord(pages[1], "Article17");
    QVERIFY(first);
    // The carried-over row takes the first detail row's place on the new page: 12.7 + 114.6 + 0.5
    // = 127.8 mm.
    QVERIFY(qAbs(first->top - (kM + 114.6 + 0.5)) <= 0.5);
    // The summary follows only the last row, so it is absent from the first page.
    QVERIFY(!FindWord(pages[0], "SubTotal"));
  }
  QVERIFY(FindWord(pages.back(), "SubTotal"));
}

void ReportPainterTest::invoiceWithoutLines() {
  InvoiceRecord invoice = SampleInvoice();
  // With no lines the subtotal is $0.00 and the total equals shipping, so "$12.00" appears twice.
  invoice.shipping = M("12");
  const auto pages = ReadPdfWords(Render(invoice, {}, Settings(), QDate(2024, 3, 1), "nolines"));
  QCOMPARE(int(pages.size()), 1);
  const PdfPage& page = pages[0];
  // No detail rows: the summary band starts where the first row would, at 12.7 + 114.6 = 127.3 mm.
  const double summary = kM + 114.6;
  const PdfWord* subtotal = FindWord(page, "$0.00");
  QVERIFY(subtotal);
  QVERIFY(qAbs(subtotal->top - (summary + 2.6)) <= 0.5);
  const PdfWord* total = Nth(page, "$12.00", 1);  // shipping first, then the total
  QVERIFY(total);
  QVERIFY(qAbs(total->top - (summary + 26.5)) <= 0.5);
  QVERIFY(PageText(page).endsWith("1 of 1"));
}

void ReportPainterTest::taxLayouts_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  QTest::addColumn<double>("tax_column_right");  // of the one tax value left; -1 none
  QTest::addColumn<double>("total_top");
  QTest::addColumn<QString>("total");
  // The totals add up band by band: 81.12 subtotal + 12.50 shipping = 93.62 with no tax, + 5.67 =
  // 99.29 with one, + 6.07 = 105.36 with two.
  QTest::newRow("two") << "GST" << "PST" << 102.9 + 17.2 << 26.5 << "$105.36";
  // With one tax, its column starts at 121.7 mm past the margin instead of 102.9, and the total
  // moves up to 20.4 mm below kSummary.
  QTest::newRow("one") << "VAT" << "" << 121.7 + 17.2 << 20.4 << "$99.29";
  QTest::newRow("none") << "" << "" << -1.0 << 14.6 << "$93.62";
}

void ReportPainterTest::taxLayouts() {
  QFETCH(QString, first);
  QFETCH(QString, second);
  QFETCH(double, tax_column_right);
  QFETCH(double, total_top);
  QFETCH(QString, total);
  Settings settings;
  // The test expects an empty value to drop that tax from both the columns and the summary.
  settings.SetValue(u"Edit8", first);
  settings.SetValue(u"Edit9", second);
  const auto pages = ReadPdfWords(Render(SampleInvoice(), kThreeLines, settings, QDate(2024, 3, 1), "taxes"));
  const PdfPage& page = pages.at(0);
  QCOMPARE(FindWord(page, "PST") != nullptr, !second.isEmpty());
  if (!first.isEmpty()) QVERIFY(Nth(page, first, 1));  // column header and summary caption
  const PdfWord* tax = FindWord(page, "4.19");
  QCOMPARE(tax != nullptr, tax_column_right > 0);
  if (tax) QVERIFY(qAbs(tax->right - (kM + tax_column_right)) <= 0.5);
  const PdfWord* sum = FindWord(page, total);
  QVERIFY2(sum, qPrintable(PageText(page)));
  QVERIFY(qAbs(sum->top - (kSummary + total_top)) <= 0.5);
}

void ReportPainterTest::companyBlockOff() {
  Settings settings;
  // With "CheckBox2" at "0" the company name and "Registration" must vanish while the number
  // caption stays.
  settings.SetValue(u"CheckBox2", "0");
  const auto pages = ReadPdfWords(Render(SampleInvoice(), kThreeLines, settings, QDate(2024, 3, 1), "nocompany"));
  const QString text = PageText(pages.at(0));
  QVERIFY(!text.contains("My Company"));
  QVERIFY(!text.contains("Registration"));
  QVERIFY(text.contains("Invoice No. 1000"));
}

void ReportPainterTest::overdueDayBoundary() {
  // Dated 1 March with 30 days: due 31 March.
  const InvoiceRecord invoice = SampleInvoice();
  const QString on_due = PageText(
      ReadPdfWords(Render(invoice, kThreeLines, Settings(), QDate(2024, 3, 31), "due")).at(0));
  QVERIFY(on_due.contains("We appreciate your business!"));
  QVERIFY(!on_due.contains("overdue"));
  const QString after = PageText(
      ReadPdfWords(Render(invoice, kThreeLines, Settings(), QDate(2024, 4, 1), "overdue")).at(0));
  QVERIFY(after.contains("Your payment is overdue!"));
  QVERIFY(!after.contains("appreciate"));
}

void ReportPainterTest::logoPresentAndAbsent() {
  if (QStandardPaths::findExecutable("pdfimages").isEmpty()) QSKIP("pdfimages (poppler-utils) is not installed");
  // A plain 150 × 75 picture stored through the settings, shown once and then hidden.
  QImage picture(150, 75, QImage::Format_RGB32);
  picture.fill(QColor(20, 90, 160));
  Settings settings;
  settings.SetValue(u"Image1", EncodePicture(picture));
  // Display on, then off, writing the same file name both times.
  for (const char* display : {"1", "0"}) {
    settings.SetValue(u"CheckBox1", display);
    const QString path = Render(SampleInvoice(), kThreeLines, settings, QDate(2024, 3, 1), "logo");
    // The header line and one line per image.
    const QStringList images = Output("pdfimages", {"-list", path});
    QCOMPARE(images.size() - 2, display[0] == '1' ? 1 : 0);
    const std::vector<PdfPage> pages = ReadPdfWords(path);
    const PdfWord* name = FindWord(pages.at(0), "My");
    QVERIFY(name);
    // With the logo the name shifts right by the picture's 150 units plus 20: 12.7 + 2.6 + 170 ×
    // 25.4 / 96 = 60.28 mm; without it, 15.35 mm.
    const double expected = display[0] == '1' ? kM + 2.6 + (150 + 20) * 25.4 / 96 : kM + 10 * 25.4 / 96;
    QVERIFY(qAbs(name->left - expected) <= 0.5);
  }
}

void ReportPainterTest::longDescriptionStaysInItsColumn() {
  std::vector<LineRecord> lines = {
      Line(1, "Stainless steel anchor chain with galvanised swivel and spare shackles for yachts", "1", "2")};
  const auto pages = ReadPdfWords(Render(SampleInvoice(), lines, Settings(), QDate(2024, 3, 1), "long"));
  const double row_top = kM + 114.6 + 0.5;
  int words = 0;
  for (const PdfWord& w : pages.at(0)) {
    // Counts words on the first row that lie wholly inside the description column, from 44.0 to
    // 115.6 mm.
    if (qAbs(w.top - row_top) > 0.5 || w.left < kM + 31.8 - 0.5 || w.right > kM + 102.9) continue;
    ++words;
  }
  // What prints of the description lies between the column's edges.
  for (const PdfWord& w : pages.at(0)) {
    if (qAbs(w.top - row_top) > 0.5 || w.left < kM + 31.0 || w.left > kM + 101.9) continue;
    // The column's right edge is 12.7 + 31.8 + 70.1 = 114.6 mm, plus the usual 0.5 mm.
    QVERIFY2(w.right <= kM + 31.8 + 70.1 + 0.5, qPrintable(w.text));
  }
  QVERIFY(words >= 5);
  QVERIFY(FindWord(pages.at(0), "Stainless"));
  // The text is cut, not wrapped: its first word prints and its last does not.
  QVERIFY(!FindWord(pages.at(0), "yachts"));
}

void ReportPainterTest::fontsAreEmbedded() {
  if (QStandardPaths::findExecutable("pdffonts").isEmpty()) QSKIP("pdffonts (poppler-utils) is not installed");
  const QString path = Render(SampleInvoice(), kThreeLines, Settings(), QDate(2024, 3, 1), "fonts");
  // mid(2) drops the two heading lines of the pdffonts listing.
  const QStringList fonts = Output("pdffonts", {path}).mid(2);
  QVERIFY(!fonts.isEmpty());
  for (const QString& line : fonts) {
    QVERIFY2(line.startsWith("LiberationSans"), qPrintable(line));
    QVERIFY2(line.contains(" yes "), qPrintable(line));  // embedded
  }
}

void ReportPainterTest::unwritableFileLeavesNothing() {
  // The folder does not exist, so opening the file fails before anything is written.
  const QString path = dir_.path() + "/missing-folder/x.pdf";
  QString error;
  QVERIFY(!WriteReportPdf(LayOutInvoice(SampleInvoice(), {}, Settings(), QDate(2024, 3, 1)), path, &error));
  QVERIFY(error.contains("x.pdf"));
  // No temporary or partial file is left under the requested name.
  QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(ReportPainterTest)
#include "report_painter_test.moc"
