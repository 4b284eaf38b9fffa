#pragma once
// Dates and times in the conventions the engine's files and formats were built on.
//
// TDateTime counts days since 1899-12-30 00:00 with the time of day as the
// fraction; before that day the whole part is negative and the fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00). Calendars are
// proleptic Gregorian, years 1 to 9999.
//
// File times are Windows FILETIME values: 100-ns ticks since 1601-01-01 UTC.
// Unless a name says Utc, a TDateTime is local time.

#include <cstdint>
#include <string>

namespace frim {

using TDateTime = double;

// Date: days since 0001-01-01, that day counting as 1. Time: ms since midnight.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

inline constexpr int32_t kMSecsPerDay = 86400000;
inline constexpr int32_t kDateDelta = 693594;           // TTimeStamp.Date of 1899-12-30
inline constexpr double kUnixDateDelta = 25569.0;       // TDateTime of 1970-01-01
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 as file time
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// Rounds to the nearest millisecond. Raises EConvertError for values that lie
// outside years 1..9999 or are not finite.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError for a time stamp with Date < 1 or Time outside a day.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Raise EConvertError on a field out of range; the Try forms report it instead.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);

// Fields of a value after rounding to the millisecond. A value outside the
// calendar gives year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();     // local date and time, ms resolution
TDateTime NowUtc();  // UTC date and time
TDateTime Date();    // local date, no time of day

// Between local and UTC by the time-zone rules in force at that moment.
TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);

// File times and TDateTime without a time-zone change (UTC stays UTC).
// Raises EConvertError when the value lies before 1601-01-01.
uint64_t DateTimeToFileTime(TDateTime value);
TDateTime FileTimeToDateTime(uint64_t file_time);

// Seconds since 1970-01-01 UTC; the file-time forms keep sub-second ticks.
uint64_t UnixTimeToFileTime(int64_t seconds, int32_t nanoseconds = 0);
int64_t FileTimeToUnixTime(uint64_t file_time);  // whole seconds, rounded down
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

// The same instant as a file time in local time and back.
uint64_t FileTimeToLocalFileTime(uint64_t utc_file_time);
uint64_t LocalFileTimeToFileTime(uint64_t local_file_time);

// The current UTC time as a file time, full clock resolution.
uint64_t CurrentFileTime();

// MS-DOS packed date and time (high word: date, low word: time, 2-second
// steps, years 1980..2107). DateTimeToFileDate gives 0 for a date outside that
// range; FileDateToDateTime raises EConvertError for fields out of range.
uint32_t DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(uint32_t file_date);

// Last modification time of a file or folder as a UTC file time; false when
// it cannot be read.
bool FileModificationTime(const std::string& path, uint64_t& file_time);
// The same as a local TDateTime.
bool FileAge(const std::string& path, TDateTime& local);

}  // namespace frim
