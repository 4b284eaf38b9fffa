/*
 * Turns an invoice, its lines, the settings and an optional payment summary into an InvoiceReport
 * for WriteReportPdf. A report holds pages of placed texts, rules, frames and pictures, measured
 * in millimetres and placed from the paper margin. Builder makes one page for each kLinesPerPage
 * lines, and always at least one. Every page gets the header, its detail rows and the footer, and
 * only the last page gets the summary with sums, payments and the closing message. Text is
 * measured in a fixed font at a large pixel size and scaled to millimetres, so each text can be
 * cut or wrapped to its box without depending on a screen. The free functions also supply the
 * sums, terms, due dates, overdue test and file names that the commands use.
 */
#include "app/printing/invoice_layout.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QFontMetricsF>

#include "app/data/invoice_store.h"
#include "app/data/list_store.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

using namespace report;

// Fonts are measured at a large size and scaled, so that the widths do not
// depend on any screen's hinting.
constexpr double kMeasurePixels = 1000.0;
// There are 72 points and 25.4 mm to the inch, so one point is about 0.353 mm.
constexpr double kPointInMm = 25.4 / 72.0;

// The values are the positions in TermIndex's list.
enum Term { kDueOnReceipt = 0, kPaid = 1, kPayLater = 2 };

int TermIndex(const QString& term) {
  static const QStringList kTerms = {"Due On Receipt", "Paid", "Pay Later"};
  // An unknown term gives -1, which matches none of the Term values.
  return int(kTerms.indexOf(term));
}

const ReportFont kBase{10.0, false};
const ReportFont kBold{10.0, true};
const ReportFont kTitle{15.0, true};

// The right edge of the frames, from the left margin.
constexpr double kRightEdge = 183.4;
// The company block stops short of the number caption.
constexpr double kCompanyRight = 119.0;
// The footer's page number ends here, " of M" follows.
constexpr double kFooterSplit = 151.0;
// Where the footer's text sits in its band: below the summary's lowest item,
// since with 16 lines the summary reaches into the footer band's empty top.
constexpr double kFooterTextTop = 3.0;

// Tax columns by the number of tax levels.
struct Column {
  double left;
  double width;
};

class Builder {
 public:
  Builder(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines, const Settings& settings,
          const QDate& today, const std::optional<PrintedPayments>& payments)
      : invoice_(invoice), lines_(lines), settings_(settings), today_(today), payments_(payments) {
    // The tax rules and the currency prefix are read once and used by every page.
    rules_ = TaxRulesOf(settings);
    currency_ = Value("Edit51");
  }

  InvoiceReport Build() {
    InvoiceReport report;
    // The title is the file name without ".pdf", for example "Invoice 1002".
    report.title = QFileInfo(PdfFileName(invoice_)).completeBaseName();
    // Zero lines still gives one page, so an empty invoice still gets its header, summary and
    // footer.
    const int count = PrintedPageCount(int(lines_.size()));
    size_t next = 0;
    for (int page_number = 1; page_number <= count; ++page_number) {
      // Every helper below appends to page_, so it starts empty for each page.
      page_ = ReportPage();
      Header();
      double top = kHeaderHeight;
      // `next` carries on across pages, so line numbers keep counting: the first row of page two
      // is number kLinesPerPage + 1.
      for (int row = 0; row < kLinesPerPage && next < lines_.size(); ++row, ++next) {
        Detail(lines_[next], int(next) + 1, top);
        top += kDetailHeight;
      }
      // `top` is where the last detail row ended, so the summary starts right below the lines.
      if (page_number == count) Summary(top);
      Footer(page_number, count);
      report.pages.push_back(std::move(page_));
    }
    return report;
  }

 private:
  QString Value(const char* key) const { return settings_.Value(QString::fromLatin1(key)); }
  // Only the text "1", after trimming, counts as on.
  bool On(const char* key) const { return Value(key).trimmed() == QLatin1String("1"); }

  // Band coordinates (from the left margin and the band's top) to paper.
  static QRectF Box(double left, double top, double width, double height) {
    // Both coordinates are offset by the margin.
    return QRectF(kMargin + left, kMargin + top, width, height);
  }

