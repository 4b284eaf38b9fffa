/*
 * Converts between text and integers, doubles and date-time values under a process-wide set of
 * format settings that can be replaced at run time. Integer text goes through one
 * bounded-magnitude parser. Doubles become a Decimal (digit string plus exponent), are rounded,
 * and are written through a sectioned pattern whose layout is measured first and then replayed.
 * Date-time patterns are walked token by token, recursing into the settings' own formats, while
 * date and time text is read through a Scanner cursor. Overloads without a FormatSettings argument
 * use Settings(), and the throwing variants wrap the Try variants and raise EConvertError.
 */
#include "engine/platform/format.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/process_static.h"

namespace frim {
namespace {

// ---- settings -------------------------------------------------------------

std::atomic<const FormatSettings*> g_current{nullptr};

// g_current holds the last snapshot published by SetFormatSettings; until one exists the defaults
// are used. The acquire load pairs with the release store there, so the fields of the snapshot are
// seen fully built.
const FormatSettings& Settings() {
  const FormatSettings* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : DefaultFormatSettings();
}

// ASCII only: subtracting 32 maps 'a'..'z' onto 'A'..'Z', and every other byte passes through
// unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only space and tab count; newlines and other whitespace are treated as ordinary characters by
// every parser here.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lengths must match exactly, so a prefix never compares equal; callers cut the candidate to the
// word's length first.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The message has the form: text "12x" with what "integer value" gives "'12x' is not a valid
// integer value".
[[noreturn]] void ConvertError(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// ---- integers -------------------------------------------------------------

// Parses into an unsigned magnitude no greater than limit_dec (decimal) or
// limit_hex (hexadecimal, which may wrap into negative values as two's complement).
bool ParseInteger(std::string_view text, uint64_t limit_pos, uint64_t limit_neg, uint64_t limit_hex,
                  bool& negative, uint64_t& magnitude, bool& hex) {
  // Accepted form is leading blanks, one optional sign, an optional '$' or 0x prefix, then digits
  // only; trailing blanks or any other character fail. limit_neg bounds negative decimal input,
  // limit_pos positive decimal input, and limit_hex bounds hex input whatever its sign.
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Empty text, a lone sign or a lone prefix has no digits and fails.
  if (i >= text.size()) return false;
  const uint64_t base = hex ? 16 : 10;
  const uint64_t limit = hex ? limit_hex : (negative ? limit_neg : limit_pos);
  magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    uint64_t digit;
    if (IsDigit(c)) digit = static_cast<uint64_t>(c - '0');
    else if (hex && Upper(c) >= 'A' && Upper(c) <= 'F') digit = static_cast<uint64_t>(Upper(c) - 'A' + 10);
    else return false;
    // Checks before multiplying, since magnitude*base+digit <= limit exactly when magnitude <=
    // (limit-digit)/base. With limit 2147483647 and magnitude 214748364, digit 7 gives
    // 2147483640/10 = 214748364 and passes, while digit 8 gives 214748363 and fails.
    if (magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  return true;
}

// ---- decimal digits of a double ------------------------------------------

// value = 0.digits × 10^exponent; digits carry no leading or trailing zeros,
// and are empty for zero.
struct Decimal {
  // For example 123.45 is "12345" with exponent 3, and 0.005 is "5" with exponent -2.
  std::string digits;
  int exponent = 0;
};

// Resetting the exponent when every digit goes gives zero a single form, which callers test with
// digits.empty().
void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// The magnitude of a finite value to the given number of significant digits.
Decimal ToDecimal(double value, int significant) {
  // to_chars gives correctly rounded scientific text with significant-1 fraction digits, so 1234.5
  // at 3 significant digits reads "1.23e+03". The sign is dropped here, and callers add it.
  Decimal d;
  value = std::fabs(value);
  if (value == 0) return d;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific,
                                 significant - 1);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  // Copies the mantissa digits before 'e', skipping the '.'.
  for (size_t i = 0; i < e; ++i) {
    if (IsDigit(text[i])) d.digits.push_back(text[i]);
  }
  int exp10 = 0;
  // from_chars accepts a leading '-' but not '+', so a '+' after 'e' is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp10);
  // d.ddd×10^e equals 0.dddd×10^(e+1), so "1.23e+03" becomes "123" with exponent 4.
  d.exponent = exp10 + 1;
  StripTrailingZeros(d);
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundAt(Decimal& d, int keep) {
  // keep can be zero or negative when the value lies below the last kept place. FormatSection
  // passes exponent+dec_places, so 0.0004 ("4", exponent -3) at two decimals gives keep -1 and
  // becomes zero.
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  // Only the first dropped digit decides the rounding. With keep 0, 0.006 ("6", exponent -2) at
  // two decimals rounds up through the carry branch to "1" with exponent -1, which is 0.01.
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    // Nines carry leftward. 0.995 ("995", exponent 0) at keep 2 becomes "00", then gains a leading
    // '1' and exponent 1, and strips to "1", which is 1.0.
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

// Returns nullptr for finite values, so callers can test it inside an if-initialiser.
const char* SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return nullptr;
}

// ---- FormatFloat ------------------------------------------------------------

std::vector<std::string_view> SplitSections(std::string_view format) {
  // Splits on ';' outside quotes into positive, negative and zero sections. A quote of either kind
  // runs to the next identical character. For "0;(0);'nil';x", the break after two sections leaves
  // "'nil';x" whole as the third. An empty format yields one empty section.
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2) break;  // a third ';' belongs to the zero section's text
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// The placeholder counts and flags of one pattern section, filled by Analyse and read by
// FormatFixed, FormatScientific and RenderSection.
struct SectionLayout {
  int int_places = 0;      // placeholders before the decimal point
  int min_int = 0;         // from the leftmost '0' before the point
  int dec_places = 0;      // placeholders after the point
  int min_dec = 0;         // up to the rightmost '0' after the point
  bool has_point = false;
  bool thousands = false;
  bool scientific = false;
};

SectionLayout Analyse(std::string_view section) {
  SectionLayout layout;
  // first_zero is the index, among integer placeholders, of the first '0'. For "#,#00.0#",
  // int_places is 4 and first_zero is 2, so min_int is 2, while dec_places is 2 and min_dec is 1.
  int first_zero = -1;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (layout.has_point) {
          ++layout.dec_places;
          // min_dec jumps to the latest '0', so any '#' before the last '0' after the point is
          // also forced: ".#0" gives min_dec 2.
          if (c == '0') layout.min_dec = layout.dec_places;
        } else {
          if (c == '0' && first_zero < 0) first_zero = layout.int_places;
          ++layout.int_places;
        }
        break;
      case '.':
        layout.has_point = true;
        break;
      // Grouping is turned on by a ',' anywhere outside quotes, and its position is ignored.
      case ',':
        layout.thousands = true;
        break;
      case 'E':
      case 'e':
        // 'E' or 'e' means scientific only when a sign follows; otherwise it is literal text.
        // Jumping to the end keeps the exponent's zeros from counting as placeholders.
        if (i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
          layout.scientific = true;
          i = section.size();  // the rest is the exponent and literal text
        }
        break;
      default:
        break;
    }
  }
  layout.min_int = first_zero < 0 ? 0 : layout.int_places - first_zero;
  return layout;
}

// Writes the section with the integer digits `int_digits` (already padded to
// the minimum), the fraction `frac` and, for scientific notation, the exponent.
std::string RenderSection(std::string_view section, const SectionLayout& layout,
                          const std::string& int_digits, const std::string& frac, int exponent,
                          const FormatSettings& fs) {
  // Walks the section a second time, replaying its placeholders. extra is the count of integer
  // digits beyond the integer placeholders, and all of them are written at the first integer
  // placeholder. For "12345" and "#0.0", extra is 3, so the '#' writes "123" then '4', and the '0'
  // writes '5'. A negative extra skips the leading placeholders instead.
  std::string out;
  const int n_int = static_cast<int>(int_digits.size());
  const int extra = layout.scientific ? 0 : n_int - layout.int_places;
  int int_seen = 0;
  int dec_seen = 0;
  bool point_done = false;
  bool int_emitted = false;

  auto emit_int_digit = [&](int k) {
    out.push_back(int_digits[static_cast<size_t>(k)]);
    const int remaining = n_int - 1 - k;
    // A separator follows a digit when a positive multiple of three digits remains to its right,
    // so "1234567" becomes 1,234,567.
    if (layout.thousands && !layout.scientific && remaining > 0 && remaining % 3 == 0) {
      out.push_back(fs.thousand_separator);
    }
  };
  auto emit_leading_extra = [&]() {
    if (int_emitted) return;
    int_emitted = true;
    for (int k = 0; k < extra; ++k) emit_int_digit(k);
  };

  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else out.push_back(c);
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (!point_done) {
          emit_leading_extra();
          const int k = layout.scientific ? int_seen : int_seen + extra;
          if (k >= 0 && k < n_int) emit_int_digit(k);
          ++int_seen;
        } else {
          // Placeholders beyond the trimmed fraction write nothing, which is how trailing '#'
          // positions disappear.
          if (dec_seen < static_cast<int>(frac.size())) out.push_back(frac[static_cast<size_t>(dec_seen)]);
          ++dec_seen;
        }
        break;
      case '.':
        if (!point_done) {
          point_done = true;
          // With no integer placeholders at all, the integer digits are written just before the
          // point, so 12.5 under ".00" gives "12.50".
          if (layout.int_places == 0) emit_leading_extra();
          // The separator is written only when fraction digits remain, so 3.0 under "0.##" gives
          // "3".
          if (!frac.empty()) out.push_back(fs.decimal_separator);
        }
        break;
      case ',':
        // The ',' itself is never copied; separators come only from emit_int_digit.
        break;
      case 'E':
      case 'e':
        if (layout.scientific && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
          // "E+" always writes a sign, while "E-" writes only the '-' of a negative exponent.
          const bool always_sign = section[i + 1] == '+';
          out.push_back(c);
          if (exponent < 0) out.push_back('-');
          else if (always_sign) out.push_back('+');
          size_t j = i + 2;
          int min_digits = 0;
          // Up to four '0' after the sign set the minimum exponent width, but the exponent is
          // never cut: exponent 5 under "E+000" gives "E+005", and exponent 12345 under "E+0"
          // gives all five digits.
          while (j < section.size() && section[j] == '0' && min_digits < 4) {
            ++min_digits;
            ++j;
          }
          std::string digits = std::to_string(std::abs(exponent));
          if (static_cast<int>(digits.size()) < min_digits) {
            digits.insert(0, static_cast<size_t>(min_digits) - digits.size(), '0');
          }
          out += digits;
          // What follows the exponent is literal text.
          for (; j < section.size(); ++j) {
            const char t = section[j];
            if (quote != 0) {
              if (t == quote) quote = 0;
              else out.push_back(t);
            } else if (t == '"' || t == '\'') {
              quote = t;
            } else {
              out.push_back(t);
            }
          }
          // The exponent ends the section, so the outer loop never sees the trailing text.
          return out;
        }
        // An 'E' with no sign after it is copied as literal text.
        out.push_back(c);
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

std::string FormatFixed(std::string_view section, const SectionLayout& layout, const Decimal& d,
                        const FormatSettings& fs) {
  // Expects d already rounded to dec_places after the point. The integer part takes the first
  // `exponent` digits, padding with zeros when the exponent exceeds the digit count: "12" with
  // exponent 4 gives "1200".
  std::string int_digits;
  std::string frac;
  const int n = static_cast<int>(d.digits.size());
  for (int k = 0; k < d.exponent && k < n; ++k) int_digits.push_back(d.digits[static_cast<size_t>(k)]);
  if (d.exponent > n) int_digits.append(static_cast<size_t>(d.exponent - n), '0');
  // Fraction digit k comes from index exponent+k, with '0' where that index is negative or past
  // the end. For 0.0123 ("123", exponent -1) at four places, indices -1..2 give "0123".
  for (int k = 0; k < layout.dec_places; ++k) {
    const int idx = d.exponent + k;
    frac.push_back(idx >= 0 && idx < n ? d.digits[static_cast<size_t>(idx)] : '0');
  }
  while (static_cast<int>(frac.size()) > layout.min_dec && frac.back() == '0') frac.pop_back();
  // Pads on the left to the forced width, so 0.5 under "0.00" gains its leading "0".
  if (static_cast<int>(int_digits.size()) < layout.min_int) {
    int_digits.insert(0, static_cast<size_t>(layout.min_int) - int_digits.size(), '0');
  }
  return RenderSection(section, layout, int_digits, frac, 0, fs);
}

std::string FormatScientific(std::string_view section, const SectionLayout& layout, double value,
                             const FormatSettings& fs) {
  // Every placeholder except those in the exponent counts as a significant digit. The exponent is
  // chosen so int_places digits sit before the point: 12345 under "0.00E+00" rounds to "123"
  // (exponent 5) and is written as 1.23E+04.
  const int significant = std::max(1, layout.int_places + layout.dec_places);
  Decimal d = ToDecimal(value, 18);
  RoundAt(d, significant);
  const int lead = std::max(layout.int_places, 1);
  const int exponent = d.digits.empty() ? 0 : d.exponent - layout.int_places;
  std::string all = d.digits;
  // Pads to the significant count so both substrings have enough characters: 1 under "0.00E+00"
  // becomes "100", which gives 1.00E+00.
  if (static_cast<int>(all.size()) < significant) all.append(static_cast<size_t>(significant) - all.size(), '0');
  std::string int_digits = layout.int_places > 0 ? all.substr(0, static_cast<size_t>(layout.int_places)) : "";
  std::string frac = all.substr(static_cast<size_t>(layout.int_places), static_cast<size_t>(layout.dec_places));
  while (static_cast<int>(frac.size()) > layout.min_dec && frac.back() == '0') frac.pop_back();
  (void)lead;
  return RenderSection(section, layout, int_digits, frac, exponent, fs);
}

// The magnitude must not be negative, because the sign is handled by FormatFloat. keep is
// exponent+dec_places: 3.14159 under "0.00" has exponent 1 and keeps "314".
std::string FormatSection(std::string_view section, double magnitude, const FormatSettings& fs) {
  const SectionLayout layout = Analyse(section);
  if (layout.scientific) return FormatScientific(section, layout, magnitude, fs);
  Decimal d = ToDecimal(magnitude, 18);
  RoundAt(d, d.exponent + layout.dec_places);
  return FormatFixed(section, layout, d, fs);
}

// Applies the same rounding as FormatSection but only asks whether any digit survives. In
// scientific form only an exact zero counts, since ToDecimal yields digits for every nonzero
// value.
bool RoundsToZero(std::string_view section, double magnitude) {
  const SectionLayout layout = Analyse(section);
  Decimal d = ToDecimal(magnitude, 18);
  if (layout.scientific) return d.digits.empty();
  RoundAt(d, d.exponent + layout.dec_places);
  return d.digits.empty();
}

// ---- dates and times ------------------------------------------------------

std::string Pad(int value, int width) {
  // Never truncates: 123 at width 4 gives "0123", and 12345 at width 2 stays "12345".
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Does the pattern (outside quotes) contain am/pm, a/p or ampm?
bool UsesTwelveHourClock(std::string_view format) {
  // Only the pattern passed in is scanned, not formats reached through c, t or ddddd. A marker
  // anywhere in it, even after the hour, switches every h to the 12-hour clock.
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (Upper(c) == 'A') {
      const std::string_view rest = format.substr(i);
      if ((rest.size() >= 5 && EqualsNoCase(rest.substr(0, 5), "AM/PM")) ||
          (rest.size() >= 3 && EqualsNoCase(rest.substr(0, 3), "A/P")) ||
          (rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), "AMPM"))) {
        return true;
      }
    }
  }
  return false;
}

struct DateParts {
  // month and day_of_week are 1-based and are used minus one as indices into the name tables.
  int year, month, day, hour, minute, second, msec, day_of_week;  // day_of_week 1 = Sunday
};

void AppendDateTime(std::string& out, std::string_view format, const DateParts& p,
                    const FormatSettings& fs, int level) {
  // level stops c, t and ddddd/dddddd from nesting deeper than two levels, so a settings format
  // that names itself cannot recurse without end.
  const bool twelve = UsesTwelveHourClock(format);
  char last_token = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    char token = Upper(c);
    if (token >= 'A' && token <= 'Z') {
      // An 'M' directly after an 'H' token means minutes. Only letters update last_token, so in
      // "hh:mm" the ':' between them does not break the link.
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    size_t count = 1;
    // A run counts the same letter in either case, so "mM" is a run of two. 'A' is excluded
    // because the am/pm forms are matched whole in their own case.
    if (token >= 'A' && token <= 'Z' && token != 'A') {
      while (i + count < format.size() && Upper(format[i + count]) == Upper(c)) ++count;
    }
    switch (token) {
      case '"':
      case '\'': {
        // Copies up to the matching quote. Without a closing quote, i ends past the end and the
        // loop stops.
        size_t j = i + 1;
        while (j < format.size() && format[j] != c) out.push_back(format[j++]);
        i = j + 1;
        continue;
      }
      case 'C':
        if (level < 2) {
          AppendDateTime(out, fs.short_date_format, p, fs, level + 1);
          // The time part is added only when the time of day is nonzero, so a value at midnight
          // shows the date alone. Setting count to 1 makes "cc" expand twice.
          if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.msec != 0) {
            out.push_back(' ');
            AppendDateTime(out, fs.long_time_format, p, fs, level + 1);
          }
        }
        count = 1;
        break;
      case 'D':
        // d is the day, dd the day padded, ddd and dddd the short and long day names, ddddd the
        // short date format and six or more the long date format.
        if (count == 1) out += std::to_string(p.day);
        else if (count == 2) out += Pad(p.day, 2);
        else if (count == 3) out += fs.short_day_names[static_cast<size_t>(p.day_of_week - 1)];
        else if (count == 4) out += fs.long_day_names[static_cast<size_t>(p.day_of_week - 1)];
        else if (level < 2) AppendDateTime(out, count == 5 ? fs.short_date_format : fs.long_date_format, p, fs, level + 1);
        break;
      case 'M':
        // Four or more m give the long month name.
        if (count == 1) out += std::to_string(p.month);
        else if (count == 2) out += Pad(p.month, 2);
        else if (count == 3) out += fs.short_month_names[static_cast<size_t>(p.month - 1)];
        else out += fs.long_month_names[static_cast<size_t>(p.month - 1)];
        break;
      case 'Y':
        // "y" and "yy" both give two digits (year 5 gives "05"); three or more give four digits.
        out += count <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
        break;
      case 'H': {
        int hour = p.hour;
        if (twelve) {
          // Maps 0 to 12 and 13..23 to 1..11.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += count == 1 ? std::to_string(hour) : Pad(hour, 2);
        break;
      }
      case 'N':
        out += count == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
        break;
      case 'S':
        out += count == 1 ? std::to_string(p.second) : Pad(p.second, 2);
        break;
      case 'Z':
        out += count == 1 ? std::to_string(p.msec) : Pad(p.msec, 3);
        break;
      case 'T':
        if (level < 2) AppendDateTime(out, count == 1 ? fs.short_time_format : fs.long_time_format, p, fs, level + 1);
        break;
      case 'A': {
        const std::string_view rest = format.substr(i);
        const bool pm = p.hour >= 12;
        // "am/pm" and "a/p" copy their letters from the pattern itself, keeping their case, so
        // "AM/PM" writes "AM" or "PM". "ampm" uses the settings strings instead, and any other 'a'
        // is copied as one literal character.
        if (rest.size() >= 5 && EqualsNoCase(rest.substr(0, 5), "AM/PM")) {
          out += pm ? rest.substr(3, 2) : rest.substr(0, 2);
          count = 5;
        } else if (rest.size() >= 3 && EqualsNoCase(rest.substr(0, 3), "A/P")) {
          out.push_back(pm ? rest[2] : rest[0]);
          count = 3;
        } else if (rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), "AMPM")) {
          out += pm ? fs.time_pm_string : fs.time_am_string;
          count = 4;
        } else {
          out.push_back(c);
        }
        break;
      }
      case '/':
        // '/' and ':' in a pattern always stand for the settings' separators, never for
        // themselves.
        out.push_back(fs.date_separator);
        break;
      case ':':
        out.push_back(fs.time_separator);
        break;
      default:
        // Characters with no meaning are copied with their whole run, so an unknown letter
        // repeated three times appears three times.
        out.append(format.substr(i, count));
        break;
    }
    i += count;
  }
}

