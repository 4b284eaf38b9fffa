/*
 * Turns a format text into tokens once, then walks those tokens to write a TDateTime as text, to
 * read one back from text, or to size the column the written text needs. Compile() scans the
 * format left to right. It joins quoted text and unmatched characters into literal tokens and
 * stores each recognised word by its index in kWords, whose order the enum TDateFormatType
 * follows. Format(), Parse() and Width() each switch on the same kinds. Parse() drives a Reader
 * that only moves forward and collects fields, then checks ranges and encodes the date and time
 * once all tokens are done. Names and AM/PM words come from the FormatSettings passed in, or from
 * the current ones.
 */
#include "engine/sql/date_formater.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "engine/platform/exception.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

// Native error code handed to FTblException when an AMPM token finds no AM/PM word; the tests
// check NativeErrorCode() against this value.
constexpr int32_t kAmPmExpected = 2146;

// In kind order; Compile() picks the longest that matches.
constexpr std::array<std::string_view, dfLiteral> kWords = {
    "YYYY", "YEAR", "YY", "Q",   "MONTH", "MON", "MM", "M",  "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",    "HH12", "HH", "HH24", "H12", "H",  "H24", "NN", "N",  "SS", "S",  "AMPM"};

// Indexed by month - 1. Parse() matches these longest first, so "VIII" beats "V", and "XII" beats
// "XI" and "X".
constexpr std::array<std::string_view, 12> kRomanMonths = {"I",   "II", "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX", "X",  "XI", "XII"};

// ASCII only; bytes of multi-byte names pass unchanged, so non-ASCII letters match only when
// written in the same case.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `word` stands at `pos` of `text`, ASCII letters compared without case.
bool MatchesAt(std::string_view text, size_t pos, std::string_view word) {
  // Callers keep pos <= text.size(), so the unsigned subtraction cannot wrap. An empty word never
  // matches, so an empty locale name is never chosen.
  if (word.empty() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Upper(text[pos + i]) != Upper(word[i])) return false;
  }
  return true;
}

// Flushes the pending literal as one token and leaves the string empty for reuse; with no pending
// literal nothing is pushed, so adjacent words produce no empty tokens.
void Append(std::vector<TDateFormatToken>& tokens, std::string& literal) {
  if (literal.empty()) return;
  tokens.push_back({dfLiteral, std::move(literal)});
  literal.clear();
}

