#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum {

class Settings;

// The printed invoice, laid out in millimetres on A4 portrait paper with
// 12.7 mm margins: a page header (company block and logo, title, number,
// bill-to and ship-to, details, column headers) and a footer "N of M" on
// every page, one detail row per line, 16 lines a page, and after the last
// line the summary (notes, disclaimers, subtotal, shipping, taxes, total,
// closing message). Laying out is separate from painting so that what is
// printed can be checked without a printer.

namespace report {
inline constexpr double kPaperWidth = 210.0;
inline constexpr double kPaperHeight = 297.0;
inline constexpr double kMargin = 12.7;
inline constexpr double kHeaderHeight = 114.6;
inline constexpr double kDetailHeight = 6.9;
inline constexpr double kSummaryHeight = 41.3;
inline constexpr double kFooterHeight = 7.4;
inline constexpr int kLinesPerPage = 16;
// The forms were drawn on a 96-pixels-per-inch screen.
inline constexpr double kPixel = 25.4 / 96.0;
// Rules are three pixels wide, frames one.
inline constexpr double kRulePen = 3 * kPixel;
inline constexpr double kFramePen = kPixel;
}  // namespace report

struct ReportFont {
  double points = 10.0;
  bool bold = false;
};

// Liberation Sans, metric-compatible with the Arial the layout was made for.
QFont ReportQFont(ReportFont font);
// The width of a text in millimetres, as printed.
double TextWidth(const QString& text, ReportFont font);
// The height of one line of text in millimetres.
double LineHeight(ReportFont font);
// The longest beginning of `text` that fits `width` mm.
QString CutToWidth(const QString& text, double width, ReportFont font);
// `text` broken into lines of at most `width` mm (at spaces where it can,
// inside a word where it must), at most `max_lines` of them.
QStringList WrapToWidth(const QString& text, double width, int max_lines, ReportFont font);

struct ReportText {
  QString role;  // what it is: "caption.subtotal", "line.3.total", ...
  QRectF box;    // on the paper, mm
  QString text;
  Qt::Alignment align = Qt::AlignLeft;
  ReportFont font;
  QColor color = Qt::black;
  bool opaque = false;  // painted on white, over what lies beneath
};

struct ReportRule {
  QLineF line;
  double pen = report::kFramePen;
};

struct ReportFrame {
  QRectF box;
  double pen = report::kFramePen;
};

struct ReportPicture {
  QRectF box;
  QImage image;
};

struct ReportPage {
  std::vector<ReportText> texts;
  std::vector<ReportRule> rules;
  std::vector<ReportFrame> frames;
  std::vector<ReportPicture> pictures;

  // The text with that role, or null.
  const ReportText* Find(const QString& role) const;
};

struct InvoiceReport {
  QString title;  // "Invoice 1000"
  std::vector<ReportPage> pages;
};

// The invoice's sums, from the same exact line amounts as the screen:
// subtotal = the line nets, each tax = the line taxes, total = the line
// totals plus shipping. A line whose amounts cannot be formed counts nowhere,
// as on the screen.
struct InvoiceSums {
  Money subtotal;
  Money tax1;
  Money tax2;
  Money total;
};
InvoiceSums SumInvoice(const std::vector<LineRecord>& lines, std::optional<Money> shipping, TaxRules rules);

// The currency symbol followed by the amount with two decimals.
QString MoneyText(Money amount, const QString& currency);

// The tax levels and second-tax mode of the settings.
TaxRules TaxRulesOf(const Settings& settings);

// The terms as printed: empty unless the invoice has terms; by the term:
// "Due On Receipt", "Paid by Visa", "Pay Later, Net 30 days", or the term's
// own text.
QString TermsText(const InvoiceRecord& invoice, const Settings& settings);

// The last day the invoice may be paid on: its date plus the net days; only
// for "Pay Later" with days that read as a whole number.
std::optional<QDate> DueDate(const InvoiceRecord& invoice);
// The overdue warning prints only for an invoice with terms, "Pay Later",
// net days given, a type that asks for payment (not a draft, estimate,
// quote or receipt), and only from the day after the due date.
bool IsOverdue(const InvoiceRecord& invoice, const Settings& settings, const QDate& today);

// Lines divided by 16, rounded up, at least 1.
int PrintedPageCount(int lines);

// "Invoice 1000.pdf": the document type and the number, with characters a
// file name cannot hold replaced.
QString PdfFileName(const InvoiceRecord& invoice);

// What has come in for the invoice, printed below the total.
struct PrintedPayments {
  Money received;        // "Payments received"
  Money balance;         // "Balance due"
  bool settled = false;  // fully paid: never the overdue warning
};

InvoiceReport LayOutInvoice(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines,
                            const Settings& settings, const QDate& today,
                            const std::optional<PrintedPayments>& payments = std::nullopt);

// A credit note names the invoice it corrects under its number, on every
// page: "Corrects invoice No. 1000 of 05-Mar-2024", wrapped into at most two
// lines (roles "corrects.1", "corrects.2").
void AddCorrectionLine(InvoiceReport& report, const InvoiceRecord& corrected);

}  // namespace brellum