DateParts PartsOf(TDateTime value) {
  DateParts p{};
  DecodeDate(value, p.year, p.month, p.day);
  DecodeTime(value, p.hour, p.minute, p.second, p.msec);
  // Under the 1 = Sunday numbering, day_of_week 7 is a Saturday.
  if (p.year == 0) {  // outside the calendar: show 1899-12-30 rather than garbage
    p.year = 1899;
    p.month = 12;
    p.day = 30;
    p.day_of_week = 7;
  } else {
    p.day_of_week = DayOfWeek(value);
  }
  return p;
}

// A cursor over date/time text.
class Scanner {
 public:
  // Every reader except Position and SetPosition skips blanks first, so blanks may surround any
  // number or separator. A failed Char or Word leaves the cursor just after the skipped blanks.
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  bool Char(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Up to 9 digits; digits tells how many were read.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      // Nine digits keep value below 2^31. A tenth digit fails the whole read, leaving the cursor
      // after the nine.
      if (digits == 9) return false;
      value = value * 10 + (text_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    return digits > 0;
  }
  bool Word(std::string_view word) {
    SkipBlanks();
    // An empty word never matches, rather than matching at every position.
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    if (!EqualsNoCase(text_.substr(pos_, word.size()), word)) return false;
    pos_ += word.size();
    return true;
  }
  size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

enum class DateOrder { kMDY, kDMY, kYMD };

// The first D, M or Y in the pattern decides the order, so "dd/mm/yyyy" gives kDMY and
// "yyyy-mm-dd" gives kYMD; a pattern with none of them gives kMDY.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (Upper(c)) {
      case 'D': return DateOrder::kDMY;
      case 'M': return DateOrder::kMDY;
      case 'Y': return DateOrder::kYMD;
      default: break;
    }
  }
  return DateOrder::kMDY;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

