/*
 * Google Test cases for the date and time functions: calendar encode and decode over the full year
 * range, rejection of bad fields, forward-counting time on negative serials, millisecond rounding
 * and carry into the next day, and time-stamp validity. Further cases cover file-time and
 * Unix-time scaling, MS-DOS packing, and zone conversions under a fixed TZ set by TimeZoneScope.
 * One case reads the modification time of a real temporary file.
 */
#include "engine/platform/datetime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// One calendar date with its expected serial, TTimeStamp.Date and DayOfWeek result, where 1 is
// Sunday.
struct DateCase {
  int year, month, day;
  double serial;
  int32_t stamp_date;
  int day_of_week;
};

TEST(DateTime, EncodeDecodeDatesAcrossTheCalendar) {
  // Includes both ends of the calendar, the serial zero day and the day before it, and a leap day
  // in a century year.
  const DateCase cases[] = {
      {1899, 12, 30, 0, 693594, 7},
      {1899, 12, 29, -1, 693593, 6},
      {1900, 1, 1, 2, 693596, 2},
      {1970, 1, 1, 25569, 719163, 5},
      {2000, 2, 29, 36585, 730179, 3},
      {2024, 3, 5, 45356, 738950, 3},
      {1, 1, 1, -693593, 1, 2},
      {9999, 12, 31, 2958465, 3652059, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(DateTimeToTimeStamp(c.serial).Date, c.stamp_date);
    EXPECT_EQ(DayOfWeek(c.serial), c.day_of_week);
  }
}

TEST(DateTime, EncodeRejectsFieldsOutOfRange) {
  // Year 0, year 10000, Feb 29 in a non-leap year, month 13, April 31 and day 0.
  const int bad_dates[][3] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const auto& d : bad_dates) {
    TDateTime out = 0;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], out));
    EXPECT_THROW(EncodeDate(d[0], d[1], d[2]), EConvertError);
  }
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
}

TEST(DateTime, NegativeValuesCountTheTimeForwardFromMidnight) {
  // -1.25 is 1899-12-29 06:00, not 18:00.
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, 693593);
  EXPECT_EQ(stamp.Time, 6 * 3600 * 1000);
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
}

TEST(DateTime, TimeRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  int h, n, s, ms;
  DecodeTime(EncodeTime(13, 45, 30, 250), h, n, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(n, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(ms, 250);
  // A hair before midnight is midnight of the next day, also for negative values.
  const TDateTime almost = EncodeDate(2024, 2, 28) + 0.9999999999;
  int y, m, d;
  DecodeDate(almost, y, m, d);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 29);
  DecodeTime(almost, h, n, s, ms);
  // All four fields are non-negative, so a zero sum means each one is zero.
  EXPECT_EQ(h + n + s + ms, 0);
  // The whole part -1 plus the full-day fraction carries to day 0, which is 1899-12-30.
  DecodeDate(-1.9999999999, y, m, d);
  EXPECT_EQ(d, 30);  // 1899-12-29 24:00 is 1899-12-30
}

TEST(DateTime, TimeStampsRoundTripAndInvalidOnesRaise) {
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 59, 999);
  const TTimeStamp stamp = DateTimeToTimeStamp(v);
  EXPECT_EQ(stamp.Time, kMSecsPerDay - 1);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), v);
  // Initializers go Time then Date, so this case is Date 0.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{kMSecsPerDay, 5}), EConvertError);
  // 1e300 is far past the 1e7-day bound in TryToStamp.
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
  int y = -1, m = -1, d = -1;
  DecodeDate(-1e9, y, m, d);  // outside the calendar, no throw
  EXPECT_EQ(y + m + d, 0);
}

