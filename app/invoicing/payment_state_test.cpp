/*
 * Table-driven checks of StatusOf over one invoice dated 1 March with three lines and 0.10 of
 * shipping. Each row sets the document type, the terms switch, the term and its net days, the day
 * of the check and the amount paid. Each row then expects a state word and an amount owed. The
 * settings come from a default-constructed Settings, so the type names in the rows must match what
 * it holds.
 */
#include "app/invoicing/payment_state.h"

#include <QTest>

#include "app/settings/settings.h"

using brellum::InvoiceRecord;
using brellum::LineRecord;
using brellum::Money;
using brellum::PaymentState;

namespace {

// Dereferences the parsed optional without a check, so every text passed in must parse.
Money M(const char* text) { return *Money::Parse(text); }

}  // namespace

class PaymentStateTest : public QObject {
  Q_OBJECT

 private slots:
  void states_data();
  void states();
};

void PaymentStateTest::states_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<bool>("terms");
  QTest::addColumn<QString>("term");
  QTest::addColumn<QString>("net");
  QTest::addColumn<QDate>("today");
  QTest::addColumn<QString>("paid");
  QTest::addColumn<QString>("state");  // "" for none
  QTest::addColumn<QString>("owed");

  // Dated 1 March 2026; the lines and shipping come to 100.30; Net 30 is
  // due on 31 March.
  const QDate due(2026, 3, 31);
  const QDate before(2026, 3, 10);
  QTest::newRow("nothing paid") << "Invoice" << true << "Pay Later" << "30" << before << "0" << "Unpaid" << "100.30";
  // 100.30 total less 0.30 paid leaves 100.00 owed, and something paid makes it Part-paid.
  QTest::newRow("part paid") << "Invoice" << true << "Pay Later" << "30" << before << "0.30" << "Part-paid"
                             << "100.00";
  QTest::newRow("paid to the cent") << "Invoice" << true << "Pay Later" << "30" << before << "100.30" << "Paid"
                                    << "0.00";
  QTest::newRow("over-paid") << "Invoice" << true << "Pay Later" << "30" << before << "120" << "Paid" << "0.00";
  // 100.29 falls short of 100.30 by one cent, so it is not Paid, and 0.01 stays owed.
  QTest::newRow("one cent short") << "Invoice" << true << "Pay Later" << "30" << before << "100.29" << "Part-paid"
                                  << "0.01";
  // Dated 1 March with Net 30, the due day is 31 March; on that day the invoice is still Unpaid,
  // and only the next day turns it Overdue.
  QTest::newRow("on the due day") << "Invoice" << true << "Pay Later" << "30" << due << "0" << "Unpaid" << "100.30";
  QTest::newRow("the day after") << "Invoice" << true << "Pay Later" << "30" << due.addDays(1) << "0" << "Overdue"
                                 << "100.30";
  QTest::newRow("part paid, overdue") << "Invoice" << true << "Pay Later" << "30" << due.addDays(1) << "50"
                                      << "Overdue" << "50.30";
  QTest::newRow("paid late is paid") << "Invoice" << true << "Pay Later" << "30" << due.addDays(9) << "100.30"
                                     << "Paid" << "0.00";
  QTest::newRow("terms off never overdue") << "Invoice" << false << "Pay Later" << "30" << due.addDays(9) << "0"
                                           << "Unpaid" << "100.30";
  QTest::newRow("due on receipt never overdue")
      << "Invoice" << true << "Due On Receipt" << "" << due.addDays(9) << "0" << "Unpaid" << "100.30";
  // The term "Paid" with terms on counts as Paid even with nothing recorded, nine days late; the
  // net field holding "Visa" plays no part.
  QTest::newRow("term Paid") << "Invoice" << true << "Paid" << "Visa" << due.addDays(9) << "0" << "Paid" << "0.00";
  // With terms off the "Paid" term is ignored, so nothing paid leaves it Unpaid.
  QTest::newRow("term Paid, terms off") << "Invoice" << false << "Paid" << "Visa" << before << "0" << "Unpaid"
                                        << "100.30";
  // The provisional types expect no state and an owed of 0.00, since StatusOf returns before owed
  // is set.
  QTest::newRow("draft") << "Draft" << true << "Pay Later" << "30" << due.addDays(9) << "0" << "" << "0.00";
  QTest::newRow("estimate") << "Estimate" << true << "Pay Later" << "30" << due.addDays(9) << "0" << "" << "0.00";
  QTest::newRow("quote") << "Quote" << true << "Pay Later" << "30" << due.addDays(9) << "0" << "" << "0.00";
  // A type outside the provisional ones is tracked like an invoice and can become Overdue.
  QTest::newRow("bill overdue") << "Bill" << true << "Pay Later" << "30" << due.addDays(1) << "0" << "Overdue"
                                << "100.30";
}

void PaymentStateTest::states() {
  QFETCH(QString, type);
  QFETCH(bool, terms);
  QFETCH(QString, term);
  QFETCH(QString, net);
  QFETCH(QDate, today);
  QFETCH(QString, paid);
  QFETCH(QString, state);
  QFETCH(QString, owed);

  InvoiceRecord invoice;
  invoice.id = 1;
  invoice.type = type;
  invoice.allow_terms = terms;
  invoice.term_type = term;
  invoice.term_net_or_paid = net;
  invoice.date = QDate(2026, 3, 1);
  invoice.shipping = M("0.10");
  // Three lines whose cents a binary sum would not keep: 3 × 0.10, 100 × 1,
  // minus 0.10 of shipping's worth as a credit line.
  std::vector<LineRecord> lines(3);
  lines[0].quantity = M("3");
  lines[0].price = M("0.1");
  lines[1].quantity = M("100");
  lines[1].price = M("1");
  lines[2].quantity = M("-1");
  lines[2].price = M("0.1");
  for (LineRecord& line : lines) {
    line.tax1 = Money();
    line.tax2 = Money();
  }

  const brellum::Settings settings;
  // No `credited` argument is passed, so its default Money() applies.
  const brellum::PaymentStatus status = brellum::StatusOf(invoice, lines, M(paid.toLatin1().constData()), settings, today);
  // The sum traced: 3 × 0.10 = 0.30, plus 100 × 1 = 100.00, plus −1 × 0.10 = −0.10, plus 0.10
  // shipping gives exactly 100.30.
  QCOMPARE(QString::fromStdString(status.total.ToText2()), QString("100.30"));
  QCOMPARE(status.state ? brellum::PaymentStateText(*status.state) : QString(), state);
  QCOMPARE(QString::fromStdString(status.owed.ToText2()), owed);
  // The paid amount must come back unchanged in the status, whatever the state.
  QCOMPARE(status.paid, M(paid.toLatin1().constData()));
}

QTEST_GUILESS_MAIN(PaymentStateTest)
#include "payment_state_test.moc"
