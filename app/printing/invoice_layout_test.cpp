/*
 * Checks the invoice layout by the texts, positions and styles on the laid-out pages, so nothing
 * is printed: most tests lay out a SampleInvoice with test lines through LayOutInvoice and look
 * texts up by role with ReportPage::Find. The free helpers SumInvoice, MoneyText, TermsText,
 * IsOverdue, PrintedPageCount, WrapToWidth and PdfFileName are checked directly, and the summary,
 * terms and closing results are checked again on the page, so the printed value must match the
 * computed one. Each data-driven slot pairs a _data table with a test body that fetches its
 * columns by name. Positions are in millimetres, mostly taken from the page margin, with a
 * hundredth of tolerance.
 */
#include "app/printing/invoice_layout.h"

#include <QTest>

#include "app/printing/report_test_support.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

using namespace brellum;
using namespace brellum::testing;

namespace {

// Two positions within 0.01 mm count as the same place, which absorbs floating-point error from
// the pixel-based constants such as kPixel.
constexpr double kMm = 0.01;  // layout positions are exact to a hundredth

// Builds count lines numbered from 1, all with the same item and amounts, so tests that use it
// vary only the number of rows; zero gives an empty vector.
std::vector<LineRecord> Lines(int count) {
  std::vector<LineRecord> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(Line(i, "Item", "1", "2"));
  return lines;
}

// Default settings with only Edit8 and Edit9 replaced; the tests use these as the first and second
// tax captions, and an empty value removes that tax's column, caption and value from the page (see
// taxLayouts).
Settings WithTaxes(const QString& first, const QString& second) {
  Settings s;
  s.SetValue(u"Edit8", first);
  s.SetValue(u"Edit9", second);
  return s;
}

}  // namespace

// QTest runs each private slot as a test; a slot named x_data supplies rows for slot x, which
// reads them with QFETCH under the same column names.
class InvoiceLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void sums_data();
  void sums();
  void moneyText();
  void termsText_data();
  void termsText();
  void overdue_data();
  void overdue();
  void overdueWarningIsBoldRed();
  void paymentsBelowTheTotal_data();
  void paymentsBelowTheTotal();
  void pageBreakEverySixteenLines_data();
  void pageBreakEverySixteenLines();
  void taxLayouts_data();
  void taxLayouts();
  void companyBlockAndNumberFollowTheSettings();
  void logo();
  void longTextsStayInTheirBoxes();
  void disclaimersAndNotesWrap();
  void pdfFileName_data();
  void pdfFileName();
};

void InvoiceLayoutTest::sums_data() {
  QTest::addColumn<int>("levels");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("shipping");
  QTest::addColumn<QStringList>("expected");  // subtotal, tax1, tax2, total
  // One line of 1 x 1.15 with no taxes must come back as exactly 1.15, so no rounding step may
  // lose the cent.
  QTest::newRow("one line of 1 x 1.15 adds up") << 0 << 0 << "0" << QStringList{"1.15", "0.00", "0.00", "1.15"};
  // The three lines give 3 x 19.99 + 2 x 10 + 1 x 1.15 = 59.97 + 20 + 1.15 = 81.12; the total is
  // 81.12 + 5.67 + 6.07 + 12.5 shipping = 105.36.
  QTest::newRow("two taxes on the net") << 2 << 0 << "12.5" << QStringList{"81.12", "5.67", "6.07", "105.36"};
  // In mode 1 the second tax rises from 6.07 to 6.50 because its base includes the first tax;
  // 81.12 + 5.67 + 6.50 = 93.29 with no shipping.
  QTest::newRow("second tax on net + first") << 2 << 1 << "0" << QStringList{"81.12", "5.67", "6.50", "93.29"};
  // With one tax level the second tax stays 0.00, and 81.12 + 5.67 + 1 shipping = 87.79.
  QTest::newRow("one tax") << 1 << 0 << "1" << QStringList{"81.12", "5.67", "0.00", "87.79"};
}

