/*
 * Builds the period report: ComputePeriodReport drops documents outside the date span, counts the
 * ones of types not chosen, works out each remaining document's figures from its invoice sums and
 * payment status, and flips credit memos written with positive totals. It then adds the figures to
 * a keyed group row and to the report totals. Groups live in a std::map keyed by a sortable text,
 * so rows come out in key order. ReportHeader and ReportCells turn the result into texts with one
 * column layout, which ReportCsv and ReportTable both reuse. Document type names come from nine
 * settings keys in a fixed order, and their positions also pick out the credit memo and billing
 * types.
 */
#include "app/invoicing/period_report.h"

#include <map>

#include "app/data/csv_writer.h"
#include "app/invoicing/invoice_status.h"
#include "app/invoicing/payment_state.h"
#include "app/printing/invoice_layout.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

// The settings of the nine document types, in the order of the type box.
constexpr const char16_t* kTypeKeys[] = {u"Edit41", u"Edit40", u"Edit42", u"Edit35", u"Edit34",
                                         u"Edit39", u"Edit37", u"Edit36", u"Edit38"};
// Position of the credit memo name within kTypeKeys. ComputePeriodReport and ReportTable both look
// the name up through it, so it must stay in step with the key order.
constexpr int kCreditMemoIndex = 1;
// Bill, Credit Memo, Invoice, Receipt, Statement.
constexpr int kBillingIndexes[] = {0, 1, 4, 7, 8};

// Integer division drops the month to the start of its quarter: May (5) gives (4 / 3) * 3 + 1 = 4,
// April, and the day is always 1.
QDate FirstOfQuarter(const QDate& day) { return QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1); }

// Every amount cell goes through the CSV writer's format, so the CSV file and the printed table
// show the same text.
QString AmountText(Money amount) { return CsvWriter::Amount(amount); }

// The group of a document and the key its group sorts by.
struct GroupOf {
  // The text the std::map orders groups by, which may differ from the label shown.
  QString key;
  QString label;
};

// Month and quarter labels are zero-padded (year to four digits, month to two), so plain text
// order is calendar order: "2026-01" sorts before "2026-10".
GroupOf Group(const InvoiceRecord& invoice, Grouping grouping, const QStringList& types) {
  const QDate& d = invoice.date;
  switch (grouping) {
    case Grouping::kMonth: {
      const QString label = QString("%1-%2").arg(d.year(), 4, 10, QChar('0')).arg(d.month(), 2, 10, QChar('0'));
      return {label, label};
    }
    case Grouping::kQuarter: {
      // (month - 1) / 3 + 1 numbers the quarter: March gives 2 / 3 + 1 = 1, so the label is "2026
      // Q1".
      const QString label = QString("%1 Q%2").arg(d.year(), 4, 10, QChar('0')).arg((d.month() - 1) / 3 + 1);
      return {label, label};
    }
    case Grouping::kCustomer: {
      // Trimming puts "Acme " and "Acme" in one group.
      const QString name = invoice.bill_to.trimmed();
      // Names that differ only in case stay apart but sort side by side.
      return {name.toCaseFolded() + QChar(0) + name, name};
    }
    case Grouping::kType: {
      // The type's position, padded to two digits, leads the key, so groups follow the settings'
      // order. A type not in the list gets the list size, so with nine types "Quote" keys as
      // "09Quote" and sorts after every listed type.
      const qsizetype index = types.indexOf(invoice.type);
      return {QString("%1").arg(index < 0 ? types.size() : index, 2, 10, QChar('0')) + invoice.type, invoice.type};
    }
  }
  return {};
}

// Paid and owed of one document from its payment state: owed is what the
// state leaves open, paid the rest of the total; a document without a state
// (one that asks for no payment) owes nothing and shows what came in.
void SettlePaidAndOwed(const PaymentStatus& status, const PeriodDocument& document, bool credit_memo,
                       ReportFigures* f) {
  const Money recorded_paid = document.paid;
  // A payment state comes first, and with it paid is derived rather than read: a total of 27.90
  // with 17.90 owed gives paid 10.00, whatever was recorded.
  if (status.state) {
    f->owed = status.owed.RoundedToCents();
    f->paid = f->total - f->owed;
  } else if (credit_memo && (document.corrects_invoice ||
                              (document.invoice.allow_terms && document.invoice.term_type == QStringLiteral("Paid")))) {
    // Settled: against the invoice it corrects, whose owed it lowered (and
    // whose paid it raised), or by its terms. Paid and owed still add up to
    // the total.
    f->owed = Money();
    f->paid = f->total;
  } else if (credit_memo) {
    // Made on its own: the credit is still to be given.
    f->paid = recorded_paid.RoundedToCents();
    // Owed is what is left of the total: a total of -5.00 with nothing recorded leaves -5.00 owed,
    // in the sign the memo is stored with.
    f->owed = f->total - f->paid;
  } else {
    // Any other document without a state owes nothing and shows the recorded paid, so here paid
    // and owed need not add up to the total.
    f->owed = Money();
    f->paid = recorded_paid.RoundedToCents();
  }
}

}  // namespace

