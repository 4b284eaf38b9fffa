#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDate>
#include <QString>

#include "app/money/money.h"

namespace brellum {

class BusinessDatabase;

// One payment received for an invoice. An amount that is empty or out of
// range in the file reads as empty.
struct PaymentRecord {
  int64_t id = 0;
  int64_t invoice_id = 0;  // the invoice's ID (not its printed number)
  QDate date;
  std::optional<Money> amount;
  QString method;
  QString note;
};

// The payments of the Payments table. A payment is stored only with a date
// and an amount. Payments of an invoice that is gone are removed at start
// by the database's clean-up. Every change is committed before the
// call returns; a change that fails returns false with a message for the
// user and leaves the table as it was.
class PaymentStore {
 public:
  explicit PaymentStore(BusinessDatabase& database) : database_(database) {}

  // The payments of one invoice by date, then by ID.
  std::vector<PaymentRecord> List(int64_t invoice_id);
  // The sum of the payments of one invoice (empty amounts count as 0).
  Money Paid(int64_t invoice_id);

  // Stores a new payment with the next ID (returned in *id).
  bool Add(const PaymentRecord& payment, int64_t* id, QString* error);
  // Replaces the date, amount, method and note of the payment with that ID.
  bool Correct(const PaymentRecord& payment, QString* error);
  bool Delete(int64_t id, QString* error);
  // Removes every payment of an invoice (its invoice is being deleted).
  bool DeleteOfInvoice(int64_t invoice_id, QString* error);

 private:
  BusinessDatabase& database_;
};

}  // namespace brellum