void InvoiceLayoutTest::sums() {
  QFETCH(int, levels);
  QFETCH(int, mode);
  QFETCH(QString, shipping);
  QFETCH(QStringList, expected);
  std::vector<LineRecord> lines = {Line(1, "a", "1", "1.15")};
  // Rows with tax levels use three lines, which sum to 81.12; the level-0 row keeps the single
  // 1.15 line.
  if (levels > 0) {
    lines = {Line(1, "Rope", "3", "19.99"), Line(2, "Shackle", "2", "10"), Line(3, "Fender", "1", "1.15")};
  }
  // TaxRules is built straight from the row, so these sums depend only on levels and mode, not on
  // any settings.
  const InvoiceSums sums = SumInvoice(lines, M(shipping.toLatin1().constData()), TaxRules{levels, mode});
  QCOMPARE(QString::fromStdString(sums.subtotal.ToText2()), expected[0]);
  QCOMPARE(QString::fromStdString(sums.tax1.ToText2()), expected[1]);
  QCOMPARE(QString::fromStdString(sums.tax2.ToText2()), expected[2]);
  QCOMPARE(QString::fromStdString(sums.total.ToText2()), expected[3]);

  // The printed summary shows the same figures as the sums, line by line.
  Settings settings = levels == 2 ? Settings() : levels == 1 ? WithTaxes("GST", "") : WithTaxes("", "");
  settings.SetValue(u"RadioGroup1", QString::number(mode));
  InvoiceRecord invoice = SampleInvoice();
  invoice.shipping = M(shipping.toLatin1().constData());
  // Only page one is read, since these at most three lines and the summary share it.
  const ReportPage page = LayOutInvoice(invoice, lines, settings, invoice.date).pages.at(0);
  QCOMPARE(page.Find("value.subtotal")->text, "$" + expected[0]);
  QCOMPARE(page.Find("value.total")->text, "$" + expected[3]);
}

void InvoiceLayoutTest::moneyText() {
  QCOMPARE(MoneyText(M("12.5"), "$"), QString("$12.50"));
  QCOMPARE(MoneyText(M("12"), "$"), QString("$12.00"));
  // The symbol is used as given, so a non-ASCII one such as the euro sign is placed before the
  // amount unchanged.
  QCOMPARE(MoneyText(M("0"), "€"), QString("€0.00"));
  // Without lines: subtotal 0.00 and the total is the shipping.
  InvoiceRecord invoice = SampleInvoice();
  invoice.shipping = M("12");
  // An empty line list still yields a page with the full summary; with no detail row, line.1.total
  // must be absent.
  const ReportPage page = LayOutInvoice(invoice, {}, Settings(), invoice.date).pages.at(0);
  QCOMPARE(page.Find("value.subtotal")->text, QString("$0.00"));
  QCOMPARE(page.Find("value.shipping")->text, QString("$12.00"));
  QCOMPARE(page.Find("value.total")->text, QString("$12.00"));
  QVERIFY(!page.Find("line.1.total"));
}

void InvoiceLayoutTest::termsText_data() {
  QTest::addColumn<bool>("terms");
  QTest::addColumn<QString>("term");
  QTest::addColumn<QString>("net_or_paid");
  QTest::addColumn<QString>("expected");
  QTest::newRow("pay later") << true << "Pay Later" << "30" << "Pay Later, Net 30 days";
  QTest::newRow("paid") << true << "Paid" << "Visa" << "Paid by Visa";
  QTest::newRow("due on receipt") << true << "Due On Receipt" << "" << "Due On Receipt";
  QTest::newRow("a term of its own") << true << "Two weeks" << "" << "Two weeks";
  // With terms off the text is empty even though a term and days are set.
  QTest::newRow("terms off") << false << "Pay Later" << "30" << "";
}