QString PeriodChoiceText(PeriodChoice choice) {
  switch (choice) {
    case PeriodChoice::kThisMonth: return QStringLiteral("This month");
    case PeriodChoice::kLastMonth: return QStringLiteral("Last month");
    case PeriodChoice::kThisQuarter: return QStringLiteral("This quarter");
    case PeriodChoice::kLastQuarter: return QStringLiteral("Last quarter");
    case PeriodChoice::kThisYear: return QStringLiteral("This year");
    case PeriodChoice::kLastYear: return QStringLiteral("Last year");
    case PeriodChoice::kDates: return QString::fromUtf8("From–to dates");
  }
  return {};
}

// Each span runs from the first day of a month, quarter or year to the day before the next one
// starts. Working from the first of the month means addMonths never has to clamp a 31st: on 31
// March, last month is 1 to 28 February.
DateSpan SpanOf(PeriodChoice choice, const QDate& today) {
  const QDate month(today.year(), today.month(), 1);
  const QDate quarter = FirstOfQuarter(today);
  const QDate year(today.year(), 1, 1);
  switch (choice) {
    case PeriodChoice::kThisMonth: return {month, month.addMonths(1).addDays(-1)};
    case PeriodChoice::kLastMonth: return {month.addMonths(-1), month.addDays(-1)};
    case PeriodChoice::kThisQuarter: return {quarter, quarter.addMonths(3).addDays(-1)};
    case PeriodChoice::kLastQuarter: return {quarter.addMonths(-3), quarter.addDays(-1)};
    case PeriodChoice::kThisYear: return {year, year.addYears(1).addDays(-1)};
    case PeriodChoice::kLastYear: return {year.addYears(-1), year.addDays(-1)};
    // kDates has no span of its own, and both dates stay null for the caller to fill.
    case PeriodChoice::kDates: return {};
  }
  return {};
}

QString GroupingText(Grouping grouping) {
  switch (grouping) {
    case Grouping::kMonth: return QStringLiteral("Month");
    case Grouping::kQuarter: return QStringLiteral("Quarter");
    case Grouping::kCustomer: return QStringLiteral("Customer");
    case Grouping::kType: return QStringLiteral("Document type");
  }
  return {};
}

std::optional<Grouping> ReadGrouping(const QString& word) {
  // Trimmed and lower-cased, so " Month " matches; any other word gives no grouping.
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("month")) return Grouping::kMonth;
  if (w == QLatin1String("quarter")) return Grouping::kQuarter;
  if (w == QLatin1String("customer")) return Grouping::kCustomer;
  if (w == QLatin1String("type")) return Grouping::kType;
  return std::nullopt;
}

QStringList DocumentTypes(const Settings& settings) {
  QStringList types;
  // Read on each call, so a renamed type shows its new name. The list always has nine entries, one
  // per key.
  for (const char16_t* key : kTypeKeys) types.append(settings.Value(key));
  return types;
}

QStringList BillingTypes(const Settings& settings) {
  QStringList types;
  // Picks by position from the same keys, so the result is a subset of DocumentTypes in the same
  // order.
  for (int index : kBillingIndexes) types.append(settings.Value(kTypeKeys[index]));
  return types;
}

// Only a credit memo with a positive total flips: 11.45 gives -1, while -11.45 or 0 keeps 1, so a
// memo stored negated is not negated twice.
int CreditMemoSign(bool credit_memo, Money total) { return credit_memo && total > Money() ? -1 : 1; }

// Field by field, so the totals row equals the sum of the group rows, and each group row the sum
// of its documents.
void ReportFigures::Add(const ReportFigures& other) {
  documents += other.documents;
  net += other.net;
  tax1 += other.tax1;
  tax2 += other.tax2;
  shipping += other.shipping;
  total += other.total;
  paid += other.paid;
  owed += other.owed;
}

