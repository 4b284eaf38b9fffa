#pragma once

#include <QString>

#include "app/printing/invoice_layout.h"

class QPagedPaintDevice;
class QPrinter;

namespace brellum {

// Paints the laid-out pages onto a printer or PDF writer whose origin is the
// paper's top-left corner (full-page mode), one device page per report page.
// False with a message when the device cannot be painted on.
bool PaintReport(const InvoiceReport& report, QPagedPaintDevice& device, QString* error);

// Sets a printer up for the report: A4 portrait, painting from the paper's
// corner.
void PrepareReportPrinter(QPrinter& printer);

// Writes the report as a PDF file with its fonts embedded. The file appears
// whole or not at all: it is written under a temporary name and renamed.
bool WriteReportPdf(const InvoiceReport& report, const QString& path, QString* error);

}  // namespace brellum