bool ScanDate(Scanner& s, const FormatSettings& fs, TDateTime& result) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  // Needs two numbers joined by the date separator; a third number is optional.
  if (!s.Number(n1, l1) || !s.Char(fs.date_separator) || !s.Number(n2, l2)) return false;
  const bool has_third = s.Char(fs.date_separator);
  if (has_third && !s.Number(n3, l3)) return false;
  int y, m, d, year_digits;
  const DateOrder order = OrderOf(fs.short_date_format);
  // Two numbers take the current year. Under kYMD they are read as month then day.
  if (!has_third) {
    y = CurrentYear();
    year_digits = 4;
    if (order == DateOrder::kDMY) d = n1, m = n2;
    else m = n1, d = n2;
  } else {
    switch (order) {
      case DateOrder::kMDY: m = n1, d = n2, y = n3, year_digits = l3; break;
      case DateOrder::kDMY: d = n1, m = n2, y = n3, year_digits = l3; break;
      default: y = n1, m = n2, d = n3, year_digits = l1; break;
    }
  }
  // Only years typed with one or two digits are widened, so "0099" stays 99. The year moves into
  // the century of base = current year - window, and when window > 0 it is then lifted by 100 if
  // it falls below base. With base 1975, "80" gives 1980, and "30" gives 1930, then 2030.
  if (year_digits <= 2 && y <= 99) {
    const int window = fs.two_digit_year_century_window;
    const int base = CurrentYear() - window;
    y += base / 100 * 100;
    if (window > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, result);
}

