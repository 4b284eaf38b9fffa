// libFuzzer target for the date format language of TOSTRING and TODATE.
//
// Input: a format text, a newline, then a text to read. The format is
// compiled, the text read by it, and a few values (one taken from the input's
// bytes) written by it, under the English names and under a locale with long,
// empty and look-alike names and AM/PM words.
//
// Reading must return a value inside the calendar or raise the engine's
// exceptions; writing a value inside the calendar must succeed and fit the
// format's width; reading back what was written must not crash.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"
#include "engine/platform/format.h"
#include "engine/sql/date_formater.h"

namespace {

frim::FormatSettings OddLocale() {
  frim::FormatSettings s = frim::DefaultFormatSettings();
  s.long_month_names[0] = "Januarrrrrrrrrr";
  s.long_month_names[1] = "";
  s.short_month_names[2] = "M";
  s.short_month_names[3] = "Mär";
  s.long_day_names[0] = "S";
  s.short_day_names[1] = "";
  s.time_am_string = "";
  s.time_pm_string = "p.m.";
  return s;
}

bool InCalendar(frim::TDateTime value) {
  frim::TTimeStamp stamp{};
  try {
    stamp = frim::DateTimeToTimeStamp(value);
  } catch (const frim::EConvertError&) {
    return false;
  }
  return stamp.Date >= 1;
}

void Exercise(const frim::TDateFormater& formater, std::string_view text, frim::TDateTime extra,
              const frim::FormatSettings& settings) {
  const size_t width = static_cast<size_t>(formater.Width(settings));
  try {
    const frim::TDateTime read = formater.Parse(text, settings);
    if (!InCalendar(read)) std::abort();
  } catch (const frim::Exception&) {
  }
  for (const frim::TDateTime value : {0.0, 38357.5208, -693593.0, 2958465.99998, extra}) {
    if (!InCalendar(value)) {
      try {
        formater.Format(value, settings);
      } catch (const frim::EConvertError&) {
      }
      continue;
    }
    const std::string written = formater.Format(value, settings);
    // Names with empty entries may write nothing, never more than the width.
    if (written.size() > width) std::abort();
    try {
      const frim::TDateTime back = formater.Parse(written, settings);
      if (!InCalendar(back)) std::abort();
    } catch (const frim::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view format = input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  double extra = 0;
  if (text.size() >= sizeof extra) std::memcpy(&extra, text.data(), sizeof extra);

  static const frim::FormatSettings odd = OddLocale();
  const frim::TDateFormater formater(format);
  Exercise(formater, text, extra, frim::DefaultFormatSettings());
  Exercise(formater, text, extra, odd);
  return 0;
}
