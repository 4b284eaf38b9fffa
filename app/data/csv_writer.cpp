/*
 * Builds CSV bytes one record at a time, separating fields with commas and quoting a field only
 * when it needs it.
 */
#include "app/data/csv_writer.h"

namespace brellum {

void CsvWriter::AddRow(const QStringList& fields) {
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) bytes_ += ',';
    bytes_ += Field(fields[i]);
  }
  bytes_ += "\r\n";
}

QByteArray CsvWriter::Field(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // A semicolon alone does not cause quoting, because the writer always separates fields with
  // commas.
  const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r') ||
                     (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
  if (!quote) return utf8;
  QByteArray quoted = utf8;
  quoted.replace("\"", "\"\"");
  return '"' + quoted + '"';
}

QString CsvWriter::Amount(const Money& amount) { return QString::fromStdString(amount.ToText2()); }

}  // namespace brellum