void InvoiceLayoutTest::termsText() {
  QFETCH(bool, terms);
  QFETCH(QString, term);
  QFETCH(QString, net_or_paid);
  QFETCH(QString, expected);
  InvoiceRecord invoice = SampleInvoice();
  invoice.allow_terms = terms;
  invoice.term_type = term;
  invoice.term_net_or_paid = net_or_paid;
  QCOMPARE(TermsText(invoice, Settings()), expected);
  // Find is dereferenced unchecked: value.terms must exist on page one for every row, terms on or
  // off, printing the empty text when off.
  const ReportPage page = LayOutInvoice(invoice, {}, Settings(), invoice.date).pages.at(0);
  QCOMPARE(page.Find("value.terms")->text, expected);
}

void InvoiceLayoutTest::overdue_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<bool>("terms");
  QTest::addColumn<QString>("term");
  QTest::addColumn<QString>("days");
  QTest::addColumn<QDate>("today");
  QTest::addColumn<bool>("overdue");
  // Dated 1 March 2024 with 30 days: due on 31 March.
  const QDate due(2024, 3, 31);
  // The due date itself is not overdue; the warning starts the day after.
  QTest::newRow("on the due day") << "Invoice" << true << "Pay Later" << "30" << due << false;
  QTest::newRow("the day after") << "Invoice" << true << "Pay Later" << "30" << due.addDays(1) << true;
  // Bill is a type that asks for payment, and a year late still counts.
  QTest::newRow("a year after") << "Bill" << true << "Pay Later" << "30" << due.addYears(1) << true;
  QTest::newRow("the day before") << "Invoice" << true << "Pay Later" << "30" << due.addDays(-1) << false;
  // Days that are empty or do not read as a whole number give no due date, so the invoice is not
  // overdue however late it is.
  QTest::newRow("days empty") << "Invoice" << true << "Pay Later" << "" << due.addDays(9) << false;
  QTest::newRow("days not a number") << "Invoice" << true << "Pay Later" << "soon" << due.addDays(9) << false;
  QTest::newRow("terms off") << "Invoice" << false << "Pay Later" << "30" << due.addDays(9) << false;
  QTest::newRow("paid") << "Invoice" << true << "Paid" << "Visa" << due.addDays(9) << false;
  QTest::newRow("draft") << "Draft" << true << "Pay Later" << "30" << due.addDays(9) << false;
  QTest::newRow("estimate") << "Estimate" << true << "Pay Later" << "30" << due.addDays(9) << false;
  QTest::newRow("quote") << "Quote" << true << "Pay Later" << "30" << due.addDays(9) << false;
  QTest::newRow("receipt") << "Receipt" << true << "Pay Later" << "30" << due.addDays(9) << false;
  // Zero net days makes the due date the invoice date, 1 March, so 2 March is already overdue.
  QTest::newRow("zero days, next day") << "Invoice" << true << "Pay Later" << "0" << QDate(2024, 3, 2) << true;
}

void InvoiceLayoutTest::overdue() {
  QFETCH(QString, type);
  QFETCH(bool, terms);
  QFETCH(QString, term);
  QFETCH(QString, days);
  QFETCH(QDate, today);
  QFETCH(bool, overdue);
  InvoiceRecord invoice = SampleInvoice();
  invoice.type = type;
  invoice.allow_terms = terms;
  invoice.term_type = term;
  invoice.term_net_or_paid = days;
  QCOMPARE(IsOverdue(invoice, Settings(), today), overdue);
  // The closing message on the page must follow whatever IsOverdue returns, so the two cannot
  // drift apart.
  const ReportPage page = LayOutInvoice(invoice, {}, Settings(), today).pages.at(0);
  QCOMPARE(page.Find("closing")->text,
           overdue ? QString("Your payment is overdue!") : QString("We appreciate your business!"));
}