PeriodReport ComputePeriodReport(const std::vector<PeriodDocument>& documents, const ReportOptions& options,
                                 const Settings& settings, const QDate& today) {
  PeriodReport report;
  report.options = options;
  const TaxRules rules = TaxRulesOf(settings);
  // A second tax may have a name when the first has none; its column still needs a caption.
  auto name = [&settings](const char16_t* key, const char* fallback) {
    const QString text = settings.Value(key).trimmed();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
  };
  // One caption per tax level; the size of tax_names later tells ReportCells how many tax cells to
  // write.
  if (rules.levels >= 1) report.tax_names.append(name(u"Edit8", "Tax 1"));
  if (rules.levels >= 2) report.tax_names.append(name(u"Edit9", "Tax 2"));
  const QStringList types = DocumentTypes(settings);
  // Credit memos are recognised by the name the settings give that type, compared exactly with
  // each document's type.
  const QString credit_memo = types[kCreditMemoIndex];

  // Keyed by GroupOf::key, so iteration order is the row order, and a group with no documents
  // never gets an entry.
  std::map<QString, ReportRow> groups;
  for (const PeriodDocument& document : documents) {
    const InvoiceRecord& invoice = document.invoice;
    // Undated documents and those outside the span are skipped without counting. Both ends are
    // inclusive, so 31 March falls inside a span ending that day.
    if (!invoice.date.isValid() || invoice.date < options.span.first || invoice.date > options.span.last) continue;
    // Only in-span documents of types not chosen add to not_counted.
    if (!options.types.contains(invoice.type)) {
      ++report.not_counted;
      continue;
    }
    // The figures as the printed invoice shows them.
    const InvoiceSums sums = SumInvoice(document.lines, invoice.shipping, rules);
    const PaymentStatus status = StatusOf(invoice, document.lines, document.paid, settings, today,
                                          CreditedBy(document.credit_notes, settings));
    ReportFigures f;
    f.documents = 1;
    // Each figure is rounded to cents before summing, so the columns add up the printed amounts
    // exactly.
    f.net = sums.subtotal.RoundedToCents();
    f.tax1 = sums.tax1.RoundedToCents();
    f.tax2 = sums.tax2.RoundedToCents();
    f.shipping = invoice.shipping.value_or(Money()).RoundedToCents();
    f.total = sums.total.RoundedToCents();
    // Paid and owed are settled before the sign is applied, so they flip together with the total
    // they come from.
    SettlePaidAndOwed(status, document, invoice.type == credit_memo, &f);
    if (CreditMemoSign(invoice.type == credit_memo, f.total) < 0) {
      for (Money* m : {&f.net, &f.tax1, &f.tax2, &f.shipping, &f.total, &f.paid, &f.owed}) *m = -*m;
    }
    const GroupOf group = Group(invoice, options.grouping, types);
    // operator[] creates the row on a group's first document. The label is rewritten each time
    // with the same text.
    ReportRow& row = groups[group.key];
    row.group = group.label;
    row.figures.Add(f);
    report.totals.Add(f);
  }
  // Rows are moved out in key order; the map is not used afterwards.
  for (auto& [key, row] : groups) report.rows.push_back(std::move(row));
  return report;
}

QStringList ReportHeader(const PeriodReport& report) {
  QStringList header = {GroupingText(report.options.grouping), "Documents", "Net"};
  header += report.tax_names;
  header += {"Shipping", "Total", "Paid", "Owed"};
  return header;
}

// Tax cells are written only up to tax_count, matching the header built from the same tax_names.
QStringList ReportCells(const QString& group, const ReportFigures& f, int tax_count) {
  QStringList cells = {group, QString::number(f.documents), AmountText(f.net)};
  if (tax_count >= 1) cells.append(AmountText(f.tax1));
  if (tax_count >= 2) cells.append(AmountText(f.tax2));
  cells += {AmountText(f.shipping), AmountText(f.total), AmountText(f.paid), AmountText(f.owed)};
  return cells;
}

QByteArray ReportCsv(const PeriodReport& report) {
  CsvWriter csv;
  const int taxes = int(report.tax_names.size());
  csv.AddRow(ReportHeader(report));
  for (const ReportRow& row : report.rows) csv.AddRow(ReportCells(row.group, row.figures, taxes));
  // The totals record reuses ReportCells under kTotalsCaption, so it lines up with the group
  // records.
  csv.AddRow(ReportCells(kTotalsCaption, report.totals, taxes));
  return csv.Bytes();
}

QString SpanText(const DateSpan& span) {
  return QString::fromUtf8("%1 – %2").arg(span.first.toString(Qt::ISODate), span.last.toString(Qt::ISODate));
}

PrintedTable ReportTable(const PeriodReport& report, const Settings& settings) {
  PrintedTable table;
  table.title = QStringLiteral("Period report");
  // Subtitle lines come in order: the value under Edit1, then the span with the grouping, then the
  // counted types.
  table.subtitle.append(settings.Value(u"Edit1"));
  table.subtitle.append(
      QString("%1, by %2").arg(SpanText(report.options.span), GroupingText(report.options.grouping).toLower()));
  QStringList types;
  const QString credit_memo = DocumentTypes(settings)[kCreditMemoIndex];
  for (const QString& type : report.options.types) {
    // Credit memos are marked in the type list because their figures enter the table negated.
    types.append(type == credit_memo ? QString("%1 (counted negative)").arg(type) : type);
  }
  table.subtitle.append(QString("Documents: %1").arg(types.join(", ")));
  table.header = ReportHeader(report);
  const int taxes = int(report.tax_names.size());
  for (const ReportRow& row : report.rows) table.rows.push_back(ReportCells(row.group, row.figures, taxes));
  table.totals = ReportCells(kTotalsCaption, report.totals, taxes);
  return table;
}

}  // namespace brellum
