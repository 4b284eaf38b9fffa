/*
 * Qt Test cases for the period report: SpanOf at month, quarter and year edges, CreditMemoSign,
 * and whole reports built from hand-made documents and compared as CSV text or as cells. Document
 * builds a one-line document with terms allowed, where the term kind decides term_net_or_paid, and
 * Quarter gives the fixed first-quarter set worked out in its comment. Options ties a report to
 * the first quarter of 2026 and to the billing types of the settings passed in. Each report test
 * therefore builds its Settings first and may change them before calling Options.
 */
#include "app/invoicing/period_report.h"

#include <QTest>

#include "app/settings/settings.h"

using namespace brellum;

namespace {

// Every text given here must parse as a number.
Money M(const char* text) { return *Money::Parse(text); }

PeriodDocument Document(int64_t id, const char* type, const char* customer, QDate date, const char* quantity,
                        const char* price, const char* tax1, const char* tax2, const char* shipping, const char* term,
                        const char* paid) {
  PeriodDocument d;
  d.invoice.id = id;
  d.invoice.type = type;
  d.invoice.bill_to = customer;
  d.invoice.date = date;
  d.invoice.shipping = M(shipping);
  d.invoice.allow_terms = true;
  d.invoice.term_type = term;
  // Pay Later terms get "30" in term_net_or_paid; any other term gets "Cash".
  d.invoice.term_net_or_paid = QString(term) == "Pay Later" ? "30" : "Cash";
  LineRecord line;
  line.id = 1;
  line.description = "Item";
  line.quantity = M(quantity);
  line.price = M(price);
  line.tax1 = M(tax1);
  line.tax2 = M(tax2);
  d.lines.push_back(line);
  d.paid = M(paid);
  return d;
}

// The first quarter of 2026, worked out by hand (GST 7 %, PST 7.5 % on the
// net amount):
//   Jan 15 Invoice Acme      2 × 10, 5 shipping: 20.00 + 1.40 + 1.50 + 5 = 27.90, 10 paid
//   Feb  3 Receipt Bolt      3 × 19.99 at 5 %: 59.97 + 2.99 = 62.96, paid by its terms
//   Feb 10 Quote Acme        does not count
//   Mar  1 Credit Memo Bolt  stored negated: -10.00 - 0.70 - 0.75 = -11.45
//   Mar 31 Credit Memo Acme  written positive, counts as -11.45 (the last day)
//   Dec 31 and Apr 1         outside the quarter
std::vector<PeriodDocument> Quarter() {
  return {
      Document(1, "Invoice", "Acme", QDate(2026, 1, 15), "2", "10", "7", "7.5", "5", "Pay Later", "10"),
      Document(2, "Receipt", "Bolt", QDate(2026, 2, 3), "3", "19.99", "5", "0", "0", "Paid", "0"),
      Document(3, "Quote", "Acme", QDate(2026, 2, 10), "1", "100", "7", "7.5", "0", "Pay Later", "0"),
      Document(4, "Credit Memo", "Bolt", QDate(2026, 3, 1), "-1", "10", "7", "7.5", "0", "Paid", "0"),
      Document(5, "Credit Memo", "acme", QDate(2026, 3, 31), "1", "10", "7", "7.5", "0", "Paid", "0"),
      Document(6, "Invoice", "Acme", QDate(2025, 12, 31), "1", "1000", "0", "0", "0", "Pay Later", "0"),
      Document(7, "Invoice", "Acme", QDate(2026, 4, 1), "1", "1000", "0", "0", "0", "Pay Later", "0"),
  };
}

ReportOptions Options(Grouping grouping, const Settings& settings) {
  // Both ends are inclusive, so Mar 31 counts while Dec 31 and Apr 1 do not. The types are the
  // billing ones, so the quote is left out.
  return {{QDate(2026, 1, 1), QDate(2026, 3, 31)}, grouping, BillingTypes(settings)};
}

}  // namespace

class PeriodReportTest : public QObject {
  Q_OBJECT

 private slots:
  void spans_data();
  void spans();
  void creditMemoSign_data();
  void creditMemoSign();
  void quarterAsCsv_data();
  void quarterAsCsv();
  void aChoiceOfTypesAndOneTaxLevel();
  void creditNotesSettleAgainstTheirInvoice();
};