bool ScanAmPm(Scanner& s, const FormatSettings& fs, int& base_hour) {
  // The settings strings are tried first, then literal AM and PM in any case. base_hour becomes 0
  // or 12.
  if (s.Word(fs.time_am_string) || s.Word("AM")) {
    base_hour = 0;
    return true;
  }
  if (s.Word(fs.time_pm_string) || s.Word("PM")) {
    base_hour = 12;
    return true;
  }
  return false;
}

bool ScanTime(Scanner& s, const FormatSettings& fs, TDateTime& result) {
  // The am/pm marker may come before or after the numbers. A bare hour is accepted only with a
  // marker, so "3 PM" parses but "3" alone fails.
  int base_hour = -1;
  ScanAmPm(s, fs, base_hour);
  int hour, minute = 0, second = 0, msec = 0, digits;
  if (!s.Number(hour, digits)) return false;
  bool has_minute = false;
  if (s.Char(fs.time_separator)) {
    if (!s.Number(minute, digits)) return false;
    has_minute = true;
    if (s.Char(fs.time_separator)) {
      if (!s.Number(second, digits)) return false;
      if (s.Char(fs.decimal_separator)) {
        int fraction;
        if (!s.Number(fraction, digits)) return false;
        // The first three digits are milliseconds.
        while (digits > 3) fraction /= 10, --digits;
        while (digits < 3) fraction *= 10, ++digits;
        msec = fraction;
      }
    }
  }
  if (base_hour < 0) ScanAmPm(s, fs, base_hour);
  if (base_hour >= 0) {
    // With a marker the hour must be 1..12. 12 maps to 0 before the offset is added, so 12 AM
    // gives 0, 12 PM gives 12 and 3 PM gives 15.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  } else if (!has_minute) {
    return false;
  }
  return TryEncodeTime(hour, minute, second, msec, result);
}

