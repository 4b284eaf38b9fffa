#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "app/printing/invoice_layout.h"

namespace brellum {

// A table of texts as printed: a title and a few lines under it on the first
// page, the column captions on every page, the rows, the totals row in bold
// under a rule after the last row, and "Page N of M" at every page's foot.
// The first column holds names (left-aligned, cut to fit); the others hold
// numbers (right-aligned, each as wide as its widest text).
struct PrintedTable {
  QString title;
  QStringList subtitle;
  QStringList header;
  std::vector<QStringList> rows;
  QStringList totals;
};

// A4 portrait pages with the invoices' margins, ready for the preview and
// the PDF writer. Text roles: "title", "subtitle.N", "header.C",
// "row.R.C" (R counted over all pages), "totals.C", "footer".
InvoiceReport LayOutTable(const PrintedTable& table);

}  // namespace brellum
