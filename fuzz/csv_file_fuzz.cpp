// libFuzzer target: a CSV file as Import reads it. The first byte picks the
// separator (detected, comma, semicolon), the rest is the file. Whatever the
// bytes, reading must not crash; a refusal must name a line; and what was
// read, written again by the CSV writer, must read back to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "app/data/csv_reader.h"
#include "app/data/csv_writer.h"

namespace {

using brellum::CsvReader;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const CsvReader::Separator kSeparators[] = {CsvReader::Separator::kDetect, CsvReader::Separator::kComma,
                                                     CsvReader::Separator::kSemicolon};
  const CsvReader::Separator separator = kSeparators[data[0] % 3];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  const CsvReader::Result result = CsvReader::Read(bytes, separator);
  if (!result.ok) {
    Check(result.error.startsWith("Line "));
    return 0;
  }
  Check(result.records.size() == result.lines.size());
  for (size_t i = 1; i < result.lines.size(); ++i) Check(result.lines[i] > result.lines[i - 1]);

  // A first field that starts with U+FEFF reads back as a byte-order mark.
  if (!result.records.empty() && result.records[0][0].startsWith(QChar(0xFEFF))) return 0;
  brellum::CsvWriter writer;
  for (const QStringList& record : result.records) writer.AddRow(record);
  const CsvReader::Result again = CsvReader::Read(writer.Bytes(), CsvReader::Separator::kComma);
  Check(again.ok);
  Check(again.records == result.records);
  return 0;
}