// Left-pads with zeros to at least `digits` characters; longer numbers stay whole, e.g. Padded(5,
// 4) is "0005" and Padded(12345, 4) stays "12345".
std::string Padded(int value, size_t digits) {
  std::string text = std::to_string(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// 1-based day of the year: the days of all earlier months plus the day, e.g. 31 December 2004
// gives 335 + 31 = 366.
int DayOfYear(int year, int month, int day) {
  int days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days;
}

[[noreturn]] void UnknownType() { throw Exception("Unknown DateFormatType"); }

template <size_t N>
size_t Longest(const std::array<std::string, N>& names) {
  size_t longest = 0;
  for (const std::string& name : names) longest = std::max(longest, name.size());
  return longest;
}

// Reads a text from the left by fixed or digit-dependent widths; the position
// never passes the end, so reads past it give empty texts.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // substr shortens the part to what remains, and pos_ advances by the part's real size, e.g.
  // Take(4) with two characters left returns those two.
  std::string_view Take(size_t count) {
    const std::string_view part = text_.substr(pos_, count);
    pos_ += part.size();
    return part;
  }
  // Clamped like Take(), so a literal longer than the rest of the text just moves to the end.
  void Skip(size_t count) { pos_ += std::min(count, text_.size() - pos_); }

  int Number(size_t count) { return StrToInt(Take(count)); }
  // One digit, or two when the second character is a digit too.
  int ShortNumber() {
    // Only the second character is inspected; the first goes to StrToInt as it is, so "7/" reads 7
    // and "12/" reads 12.
    const bool two = pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9';
    return Number(two ? 2 : 1);
  }

  // The index of the longest name standing here, consumed; -1 if none does.
  int Name(std::span<const std::string_view> names) {
    int best = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      // Only a strictly longer match replaces best, so among names of equal length the earlier one
      // wins.
      if (MatchesAt(text_, pos_, names[i]) &&
          (best < 0 || names[i].size() > names[static_cast<size_t>(best)].size())) {
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) pos_ += names[static_cast<size_t>(best)].size();
    return best;
  }

  // Peeks without consuming; used only to quote the text in error messages.
  std::string_view Rest(size_t count) const { return text_.substr(pos_, count); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A month (1..12) read from a long or short name, or a day name consumed.
template <size_t N>
int ReadName(Reader& reader, const std::array<std::string, N>& long_names,
             const std::array<std::string, N>& short_names, const char* what) {
  // Long names fill the first N slots and short names the next N, so index i and N + i stand for
  // the same month or day.
  std::array<std::string_view, 2 * N> names;
  for (size_t i = 0; i < N; ++i) {
    names[i] = long_names[i];
    names[N + i] = short_names[i];
  }
  const int found = reader.Name(names);
  if (found < 0) {
    throw EConvertError("'" + std::string(reader.Rest(16)) + "' is not a valid " + what + " name");
  }
  // Folds both halves onto 1..N, e.g. with 12 months a short-name match at index 14 gives 14 % 12
  // + 1 = 3.
  return found % static_cast<int>(N) + 1;
}

// Returns the value unchanged when it lies in [low, high]; used for fields that are checked but
// not stored.
int CheckedRange(int value, int low, int high) {
  if (value < low || value > high) {
    throw EConvertError("'" + std::to_string(value) + "' is out of range");
  }
  return value;
}

// A two-digit year in the window the locale keeps for them, as StrToDate does.
int WindowedYear(int year, const FormatSettings& settings) {
  // Only 0..99 is windowed; any other value passes through as a full year.
  if (year < 0 || year > 99) return year;
  int current = 0, month = 0, day = 0;
  DecodeDate(frim::Date(), current, month, day);
  const int window = settings.two_digit_year_century_window;
  // The window opens `window` years before the current year. E.g. current year 2024 and window 50
  // give base 1974: 40 becomes 1940, lies before 1974 and moves to 2040, while 80 stays 1980.
  const int base = current - window;
  year += base / 100 * 100;
  // With window 0 the base is the current year and no year moves up, so every two-digit year lands
  // in the current century.
  if (window > 0 && year < base) year += 100;
  return year;
}

}  // namespace

TDateFormater::TDateFormater(std::string_view format) { Compile(format); }

TDateFormater::TDateFormater(std::vector<TDateFormatToken> tokens) : tokens_(std::move(tokens)) {}

void TDateFormater::Compile(std::string_view format) {
  // Tokens from an earlier Compile() are dropped first.
  tokens_.clear();
  std::string literal;
  size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos];
    if (c == '\'' || c == '"') {
      // A quote with no closing partner takes the rest of the format as literal. Quoted text joins
      // the literal characters around it in the same token, so 'YYYY'x becomes the single literal
      // YYYYx.
      const size_t close = format.find(c, pos + 1);
      const size_t end = close == std::string_view::npos ? format.size() : close;
      literal.append(format.substr(pos + 1, end - pos - 1));
      pos = close == std::string_view::npos ? format.size() : close + 1;
      continue;
    }
    // The longest word wins, and among equal lengths the earlier one in kWords wins. E.g. in "ampm
    // AM" the first four letters form AMPM, then " A" stays literal and the last M becomes dfM.
    size_t best = kWords.size();
    for (size_t i = 0; i < kWords.size(); ++i) {
      if (MatchesAt(format, pos, kWords[i]) &&
          (best == kWords.size() || kWords[i].size() > kWords[best].size())) {
        best = i;
      }
    }
    if (best == kWords.size()) {
      literal.push_back(c);
      ++pos;
      continue;
    }
    Append(tokens_, literal);
    // The kind is the table index, which is valid because kWords follows the enum order; the word
    // is kept as written, in its original case.
    tokens_.push_back({static_cast<uint8_t>(best), std::string(format.substr(pos, kWords[best].size()))});
    pos += kWords[best].size();
  }
  Append(tokens_, literal);
}