  // A text in a box of `width`: cut at the box's edge.
  void Text(const QString& role, const QString& text, double left, double top, double width,
            Qt::Alignment align = Qt::AlignLeft, ReportFont font = kBase, QColor color = Qt::black) {
    ReportText t;
    t.role = role;
    // The box is always one line high, so text wider than `width` is cut, not wrapped.
    t.text = CutToWidth(text, width, font);
    t.box = Box(left, top, width, LineHeight(font));
    t.align = align;
    t.font = font;
    t.color = color;
    page_.texts.push_back(std::move(t));
  }

  // A text as wide as it is ("size to text"), up to `right`; returns its right edge.
  double SizedText(const QString& role, const QString& text, double left, double top, double right,
                   ReportFont font = kBase, bool opaque = false) {
    // When `left` is past `right`, the room clamps to zero and the text is cut to nothing.
    const QString cut = CutToWidth(text, std::max(0.0, right - left), font);
    ReportText t;
    t.role = role;
    t.text = cut;
    t.box = Box(left, top, TextWidth(cut, font), LineHeight(font));
    t.font = font;
    t.opaque = opaque;
    page_.texts.push_back(std::move(t));
    return left + TextWidth(cut, font);
  }

  // Word-wrapped inside its box; what does not fit is left out.
  void WrappedText(const QString& role, const QString& text, double left, double top, double width,
                   double height, ReportFont font = kBase) {
    const double line = LineHeight(font);
    // The epsilon keeps an exact fit, where the height divided by the line height is a whole
    // number, from losing a line to rounding.
    const int max_lines = int(std::floor(height / line + 1e-9));
    const QStringList rows = WrapToWidth(text, width, max_lines, font);
    for (int i = 0; i < rows.size(); ++i) {
      // Each row gets its own role: notes.1, notes.2, and so on.
      Text(QString("%1.%2").arg(role).arg(i + 1), rows[i], left, top + i * line, width, Qt::AlignLeft, font);
    }
  }

  void Rule(double x1, double y1, double x2, double y2, double pen) {
    page_.rules.push_back({QLineF(kMargin + x1, kMargin + y1, kMargin + x2, kMargin + y2), pen});
  }

  void Frame(double left, double top, double width, double height) {
    page_.frames.push_back({Box(left, top, width, height), kFramePen});
  }

