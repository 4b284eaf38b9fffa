/*
 * Reads the invoice facts dated within a period from the database, turning a standard exception
 * from it into false and a message for the user.
 */
#include "app/data/period_records.h"

#include <exception>

#include "app/data/business_database.h"

namespace brellum {

bool ReadPeriodDocuments(BusinessDatabase& database, const QDate& first, const QDate& last,
                         std::vector<PeriodDocument>* documents, QString* error) {
  try {
    *documents = database.Facts().Dated(first, last);
    return true;
  } catch (const std::exception& e) {
    // Cleared so that after a failed read the caller never keeps the list it passed in.
    documents->clear();
    *error = QString("The invoices of the period could not be read: %1").arg(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace brellum