// For a negative date the time is subtracted, so the fraction pushes away from zero: date -1 with
// time 0.25 gives -1.25.
TDateTime Combine(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

}  // namespace

// ---- public: settings -------------------------------------------------------

const FormatSettings& DefaultFormatSettings() {
  // Returns the instance held by a function-local ProcessStatic, by reference.
  static ProcessStatic<const FormatSettings> defaults;
  return defaults.Get();
}

const FormatSettings& CurrentFormatSettings() { return Settings(); }

void SetFormatSettings(const FormatSettings& settings) {
  // Earlier snapshots are kept so references handed out stay valid.
  // Never destroyed: the engine's shut-down may still format with them.
  static ProcessStatic<std::mutex> mutex;
  static ProcessStatic<std::vector<std::unique_ptr<const FormatSettings>>> snapshots;
  std::lock_guard<std::mutex> lock(mutex.Get());
  // Each call copies the settings into a new heap snapshot, so snapshots grow by one per call. The
  // lock covers only the vector; readers never take it and only load g_current.
  snapshots.Get().push_back(std::make_unique<const FormatSettings>(settings));
  // The store comes after the copy is complete, and the release order lets Settings() see it
  // whole.
  g_current.store(snapshots.Get().back().get(), std::memory_order_release);
}

// ---- public: numbers ----------------------------------------------------------