  void Header() {
    // Logo and the company block's left edge.
    double company_left = 10 * kPixel;
    if (On("CheckBox1")) {
      const QImage logo = DecodePicture(Value("Image1"));
      // A logo that fails to decode or has no size is left out, and the company block keeps its
      // default left edge.
      if (!logo.isNull() && logo.width() > 0 && logo.height() > 0) {
        const double width = logo.width() * kPixel;
        const double height = logo.height() * kPixel;
        page_.pictures.push_back({Box(2.6, 2.6, width, height), logo});
        // The company block then starts 20 pixels to the right of the logo.
        company_left = 2.6 + width + 20 * kPixel;
      }
    }
    if (On("CheckBox2")) {
      SizedText("company.name", Value("Edit1"), company_left, 2.6, kCompanyRight, kBold);
      const std::pair<const char*, double> rows[] = {{"Edit2", 7.9},  {"Edit3", 13.2}, {"Edit4", 18.8},
                                                     {"Edit5", 24.1}, {"Edit6", 29.4}, {"Edit7", 34.9},
                                                     {"SeSkinEdit2", 41.3}};
      int n = 0;
      // The rows have fixed tops and take the roles company.1 to company.7 in order.
      for (const auto& [key, top] : rows) {
        SizedText(QString("company.%1").arg(++n), Value(key), company_left, top, kCompanyRight);
      }
    }
    Rule(0.5, 48.2, 0.5 + 181.8, 48.2, kRulePen);
    // Marked opaque, with a space on each side, and placed over the rule drawn at 48.2.
    SizedText("title", " " + invoice_.type + " ", 127.5, 46.0, kRightEdge, kTitle, true);
    if (On("CheckBox3")) {
      const double end = SizedText("caption.number", Value("Edit12"), 120.1, 13.2, kRightEdge, kBold);
      // The number starts 10 pixels after wherever its caption ended.
      SizedText("number", invoice_.number, end + 10 * kPixel, 13.2, kRightEdge);
    }

    Frame(0, 53.7, 88.6, 33.9);
    Frame(93.9, 53.7, 88.6, 33.9);
    Text("caption.billto", Value("Edit13"), 7.9, 55.3, 88.6 - 7.9, Qt::AlignLeft, kBold);
    Text("caption.shipto", Value("Edit14"), 101.9, 54.8, 93.9 + 88.6 - 101.9, Qt::AlignLeft, kBold);
    const double block_rows[] = {62.2, 68.5, 75.1, 81.8};
    const QString bill[] = {invoice_.bill_to, invoice_.bill_address[0], invoice_.bill_address[1],
                            invoice_.bill_address[2]};
    const QString ship[] = {invoice_.ship_to, invoice_.ship_address[0], invoice_.ship_address[1],
                            invoice_.ship_address[2]};
    for (int i = 0; i < 4; ++i) {
      Text(QString("billto.%1").arg(i + 1), bill[i], 0.5, block_rows[i], 87.0);
      Text(QString("shipto.%1").arg(i + 1), ship[i], 94.5, block_rows[i], 86.8);
    }

    Frame(0, 91.3, 183.4, 11.6);
    auto detail = [this](const char* name, const QString& caption, double caption_left, double caption_width,
                         const QString& value, double value_left, double value_width, double top) {
      Text(QString("caption.%1").arg(name), caption, caption_left, top, caption_width, Qt::AlignRight);
      Text(QString("value.%1").arg(name), value, value_left, top, value_width);
    };
    detail("date", Value("Edit15"), 0.5, 14.0, DisplayDate(invoice_.date), 15.3, 25.7, 92.6);
    detail("order", Value("Edit16"), 42.1, 15.3, invoice_.order_number, 58.2, 25.9, 92.6);
    detail("salesrep", Value("Edit17"), 84.9, 18.5, invoice_.sales_person, 104.2, 27.5, 92.6);
    detail("terms", Value("Edit18"), 133.1, 11.6, TermsText(invoice_, settings_), 145.5, 37.3, 92.6);
    detail("shippedby", Value("Edit19"), 0.5, 22.0, invoice_.shipped_by, 23.3, 36.2, 97.1);
    // The ship date prints only when the invoice has one.
    detail("shipdate", Value("Edit20"), 60.6, 20.4, invoice_.allow_ship_date ? DisplayDate(invoice_.ship_date) : "",
           81.8, 25.7, 97.1);
    detail("tracking", Value("Edit21"), 108.2, 22.8, invoice_.tracking_no, 131.8, 50.8, 97.1);

    Frame(0, 106.6, 183.4, 7.1);
    // Column dividers: the one at 101.9 needs two tax columns and the one at 120.7 needs at least
    // one, matching ColumnsFor.
    for (double x : {13.5, 30.4, 101.9, 120.7, 138.6, 158.8}) {
      if (x == 101.9 && rules_.levels < 2) continue;
      if (x == 120.7 && rules_.levels < 1) continue;
      Rule(x, 106.6, x, 106.6 + 7.1, kFramePen);
    }
    const Columns c = ColumnsFor();
    const double top = 107.7;
    Text("header.qty", Value("Edit22"), 0.5, top, 13.2, Qt::AlignHCenter, kBold);
    Text("header.item", Value("Edit23"), 14.6, top, 15.9, Qt::AlignHCenter, kBold);
    Text("header.description", Value("Edit24"), c.description.left, top, c.description.width, Qt::AlignHCenter,
         kBold);
    if (rules_.levels >= 1) Text("header.tax1", Value("Edit8"), c.tax1.left, top, c.tax1.width, Qt::AlignHCenter, kBold);
    if (rules_.levels >= 2) Text("header.tax2", Value("Edit9"), c.tax2.left, top, c.tax2.width, Qt::AlignHCenter, kBold);
    Text("header.price", Value("Edit26"), 139.7, top, 18.8, Qt::AlignHCenter, kBold);
    Text("header.total", Value("Edit27"), 159.3, top, 24.1, Qt::AlignHCenter, kBold);
  }

