/*
 * Converts between UTF-8 strings and the fixed-size, zero-terminated buffers of string fields.
 * TStringField reads DataSize bytes through GetData, stops at the first zero byte and converts
 * from the records' code page. Writing converts back, truncates to Size bytes and zero-pads the
 * buffer before SetData. The number, boolean and date readers start from AsString and give 0 or
 * false for blank text, while TWideStringField changes only the encoding step to little-endian
 * UTF-16 units.
 */
#include "engine/dataset/string_fields.h"

#include <vector>

#include "engine/dataset/db_error.h"
#include "engine/platform/format.h"
#include "engine/platform/text.h"

namespace frim {
namespace {

// Only spaces and tabs are stripped, so other whitespace does not make the text blank.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value as the refusal shows it: the NUL written as \0, since a message
// is text that ends at its first NUL.
std::string ShownWithNul(const std::string& value) {
  // E.g. "a", NUL, "b" is shown as a\0b.
  std::string shown;
  for (const char c : value) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

// The value is refused before any conversion, so the stored value is left unchanged.
void TStringField::CheckNoNul(const std::string& value) const {
  // A stored string ends at its first NUL: the rest would be lost without a word.
  if (value.find('\0') != std::string::npos) InvalidText(ShownWithNul(value), "string");
}

std::string TStringField::AsString() const {
  // When GetData reports no data, the result is empty. Otherwise the length counts bytes up to the
  // first zero, e.g. "abc" followed by zeros in a 21-byte buffer gives 3; without a zero the loop
  // stops at the buffer end.
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  if (!GetData(bytes)) return std::string();
  size_t length = 0;
  while (length < bytes.size() && bytes[length] != 0) ++length;
  return StringToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
}

int32_t TStringField::AsInteger() const {
  const std::string text = AsString();
  // Only the blank test uses trimmed text; StrToInt receives the text as read.
  return TrimBlanks(text).empty() ? 0 : StrToInt(text);
}

int64_t TStringField::AsLargeInt() const {
  const std::string text = AsString();
  return TrimBlanks(text).empty() ? 0 : StrToInt64(text);
}

double TStringField::AsFloat() const {
  const std::string text = AsString();
  return TrimBlanks(text).empty() ? 0 : StrToFloat(text);
}

bool TStringField::AsBoolean() const {
  // Only the first character decides, so "Yes" and "yellow" are both true.
  const std::string_view text = TrimBlanks(AsString());
  if (text.empty()) return false;
  switch (text.front()) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return false;
    // Any other first character is refused as an invalid boolean.
    default: InvalidText(std::string(text), "boolean");
  }
}

TDateTime TStringField::AsDateTime() const {
  const std::string text = AsString();
  return TrimBlanks(text).empty() ? 0 : StrToDateTime(text);
}

void TStringField::SetAsString(const std::string& value) {
  CheckNoNul(value);
  // Size counts bytes in the records' code page, so the text is converted before it is truncated.
  // The buffer of DataSize bytes starts zero-filled, so a terminator follows even the longest
  // value.
  const std::string stored = TruncateToBytes(Utf8ToString(value), static_cast<size_t>(Size()));
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  std::copy(stored.begin(), stored.end(), bytes.begin());
  SetData(bytes);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(std::to_string(value)); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(std::to_string(value)); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
// "True" and "False" are read back by AsBoolean from their first letters.
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "True" : "False"); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

std::string TWideStringField::AsString() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  if (!GetData(bytes)) return std::string();
  std::u16string units;
  // Each unit is read low byte first. The i + 1 < size test stops before an odd trailing byte, and
  // the first zero unit ends the text.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

void TWideStringField::SetAsString(const std::string& value) {
  CheckNoNul(value);
  // Size counts bytes, so at most Size / 2 units are kept; the two extra bytes of DataSize stay
  // zero as the terminator.
  const std::u16string units = TruncateWideToBytes(Utf8ToUtf16(value), static_cast<size_t>(Size()));
  std::vector<uint8_t> bytes(static_cast<size_t>(DataSize()), 0);
  for (size_t i = 0; i < units.size(); ++i) {
    // Low byte first, matching the order AsString reads.
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  SetData(bytes);
}

}  // namespace frim
