/*
 * Lays out a table of texts on A4 pages as an InvoiceReport for the same painter the invoices use.
 * Builder measures the column widths once when constructed. Build then places rows down the
 * current page, and when a row would reach the footer band it closes that page and starts another
 * with the column captions again. After the last row it puts a rule and the totals row. Page
 * footers are added only at the end, once the page count is known.
 */
#include "app/printing/table_layout.h"

#include <algorithm>

namespace brellum {
namespace {

using namespace report;

const ReportFont kTitleFont{14.0, true};
const ReportFont kSubtitleFont{9.0, false};
const ReportFont kCell{8.0, false};
const ReportFont kCellBold{8.0, true};

constexpr double kLeft = kMargin;
constexpr double kWidth = kPaperWidth - 2 * kMargin;
constexpr double kRowHeight = 5.0;
constexpr double kGap = 2.5;  // between columns
// Number columns are at least this wide, so that short ones do not crowd.
constexpr double kMinNumberWidth = 15.0;
constexpr double kFooterTop = kPaperHeight - kMargin - 5.0;

class Builder {
 public:
  explicit Builder(const PrintedTable& table) : table_(table) { MeasureColumns(); }

  InvoiceReport Build() {
    InvoiceReport report;
    report.title = table_.title;
    double top = StartPage(true);
    size_t index = 0;
    // The totals row goes with at least the last row, never alone on a page.
    const size_t rows = table_.rows.size();
    while (index < rows) {
      const bool last = index + 1 == rows;
      // The last row reserves 2 × 5 + 1 = 11 mm for itself, the rule gap and the totals row; any
      // other row reserves its 5 mm.
      const double need = last ? 2 * kRowHeight + 1.0 : kRowHeight;
      // Content must end one row height above the footer line, keeping a 5 mm strip clear over
      // "Page N of M".
      if (top + need > kFooterTop - kRowHeight) {
        pages_.push_back(std::move(page_));
        page_ = {};
        top = StartPage(false);
      }
      Row(QString("row.%1").arg(index), table_.rows[index], top, kCell);
      top += kRowHeight;
      ++index;
    }
    // With no rows the header stands alone and the totals follow it directly, on a new page only
    // if they do not fit.
    if (rows == 0 && top + 2 * kRowHeight > kFooterTop) {
      pages_.push_back(std::move(page_));
      page_ = {};
      top = StartPage(false);
    }
    page_.rules.push_back({QLineF(kLeft, top + 0.5, kLeft + kWidth, top + 0.5), kFramePen});
    Row("totals", table_.totals, top + 1.0, kCellBold);
    pages_.push_back(std::move(page_));

    const int count = int(pages_.size());
    for (int i = 0; i < count; ++i) {
      Add(pages_[i], "footer", QString("Page %1 of %2").arg(i + 1).arg(count), kLeft, kFooterTop, kWidth,
          Qt::AlignRight, kSubtitleFont);
    }
    report.pages = std::move(pages_);
    return report;
  }

 private:
  // Cells past the header's count are ignored. Example: two number columns measured at 9 and 20 mm
  // become 15 and 20, numbers is 15 + 2.5 + 20 + 2.5 = 40, and the names get the width less 40 mm,
  // but no less than a fifth.
  void MeasureColumns() {
    const int columns = int(table_.header.size());
    widths_.assign(columns, 0.0);
    auto widen = [this](const QStringList& cells, ReportFont font) {
      for (int c = 1; c < std::min<int>(int(cells.size()), int(widths_.size())); ++c) {
        widths_[c] = std::max(widths_[c], TextWidth(cells[c], font));
      }
    };
    widen(table_.header, kCellBold);
    for (const QStringList& row : table_.rows) widen(row, kCell);
    widen(table_.totals, kCellBold);
    double numbers = 0.0;
    for (int c = 1; c < columns; ++c) {
      widths_[c] = std::max(widths_[c], kMinNumberWidth);
      numbers += widths_[c] + kGap;
    }
    // The names take what the numbers leave, at least a fifth of the width.
    if (columns > 0) widths_[0] = std::max(kWidth - numbers, kWidth / 5);
    // Numbers never cut: when they do not fit, they share the rest equally.
    if (columns > 1 && widths_[0] + numbers > kWidth) {
      // The gap is taken out of each share, so names plus shares plus gaps add up to exactly
      // kWidth.
      const double share = (kWidth - widths_[0]) / (columns - 1) - kGap;
      for (int c = 1; c < columns; ++c) widths_[c] = share;
    }
  }

  double StartPage(bool first) {
    double top = kMargin;
    if (first) {
      Add(page_, "title", table_.title, kLeft, top, kWidth, Qt::AlignLeft, kTitleFont);
      top += LineHeight(kTitleFont) + 1.5;
      for (int i = 0; i < table_.subtitle.size(); ++i) {
        Add(page_, QString("subtitle.%1").arg(i), table_.subtitle[i], kLeft, top, kWidth, Qt::AlignLeft, kSubtitleFont);
        top += LineHeight(kSubtitleFont) + 0.5;
      }
      top += 4.0;
    }
    Row("header", table_.header, top, kCellBold);
    top += kRowHeight;
    page_.rules.push_back({QLineF(kLeft, top - 0.5, kLeft + kWidth, top - 0.5), kFramePen});
    // Rows begin 0.5 mm below the header rule.
    return top + 0.5;
  }

  // Missing cells print as empty texts, so every row has one text per column.
  void Row(const QString& role, const QStringList& cells, double top, ReportFont font) {
    double left = kLeft;
    for (int c = 0; c < int(widths_.size()); ++c) {
      const QString text = c < cells.size() ? cells[c] : QString();
      Add(page_, QString("%1.%2").arg(role).arg(c), text, left, top, widths_[c],
          c == 0 ? Qt::AlignLeft : Qt::AlignRight, font);
      left += widths_[c] + kGap;
    }
  }

  static void Add(ReportPage& page, const QString& role, const QString& text, double left, double top, double width,
                  Qt::Alignment align, ReportFont font) {
    ReportText t;
    t.role = role;
    // PaintReport draws without clipping, so each text is cut to its column width here.
    t.text = CutToWidth(text, width, font);
    t.box = QRectF(left, top, width, LineHeight(font));
    t.align = align;
    t.font = font;
    page.texts.push_back(std::move(t));
  }

  const PrintedTable& table_;
  std::vector<double> widths_;
  std::vector<ReportPage> pages_;
  ReportPage page_;
};

}  // namespace

InvoiceReport LayOutTable(const PrintedTable& table) { return Builder(table).Build(); }

}  // namespace brellum