std::string TDateFormater::Format(TDateTime value) const {
  return Format(value, CurrentFormatSettings());
}

std::string TDateFormater::Format(TDateTime value, const FormatSettings& settings) const {
  DateTimeToTimeStamp(value);  // raises for a value outside the calendar
  int year, month, day, hour, min, sec, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
  const int sunday_first = DayOfWeek(value);  // 1 = Sunday

  std::string out;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR: out += Padded(year, 4); break;
      case dfYY: out += Padded(year % 100, 2); break;
      // Quarter of the year, e.g. August gives 7 / 3 + 1 = 3.
      case dfQ: out += std::to_string((month - 1) / 3 + 1); break;
      case dfMONTH: out += settings.long_month_names[static_cast<size_t>(month - 1)]; break;
      case dfMON: out += settings.short_month_names[static_cast<size_t>(month - 1)]; break;
      case dfMM: out += Padded(month, 2); break;
      case dfM: out += std::to_string(month); break;
      case dfRM: out += kRomanMonths[static_cast<size_t>(month - 1)]; break;
      case dfDDD: out += Padded(DayOfYear(year, month, day), 3); break;
      case dfDD: out += Padded(day, 2); break;
      case dfDAY: out += settings.long_day_names[static_cast<size_t>(sunday_first - 1)]; break;
      case dfDY: out += settings.short_day_names[static_cast<size_t>(sunday_first - 1)]; break;
      // Monday-first numbering from the Sunday-first day: Sunday 1 gives 6 % 7 + 1 = 7, and Monday
      // 2 gives 7 % 7 + 1 = 1.
      case dfDW: out += std::to_string((sunday_first + 5) % 7 + 1); break;
      case dfD: out += std::to_string(day); break;
      case dfHH12:
      // The 12-hour kinds write hour % 12, so noon and midnight both write 00, and only AMPM tells
      // them apart.
      case dfHH: out += Padded(hour % 12, 2); break;
      case dfHH24: out += Padded(hour, 2); break;
      case dfH12:
      case dfH: out += std::to_string(hour % 12); break;
      case dfH24: out += std::to_string(hour); break;
      case dfNN: out += Padded(min, 2); break;
      case dfN: out += std::to_string(min); break;
      case dfSS: out += Padded(sec, 2); break;
      case dfS: out += std::to_string(sec); break;
      // Hours 0..11 take the AM word and 12..23 the PM word.
      case dfAMPM: out += hour < 12 ? settings.time_am_string : settings.time_pm_string; break;
      case dfLiteral: out += token.Text; break;
      default: UnknownType();
    }
  }
  return out;
}

TDateTime TDateFormater::Parse(std::string_view text) const {
  return Parse(text, CurrentFormatSettings());
}

