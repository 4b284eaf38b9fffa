#include "app/printing/report_painter.h"

#include <QTemporaryDir>
#include <QTest>

#include "app/printing/report_test_support.h"
#include "app/settings/settings.h"

using namespace brellum;
using namespace brellum::testing;

class ReportPainterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void sample();

 private:
  QString Render(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines, const Settings& settings,
                 const QDate& today, const QString& name);
  QTemporaryDir dir_;
};

void ReportPainterTest::initTestCase() {
  if (!HavePdfToText()) QSKIP("pdftotext (poppler-utils) is not installed");
  QVERIFY(dir_.isValid());
}

QString ReportPainterTest::Render(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines,
                                  const Settings& settings, const QDate& today, const QString& name) {
  const QString keep = qEnvironmentVariable("BRELLUM_KEEP_PDF");
  const QString path = (keep.isEmpty() ? dir_.path() : keep) + "/" + name + ".pdf";
  QString error;
  if (!WriteReportPdf(LayOutInvoice(invoice, lines, settings, today), path, &error)) qWarning() << error;
  return path;
}

void ReportPainterTest::sample() {
  Settings settings;
  const std::vector<LineRecord> lines = {Line(1, "Rope, 12 mm, per metre", "3", "19.99"),
                                         Line(2, "Shackle", "2", "10"), Line(3, "Fender", "1", "1.15")};
  const QString path = Render(SampleInvoice(), lines, settings, QDate(2024, 3, 10), "sample");
  const auto pages = ReadPdfWords(path);
  QCOMPARE(int(pages.size()), 1);
}

QTEST_MAIN(ReportPainterTest)
#include "report_painter_test.moc"