bool TryStrToInt64(std::string_view text, int64_t& value) {
  bool negative, hex;
  uint64_t magnitude;
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Negative decimal input may reach 2^63, so "-9223372036854775808" parses. Hex may reach 2^64-1,
  // so "$FFFFFFFFFFFFFFFF" gives -1.
  if (!ParseInteger(text, max, max + 1, std::numeric_limits<uint64_t>::max(), negative, magnitude, hex)) {
    return false;
  }
  const auto as_signed = static_cast<int64_t>(magnitude);  // hex wraps as two's complement
  // Negation happens in unsigned arithmetic, so a magnitude of 2^63 becomes the minimum int64_t
  // without signed overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : as_signed;
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  bool negative, hex;
  uint64_t magnitude;
  // These are the same rules within 32 bits: "-2147483648" parses, and "$FFFFFFFF" gives -1.
  if (!ParseInteger(text, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, negative, magnitude, hex)) {
    return false;
  }
  const auto bits = static_cast<uint32_t>(magnitude);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) ConvertError(text, "integer value");
  return value;
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) ConvertError(text, "integer value");
  return value;
}

bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& fs) {
  // Blanks are trimmed at both ends. Only fs.decimal_separator is taken as the point, and only
  // once; grouping separators, hex and words such as INF stop the scan and then fail the check at
  // 768.
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  // Rewrite into the neutral form from_chars reads.
  std::string clean;
  bool negative = false;
  size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int mantissa_digits = 0;
  int magnitude = 0;  // rough decimal exponent, to tell underflow from overflow
  bool seen_nonzero = false, seen_point = false;
  for (; i < e; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      clean.push_back(c);
      ++mantissa_digits;
      if (c != '0') seen_nonzero = true;
      // magnitude is a rough decimal exponent: integer digits from the first nonzero count up, and
      // zeros after the point before any nonzero count down. "123.4" gives 3, and "0.00012" gives
      // -3.
      if (!seen_point && seen_nonzero) ++magnitude;
      if (seen_point && !seen_nonzero) --magnitude;
    } else if (c == fs.decimal_separator && !seen_point) {
      clean.push_back('.');
      seen_point = true;
    } else {
      break;
    }
  }
  // Text without mantissa digits, such as "", "." or "e5", fails.
  if (mantissa_digits == 0) return false;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    clean.push_back('e');
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) clean.push_back(text[i++]);
    const size_t exp_start = i;
    while (i < e && IsDigit(text[i])) clean.push_back(text[i++]);
    if (i == exp_start) return false;
    int exp10 = 0;
    const auto r = std::from_chars(text.data() + exp_start, text.data() + i, exp10);
    // An exponent too large for int is taken as 100000, so it still classifies as huge. Its sign
    // is applied separately, because the digits read exclude it.
    if (r.ec != std::errc()) exp10 = 100000;
    const bool exp_negative = text[exp_start - 1] == '-';
    magnitude += exp_negative ? -exp10 : exp10;
  }
  if (i != e) return false;
  double parsed = 0;
  const auto r = std::from_chars(clean.data(), clean.data() + clean.size(), parsed);
  if (r.ptr != clean.data() + clean.size()) return false;
  // When from_chars reports out of range, no nonzero digit or a negative magnitude means underflow
  // and gives 0, while otherwise it is overflow and fails. "1e-400" gives 0, and "1e400" fails.
  if (r.ec == std::errc::result_out_of_range) {
    if (!seen_nonzero || magnitude < 0) parsed = 0;  // underflow
    else return false;
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (std::isinf(parsed)) return false;
  // The sign is applied after parsing, so "-0" yields negative zero.
  value = negative ? -parsed : parsed;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) { return TryStrToFloat(text, value, Settings()); }

