#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QDate>
#include <QString>

#include "app/data/invoice_record.h"
#include "app/data/list_store.h"
#include "app/money/money.h"

namespace brellum {

// A printed invoice number as typed or stored: one to eighteen digits
// (leading zeros allowed), so that the next number always fits 64 bits.
std::optional<int64_t> ReadInvoiceNumber(std::string_view text);
inline constexpr int kMaxInvoiceNumberDigits = 18;

// "Jan" ... "Dec": the month text the invoice list filters on, in English
// whatever the user's language, since the filter labels are English.
QString EnglishMonth(const QDate& date);

// The year the invoice list is limited to: one to four digits, else none.
std::optional<int> ReadFilterYear(const QString& text);

// The invoice list's filter: every invoice, or those of one month (1-12;
// 0 for all), and with a year only the invoices dated in that year. The
// dates are written in the form the filter reader takes them in.
std::string InvoiceFilterText(int month, std::optional<int> year);

// The invoices through qryInvoice: the list (ID, date, customer) in date
// order, the month filter and the year condition.
class InvoiceStore : public ListStore {
 public:
  explicit InvoiceStore(BusinessDatabase& database);

  // The fields of the details' edit boxes that hold plain text.
  static const std::vector<const char*>& TextFields();

  // The printed number for a new invoice: the largest all-digit InvoiceID of
  // every invoice (whatever the list shows) and of every number ever issued,
  // plus one, or `starting` when that is larger. Numbers that are not all
  // digits are passed over.
  int64_t NextPrintedNumber(int64_t starting);

  // Appends an invoice (not yet posted) with the next ID, the printed number,
  // today as invoice and ship date and shipping 0.
  void New(int64_t printed_number, const QDate& today);

  // 1-12 for one month, 0 for all.
  void SetMonth(int month);
  int Month() const { return month_; }
  void SetYear(std::optional<int> year);
  std::optional<int> Year() const { return year_; }
  // Limits the list to the invoices with these IDs in place of a month
  // (the payment-state filters); none: no such limit.
  void SetIdFilter(std::optional<std::vector<int64_t>> ids);

  // Every post marks the invoice as stored and sets its month text from
  // its date.
  void Post() override;
  // The invoice's lines and payments go first.
  void Delete() override;

  // The current invoice as stored (or as being edited).
  InvoiceRecord CurrentRecord();

 protected:
  std::string FilterText() const override;

 private:
  int month_ = 0;
  std::optional<int> year_;
  std::optional<std::vector<int64_t>> ids_;
};

// The lines of one invoice through qryInvoiceGoods.
class LineStore : public ListStore {
 public:
  explicit LineStore(BusinessDatabase& database);

  // The grid columns for 0, 1 or 2 tax levels; a header press sorts by the
  // field shown in the pressed column.
  void SetTaxLevels(int levels);

  // The invoice whose lines the list holds (0: none); takes effect on Load.
  void SetInvoice(int64_t invoice_id) { invoice_id_ = invoice_id; }
  int64_t Invoice() const { return invoice_id_; }

  // Appends a line of the invoice with the next line ID (not yet posted).
  void New(Money quantity, Money price, Money tax1, Money tax2);

  // The amounts of the current line; empty when there is none or they do
  // not fit the display format.
  std::optional<LineAmounts> CurrentAmounts(TaxRules rules) const;
  // The sum of the line totals of the listed lines.
  Money Total(TaxRules rules);
  // Every listed line, in list order.
  std::vector<LineRecord> Records();

 protected:
  std::string FilterText() const override;

 private:
  int64_t invoice_id_ = 0;
};

// The amounts of a line from its stored price, quantity and rates; empty
// when a value is missing where it is needed or out of range.
std::optional<LineAmounts> LineAmountsOf(std::optional<Money> price, std::optional<Money> quantity,
                                         std::optional<Money> rate1, std::optional<Money> rate2, TaxRules rules);

}  // namespace brellum