void InvoiceLayoutTest::overdueWarningIsBoldRed() {
  const InvoiceRecord invoice = SampleInvoice();
  // Relies on SampleInvoice being a Pay Later invoice due on 31 March: 1 April is the first
  // overdue day and 31 March the last normal one.
  const ReportText* closing = LayOutInvoice(invoice, {}, Settings(), QDate(2024, 4, 1)).pages.at(0).Find("closing");
  QVERIFY(closing->font.bold);
  QCOMPARE(closing->color, QColor(Qt::red));
  const ReportText* normal = LayOutInvoice(invoice, {}, Settings(), QDate(2024, 3, 31)).pages.at(0).Find("closing");
  QVERIFY(!normal->font.bold);
  QCOMPARE(normal->color, QColor(Qt::black));
}

void InvoiceLayoutTest::paymentsBelowTheTotal_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  QTest::addColumn<bool>("settled");
  QTest::addColumn<QString>("closing");
  // On 10 April an unsettled invoice still gets the overdue warning beside its payment rows, while
  // a settled one gets the normal message whatever the date.
  QTest::newRow("part-paid, two taxes") << "GST" << "PST" << false << "Your payment is overdue!";
  QTest::newRow("paid, one tax") << "VAT" << "" << true << "We appreciate your business!";
  QTest::newRow("paid, no tax") << "" << "" << true << "We appreciate your business!";
}

void InvoiceLayoutTest::paymentsBelowTheTotal() {
  QFETCH(QString, first);
  QFETCH(QString, second);
  QFETCH(bool, settled);
  QFETCH(QString, closing);
  // Due on 31 March, printed on 10 April: overdue unless settled.
  const QDate today(2024, 4, 10);
  // Received 4 and balance 6.5 are passed in; the page must print exactly these two amounts,
  // formatted as money, under every tax setup in the table.
  const PrintedPayments payments{*Money::Parse("4"), *Money::Parse("6.5"), settled};
  const InvoiceReport report =
      LayOutInvoice(SampleInvoice(), Lines(16), WithTaxes(first, second), today, payments);
  const ReportPage& page = report.pages.back();
  QCOMPARE(page.Find("caption.received")->text, QString("Payments received"));
  QCOMPARE(page.Find("value.received")->text, QString("$4.00"));
  QCOMPARE(page.Find("caption.balance")->text, QString("Balance due"));
  QCOMPARE(page.Find("value.balance")->text, QString("$6.50"));
  QCOMPARE(page.Find("closing")->text, closing);
  // In order below the total, clear of the closing message and the footer.
  const ReportText* total = page.Find("value.total");
  const ReportText* received = page.Find("value.received");
  const ReportText* balance = page.Find("value.balance");
  QVERIFY(total->box.bottom() <= received->box.top() + kMm);
  QVERIFY(received->box.bottom() <= balance->box.top() + kMm);
  QVERIFY(balance->box.bottom() <= page.Find("closing")->box.top() + kMm);
  // No tolerance here: the closing message must end at or above the page footer.
  QVERIFY(page.Find("closing")->box.bottom() <= page.Find("footer.page")->box.top());

  // Without payments neither row is printed, and the warning is the date's.
  const ReportPage plain = LayOutInvoice(SampleInvoice(), {}, WithTaxes(first, second), today).pages.back();
  QVERIFY(!plain.Find("caption.received"));
  QVERIFY(!plain.Find("value.balance"));
  QCOMPARE(plain.Find("closing")->text, QString("Your payment is overdue!"));
}

void InvoiceLayoutTest::pageBreakEverySixteenLines_data() {
  QTest::addColumn<int>("lines");
  QTest::addColumn<QList<int>>("per_page");
  // Zero lines still gives one page, holding the header, summary and footer.
  QTest::newRow("none") << 0 << QList<int>{0};
  QTest::newRow("sixteen") << 16 << QList<int>{16};
  // The seventeenth line starts a second page; a break comes only after every sixteenth line.
  QTest::newRow("seventeen") << 17 << QList<int>{16, 1};
  QTest::newRow("thirty-two") << 32 << QList<int>{16, 16};
  QTest::newRow("thirty-three") << 33 << QList<int>{16, 16, 1};
}

