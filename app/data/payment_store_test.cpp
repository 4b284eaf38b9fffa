/*
 * Qt tests for PaymentStore, each on a database in a fresh temporary directory. They add, correct
 * and delete payments, reopen the file to check the changes were committed, and check ordering, ID
 * numbering, exact sums and the rejection of incomplete payments.
 */
#include "app/data/payment_store.h"

#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_database.h"
#include "engine/storage/pfs_manager.h"

using brellum::BusinessDatabase;
using brellum::Money;
using brellum::PaymentRecord;
using brellum::PaymentStore;

namespace {

// Dereferences the parse result, so it is called only with valid amount texts.
Money M(const char* text) { return *Money::Parse(text); }

// Builds a payment with ID 0; the store assigns the real ID on Add.
PaymentRecord Payment(int64_t invoice, QDate date, const char* amount, QString method, QString note) {
  PaymentRecord p;
  p.invoice_id = invoice;
  p.date = date;
  p.amount = M(amount);
  p.method = std::move(method);
  p.note = std::move(note);
  return p;
}

// date|amount|method|note of every payment of an invoice, in list order.
QStringList Rows(PaymentStore& store, int64_t invoice) {
  QStringList rows;
  for (const PaymentRecord& p : store.List(invoice)) {
    // Amounts show two decimals, so "40" becomes "40.00"; an empty amount shows "NULL".
    rows.append(QString("%1|%2|%3|%4")
                    .arg(p.date.toString(Qt::ISODate),
                         p.amount ? QString::fromStdString(p.amount->ToText2()) : QString("NULL"), p.method, p.note));
  }
  return rows;
}

}  // namespace

class PaymentStoreTest : public QObject {
  Q_OBJECT

 private slots:
  // A new directory for each test, so no test sees another's payments.
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    // The engine's store for the file is released before the directory is removed.
    frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
    dir_.reset();
  }

  void addCorrectDeleteAndReopen();
  void sumsAreExact();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

void PaymentStoreTest::addCorrectDeleteAndReopen() {
  const QString quoted = "O'Brien said \"paid\"; ' or 1=1 --";
  {
    BusinessDatabase db;
    QString error;
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
    QVERIFY(db.PaymentsOn());
    // The invoices they belong to: payments of a missing invoice would go
    // at the next start.
    for (int64_t invoice : {7, 8}) {
      // Invoices 7 and 8 exist, so their payments stay through the next start.
      db.Aux().Exec("insert into Invoice (ID, BillTo) values (:ID, 'Acme')", {{"ID", invoice}});
    }
    db.Commit();
    PaymentStore store(db);
    int64_t first = 0, second = 0, other = 0;
    QVERIFY2(store.Add(Payment(7, QDate(2026, 3, 20), "40", "Cheque", quoted), &first, &error), qPrintable(error));
    QVERIFY2(store.Add(Payment(7, QDate(2026, 3, 5), "10.05", "Cash", ""), &second, &error), qPrintable(error));
    QVERIFY2(store.Add(Payment(8, QDate(2026, 3, 1), "99", "Card", "other invoice"), &other, &error),
             qPrintable(error));
    // IDs run 1, 2, 3 across both invoices, because the next ID comes from the whole table.
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    QCOMPARE(other, 3);
    // By date, whatever order they came in.
    QCOMPARE(Rows(store, 7), QStringList({"2026-03-05|10.05|Cash|", "2026-03-20|40.00|Cheque|" + quoted}));

    PaymentRecord corrected = Payment(7, QDate(2026, 3, 21), "45.5", "Transfer", "it's corrected");
    // The corrected payment takes the first payment's ID, so it replaces that row.
    corrected.id = first;
    QVERIFY2(store.Correct(corrected, &error), qPrintable(error));
    QVERIFY2(store.Delete(second, &error), qPrintable(error));
    // An invoice with no payments lists nothing.
    QCOMPARE(Rows(store, 9), QStringList());
  }
  // Every change was committed: a new start reads them back.
  BusinessDatabase db;
  QString error;
  QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
  PaymentStore store(db);
  // After reopening only the corrected payment remains for invoice 7; the deleted one is gone.
  QCOMPARE(Rows(store, 7), QStringList({"2026-03-21|45.50|Transfer|it's corrected"}));
  QCOMPARE(Rows(store, 8), QStringList({"2026-03-01|99.00|Card|other invoice"}));
  QVERIFY2(store.DeleteOfInvoice(8, &error), qPrintable(error));
  QCOMPARE(Rows(store, 8), QStringList());
  // Deleting invoice 8's payments leaves invoice 7's one payment alone.
  QCOMPARE(Rows(store, 7).size(), 1);
  // The next ID follows the largest ever kept, not the count.
  int64_t id = 0;
  QVERIFY(store.Add(Payment(7, QDate(2026, 4, 1), "1", "", ""), &id, &error));
  // IDs 2 and 3 are gone and 1 remains, so the next ID is 2.
  QCOMPARE(id, 2);
}

void PaymentStoreTest::sumsAreExact() {
  BusinessDatabase db;
  QString error;
  QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
  PaymentStore store(db);
  // Ten payments of 0.10 and one of 0.20 make 1.20 exactly, and one of
  // 1234567.89 keeps its cents.
  for (int i = 0; i < 10; ++i) QVERIFY(store.Add(Payment(1, QDate(2026, 1, 1), "0.1", "", ""), nullptr, &error));
  QVERIFY(store.Add(Payment(1, QDate(2026, 1, 2), "0.2", "", ""), nullptr, &error));
  // Ten times 0.10 plus 0.20 gives exactly 1.20.
  QCOMPARE(store.Paid(1), M("1.2"));
  QVERIFY(store.Add(Payment(1, QDate(2026, 1, 3), "1234567.89", "", ""), nullptr, &error));
  // 1.20 plus 1234567.89 gives 1234569.09, cents intact.
  QCOMPARE(store.Paid(1), M("1234569.09"));
  // An invoice with no payments sums to an empty Money.
  QCOMPARE(store.Paid(2), Money());
  // Nothing is stored without a date or an amount.
  PaymentRecord undated = Payment(1, QDate(), "5", "", "");
  QVERIFY(!store.Add(undated, nullptr, &error));
  QCOMPARE(error, QString("A payment needs a date."));
  PaymentRecord empty = Payment(1, QDate(2026, 1, 4), "5", "", "");
  // The amount is cleared after building, leaving the payment with a date but no amount.
  empty.amount.reset();
  QVERIFY(!store.Add(empty, nullptr, &error));
  QCOMPARE(error, QString("A payment needs an amount."));
  // Eleven small payments plus the large one make 12; the two rejected payments add nothing.
  QCOMPARE(store.List(1).size(), size_t(12));
}

QTEST_GUILESS_MAIN(PaymentStoreTest)
#include "payment_store_test.moc"
