/*
 * Converts between TDateTime and each field type's stored stamp. A date holds a day number, a time
 * holds milliseconds since midnight, and a date-time holds one double of day * 86,400,000 +
 * milliseconds. Reads go through ReadNative, and a NULL value reads as 0. Writes split the value
 * with DateTimeToTimeStamp. Blank text clears the field; other text is parsed by locale functions.
 */
#include "engine/dataset/date_time_fields.h"

#include <cmath>

#include "engine/platform/format.h"

namespace frim {

TDateTime TDateTimeField::AsDateTime() const {
  switch (DataType()) {
    case ftDate: {
      int32_t day;
      if (!ReadNative(day)) return 0;
      return TimeStampToDateTime(TTimeStamp{0, day});
    }
    case ftTime: {
      int32_t ms;
      if (!ReadNative(ms)) return 0;
      return static_cast<double>(ms) / kMSecsPerDay;
    }
    default: {
      double stamp;
      if (!ReadNative(stamp)) return 0;
      // Whole milliseconds, then split into day and time of day.
      const double ms = std::round(stamp);
      const double day = std::floor(ms / kMSecsPerDay);
      return TimeStampToDateTime(
          TTimeStamp{static_cast<int32_t>(ms - day * kMSecsPerDay), static_cast<int32_t>(day)});
    }
  }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (DataType()) {
    case ftDate: WriteNative(stamp.Date); break;
    case ftTime: WriteNative(stamp.Time); break;
    // Stores day * 86,400,000 + time, the exact inverse of the default read branch.
    default: WriteNative(static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time); break;
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  // Text made only of spaces and tabs clears the field to NULL instead of being parsed.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}

std::string TDateTimeField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  const TDateTime v = AsDateTime();
  // DisplayFormat applies only to display text. AsString passes false and always gets the locale
  // form.
  if (display_text && !display_format_.empty()) return FormatDateTime(display_format_, v);
  switch (DataType()) {
    case ftDate: return DateToStr(v);
    case ftTime: return TimeToStr(v);
    default: return DateTimeToStr(v);
  }
}

}  // namespace frim
