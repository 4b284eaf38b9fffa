#pragma once

#include <QPrintPreviewDialog>
#include <QString>

#include "app/printing/invoice_layout.h"

class QAction;

namespace brellum {

// Qt's print preview of a laid-out invoice (print, printer set-up, zoom, page
// navigation), closed with Esc, with "Save as PDF…" writing the same pages to
// a file the user names. Ctrl+P prints, Ctrl+S saves.
class InvoicePreview : public QPrintPreviewDialog {
  Q_OBJECT

 public:
  // `printer` (set up by PrepareReportPrinter) outlives the dialog.
  // `pdf_folder`: where the first save offers to write; later saves offer the
  // folder used last.
  InvoicePreview(QPrinter* printer, InvoiceReport report, const QString& pdf_file_name, const QString& pdf_folder,
                 QWidget* parent = nullptr);
  ~InvoicePreview() override;

  QAction* SaveAsPdfAction() const { return save_pdf_; }
  // Writes the PDF to `path`; false with the message shown in a box.
  bool SaveAsPdf(const QString& path);
  // The file the save dialog offers.
  QString DefaultPdfPath() const;

  // The folder of the last PDF saved in this run.
  static QString LastPdfFolder();

 signals:
  // A PDF of the invoice was written (printing shows as exec() accepted).
  void pdfSaved();

 private:
  void Paint(QPrinter* printer);
  void AskAndSave();

  InvoiceReport report_;
  QString file_name_;
  QString folder_;
  QAction* save_pdf_;
};

}  // namespace brellum
