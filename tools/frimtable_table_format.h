#pragma once
// Text forms of table values for `frimtable dump`: one cell per field value,
// written as an RFC 4180 CSV row or as one JSON object per line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/datetime.h"

namespace frim::tool {

// How a value is written where the output format tells kinds apart (JSON).
enum class CellKind { kNull, kText, kNumber, kBoolean };

struct Cell {
  CellKind kind = CellKind::kNull;
  std::string text;  // UTF-8; empty for NULL
};

Cell NullCell();
Cell TextCell(std::string text);
Cell NumberCell(std::string digits);
Cell BooleanCell(bool value);

// The shortest text that reads back as the same double; non-finite values
// ("inf", "-inf", "nan") are text, as JSON has no number for them.
Cell FloatCell(double value);
// A BCD value held as value × 10,000, written exactly ("12.34", "-0.5").
Cell ScaledCell(int64_t scaled);
// ISO 8601: "2024-02-29", "13:05:07" (".250" when there are milliseconds),
// "2024-02-29T13:05:07".
Cell DateCell(TDateTime value);
Cell TimeCell(TDateTime value);
Cell DateTimeCell(TDateTime value);
// MIME Base64 without line breaks.
Cell BinaryCell(std::span<const uint8_t> bytes);

// One CSV field: quoted when it holds a comma, quote, CR or LF, quotes doubled.
std::string CsvField(std::string_view text);
// A CSV record ending in CRLF; NULL is an empty field.
std::string CsvRow(const std::vector<std::string>& fields);
std::string CsvRow(const std::vector<Cell>& cells);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
// {"name":value,...} and a line feed, names and cells in step.
std::string JsonLine(const std::vector<std::string>& names, const std::vector<Cell>& cells);

}  // namespace frim::tool