double StrToFloat(std::string_view text, const FormatSettings& fs) {
  double value = 0;
  if (!TryStrToFloat(text, value, fs)) ConvertError(text, "floating point value");
  return value;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, Settings()); }

std::string FloatToStr(double value, const FormatSettings& fs) {
  if (const char* special = SpecialText(value)) return special;
  // Uses 15 significant digits. Scientific form is used when the exponent passes 15 or drops below
  // -3, that is for values at least 1e15 or below 0.0001. The exponent is written without padding
  // or '+': 1.5e20 gives "1.5E20", and 0.00001 gives "1E-5".
  const Decimal d = ToDecimal(value, 15);
  if (d.digits.empty()) return "0";
  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 15 || d.exponent < -3) {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back(fs.decimal_separator);
      out.append(d.digits, 1);
    }
    out.push_back('E');
    out += std::to_string(d.exponent - 1);
  } else if (d.exponent <= 0) {
    out.push_back('0');
    out.push_back(fs.decimal_separator);
    // Writes -exponent zeros after the point, so 0.05 ("5", exponent -1) gives "0.05".
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
  } else {
    // Pads the integer part with zeros past the digits, so 1200 ("12", exponent 4) gives "1200",
    // and 12.5 gives "12.5".
    for (int k = 0; k < d.exponent; ++k) out.push_back(k < n ? d.digits[static_cast<size_t>(k)] : '0');
    if (n > d.exponent) {
      out.push_back(fs.decimal_separator);
      out.append(d.digits, static_cast<size_t>(d.exponent));
    }
  }
  return out;
}

