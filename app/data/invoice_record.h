#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDate>
#include <QString>

#include "app/money/money.h"

namespace frim {
class TDataSet;
}

namespace brellum {

// One stored invoice as plain values, for work that reads and does not edit
// (the printed invoice).
struct InvoiceRecord {
  int64_t id = 0;
  QString number;  // InvoiceID, the printed number
  QString bill_to;
  QString bill_address[3];
  QString ship_to;
  QString ship_address[3];
  QString phone, fax, email;
  QString type;
  bool allow_terms = false;
  QString term_type;
  QString term_net_or_paid;
  QDate date;
  QString order_number;
  QString sales_person;
  QString shipped_by;
  bool allow_ship_date = false;
  QDate ship_date;
  std::optional<Money> shipping;
  QString tracking_no;
  QString notes;
};

// One stored line of an invoice; an amount that is empty or out of range is
// empty here.
struct LineRecord {
  int64_t id = 0;
  QString description;
  std::optional<Money> quantity;
  std::optional<Money> price;
  std::optional<Money> tax1;
  std::optional<Money> tax2;
  QString vendor;
};

// The current record of a dataset over Invoice or InvoiceGoods.
InvoiceRecord ReadInvoiceRecord(const frim::TDataSet& dataset);
LineRecord ReadLineRecord(const frim::TDataSet& dataset);

}  // namespace brellum