TEST(DateTime, FileTimesAndUnixTimes) {
  // 1601-01-01 is file time 0; 1970-01-01 the Unix epoch.
  EXPECT_EQ(DateTimeToFileTime(EncodeDate(1601, 1, 1)), 0u);
  EXPECT_EQ(DateTimeToFileTime(kUnixDateDelta), kFileTimeUnixEpoch);
  EXPECT_THROW(DateTimeToFileTime(EncodeDate(1600, 12, 31)), EConvertError);
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 400);
  const uint64_t ft = DateTimeToFileTime(v);
  // Whole seconds scale by 10^7, and 400 ms adds 4000000 ticks.
  EXPECT_EQ(ft, kFileTimeUnixEpoch + 1709634030ull * kFileTimeTicksPerSecond + 4000000ull);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(ft), v);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(ft + 9999), v);  // sub-ms ticks are cut
  EXPECT_EQ(FileTimeToUnixTime(ft), 1709634030);
  EXPECT_EQ(UnixTimeToFileTime(1709634030, 400000000), ft);
  EXPECT_EQ(DateTimeToUnix(v), 1709634030);
  // UnixToDateTime takes whole seconds, so the 400 ms is lost.
  EXPECT_DOUBLE_EQ(UnixToDateTime(1709634030), v - EncodeTime(0, 0, 0, 400));
  // One tick before the epoch floors to -1, not 0.
  EXPECT_EQ(FileTimeToUnixTime(kFileTimeUnixEpoch - 1), -1);
}

TEST(DateTime, DosFileDates) {
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 31, 0);
  const uint32_t packed = DateTimeToFileDate(v);
  EXPECT_EQ(packed >> 16, (44u << 9) | (3u << 5) | 5u);
  // 31 seconds are stored as 15 two-second steps.
  EXPECT_EQ(packed & 0xFFFF, (10u << 11) | (20u << 5) | 15u);
  EXPECT_DOUBLE_EQ(FileDateToDateTime(packed), v - EncodeTime(0, 0, 1, 0));  // 2-second steps
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0u);
  // Packed value 0 has month 0, which TryEncodeDate rejects.
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);  // month 0
}

// Runs the body with TZ set to a zone, restoring the old one afterwards.
class TimeZoneScope {
 public:
  // tzset makes localtime_r and mktime see the new TZ.
  explicit TimeZoneScope(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneScope() {
    // Unsets TZ when none was set before, so later tests see the original zone.
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(DateTime, LocalAndUtcFollowTheZoneRules) {
  // POSIX TZ rule for one hour east of UTC in winter and two in summer, as the asserts below
  // expect.
  TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const TDateTime winter = EncodeDate(2024, 1, 15) + EncodeTime(12, 0, 0, 0);
  const TDateTime summer = EncodeDate(2024, 7, 15) + EncodeTime(12, 0, 0, 0);
  EXPECT_DOUBLE_EQ(UtcToLocal(winter), winter + EncodeTime(1, 0, 0, 0));
  EXPECT_DOUBLE_EQ(UtcToLocal(summer), summer + EncodeTime(2, 0, 0, 0));
  EXPECT_DOUBLE_EQ(LocalToUtc(UtcToLocal(summer)), summer);
  const uint64_t ft = DateTimeToFileTime(summer);
  // 7200 seconds is the two-hour summer offset.
  EXPECT_EQ(FileTimeToLocalFileTime(ft), ft + 7200 * kFileTimeTicksPerSecond);
  EXPECT_EQ(LocalFileTimeToFileTime(FileTimeToLocalFileTime(ft)), ft);
  // The clock readings agree with each other.
  EXPECT_NEAR(LocalToUtc(Now()), NowUtc(), 2.0 / 86400);
  EXPECT_EQ(Date(), std::trunc(Date()));
  // Date is the truncated local time, so it lies within one day of Now.
  EXPECT_NEAR(Date(), Now(), 1.0);
}

TEST(DateTime, FileModificationTimeOfARealFile) {
  // The process id in the name keeps parallel test runs from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() / ("frim_dt_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "a.txt").string();
  std::ofstream(path) << "x";
  uint64_t ft = 0;
  ASSERT_TRUE(FileModificationTime(path, ft));
  const uint64_t now = CurrentFileTime();
  // Allows one second of clock skew after the write and 60 seconds before the check.
  EXPECT_LE(ft, now + kFileTimeTicksPerSecond);
  EXPECT_GT(ft + 60 * kFileTimeTicksPerSecond, now);
  TDateTime local = 0;
  EXPECT_TRUE(FileAge(path, local));
  EXPECT_NEAR(local, Now(), 60.0 / 86400);
  EXPECT_FALSE(FileModificationTime((dir / "missing").string(), ft));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace frim