void InvoiceLayoutTest::pageBreakEverySixteenLines() {
  QFETCH(int, lines);
  QFETCH(QList<int>, per_page);
  const InvoiceReport report = LayOutInvoice(SampleInvoice(), Lines(lines), Settings(), QDate(2024, 3, 1));
  QCOMPARE(int(report.pages.size()), int(per_page.size()));
  QCOMPARE(PrintedPageCount(lines), int(per_page.size()));
  int number = 0;
  for (int p = 0; p < int(report.pages.size()); ++p) {
    const ReportPage& page = report.pages[size_t(p)];
    // Every page has the header and the footer; the summary is on the last.
    QVERIFY(page.Find("caption.billto"));
    QCOMPARE(page.Find("footer.page")->text, QString::number(p + 1));
    // The count text starts with a space, so page number and count read as "1 of 2" side by side.
    QCOMPARE(page.Find("footer.count")->text, QString(" of %1").arg(per_page.size()));
    // The summary, found through value.total, is on the last page and on no other.
    QCOMPARE(page.Find("value.total") != nullptr, p + 1 == int(per_page.size()));
    for (int row = 0; row < per_page[p]; ++row) {
      // Line numbers run on across pages, so the second page starts at line.17.
      const ReportText* qty = page.Find(QString("line.%1.qty").arg(++number));
      QVERIFY(qty);
      // Each quantity cell sits 0.5 mm below the top of its 6.9 mm row, rows starting under the
      // 114.6 mm header; row 3 is at 12.7 + 114.6 + 20.7 + 0.5 = 148.5.
      QCOMPARE_LE(qAbs(qty->box.top() - (report::kMargin + 114.6 + row * 6.9 + 0.5)), kMm);
    }
  }
  // The summary follows the last line: 16 lines and the summary share a page.
  const ReportPage& last = report.pages.back();
  // Rows on the last page: a multiple of 16 means a full 16, except zero lines, which give 0; for
  // 17 lines the summary starts at 12.7 + 114.6 + 6.9 = 134.2, the subtotal caption 2.6 mm below.
  const double summary_top = report::kMargin + 114.6 + (lines % 16 == 0 && lines ? 16 : lines % 16) * 6.9;
  QCOMPARE_LE(qAbs(last.Find("caption.subtotal")->box.top() - (summary_top + 2.6)), kMm);
  QVERIFY(last.Find("closing")->box.bottom() <= last.Find("footer.page")->box.top());
}

void InvoiceLayoutTest::taxLayouts_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  // tax1_left is measured from the margin; -1 marks a layout with no first tax column.
  QTest::addColumn<double>("tax1_left");   // of the first tax column; -1: hidden
  QTest::addColumn<bool>("tax2_shown");
  QTest::addColumn<double>("description_width");
  QTest::addColumn<double>("total_top");   // in the summary band
  QTest::addColumn<QList<double>>("vertical_lines");
  // Each removed tax column widens the description, 70.1 then 88.3 then 107.1 mm, the total moves
  // up as tax rows leave the summary, and the vertical rules of the removed columns go too.
  QTest::newRow("two") << "GST" << "PST" << 102.9 << true << 70.1 << 26.5
                       << QList<double>{13.5, 30.4, 101.9, 120.7, 138.6, 158.8};
  QTest::newRow("one") << "VAT" << "" << 121.7 << false << 88.3 << 20.4
                       << QList<double>{13.5, 30.4, 120.7, 138.6, 158.8};
  QTest::newRow("none") << "" << "" << -1.0 << false << 107.1 << 14.6 << QList<double>{13.5, 30.4, 138.6, 158.8};
}