  struct Columns {
    Column description;
    Column tax1;
    Column tax2;
  };

  // With fewer taxes the description takes the freed room and a single tax
  // moves to the second tax's place, next to the price.
  Columns ColumnsFor() const {
    switch (rules_.levels) {
      // With no taxes the description runs from 31.8 to 138.9. With one tax it ends at 120.1 and
      // the tax takes 121.7, which is the second tax's place.
      case 0: return {{31.8, 121.7 + 17.2 - 31.8}, {0, 0}, {0, 0}};
      case 1: return {{31.8, 102.9 + 17.2 - 31.8}, {121.7, 17.2}, {0, 0}};
      default: return {{31.8, 70.1}, {102.9, 17.2}, {121.7, 17.2}};
    }
  }

  void Detail(const LineRecord& line, int number, double band_top) {
    const std::optional<LineAmounts> amounts =
        LineAmountsOf(line.price, line.quantity, line.tax1, line.tax2, rules_);
    const double top = band_top + 0.5;
    const Columns c = ColumnsFor();
    const QString role = QString("line.%1.").arg(number);
    Text(role + "qty", line.quantity ? QString::fromStdString(line.quantity->ToPlainText()) : QString(), 0.5, top,
         13.2, Qt::AlignRight);
    Text(role + "item", QString::number(line.id), 14.6, top, 15.9, Qt::AlignRight);
    Text(role + "description", line.description, c.description.left, top, c.description.width, Qt::AlignHCenter);
    // Tax cells print without the currency prefix, unlike price and total.
    auto plain = [&](Money m) { return amounts ? QString::fromStdString(m.ToText2()) : QString(); };
    if (rules_.levels >= 1) {
      Text(role + "tax1", plain(amounts ? amounts->tax1 : Money()), c.tax1.left, top, c.tax1.width, Qt::AlignRight);
    }
    if (rules_.levels >= 2) {
      Text(role + "tax2", plain(amounts ? amounts->tax2 : Money()), c.tax2.left, top, c.tax2.width, Qt::AlignRight);
    }
    Text(role + "price", line.price ? MoneyText(*line.price, currency_) : QString(), 139.7, top, 18.8,
         Qt::AlignRight);
    Text(role + "total", amounts ? MoneyText(amounts->total, currency_) : QString(), 159.3, top, 24.1,
         Qt::AlignRight);
  }