std::string FloatToStr(double value) { return FloatToStr(value, Settings()); }

std::string FormatFloat(std::string_view format, double value, const FormatSettings& fs) {
  if (const char* special = SpecialText(value)) return special;
  const std::vector<std::string_view> sections = SplitSections(format);
  // NaN and infinities skip the pattern. An empty first section or a magnitude of 1e18 or more
  // falls back to FloatToStr.
  if (sections[0].empty() || std::fabs(value) >= 1e18) return FloatToStr(value, fs);
  auto usable = [&](size_t i) { return i < sections.size() && !sections[i].empty(); };
  const double magnitude = std::fabs(value);
  // A negative value uses the second section when it is non-empty, and then no '-' is added; the
  // minus is prefixed only when the first section serves negatives.
  size_t chosen = (value < 0 && usable(1)) ? 1 : 0;
  // A value that rounds to zero in its section takes the zero section, so -0.001 under
  // "0.00;(0.00);'nil'" gives "nil" with no sign.
  if (value == 0 || RoundsToZero(sections[chosen], magnitude)) {
    return usable(2) ? FormatSection(sections[2], 0.0, fs) : FormatSection(sections[0], 0.0, fs);
  }
  std::string body = FormatSection(sections[chosen], magnitude, fs);
  return (value < 0 && chosen == 0) ? "-" + body : body;
}

std::string FormatFloat(std::string_view format, double value) { return FormatFloat(format, value, Settings()); }

// ---- public: dates and times ------------------------------------------------

std::string FormatDateTime(std::string_view format, TDateTime value, const FormatSettings& fs) {
  std::string out;
  AppendDateTime(out, format, PartsOf(value), fs, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, Settings());
}

// "ddddd" expands to the short date format, "tt" to the long time format and "c" to the short date
// plus any time.
std::string DateToStr(TDateTime value, const FormatSettings& fs) { return FormatDateTime("ddddd", value, fs); }
std::string TimeToStr(TDateTime value, const FormatSettings& fs) { return FormatDateTime("tt", value, fs); }
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) { return FormatDateTime("c", value, fs); }
std::string DateToStr(TDateTime value) { return DateToStr(value, Settings()); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, Settings()); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, Settings()); }

bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& fs) {
  Scanner s(text);
  TDateTime date = 0;
  // Anything but blanks after the date fails, and value is left untouched on failure.
  if (!ScanDate(s, fs, date) || !s.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& fs) {
  Scanner s(text);
  TDateTime time = 0;
  if (!ScanTime(s, fs, time) || !s.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& fs) {
  Scanner s(text);
  TDateTime date = 0, time = 0;
  // A date that parses but is followed by text that is not a complete time fails without a retry
  // as a time; only text that does not start as a date is tried as a time alone.
  if (ScanDate(s, fs, date)) {
    if (s.AtEnd() || (ScanTime(s, fs, time) && s.AtEnd())) {
      value = Combine(date, time);
      return true;
    }
    return false;
  }
  return TryStrToTime(text, value, fs);
}

TDateTime StrToDate(std::string_view text, const FormatSettings& fs) {
  TDateTime value = 0;
  // ConvertError throws, so the return is reached only after a successful parse.
  if (!TryStrToDate(text, value, fs)) ConvertError(text, "date");
  return value;
}

TDateTime StrToTime(std::string_view text, const FormatSettings& fs) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value, fs)) ConvertError(text, "time");
  return value;
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value, fs)) ConvertError(text, "date and time");
  return value;
}

TDateTime StrToDate(std::string_view text) { return StrToDate(text, Settings()); }
TDateTime StrToTime(std::string_view text) { return StrToTime(text, Settings()); }
TDateTime StrToDateTime(std::string_view text) { return StrToDateTime(text, Settings()); }

}  // namespace frim
