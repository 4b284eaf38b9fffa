#pragma once

#include <vector>

#include <QDate>
#include <QString>

#include "app/data/invoice_facts.h"

namespace brellum {

class BusinessDatabase;

// One stored document of a period as a report needs it: the invoice, its
// lines, what was paid on it and the credit notes made against it.
using PeriodDocument = InvoiceFacts;

// The documents dated from `first` to `last` (InvoiceFactsReader::Dated)
// through the program's own database, with what it has of payments and
// credit notes; false with a message for the user when the engine fails.
bool ReadPeriodDocuments(BusinessDatabase& database, const QDate& first, const QDate& last,
                         std::vector<PeriodDocument>* documents, QString* error);

}  // namespace brellum
