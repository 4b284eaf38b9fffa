/*
 * Paints the pages of an InvoiceReport onto any paged device, converting the layout's millimetres
 * into device pixels from the device's logical resolution. Printers and PDF writers get the same
 * A4 portrait page with zero margins, so a layout position is measured from the paper's corner on
 * both. WriteReportPdf paints into a QPdfWriter that writes through a QSaveFile, and commits the
 * file only when painting and closing succeed.
 */
#include "app/printing/report_painter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace brellum {
namespace {

// PDF output resolution: fine enough that no position moves by more than a
// few hundredths of a millimetre.
constexpr int kPdfDpi = 1200;

QPageLayout ReportPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

}  // namespace

bool PaintReport(const InvoiceReport& report, QPagedPaintDevice& device, QString* error) {
  QPainter painter;
  if (!painter.begin(&device)) {
    *error = "The printer or file could not be opened for printing.";
    return false;
  }
  // Millimetres to device pixels.
  const double scale_x = device.logicalDpiX() / 25.4;
  // At the PDF's 1200 dpi one millimetre is 1200 / 25.4 = 47.24 pixels, so a 12.7 mm offset lands
  // at 600 pixels.
  const double scale_y = device.logicalDpiY() / 25.4;
  auto rect = [&](const QRectF& mm) {
    return QRectF(mm.left() * scale_x, mm.top() * scale_y, mm.width() * scale_x, mm.height() * scale_y);
  };
  auto point = [&](const QPointF& mm) { return QPointF(mm.x() * scale_x, mm.y() * scale_y); };

  bool first = true;
  for (const ReportPage& page : report.pages) {
    // The device starts on its first page; newPage is called only between report pages.
    if (!first && !device.newPage()) {
      *error = "A new page could not be started.";
      painter.end();
      return false;
    }
    first = false;
    // Pictures first, then frames and rules, then texts, so lines and words are drawn over images.
    for (const ReportPicture& picture : page.pictures) {
      painter.drawImage(rect(picture.box), picture.image);
    }
    painter.setBrush(Qt::NoBrush);
    for (const ReportFrame& frame : page.frames) {
      // Pen widths come in millimetres too: 0.2 mm at 1200 dpi becomes a 9.45-pixel pen.
      QPen pen(Qt::black, frame.pen * scale_x);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      painter.drawRect(rect(frame.box));
    }
    for (const ReportRule& rule : page.rules) {
      QPen pen(Qt::black, rule.pen * scale_x);
      // Flat caps end a rule exactly at its end points rather than half a pen width beyond them.
      pen.setCapStyle(Qt::FlatCap);
      painter.setPen(pen);
      painter.drawLine(point(rule.line.p1()), point(rule.line.p2()));
    }
    for (const ReportText& text : page.texts) {
      if (text.text.isEmpty()) continue;
      const QRectF box = rect(text.box);
      // An opaque text first blanks its box in white, hiding frames or rules painted under it.
      if (text.opaque) painter.fillRect(box, Qt::white);
      painter.setFont(ReportQFont(text.font));
      painter.setPen(text.color);
      // The layout has cut the text to its box already; clipping here would
      // only shave the overhang of a last letter.
      painter.drawText(box, int(text.align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip), text.text);
    }
  }
  if (!painter.end()) {
    *error = "The pages could not be finished.";
    return false;
  }
  return true;
}

void PrepareReportPrinter(QPrinter& printer) {
  printer.setFullPage(true);
  printer.setPageLayout(ReportPageLayout());
  printer.setFullPage(true);
}

bool WriteReportPdf(const InvoiceReport& report, const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = QString("The file \"%1\" cannot be written: %2").arg(path, file.errorString());
    return false;
  }
  {
    // The writer lives in its own scope so that it is destroyed before commit renames the file.
    QPdfWriter writer(&file);
    writer.setResolution(kPdfDpi);
    writer.setPageLayout(ReportPageLayout());
    writer.setTitle(report.title);
    writer.setCreator(QStringLiteral("Brellum"));
    if (!PaintReport(report, writer, error)) {
      // Discards the temporary file, so nothing appears at path.
      file.cancelWriting();
      return false;
    }
  }
  if (!file.commit()) {
    *error = QString("The file \"%1\" cannot be written: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace brellum