  void Summary(double band_top) {
    // The sums are taken over all lines, not only those on this page.
    const InvoiceSums sums = SumInvoice(lines_, invoice_.shipping, rules_);
    Rule(0.5, band_top, 0.5 + 183.4, band_top, kRulePen);
    // The notes caption prints only when there are notes.
    Text("caption.notes", invoice_.notes.isEmpty() ? QString() : Value("Edit28"), 12.7, band_top + 2.6, 31.0,
         Qt::AlignHCenter, kBold);
    WrappedText("notes", invoice_.notes, 4.2, band_top + 9.0, 57.4, 31.0);
    WrappedText("disclaimer1", DecodeMemo(Value("Memo1")), 63.5, band_top + 3.7, 52.9, 16.7);
    WrappedText("disclaimer2", DecodeMemo(Value("Memo2")), 63.5, band_top + 22.8, 52.9, 16.7);

    // The payment captions are longer: they reach left to the disclaimers' edge.
    auto row = [&](const char* name, const QString& caption, Money value, double top, ReportFont font,
                   double caption_left = 136.8) {
      Text(QString("caption.%1").arg(name), caption, caption_left, band_top + top, 156.6 - caption_left,
           Qt::AlignRight, font);
      Text(QString("value.%1").arg(name), MoneyText(value, currency_), 159.3, band_top + top, 24.1, Qt::AlignRight,
           font);
    };
    // With payments two more rows follow the total, closer together so
    // that all of them end above the closing message.
    double tops[] = {2.6, 8.5, 14.6, 20.4, 26.5};
    // With payments the rows move to a 4.6 pitch: 2.6, 7.2, 11.8, 16.4, 21.0.
    if (payments_) {
      for (int i = 0; i < 5; ++i) tops[i] = 2.6 + i * 4.6;
    }
    row("subtotal", Value("Edit29"), sums.subtotal, tops[0], kBase);
    row("shipping", Value("Edit30"), invoice_.shipping.value_or(Money()), tops[1], kBase);
    if (rules_.levels >= 1) row("tax1", Value("Edit8"), sums.tax1, tops[2], kBase);
    if (rules_.levels >= 2) row("tax2", Value("Edit9"), sums.tax2, tops[3], kBase);
    // The total takes the row after the last tax. With two taxes and payments, the total sits at
    // 21.0, received at 25.6 and balance at 30.2, all above the closing message at 34.9.
    const int total_row = rules_.levels >= 2 ? 4 : rules_.levels == 1 ? 3 : 2;
    row("total", Value("Edit33"), sums.total, tops[total_row], kBold);
    if (payments_) {
      const double pitch = 4.6;
      row("received", "Payments received", payments_->received, tops[total_row] + pitch, kBase, 118.0);
      row("balance", "Balance due", payments_->balance, tops[total_row] + 2 * pitch, kBold, 118.0);
    }

    // A settled payment summary keeps the overdue message away even after the due date.
    if (IsOverdue(invoice_, settings_, today_) && !(payments_ && payments_->settled)) {
      Text("closing", Value("Edit11"), 119.3, band_top + 34.9, 64.6, Qt::AlignLeft, kBold, Qt::red);
    } else {
      Text("closing", Value("Edit10"), 119.3, band_top + 34.9, 64.6);
    }
  }

  void Footer(int page, int count) {
    // The footer text sits kFooterTextTop below the top of the footer band at the bottom of the
    // page.
    const double top = kPaperHeight - 2 * kMargin - kFooterHeight + kFooterTextTop;
    const QString number = QString::number(page);
    const double width = TextWidth(number, kBase);
    // The page number ends at kFooterSplit and " of N" starts there, so the pair stays in place as
    // the numbers grow.
    Text("footer.page", number, kFooterSplit - width, top, width, Qt::AlignRight);
    const QString rest = QString(" of %1").arg(count);
    Text("footer.count", rest, kFooterSplit, top, TextWidth(rest, kBase) + 0.1);
  }

  // Builder keeps references to the invoice, lines and settings, so it must not outlive them.
  // LayOutInvoice builds and uses it within one expression.
  const InvoiceRecord& invoice_;
  const std::vector<LineRecord>& lines_;
  const Settings& settings_;
  QDate today_;
  std::optional<PrintedPayments> payments_;
  TaxRules rules_;
  QString currency_;
  ReportPage page_;
};

}  // namespace