void InvoiceLayoutTest::taxLayouts() {
  QFETCH(QString, first);
  QFETCH(QString, second);
  QFETCH(double, tax1_left);
  QFETCH(bool, tax2_shown);
  QFETCH(double, description_width);
  QFETCH(double, total_top);
  QFETCH(QList<double>, vertical_lines);
  const Settings settings = WithTaxes(first, second);
  const ReportPage page = LayOutInvoice(SampleInvoice(), Lines(1), settings, QDate(2024, 3, 1)).pages.at(0);
  const double m = report::kMargin;
  // All four places a tax shows (column header, detail cell, summary caption, summary value) must
  // appear or vanish together.
  for (const char* role : {"header.tax1", "line.1.tax1", "caption.tax1", "value.tax1"}) {
    QCOMPARE(page.Find(role) != nullptr, tax1_left >= 0);
  }
  if (tax1_left >= 0) {
    QCOMPARE_LE(qAbs(page.Find("header.tax1")->box.left() - (m + tax1_left)), kMm);
    QCOMPARE_LE(qAbs(page.Find("line.1.tax1")->box.left() - (m + tax1_left)), kMm);
    QCOMPARE(page.Find("header.tax1")->text, first);
    QCOMPARE(page.Find("caption.tax1")->text, first);
  }
  for (const char* role : {"header.tax2", "line.1.tax2", "caption.tax2", "value.tax2"}) {
    QCOMPARE(page.Find(role) != nullptr, tax2_shown);
  }
  QCOMPARE_LE(qAbs(page.Find("header.description")->box.width() - description_width), kMm);
  QCOMPARE_LE(qAbs(page.Find("line.1.description")->box.width() - description_width), kMm);
  const double summary_top = m + 114.6 + 6.9;
  QCOMPARE_LE(qAbs(page.Find("caption.total")->box.top() - (summary_top + total_top)), kMm);
  QCOMPARE_LE(qAbs(page.Find("value.total")->box.top() - (summary_top + total_top)), kMm);
  QList<double> verticals;
  for (const ReportRule& rule : page.rules) {
    // Vertical rules are those with equal x ends; each x is taken from the margin and rounded to a
    // tenth, so 12.7 + 13.52 becomes 13.5, listed in the order page.rules holds them.
    if (rule.line.x1() == rule.line.x2()) verticals.append(std::round((rule.line.x1() - m) * 10) / 10);
  }
  QCOMPARE(verticals, vertical_lines);
}

void InvoiceLayoutTest::companyBlockAndNumberFollowTheSettings() {
  Settings settings;
  ReportPage page = LayOutInvoice(SampleInvoice(), {}, settings, QDate(2024, 3, 1)).pages.at(0);
  QCOMPARE(page.Find("company.name")->text, QString("My Company, Inc"));
  QVERIFY(page.Find("company.name")->font.bold);
  QCOMPARE(page.Find("company.7")->text, QString("My Tax Registration"));
  QCOMPARE(page.Find("caption.number")->text, QString("Invoice No."));
  QCOMPARE(page.Find("number")->text, QString("1000"));
  // The number starts ten pixels after its caption ends.
  QCOMPARE_LE(qAbs(page.Find("number")->box.left() - page.Find("caption.number")->box.right() - 10 * report::kPixel),
              kMm);

  // With CheckBox2 and CheckBox3 at "0" the company block, the number and its caption are left off
  // the page, not printed empty.
  settings.SetValue(u"CheckBox2", "0");
  settings.SetValue(u"CheckBox3", "0");
  page = LayOutInvoice(SampleInvoice(), {}, settings, QDate(2024, 3, 1)).pages.at(0);
  for (const char* role : {"company.name", "company.1", "company.7", "caption.number", "number"}) {
    QVERIFY2(!page.Find(role), role);
  }
  // The captions come from the settings.
  settings.SetValue(u"Edit29", "Summe");
  settings.SetValue(u"Edit13", "Rechnung an");
  page = LayOutInvoice(SampleInvoice(), {}, settings, QDate(2024, 3, 1)).pages.at(0);
  QCOMPARE(page.Find("caption.subtotal")->text, QString("Summe"));
  QCOMPARE(page.Find("caption.billto")->text, QString("Rechnung an"));
  // The title carries a space on each side of the type.
  QCOMPARE(page.Find("title")->text, QString(" Invoice "));
}

