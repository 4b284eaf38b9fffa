/*
 * Shows Qt's print preview of one laid-out invoice, painted anew through Paint on each
 * paintRequested, and adds a Save as PDF action to the preview's toolbar. Saving runs AskAndSave,
 * which offers DefaultPdfPath, then SaveAsPdf, which hands the same report to WriteReportPdf. A
 * function-local static folder is shared by every preview in the process. It stays empty until the
 * first successful save and from then on wins over the folder each dialog was given.
 */
#include "app/printing/invoice_preview.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QPrinter>
#include <QToolBar>

#include "app/printing/report_painter.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

InvoicePreview::InvoicePreview(QPrinter* printer, InvoiceReport report, const QString& pdf_file_name,
                               const QString& pdf_folder, QWidget* parent)
    : QPrintPreviewDialog(printer, parent),
      report_(std::move(report)),
      file_name_(pdf_file_name),
      folder_(pdf_folder) {
  setObjectName("frmPrintInvoice");
  setWindowTitle(QString("Print preview - %1").arg(report_.title));
  connect(this, &QPrintPreviewDialog::paintRequested, this, &InvoicePreview::Paint);

  save_pdf_ = new QAction(QString::fromUtf8("Save as PDF…"), this);
  save_pdf_->setObjectName("actSaveAsPdf");
  save_pdf_->setShortcut(QKeySequence::Save);
  save_pdf_->setToolTip("Save the invoice as a PDF file (Ctrl+S)");
  connect(save_pdf_, &QAction::triggered, this, &InvoicePreview::AskAndSave);
  // Without a toolbar the action is added to the dialog itself, so Ctrl+S still triggers it.
  if (auto* toolbar = findChild<QToolBar*>()) {
    toolbar->addSeparator();
    toolbar->addAction(save_pdf_);
    // Printing is one key away, as saving is.
    for (QAction* action : toolbar->actions()) {
      if (action->objectName() == QLatin1String("printAction") || action->text() == tr("Print")) {
        action->setShortcut(QKeySequence::Print);
      }
    }
  } else {
    addAction(save_pdf_);
  }
  resize(900, 1000);
}

InvoicePreview::~InvoicePreview() = default;

QString InvoicePreview::LastPdfFolder() { return LastFolder(); }

void InvoicePreview::Paint(QPrinter* printer) {
  QString error;
  if (!PaintReport(report_, *printer, &error)) ShowMessageBox(this, error);
}

QString InvoicePreview::DefaultPdfPath() const {
  // Example: before any save this offers folder_ joined with the file name; after a save to
  // /tmp/a/x.pdf it offers /tmp/a joined with the file name.
  const QString folder = LastFolder().isEmpty() ? folder_ : LastFolder();
  return QDir(folder).filePath(file_name_);
}

void InvoicePreview::AskAndSave() {
  const QString suggested = DefaultPdfPath();
  // The data folder's pdf folder is made when first offered.
  QDir().mkpath(QFileInfo(suggested).absolutePath());
  const QString path =
      QFileDialog::getSaveFileName(this, QString::fromUtf8("Save as PDF…"), suggested, "PDF files (*.pdf)");
  if (path.isEmpty()) return;
  // Only an empty suffix gets ".pdf": "march" becomes "march.pdf", while "march.PDF" and "a.b" are
  // kept as typed.
  SaveAsPdf(QFileInfo(path).suffix().isEmpty() ? path + ".pdf" : path);
}

bool InvoicePreview::SaveAsPdf(const QString& path) {
  QString error;
  if (!WriteReportPdf(report_, path, &error)) {
    ShowMessageBox(this, error);
    return false;
  }
  // Set only after the file is committed, so a failed save leaves the offered folder unchanged.
  LastFolder() = QFileInfo(path).absolutePath();
  emit pdfSaved();
  return true;
}

}  // namespace brellum
