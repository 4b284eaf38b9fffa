#pragma once
// Process-wide locale format settings and the text conversions that follow them.
//
// The settings start as English (US) and can be replaced at run time with
// SetFormatSettings(). CurrentFormatSettings() returns an immutable snapshot
// that stays valid for the life of the process, so readers on any thread may
// keep using it while another thread installs new settings (each replacement
// keeps one small object alive; settings change rarely).
//
// Every conversion has a form that takes the settings explicitly (for texts
// whose form must not depend on the user's locale) and one that reads the
// current settings. Bad text raises EConvertError naming the text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/datetime.h"

namespace frim {

struct FormatSettings {
  char decimal_separator = '.';
  char thousand_separator = ',';
  char date_separator = '/';
  char time_separator = ':';
  // Date and time patterns in the FormatDateTime language. The order of the
  // first d, m and y of short_date_format also tells StrToDate the field order.
  std::string short_date_format = "M/d/yyyy";
  std::string long_date_format = "dddd, MMMM d, yyyy";
  std::string short_time_format = "h:mm AMPM";
  std::string long_time_format = "h:mm:ss AMPM";
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";
  std::array<std::string, 12> short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> long_month_names = {"January", "February", "March",     "April",
                                                  "May",     "June",     "July",      "August",
                                                  "September", "October", "November", "December"};
  // Sunday first.
  std::array<std::string, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  // A two-digit year read from text lies within this many years before the
  // current year, or up to 100 - window years after it; 0 keeps the current century.
  int two_digit_year_century_window = 50;
};

// The English (US) settings the process starts with; never changes.
const FormatSettings& DefaultFormatSettings();
const FormatSettings& CurrentFormatSettings();
void SetFormatSettings(const FormatSettings& settings);

// Decimal integers with optional leading blanks and sign; "$" or "0x" marks
// hexadecimal. Out-of-range values are errors.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// Blanks, sign, digits with the decimal separator, optional exponent; no
// thousand separators. Overflow is an error, underflow gives 0.
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const FormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings);

// The value rounded to 15 significant digits without trailing zeros; plain
// notation for decimal exponents -4 < e <= 15, else "1.5E20" form. "NAN",
// "INF", "-INF" for the special values.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const FormatSettings& settings);

// Pattern formatting of a number: sections "positive;negative;zero", digit
// placeholders '0' and '#', '.' for the decimal separator, ',' asking for
// thousand separators, "E+"/"E-" with up to four '0' for scientific notation,
// quoted literal text. The value is rounded half away from zero to the
// section's decimal places. A value that rounds to zero is formatted as zero:
// with the zero section when there is one, and never with a minus sign, so
// -0.004 under "0.00" gives "0.00".
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings);

// Pattern formatting of a date and time; specifiers are case-insensitive:
// c, d, dd, ddd, dddd, ddddd (short date), dddddd (long date), m, mm, mmm,
// mmmm (minutes instead when right after h or hh), yy, yyyy, h, hh, n, nn,
// s, ss, z, zzz, t (short time), tt (long time), am/pm, a/p, ampm (these
// switch h to the 12-hour clock), '/' and ':' for the locale separators, and
// quoted literal text. Other characters are copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const FormatSettings& settings);

std::string DateToStr(TDateTime value);      // short date format
std::string TimeToStr(TDateTime value);      // long time format
std::string DateTimeToStr(TDateTime value);  // both; the time is left out at midnight
std::string DateToStr(TDateTime value, const FormatSettings& settings);
std::string TimeToStr(TDateTime value, const FormatSettings& settings);
std::string DateTimeToStr(TDateTime value, const FormatSettings& settings);

// Dates are two or three numbers joined by the date separator in the order of
// the short date format (a missing year is the current one). Times are hour,
// minute and optional second and fraction joined by the time separator, with
// an optional AM/PM word before or after. A date-and-time text is a date
// followed by an optional time, or a time alone.
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDate(std::string_view text, const FormatSettings& settings);
TDateTime StrToTime(std::string_view text, const FormatSettings& settings);
TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings);

}  // namespace frim