void PeriodReportTest::spans_data() {
  // The choice travels as an int and is cast back in spans().
  QTest::addColumn<int>("choice");
  QTest::addColumn<QDate>("today");
  QTest::addColumn<QDate>("first");
  QTest::addColumn<QDate>("last");
  using P = PeriodChoice;
  // A leap year: the end is the day before 1 March, so 29 February comes out with no special case.
  QTest::newRow("this month, leap February")
      << int(P::kThisMonth) << QDate(2024, 2, 29) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
  QTest::newRow("last month in January") << int(P::kLastMonth) << QDate(2026, 1, 1) << QDate(2025, 12, 1)
                                         << QDate(2025, 12, 31);
  // From 31 March the start is taken from 1 March, so stepping back a month cannot clamp; the span
  // ends the day before, 28 February.
  QTest::newRow("last month from March 31")
      << int(P::kLastMonth) << QDate(2026, 3, 31) << QDate(2026, 2, 1) << QDate(2026, 2, 28);
  QTest::newRow("this quarter, its last day")
      << int(P::kThisQuarter) << QDate(2026, 6, 30) << QDate(2026, 4, 1) << QDate(2026, 6, 30);
  QTest::newRow("this quarter, its first day")
      << int(P::kThisQuarter) << QDate(2026, 10, 1) << QDate(2026, 10, 1) << QDate(2026, 12, 31);
  // Crossing a year: Q1 2026 steps back three months to 1 October 2025.
  QTest::newRow("last quarter in the first")
      << int(P::kLastQuarter) << QDate(2026, 2, 15) << QDate(2025, 10, 1) << QDate(2025, 12, 31);
  QTest::newRow("last quarter in the third")
      << int(P::kLastQuarter) << QDate(2026, 7, 1) << QDate(2026, 4, 1) << QDate(2026, 6, 30);
  QTest::newRow("this year on Dec 31") << int(P::kThisYear) << QDate(2026, 12, 31) << QDate(2026, 1, 1)
                                       << QDate(2026, 12, 31);
  QTest::newRow("last year on Jan 1") << int(P::kLastYear) << QDate(2026, 1, 1) << QDate(2025, 1, 1)
                                      << QDate(2025, 12, 31);
}

void PeriodReportTest::spans() {
  QFETCH(int, choice);
  QFETCH(QDate, today);
  QFETCH(QDate, first);
  QFETCH(QDate, last);
  const DateSpan span = SpanOf(PeriodChoice(choice), today);
  QCOMPARE(span.first, first);
  QCOMPARE(span.last, last);
}

void PeriodReportTest::creditMemoSign_data() {
  QTest::addColumn<bool>("credit");
  QTest::addColumn<QString>("total");
  QTest::addColumn<int>("sign");
  QTest::newRow("credit memo written positive") << true << "11.45" << -1;
  QTest::newRow("credit memo stored negated") << true << "-11.45" << 1;
  // A zero total is not greater than zero, so it keeps 1.
  QTest::newRow("credit memo of nothing") << true << "0" << 1;
  QTest::newRow("invoice") << false << "11.45" << 1;
  // Only credit memos flip; an invoice keeps its sign either way.
  QTest::newRow("negative invoice stays") << false << "-11.45" << 1;
}

void PeriodReportTest::creditMemoSign() {
  QFETCH(bool, credit);
  QFETCH(QString, total);
  QFETCH(int, sign);
  // The text goes to Latin-1 because M takes a C string.
  QCOMPARE(CreditMemoSign(credit, M(total.toLatin1().constData())), sign);
}

void PeriodReportTest::quarterAsCsv_data() {
  QTest::addColumn<int>("grouping");
  QTest::addColumn<QString>("csv");
  // The CSV writer ends each record with CR LF. GST and PST are the tax captions that default
  // settings produce here.
  const QString header = "%1,Documents,Net,GST,PST,Shipping,Total,Paid,Owed\r\n";
  // Four documents (the quote is not counted and two lie outside): net 20.00 + 59.97 - 10.00 -
  // 10.00 = 59.97, total 27.90 + 62.96 - 11.45 - 11.45 = 67.96, paid 10.00 + 62.96 - 22.90 =
  // 50.06, and only the invoice owes 17.90.
  const QString total = "Total,4,59.97,2.99,0.00,5.00,67.96,50.06,17.90\r\n";
  // By month, March holds both credit memos at -11.45 each, -22.90 in all, while January's invoice
  // alone carries the 5.00 shipping and the 17.90 owed.
  QTest::newRow("by month") << int(Grouping::kMonth)
                            << header.arg("Month") +
                                   "2026-01,1,20.00,1.40,1.50,5.00,27.90,10.00,17.90\r\n"
                                   "2026-02,1,59.97,2.99,0.00,0.00,62.96,62.96,0.00\r\n"
                                   "2026-03,2,-20.00,-1.40,-1.50,0.00,-22.90,-22.90,0.00\r\n" +
                                   total;
  // A single quarter row, equal to the totals.
  QTest::newRow("by quarter") << int(Grouping::kQuarter)
                              << header.arg("Quarter") + "2026 Q1,4,59.97,2.99,0.00,5.00,67.96,50.06,17.90\r\n" + total;
  // "Acme" and "acme" are two customers, side by side.
  QTest::newRow("by customer") << int(Grouping::kCustomer)
                               << header.arg("Customer") +
                                      "Acme,1,20.00,1.40,1.50,5.00,27.90,10.00,17.90\r\n"
                                      "acme,1,-10.00,-0.70,-0.75,0.00,-11.45,-11.45,0.00\r\n"
                                      "Bolt,2,49.97,2.29,-0.75,0.00,51.51,51.51,0.00\r\n" +
                                      total;
  // In the order of the type box: Credit Memo, Invoice, Receipt.
  QTest::newRow("by type") << int(Grouping::kType)
                           << header.arg("Document type") +
                                  "Credit Memo,2,-20.00,-1.40,-1.50,0.00,-22.90,-22.90,0.00\r\n"
                                  "Invoice,1,20.00,1.40,1.50,5.00,27.90,10.00,17.90\r\n"
                                  "Receipt,1,59.97,2.99,0.00,0.00,62.96,62.96,0.00\r\n" +
                                  total;
}

