/*
 * Turns table field values into text cells and writes rows of them as CSV records or as JSON
 * objects, one per line. Each factory wraps a value in a Cell whose kind only JSON uses: null,
 * numbers and booleans go out bare and text is quoted, while CSV takes only the text. JsonString
 * walks its input one validated UTF-8 sequence at a time. It escapes quotes, backslashes and
 * control bytes and turns each byte that starts no valid sequence into U+FFFD.
 */
#include "tools/frimtable_table_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/storage/checksums.h"

namespace frim::tool {
namespace {

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The year is padded to four digits, so year 1 prints as "0001-01-01".
std::string IsoDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string IsoTime(TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  std::string text = TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
  // Milliseconds appear only when nonzero and always as three digits: 250 gives ".250", 5 gives
  // ".005", and a whole second ends at the seconds.
  if (msec != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", msec);
    text += fraction;
  }
  return text;
}

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0, C1, bare continuation bytes and F5 to FF reach the final branch and give 0; C0 and C1
  // could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // An E0 lead needs a second byte from A0 up, which rejects overlong three-byte forms.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs 90 or more to reject overlong four-byte forms; F4 capped at 8F keeps the code point
    // at or below U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid instead of reading past it.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void AppendJsonEscape(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  char code[8];
  std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
  out += code;
}

// Number and boolean text is already a JSON literal, so it goes out bare; FloatCell keeps
// non-finite values off this path by making them text.
std::string JsonValue(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::kNull: return "null";
    case CellKind::kNumber:
    case CellKind::kBoolean: return cell.text;
    case CellKind::kText: break;
  }
  return JsonString(cell.text);
}

}  // namespace

Cell NullCell() { return {}; }
Cell TextCell(std::string text) { return {CellKind::kText, std::move(text)}; }
Cell NumberCell(std::string digits) { return {CellKind::kNumber, std::move(digits)}; }
Cell BooleanCell(bool value) { return {CellKind::kBoolean, value ? "true" : "false"}; }

Cell FloatCell(double value) {
  if (std::isnan(value)) return TextCell("nan");
  if (std::isinf(value)) return TextCell(value < 0 ? "-inf" : "inf");
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return NumberCell(std::string(text, result.ptr));
}

Cell ScaledCell(int64_t scaled) {
  const bool negative = scaled < 0;
  // Unsigned, so that the most negative value has a magnitude too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  // The integer part is the magnitude divided by 10,000, and the remainder is padded to four
  // digits before its trailing zeros go. So 123400 gives 12 and "3400", then "34", making "12.34";
  // 1 gives "0001" and "0.0001"; -10000 leaves no fraction and gives "-1".
  std::string text = std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return NumberCell((negative ? "-" : "") + text);
}

Cell DateCell(TDateTime value) { return TextCell(IsoDate(value)); }
Cell TimeCell(TDateTime value) { return TextCell(IsoTime(value)); }
Cell DateTimeCell(TDateTime value) { return TextCell(IsoDate(value) + "T" + IsoTime(value)); }

Cell BinaryCell(std::span<const uint8_t> bytes) {
  return TextCell(bytes.empty() ? std::string() : DigestToText(bytes, kDigestFormatMime64));
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // Each quote is doubled inside the quotes: say "hi" becomes "say ""hi""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row + "\r\n";
}

// The kind is dropped, so a NULL cell, whose text is empty, gives the same empty field as empty
// text.
std::string CsvRow(const std::vector<Cell>& cells) {
  std::vector<std::string> fields;
  fields.reserve(cells.size());
  for (const Cell& cell : cells) fields.push_back(cell.text);
  return CsvRow(fields);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    // An invalid byte becomes one U+FFFD and the scan resumes at the very next byte, so a cut
    // two-byte fragment gives two replacements.
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    const char c = text[at];
    // Only single-byte sequences can need escaping; 0x7f is not below 0x20 and is copied as is.
    if (length == 1 && (static_cast<uint8_t>(c) < 0x20 || c == '"' || c == '\\')) {
      AppendJsonEscape(out, c);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string JsonLine(const std::vector<std::string>& names, const std::vector<Cell>& cells) {
  std::string line = "{";
  // Pairs stop at the shorter of the two lists, and names are quoted through JsonString too; each
  // line ends in a bare LF, unlike the CRLF of a CSV row.
  for (size_t i = 0; i < names.size() && i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += JsonString(names[i]) + ":" + JsonValue(cells[i]);
  }
  return line + "}\n";
}

}  // namespace frim::tool