TDateTime TDateFormater::Parse(std::string_view text, const FormatSettings& settings) const {
  Reader reader(text);
  // Fields stay 0 when no token sets them; a 0 year, month or day drops the date part at the end.
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
  bool has_ampm = false, pm = false;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      // Reads exactly four characters, so year 5 must be written 0005.
      case dfYEAR: year = reader.Number(4); break;
      case dfYY: year = WindowedYear(reader.Number(2), settings); break;
      case dfQ: CheckedRange(reader.Number(1), 1, 4); break;  // no month of its own
      case dfMONTH:
      case dfMON:
        month = ReadName(reader, settings.long_month_names, settings.short_month_names, "month");
        break;
      // Exactly two characters, whereas dfM takes one or two.
      case dfMM: month = reader.Number(2); break;
      case dfM: month = reader.ShortNumber(); break;
      case dfRM: {
        // Roman numerals match without case and longest first, so "xii" gives 12.
        const int found = reader.Name(kRomanMonths);
        if (found < 0) {
          throw EConvertError("'" + std::string(reader.Rest(4)) + "' is not a valid Roman month");
        }
        month = found + 1;
        break;
      }
      // The day of the year is only passed over; the day itself must come from a DD or D token.
      case dfDDD: reader.Skip(3); break;
      case dfDD: day = reader.Number(2); break;
      case dfDAY:
      // The weekday name is consumed and its index dropped, so it is never checked against the
      // date.
      case dfDY: ReadName(reader, settings.long_day_names, settings.short_day_names, "day"); break;
      // Like Q, the weekday number is range-checked and then dropped.
      case dfDW: CheckedRange(reader.Number(1), 1, 7); break;
      case dfD: day = reader.ShortNumber(); break;
      case dfHH12:
      case dfHH:
      case dfH12:
      case dfH:
      case dfH24:
      case dfN:
      case dfS: {
        // Each of these kinds reads one or two digits. N and S set minutes and seconds; every
        // other kind here, H24 included, sets the hour, so a later hour token overrides an earlier
        // one.
        const int value = reader.ShortNumber();
        (token.Kind == dfN ? min : token.Kind == dfS ? sec : hour) = value;
        break;
      }
      case dfHH24: hour = reader.Number(2); break;
      case dfNN: min = reader.Number(2); break;
      case dfSS: sec = reader.Number(2); break;
      case dfAMPM: {
        // The locale words come first, so even indexes are AM and odd ones PM; the English words
        // are accepted as well.
        const std::array<std::string_view, 4> words = {settings.time_am_string,
                                                       settings.time_pm_string, "AM", "PM"};
        const int found = reader.Name(words);
        if (found < 0) {
          // Reports the next two characters, or fewer at the end of the text, as what was found.
          throw FTblException(kAmPmExpected, "", {std::string(reader.Take(2))});
        }
        has_ampm = true;
        pm = found % 2 == 1;
        break;
      }
      // A literal is skipped by its length and never compared, so "31x12x2004" reads under
      // "DD/MM/YYYY".
      case dfLiteral: reader.Skip(token.Text.size()); break;
      default: UnknownType();
    }
  }
  if (has_ampm) {
    if (hour == 12) hour = 0;  // 12:30 AM is half past midnight, 12:30 PM half past noon
    // A PM hour of 13 becomes 25 and reaches EncodeTime as given.
    if (pm) hour += 12;
  }
  // A field out of range is an error even when the date part is incomplete.
  if (year < 0 || year > 9999 || month < 0 || month > 12 || day < 0 || day > 31) {
    throw EConvertError("Invalid argument to date encode");
  }
  // A missing year, month or day leaves only the time. Checking the day against its month, as for
  // 29 February 2003, is left to EncodeDate.
  const TDateTime date = year == 0 || month == 0 || day == 0 ? 0.0 : EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, min, sec, 0);
  // Before the base day the value is negative and its fraction counts away from zero, so the time
  // is subtracted.
  return date < 0 ? date - time : date + time;
}

int TDateFormater::Width() const { return Width(CurrentFormatSettings()); }

int TDateFormater::Width(const FormatSettings& settings) const {
  // The fixed figures fit the English names; longer locale names widen them.
  size_t width = 0;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR: width += 4; break;
      case dfQ: width += 1; break;
      case dfMONTH: width += std::max<size_t>(9, Longest(settings.long_month_names)); break;
      case dfMON: width += std::max<size_t>(3, Longest(settings.short_month_names)); break;
      case dfDDD: width += 3; break;
      case dfDAY: width += std::max<size_t>(12, Longest(settings.long_day_names)); break;
      case dfDY: width += std::max<size_t>(2, Longest(settings.short_day_names)); break;
      case dfRM: width += 4; break;  // VIII
      case dfAMPM:
        width += std::max<size_t>(
            2, std::max(settings.time_am_string.size(), settings.time_pm_string.size()));
        break;
      case dfLiteral: width += token.Text.size(); break;
      // Every remaining kind writes a number of at most two digits, so each counts 2; kinds above
      // dfLiteral raise before being counted.
      default:
        if (token.Kind > dfLiteral) UnknownType();
        width += 2;
    }
  }
  // Clamped so a huge format cannot overflow the int result.
  return static_cast<int>(std::min<size_t>(width, INT32_MAX));
}

}  // namespace frim