void InvoiceLayoutTest::logo() {
  QImage picture(120, 60, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  Settings settings;
  settings.SetValue(u"Image1", EncodePicture(picture));
  struct Case {
    const char* display;
    bool with_picture;
    bool shown;
  };
  // The cases share one Settings, in order: the second keeps the picture but hides it with
  // CheckBox1 "0"; the third turns display back on but replaces the picture with a value that
  // yields none.
  for (const Case& c : {Case{"1", true, true}, Case{"0", true, false}, Case{"1", false, false}}) {
    settings.SetValue(u"CheckBox1", c.display);
    if (!c.with_picture) settings.SetValue(u"Image1", "0,0,");
    const ReportPage page = LayOutInvoice(SampleInvoice(), {}, settings, QDate(2024, 3, 1)).pages.at(0);
    QCOMPARE(int(page.pictures.size()), c.shown ? 1 : 0);
    // The company block's left edge moves with the logo, so it is checked in every case.
    const double left = page.Find("company.name")->box.left() - report::kMargin;
    if (c.shown) {
      // At 96 pixels per inch, 2.6 mm from the corner; the company block 20 pixels right of it.
      const QRectF box = page.pictures[0].box;
      QCOMPARE_LE(qAbs(box.left() - (report::kMargin + 2.6)), kMm);
      // A 120 x 60 pixel picture at 96 pixels per inch prints 31.75 x 15.875 mm, so the company
      // block starts 2.6 + 31.75 + 5.29 = 39.64 mm from the margin.
      QCOMPARE_LE(qAbs(box.width() - 120 * 25.4 / 96), kMm);
      QCOMPARE_LE(qAbs(box.height() - 60 * 25.4 / 96), kMm);
      QCOMPARE_LE(qAbs(left - (2.6 + 120 * report::kPixel + 20 * report::kPixel)), kMm);
    } else {
      // With no logo the company block starts 10 pixels, about 2.65 mm, from the margin.
      QCOMPARE_LE(qAbs(left - 10 * report::kPixel), kMm);
    }
  }
}

void InvoiceLayoutTest::longTextsStayInTheirBoxes() {
  InvoiceRecord invoice = SampleInvoice();
  // 320 characters of repeated words, wider than any box, put into each free-text field checked
  // here.
  const QString long_text = QString("Very long words ").repeated(20);
  invoice.bill_address[0] = long_text;
  invoice.ship_to = long_text;
  invoice.tracking_no = long_text;
  invoice.sales_person = long_text;
  Settings settings;
  settings.SetValue(u"Edit1", long_text);
  const std::vector<LineRecord> lines = {Line(1, long_text.toLatin1().constData(), "1", "2")};
  const ReportPage page = LayOutInvoice(invoice, lines, settings, QDate(2024, 3, 1)).pages.at(0);
  for (const ReportText& t : page.texts) {
    // Every text, whatever its role, must fit its box width and end inside the right margin; 1e-6
    // allows for floating-point rounding.
    QVERIFY2(TextWidth(t.text, t.font) <= t.box.width() + 1e-6, qPrintable(t.role));
    QVERIFY2(t.box.right() <= report::kPaperWidth - report::kMargin + 1e-6, qPrintable(t.role));
  }
  // Cut, not dropped: each starts as it should.
  QVERIFY(page.Find("line.1.description")->text.startsWith("Very long words Very"));
  // The first bill-to address line prints under role billto.2.
  QVERIFY(page.Find("billto.2")->text.startsWith("Very long"));
  // The company block stops before the number caption.
  QVERIFY(page.Find("company.name")->box.right() < page.Find("caption.number")->box.left());
}

void InvoiceLayoutTest::disclaimersAndNotesWrap() {
  Settings settings;
  // Memo1 is split at each <BRL_INI_Sep.> marker into disclaimer lines; the trailing marker leaves
  // no empty third line.
  settings.SetValue(u"Memo1", "Goods stay ours<BRL_INI_Sep.>until paid<BRL_INI_Sep.>");
  InvoiceRecord invoice = SampleInvoice();
  // A thousand characters of short words and then one very long run, far more than the notes box
  // holds.
  invoice.notes = QString("word ").repeated(200) + "Supercalifragilisticexpialidociouslyandmore" + QString("x").repeated(80);
  const ReportPage page = LayOutInvoice(invoice, {}, settings, QDate(2024, 3, 1)).pages.at(0);
  QCOMPARE(page.Find("disclaimer1.1")->text, QString("Goods stay ours"));
  QCOMPARE(page.Find("disclaimer1.2")->text, QString("until paid"));
  QVERIFY(!page.Find("disclaimer1.3"));
  // The notes fill their 31 mm box and stop there.
  int rows = 0;
  while (const ReportText* t = page.Find(QString("notes.%1").arg(rows + 1))) {
    // Every notes row must end inside the box, measured from the notes caption's top: up 2.6, then
    // down 9.0 and the 31 mm of the box.
    QVERIFY(t->box.bottom() <= page.Find("caption.notes")->box.top() - 2.6 + 9.0 + 31.0 + 1e-6);
    ++rows;
  }
  // Seven rows fill the box with this text; the rest is not printed on this page.
  QCOMPARE(rows, 7);
  QCOMPARE(page.Find("caption.notes")->text, QString("Notes"));
  // An empty note prints its heading empty.
  invoice.notes.clear();
  // With empty notes the notes caption is present but its text is empty.
  QCOMPARE(LayOutInvoice(invoice, {}, settings, QDate(2024, 3, 1)).pages.at(0).Find("caption.notes")->text, QString());
  // A word longer than a line is broken inside it.
  const QStringList wrapped = WrapToWidth(QString("y").repeated(100), 20.0, 10, ReportFont());
  QVERIFY(wrapped.size() > 1);
  QCOMPARE(wrapped.join(""), QString("y").repeated(100));
}

void InvoiceLayoutTest::pdfFileName_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QString>("number");
  QTest::addColumn<QString>("expected");
  QTest::newRow("invoice") << "Invoice" << "1000" << "Invoice 1000.pdf";
  QTest::newRow("credit memo") << "Credit Memo" << "17" << "Credit Memo 17.pdf";
  // A slash cannot be in a file name and is replaced by an underscore.
  QTest::newRow("slash") << "Bill/Receipt" << "5" << "Bill_Receipt 5.pdf";
  // Without a type the name is just the number; with neither it falls back to Invoice.pdf.
  QTest::newRow("no type") << "" << "9" << "9.pdf";
  QTest::newRow("nothing") << "" << "" << "Invoice.pdf";
  // The leading "..x" is expected to become "_.x", so the name does not begin with a dot.
  QTest::newRow("hidden") << "..x" << "1" << "_.x 1.pdf";
}

void InvoiceLayoutTest::pdfFileName() {
  QFETCH(QString, type);
  QFETCH(QString, number);
  QFETCH(QString, expected);
  // A default InvoiceRecord with only type and number set, so the name depends on nothing else.
  InvoiceRecord invoice;
  invoice.type = type;
  invoice.number = number;
  QCOMPARE(PdfFileName(invoice), expected);
}

// QTEST_MAIN supplies main, creating the application object and running every slot; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(InvoiceLayoutTest)
#include "invoice_layout_test.moc"
