/*
 * Converts between TDateTime serial days, millisecond TTimeStamp values, Unix seconds, Windows
 * file-time ticks and MS-DOS packed dates, and reads the clock and file modification times. Most
 * paths go through a Unix-millisecond count: TryToStamp turns a TDateTime into a stamp,
 * StampToUnixMs and UnixMsToDateTime move between stamps and milliseconds, and the file-time and
 * Unix forms scale from there. Calendar fields come from era-based day counts relative to
 * 1970-01-01. Local-time conversions ask the C library for the zone offset, so they follow the
 * process's TZ setting at call time.
 */
#include "engine/platform/datetime.h"

#include <sys/stat.h>
#include <time.h>

#include <cmath>
#include <string>

#include "engine/platform/exception.h"

namespace frim {
namespace {

constexpr int32_t kUnixEpochStampDate = 719163;  // TTimeStamp.Date of 1970-01-01
constexpr int32_t kMaxStampDate = 3652059;       // TTimeStamp.Date of 9999-12-31
constexpr int64_t kTicksPerMs = 10000;

// Rounds toward negative infinity, unlike C++ division. For example, a = -1, b = 1000 gives q = 0
// with remainder -1, and since the signs differ q becomes -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (era-based day count).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so February's leap day falls at the end of a year; 146097 is the
  // number of days in 400 Gregorian years.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, using the same March-based era arithmetic; z is days since 1970-01-01
// and may be negative.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The calendar day is the whole part (toward zero) and the time of day the
// absolute fraction; a time that rounds up to 24:00 moves to the next day.
bool TryToStamp(TDateTime value, TTimeStamp& stamp) {
  // NaN and infinities fail here, before any cast to an integer.
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  // Keeps the int64 cast defined; the stamp-date check below is the real calendar limit.
  if (whole < -1e7 || whole > 1e7) return false;
  int64_t days = static_cast<int64_t>(whole);
  // For -1.25: whole is -1, and the absolute fraction 0.25 gives 21600000 ms, so the result is
  // stamp date 693593 at 06:00.
  int64_t ms = std::llround(std::fabs(value - whole) * kMSecsPerDay);
  // For 0.9999999999, llround gives 86400000, so the time becomes 0 and the day moves forward by
  // one.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    ++days;
  }
  const int64_t date = days + kDateDelta;
  if (date < 1 || date > kMaxStampDate) return false;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>(ms);
  return true;
}

int64_t StampToUnixMs(const TTimeStamp& stamp) {
  return (static_cast<int64_t>(stamp.Date) - kUnixEpochStampDate) * kMSecsPerDay + stamp.Time;
}

TDateTime UnixMsToDateTime(int64_t ms) {
  // FloorDiv keeps the time of day in [0, kMSecsPerDay) for instants before 1970. For example, ms
  // = -1 gives days = -1, date 719162 and time 86399999.
  const int64_t days = FloorDiv(ms, kMSecsPerDay);
  const int64_t date = days + kUnixEpochStampDate;
  if (date < 1 || date > kMaxStampDate) {
    throw EConvertError("Date/time value is out of range");
  }
  TTimeStamp stamp{static_cast<int32_t>(ms - days * kMSecsPerDay), static_cast<int32_t>(date)};
  return TimeStampToDateTime(stamp);
}

int64_t DateTimeToUnixMs(TDateTime value) { return StampToUnixMs(DateTimeToTimeStamp(value)); }

// Offset of local time from UTC, in seconds, at the given UTC instant.
int64_t LocalOffsetAtUtc(int64_t utc_seconds) {
  // Returns offset 0 when localtime_r cannot convert the instant; tm_gmtoff already includes any
  // daylight saving.
  const time_t t = static_cast<time_t>(utc_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Offset of local time from UTC, in seconds, for a wall-clock time given as
// seconds on a UTC-like scale. In a gap or overlap the system's choice holds.
int64_t LocalOffsetAtLocal(int64_t local_seconds) {
  // gmtime_r splits the wall-clock seconds into fields without any zone shift. mktime then reads
  // those fields as local time, with tm_isdst = -1 letting it choose DST, and the difference is
  // the offset.
  const time_t t = static_cast<time_t>(local_seconds);
  struct tm fields {};
  if (gmtime_r(&t, &fields) == nullptr) return 0;
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  // When mktime fails, the offset at the same number read as UTC is used instead.
  if (utc == static_cast<time_t>(-1)) return LocalOffsetAtUtc(local_seconds);
  return local_seconds - static_cast<int64_t>(utc);
}

struct timespec RealTime() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp{};
  if (!TryToStamp(value, stamp)) {
    throw EConvertError("'" + std::to_string(value) + "' is not a valid date and time");
  }
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  // Date 0 or Time equal to kMSecsPerDay raises here, because neither can come back from
  // TryToStamp.
  if (stamp.Date < 1 || stamp.Time < 0 || stamp.Time >= kMSecsPerDay) {
    throw EConvertError("'" + std::to_string(stamp.Time) + "." + std::to_string(stamp.Date) +
                        "' is not a valid timestamp");
  }
  const double days = static_cast<double>(stamp.Date - kDateDelta);
  const double fraction = static_cast<double>(stamp.Time) / kMSecsPerDay;
  // Negative days subtract the fraction so the time still counts forward from midnight. Date
  // 693593 at 06:00 gives -1 - 0.25 = -1.25.
  return days < 0 ? days - fraction : days + fraction;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // Moves from days since 1970 to stamp date and then to serial. For 1970-01-01 this is 0 + 719163
  // - 693594 = 25569.
  result = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochStampDate - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  // Integer milliseconds first; 12:00 gives 43200000 / 86400000 = 0.5 exactly.
  result = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp stamp{};
  // Out-of-calendar values give zeros instead of raising.
  if (!TryToStamp(value, stamp)) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<int64_t>(stamp.Date) - kUnixEpochStampDate, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  TTimeStamp stamp{};
  // Same rounding and midnight carry as DecodeDate, so the two agree on which day a value lands
  // on.
  if (!TryToStamp(value, stamp)) stamp.Time = 0;
  // For 13:45:30.250, t = 49530250 splits into 250 ms, 30 s, 45 min and hour 13.
  int t = stamp.Time;
  msec = t % 1000;
  t /= 1000;
  sec = t % 60;
  t /= 60;
  min = t % 60;
  hour = t / 60;
}

int DayOfWeek(TDateTime value) {
  // Stamp date 1 gives 2. 1970-01-01, date 719163, gives 5.
  return DateTimeToTimeStamp(value).Date % 7 + 1;
}

TDateTime NowUtc() {
  const struct timespec ts = RealTime();
  // Nanoseconds are truncated to whole milliseconds.
  return UnixMsToDateTime(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

TDateTime Now() {
  const struct timespec ts = RealTime();
  // Adds the local offset before conversion, so the serial reads as wall-clock time.
  const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + LocalOffsetAtUtc(ts.tv_sec);
  return UnixMsToDateTime(seconds * 1000 + ts.tv_nsec / 1000000);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime LocalToUtc(TDateTime local) {
  const int64_t ms = DateTimeToUnixMs(local);
  // FloorDiv rounds negative milliseconds down to the second that contains them.
  return UnixMsToDateTime(ms - LocalOffsetAtLocal(FloorDiv(ms, 1000)) * 1000);
}

TDateTime UtcToLocal(TDateTime utc) {
  const int64_t ms = DateTimeToUnixMs(utc);
  return UnixMsToDateTime(ms + LocalOffsetAtUtc(FloorDiv(ms, 1000)) * 1000);
}

uint64_t DateTimeToFileTime(TDateTime value) {
  // 1601-01-01 maps to exactly 0 ticks; anything earlier is negative and raises.
  const int64_t ticks = DateTimeToUnixMs(value) * kTicksPerMs + static_cast<int64_t>(kFileTimeUnixEpoch);
  if (ticks < 0) throw EConvertError("Date/time value lies before 1601-01-01");
  return static_cast<uint64_t>(ticks);
}

TDateTime FileTimeToDateTime(uint64_t file_time) {
  // Larger values would turn negative in the signed cast below.
  if (file_time > static_cast<uint64_t>(INT64_MAX)) throw EConvertError("File time is out of range");
  const int64_t ticks = static_cast<int64_t>(file_time) - static_cast<int64_t>(kFileTimeUnixEpoch);
  // Rounds down to whole milliseconds, so up to 9999 sub-millisecond ticks are dropped.
  return UnixMsToDateTime(FloorDiv(ticks, kTicksPerMs));
}

uint64_t UnixTimeToFileTime(int64_t seconds, int32_t nanoseconds) {
  // Nanoseconds become 100-ns ticks by truncation.
  return static_cast<uint64_t>(static_cast<int64_t>(kFileTimeUnixEpoch) +
                               seconds * static_cast<int64_t>(kFileTimeTicksPerSecond) +
                               nanoseconds / 100);
}

int64_t FileTimeToUnixTime(uint64_t file_time) {
  const int64_t ticks = static_cast<int64_t>(file_time) - static_cast<int64_t>(kFileTimeUnixEpoch);
  return FloorDiv(ticks, static_cast<int64_t>(kFileTimeTicksPerSecond));
}

TDateTime UnixToDateTime(int64_t seconds) { return UnixMsToDateTime(seconds * 1000); }

int64_t DateTimeToUnix(TDateTime value) { return FloorDiv(DateTimeToUnixMs(value), 1000); }

uint64_t FileTimeToLocalFileTime(uint64_t utc_file_time) {
  const int64_t offset = LocalOffsetAtUtc(FileTimeToUnixTime(utc_file_time));
  // The offset is looked up at the UTC instant and applied in whole seconds.
  return utc_file_time + offset * static_cast<int64_t>(kFileTimeTicksPerSecond);
}

uint64_t LocalFileTimeToFileTime(uint64_t local_file_time) {
  // The local ticks are read as wall-clock seconds, so gaps and overlaps resolve as mktime
  // decides.
  const int64_t offset = LocalOffsetAtLocal(FileTimeToUnixTime(local_file_time));
  return local_file_time - offset * static_cast<int64_t>(kFileTimeTicksPerSecond);
}

uint64_t CurrentFileTime() {
  const struct timespec ts = RealTime();
  return UnixTimeToFileTime(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

uint32_t DateTimeToFileDate(TDateTime value) {
  TTimeStamp stamp{};
  // A value that TryToStamp rejects packs to 0, the same result as a year outside 1980..2107.
  if (!TryToStamp(value, stamp)) return 0;
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
  if (year < 1980 || year > 2107) return 0;
  // 7 bits of year after 1980, 4 of month, 5 of day. 2024-03-05 packs as (44 << 9) | (3 << 5) | 5.
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Seconds are stored halved, so an odd second such as 31 is stored as 15 and reads back as 30.
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (min << 5) | (sec / 2));
  return (date << 16) | time;
}

TDateTime FileDateToDateTime(uint32_t file_date) {
  const int date = static_cast<int>(file_date >> 16);
  const int time = static_cast<int>(file_date & 0xFFFF);
  TDateTime d = 0, t = 0;
  // A zero month or day, or hour, minute or doubled second fields beyond their ranges, fail the
  // Try forms and raise.
  if (!TryEncodeDate((date >> 9) + 1980, (date >> 5) & 15, date & 31, d) ||
      !TryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t)) {
    throw EConvertError("'" + std::to_string(file_date) + "' is not a valid file date");
  }
  return d + t;
}

bool FileModificationTime(const std::string& path, uint64_t& file_time) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // st_mtim keeps nanoseconds, which become 100-ns ticks.
  file_time = UnixTimeToFileTime(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
  return true;
}

bool FileAge(const std::string& path, TDateTime& local) {
  uint64_t file_time = 0;
  if (!FileModificationTime(path, file_time)) return false;
  try {
    // A time that cannot become a TDateTime is reported as false instead of raising.
    local = FileTimeToDateTime(FileTimeToLocalFileTime(file_time));
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

}  // namespace frim
