#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include "app/data/period_records.h"
#include "app/money/money.h"
#include "app/printing/table_layout.h"

namespace brellum {

class Settings;

// A period report: the documents of a period, grouped by month, quarter,
// customer or document type, with per group the number of documents, the
// net amount, each tax, shipping, total, paid and owed, and a totals row.
// Every figure of a document is the one its printed invoice shows (summed as
// the invoice sums itself, rounded to cents as printed), so each column
// equals the sum of the printed invoices it covers.

enum class PeriodChoice { kThisMonth, kLastMonth, kThisQuarter, kLastQuarter, kThisYear, kLastYear, kDates };

struct DateSpan {
  QDate first;
  QDate last;  // counted whole, up to midnight after it
};

// "This month", ..., "Last year", "From–to dates".
QString PeriodChoiceText(PeriodChoice choice);
// The days of a period around `today`; empty dates for kDates.
DateSpan SpanOf(PeriodChoice choice, const QDate& today);

enum class Grouping { kMonth, kQuarter, kCustomer, kType };

// "Month", "Quarter", "Customer", "Document type".
QString GroupingText(Grouping grouping);
// "month", "quarter", "customer", "type" as on the command line.
std::optional<Grouping> ReadGrouping(const QString& word);

// The nine document types of the settings in their fixed order.
QStringList DocumentTypes(const Settings& settings);
// The types that bill: Bill, Credit Memo, Invoice, Receipt and Statement by
// their names in the settings; never Draft, Estimate, Quote or Purchase Order.
QStringList BillingTypes(const Settings& settings);

// A credit memo takes back what was billed: it counts negative whether it
// was written with positive amounts or stored with its amounts negated.
// -1 when the document's figures are to be negated, else 1.
int CreditMemoSign(bool credit_memo, Money total);

struct ReportFigures {
  int documents = 0;
  Money net;
  Money tax1;
  Money tax2;
  Money shipping;
  Money total;
  Money paid;  // the part of the total settled (total - owed); for a draft,
               // estimate or quote what was recorded as paid
  Money owed;

  void Add(const ReportFigures& other);
};

struct ReportRow {
  QString group;
  ReportFigures figures;
};

struct ReportOptions {
  DateSpan span;
  Grouping grouping = Grouping::kMonth;
  QStringList types;  // the document types that count (exact names)
};

struct PeriodReport {
  ReportOptions options;
  QStringList tax_names;  // one per tax level of the settings (0 to 2)
  std::vector<ReportRow> rows;
  ReportFigures totals;
  int not_counted = 0;  // documents of the period whose type does not count
};

// The report of `documents` (those dated outside the span are passed over).
// Groups come in calendar order for months and quarters, by name (letters
// without regard to case) for customers and in the settings' order for
// types; a group without documents has no row. Owed is what the payment
// state leaves open (nothing for a document paid by its terms or one that
// asks for no payment).
PeriodReport ComputePeriodReport(const std::vector<PeriodDocument>& documents, const ReportOptions& options,
                                 const Settings& settings, const QDate& today);

// The column captions: the grouping, "Documents", "Net", the tax names,
// "Shipping", "Total", "Paid", "Owed".
QStringList ReportHeader(const PeriodReport& report);
// One row of texts as the table, the CSV file and the printed page show it:
// amounts with a point and two decimals.
QStringList ReportCells(const QString& group, const ReportFigures& figures, int tax_count);
// The caption of the totals row.
inline constexpr char kTotalsCaption[] = "Total";

// The report as CSV: the header, one record per group, the totals record.
QByteArray ReportCsv(const PeriodReport& report);

// "2026-01-01 – 2026-03-31": the span for titles.
QString SpanText(const DateSpan& span);

// The report as a printed table: "Period report", the company's name, the
// span and grouping, the types counted, then the table and its totals.
PrintedTable ReportTable(const PeriodReport& report, const Settings& settings);

}  // namespace brellum