QFont ReportQFont(ReportFont font) {
  // Measuring and drawing share this font. It uses no hinting and no kerning, so drawn widths
  // follow measured ones.
  QFont f(QStringLiteral("Liberation Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(font.points);
  f.setBold(font.bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

namespace {

QFont MeasureFont(ReportFont font) {
  QFont f = ReportQFont(font);
  // The pixel size replaces the point size; MeasureScale converts the measurement back to
  // millimetres at the real size.
  f.setPixelSize(int(kMeasurePixels));
  return f;
}

// Millimetres per measured pixel at this font size.
double MeasureScale(ReportFont font) { return font.points * kPointInMm / kMeasurePixels; }

}  // namespace

double TextWidth(const QString& text, ReportFont font) {
  if (text.isEmpty()) return 0.0;
  const QFontMetricsF metrics(MeasureFont(font));
  // At 10 pt a measured advance of 5000 px gives 5000 × 10 × 0.3528 / 1000 ≈ 17.6 mm.
  return metrics.horizontalAdvance(text) * MeasureScale(font);
}

double LineHeight(ReportFont font) {
  const QFontMetricsF metrics(MeasureFont(font));
  return metrics.height() * MeasureScale(font);
}

QString CutToWidth(const QString& text, double width, ReportFont font) {
  // Text that already fits is returned whole, without a search.
  if (TextWidth(text, font) <= width) return text;
  // The longest fitting beginning, found by halving.
  qsizetype low = 0, high = text.size();
  while (low < high) {
    // mid rounds up, so low always advances and the loop ends. low is always a prefix length known
    // to fit.
    const qsizetype mid = (low + high + 1) / 2;
    if (TextWidth(text.left(mid), font) <= width) low = mid;
    else high = mid - 1;
  }
  // A surrogate pair is never split.
  if (low > 0 && text[low - 1].isHighSurrogate()) --low;
  return text.left(low);
}

QStringList WrapToWidth(const QString& text, double width, int max_lines, ReportFont font) {
  QStringList out;
  if (max_lines <= 0) return out;
  QString normal = text;
  // CR LF and lone CR both become LF before splitting into paragraphs.
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normal.replace(u'\r', u'\n');
  const QStringList paragraphs = normal.split(u'\n');
  for (const QString& paragraph : paragraphs) {
    QString line;
    // Runs of spaces collapse. An empty paragraph yields one empty line, which is kept unless it
    // comes at the end.
    const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
    for (QString word : words) {
      const QString joined = line.isEmpty() ? word : line + u' ' + word;
      if (TextWidth(joined, font) <= width) {
        line = joined;
        continue;
      }
      if (!line.isEmpty()) {
        out.append(line);
        // Stops as soon as max_lines rows exist; the rest of the text is dropped.
        if (out.size() >= max_lines) return out;
        line.clear();
      }
      // A word wider than the box is broken where it reaches the edge.
      while (TextWidth(word, font) > width) {
        QString part = CutToWidth(word, width, font);
        // Even a single character wider than the box goes on a row of its own, so the loop always
        // moves on.
        if (part.isEmpty()) part = word.left(1);
        out.append(part);
        if (out.size() >= max_lines) return out;
        word = word.mid(part.size());
      }
      // The rest of a broken word starts the next line.
      line = word;
    }
    out.append(line);
    if (out.size() >= max_lines) return out;
  }
  // Trailing empty lines print nothing.
  while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

const ReportText* ReportPage::Find(const QString& role) const {
  for (const ReportText& t : texts) {
    // The first text with the role wins; the result points into `texts` and is valid only while it
    // is unchanged.
    if (t.role == role) return &t;
  }
  return nullptr;
}

InvoiceSums SumInvoice(const std::vector<LineRecord>& lines, std::optional<Money> shipping, TaxRules rules) {
  InvoiceSums sums;
  for (const LineRecord& line : lines) {
    const std::optional<LineAmounts> a = LineAmountsOf(line.price, line.quantity, line.tax1, line.tax2, rules);
    // Lines without amounts add nothing to any sum.
    if (!a) continue;
    sums.subtotal += a->net;
    sums.tax1 += a->tax1;
    sums.tax2 += a->tax2;
    sums.total += a->total;
  }
  // Shipping goes into the total only, not the subtotal: 12.50 + 2.00 = 14.50.
  sums.total += shipping.value_or(Money());
  return sums;
}

QString MoneyText(Money amount, const QString& currency) {
  return currency + QString::fromStdString(amount.ToText2());
}

TaxRules TaxRulesOf(const Settings& settings) {
  TaxRules rules;
  const QString first = settings.Value(u"Edit8");
  const QString second = settings.Value(u"Edit9");
  // A second tax name alone makes two levels, even when the first name is empty.
  rules.levels = !second.isEmpty() ? 2 : first.isEmpty() ? 0 : 1;
  // A mode that is not a number reads as 0.
  rules.second_tax_mode = settings.Value(u"RadioGroup1").trimmed().toInt();
  return rules;
}

QString TermsText(const InvoiceRecord& invoice, const Settings& settings) {
  if (!invoice.allow_terms) return {};
  switch (TermIndex(invoice.term_type)) {
    case kDueOnReceipt: return settings.Value(u"Edit45");
    case kPaid: return settings.Value(u"Edit46") + " " + invoice.term_net_or_paid;
    case kPayLater:
      return settings.Value(u"Edit43") + ", " + settings.Value(u"Edit44") + " " + invoice.term_net_or_paid + " " +
             settings.Value(u"Edit47");
    // A term outside the known three prints as it is stored.
    default: return invoice.term_type;
  }
}

std::optional<QDate> DueDate(const InvoiceRecord& invoice) {
  // Only Pay Later terms on a dated invoice have a due date, and the day count must parse as a
  // whole number: 2 April + 30 = 2 May.
  if (TermIndex(invoice.term_type) != kPayLater || !invoice.date.isValid()) return std::nullopt;
  bool ok = false;
  const int days = invoice.term_net_or_paid.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return invoice.date.addDays(days);
}

bool IsOverdue(const InvoiceRecord& invoice, const Settings& settings, const QDate& today) {
  if (!invoice.allow_terms) return false;
  // Documents that ask for no payment: drafts, estimates, quotes; and a
  // receipt is paid.
  for (const char16_t* key : {u"Edit42", u"Edit35", u"Edit37", u"Edit36"}) {
    // Types are compared exactly, without trimming or ignoring case.
    if (invoice.type == settings.Value(key)) return false;
  }
  const std::optional<QDate> due = DueDate(invoice);
  // An invoice becomes overdue on the day after its due date, not on the due date itself.
  return due && today > *due;
}

int PrintedPageCount(int lines) {
  // This is a ceiling division with at least one page: kLinesPerPage + 1 lines give two pages, and
  // zero lines give one.
  return std::max(1, (lines + report::kLinesPerPage - 1) / report::kLinesPerPage);
}

QString PdfFileName(const InvoiceRecord& invoice) {
  // Type and number are joined by a space; blanks around either are dropped, and a missing type or
  // number leaves no stray space.
  QString name = (invoice.type.trimmed() + " " + invoice.number.trimmed()).trimmed();
  if (name.isEmpty()) name = QStringLiteral("Invoice");
  for (QChar& c : name) {
    // Control characters and characters that file systems reserve become underscores: "Invoice
    // 10/2" gives "Invoice 10_2.pdf".
    if (c < u' ' || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  }
  // A leading dot would make a hidden file on Unix-like systems.
  if (name.startsWith(u'.')) name[0] = u'_';
  return name + ".pdf";
}

InvoiceReport LayOutInvoice(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines,
                            const Settings& settings, const QDate& today,
                            const std::optional<PrintedPayments>& payments) {
  return Builder(invoice, lines, settings, today, payments).Build();
}

void AddCorrectionLine(InvoiceReport& report, const InvoiceRecord& corrected) {
  // Below the number, clear of the company block and of the title: two
  // lines at most.
  constexpr double kLeft = 120.1, kTop = 19.5, kRight = 183.4;
  const QString number = QString("Corrects invoice No. %1").arg(corrected.number.trimmed());
  const QString date = QString("of %1").arg(DisplayDate(corrected.date));
  const QString line = number + " " + date;
  // The line stays whole when it fits in 63.3 mm. Otherwise the number goes on one row, cut if
  // needed, and the date goes on the next.
  const QStringList rows = TextWidth(line, kBase) <= kRight - kLeft
                               ? QStringList{line}
                               : QStringList{CutToWidth(number, kRight - kLeft, kBase), date};
  // Every page gets the line, not only the first.
  for (ReportPage& page : report.pages) {
    for (int i = 0; i < rows.size(); ++i) {
      ReportText t;
      t.role = QString("corrects.%1").arg(i + 1);
      t.text = rows[i];
      // The box is as wide as the measured text and one line high, starting at 19.5 plus one line
      // height per row.
      t.box = QRectF(report::kMargin + kLeft, report::kMargin + kTop + i * LineHeight(kBase), TextWidth(rows[i], kBase),
                     LineHeight(kBase));
      page.texts.push_back(std::move(t));
    }
  }
}

}  // namespace brellum