void PeriodReportTest::quarterAsCsv() {
  QFETCH(int, grouping);
  QFETCH(QString, csv);
  // Default settings give two tax levels and the type names the expected texts rely on.
  const Settings settings;
  const PeriodReport report =
      ComputePeriodReport(Quarter(), Options(Grouping(grouping), settings), settings, QDate(2026, 4, 15));
  QCOMPARE(QString::fromUtf8(ReportCsv(report)), csv);
  QCOMPARE(report.not_counted, 1);  // the quote
}

// An invoice of 100 with a credit note for 10 made against it, and a credit
// memo of 5 made on its own: paid stays the money received, owed what is
// still open, and each row's paid and owed add up to its total.
void PeriodReportTest::creditNotesSettleAgainstTheirInvoice() {
  const Settings settings;
  PeriodDocument invoice = Document(1, "Invoice", "Acme", QDate(2026, 1, 10), "1", "100", "0", "0", "0", "Pay Later", "0");
  PeriodDocument note = Document(2, "Credit Memo", "Acme", QDate(2026, 2, 10), "-1", "10", "0", "0", "0", "Pay Later", "0");
  // Marked as correcting and attached to the invoice. The note settles in full (paid -10.00, owed
  // 0), and the invoice's expected 90.00 owed reflects it.
  note.corrects_invoice = true;
  invoice.credit_notes.push_back({note.invoice, note.lines});
  // Not correcting and with nothing recorded as paid, so paid is 0.00 and owed -5.00.
  const PeriodDocument own = Document(3, "Credit Memo", "Acme", QDate(2026, 2, 11), "-1", "5", "0", "0", "0", "Pay Later", "0");
  const PeriodReport report = ComputePeriodReport({invoice, note, own}, Options(Grouping::kMonth, settings), settings,
                                                  QDate(2026, 1, 20));
  // February: total -10.00 - 5.00 = -15.00, paid -10.00 from the note, owed -5.00 from the memo;
  // the totals are paid 10.00 - 10.00 = 0.00 and owed 90.00 - 5.00 = 85.00.
  QCOMPARE(QString::fromUtf8(ReportCsv(report)),
           QString("Month,Documents,Net,GST,PST,Shipping,Total,Paid,Owed\r\n"
                   "2026-01,1,100.00,0.00,0.00,0.00,100.00,10.00,90.00\r\n"
                   "2026-02,2,-15.00,0.00,0.00,0.00,-15.00,-10.00,-5.00\r\n"
                   "Total,3,85.00,0.00,0.00,0.00,85.00,0.00,85.00\r\n"));
}

void PeriodReportTest::aChoiceOfTypesAndOneTaxLevel() {
  Settings settings;
  settings.SetValue(u"Edit9", "");        // one tax level: no PST column, no PST counted
  settings.SetValue(u"Edit37", "Offer");  // the quote's type renamed: matched by the new name only
  ReportOptions options = Options(Grouping::kType, settings);
  // options.types is compared with each document's type text, so the quote counts even though the
  // settings no longer name it.
  options.types = QStringList{"Quote", "Invoice"};
  PeriodReport report = ComputePeriodReport(Quarter(), options, settings, QDate(2026, 4, 15));
  // Only one tax caption appears because tax_names has one entry.
  QCOMPARE(ReportHeader(report),
           (QStringList{"Document type", "Documents", "Net", "GST", "Shipping", "Total", "Paid", "Owed"}));
  QCOMPARE(report.rows.size(), size_t(2));
  // The invoice without the second tax: 20.00 + 1.40 + 5.00 = 26.40, and with 10.00 paid, 16.40
  // owed.
  QCOMPARE(ReportCells(report.rows[0].group, report.rows[0].figures, 1),
           (QStringList{"Invoice", "1", "20.00", "1.40", "5.00", "26.40", "10.00", "16.40"}));
  // A type that is none of the nine comes after them.
  QCOMPARE(ReportCells(report.rows[1].group, report.rows[1].figures, 1),
           (QStringList{"Quote", "1", "100.00", "7.00", "0.00", "107.00", "0.00", "107.00"}));
  // The receipt and both credit memos lie in the quarter but not among the chosen types; the two
  // documents outside the quarter are not counted.
  QCOMPARE(report.not_counted, 3);
}

QTEST_GUILESS_MAIN(PeriodReportTest)
#include "period_report_test.moc"
