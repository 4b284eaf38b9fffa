/*
 * Google Test checks for the conversions in format.h: integer and float parsing, FloatToStr,
 * FormatFloat and FormatDateTime patterns, date and time parsing, replacing the process-wide
 * settings at run time, and reading on other threads while settings change. Every test uses the
 * FormatTest fixture, which installs the English defaults before and after each test. A test may
 * therefore change the settings freely, and the tests do not depend on their order. Expected
 * outputs are exact strings, so a change in rounding, padding or separators shows up here.
 */
#include "engine/platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// Restores the process-wide settings after a test that changes them.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFormatSettings(DefaultFormatSettings()); }
  void TearDown() override { SetFormatSettings(DefaultFormatSettings()); }
};

// The 12-hour "2:07:09 PM" comes from AMPM in long_time_format, and h prints without a leading
// zero.
TEST_F(FormatTest, EnglishDefaults) {
  const FormatSettings& fs = CurrentFormatSettings();
  EXPECT_EQ(fs.decimal_separator, '.');
  EXPECT_EQ(fs.thousand_separator, ',');
  EXPECT_EQ(fs.date_separator, '/');
  EXPECT_EQ(fs.short_date_format, "M/d/yyyy");
  EXPECT_EQ(fs.long_time_format, "h:mm:ss AMPM");
  EXPECT_EQ(fs.time_am_string, "AM");
  EXPECT_EQ(fs.time_pm_string, "PM");
  EXPECT_EQ(fs.short_month_names[2], "Mar");
  EXPECT_EQ(fs.long_day_names[0], "Sunday");
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(DateToStr(v), "3/5/2024");
  EXPECT_EQ(TimeToStr(v), "2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(v), "3/5/2024 2:07:09 PM");
  // EncodeDate alone has a zero time fraction, which counts as midnight, so DateTimeToStr leaves
  // out the time.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "3/5/2024");  // midnight: no time
}

// Each text goes through both the Try form and the throwing form, and the two must agree. Unlike
// floats, integers reject trailing blanks ("12 "). "$FFFFFFFF" gives -1 because its eight hex
// digits fill all 32 bits and read back as a signed value.
TEST_F(FormatTest, StrToIntAcceptsAndRejects) {
  struct Case { const char* text; bool ok; int64_t value; };
  const Case cases[] = {
      {"0", true, 0}, {"42", true, 42}, {"  -17", true, -17}, {"+5", true, 5},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483648LL},
      {"$FF", true, 255}, {"0x10", true, 16}, {"$FFFFFFFF", true, -1},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"", false, 0}, {"-", false, 0},
      {"abc", false, 0}, {"12a", false, 0}, {"1 2", false, 0}, {"12 ", false, 0}, {"1.0", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
    if (c.ok) EXPECT_EQ(v, c.value);
    else EXPECT_THROW(StrToInt(c.text), EConvertError);
  }
  // EXPECT_THROW cannot see the message text. FAIL is reached only if no exception was raised.
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST_F(FormatTest, StrToInt64Range) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64("5000000000"), 5000000000LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("x"), EConvertError);
}

// Floats, unlike integers, accept trailing blanks and a point with digits on only one side.
// "1e-400" underflows to 0 and counts as success, while "1e400" overflows and fails. Thousand
// separators, a lone point and "NAN" are rejected.
TEST_F(FormatTest, StrToFloatAcceptsAndRejects) {
  struct Case { const char* text; bool ok; double value; };
  const Case cases[] = {
      {"1.5", true, 1.5}, {"  -2.25  ", true, -2.25}, {"+3", true, 3}, {".5", true, 0.5},
      {"5.", true, 5}, {"1e3", true, 1000}, {"1.5E-2", true, 0.015}, {"0", true, 0},
      {"1e-400", true, 0}, {"0.1", true, 0.1},
      {"", false, 0}, {"abc", false, 0}, {"1,5", false, 0}, {"1.2.3", false, 0}, {"1e", false, 0},
      {"e5", false, 0}, {"1e400", false, 0}, {"1,000.5", false, 0}, {".", false, 0}, {"NAN", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -99 makes a success that never wrote v fail the comparison.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok);
    // This is exact equality, so "0.1" must parse to the same double as the literal 0.1.
    if (c.ok) EXPECT_EQ(v, c.value);
    else EXPECT_THROW(StrToFloat(c.text), EConvertError);
  }
  try {
    StrToFloat("12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12x' is not a valid floating point value");
  }
}

// 0.1 + 0.2 is slightly above 0.3 as a double and rounds to "0.3" at 15 digits. 123456789012345
// (15 digits) stays plain, but 1e15 (16 digits) switches to E form. Likewise 0.0001 stays plain
// and 0.00001 does not. Negative zero prints without a sign.
TEST_F(FormatTest, FloatToStrShortestFifteenDigits) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {1234.5, "1234.5"},
      {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"}, {100, "100"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1.5e20, "1.5E20"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"}, {-1.25e-7, "-1.25E-7"}, {2.0 / 3, "0.666666666666667"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"}, {INFINITY, "INF"}, {-INFINITY, "-INF"},
  };
  // The round-trip check after this loop uses values with at most 15 significant digits, which
  // FloatToStr writes without loss.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  }
  // What it writes it reads back (to 15 digits).
  for (double v : {3.14159, -272.15, 0.07, 19.99}) EXPECT_EQ(StrToFloat(FloatToStr(v)), v);
}

// 0.125 is exact in binary, so rounding half away from zero gives "0.13". 1.005 is stored just
// below that value and gives "1.00". -0.004 rounds to zero and loses its sign. "#.##" prints
// nothing for 0 because no '0' forces a digit. An empty negative section (";;") falls back to the
// positive one with a minus sign, so -2 gives "-2.00". In "00.0E+0" the two integer digits leave
// an exponent of 3 for 12345. "E-" writes a sign only for negative exponents.
TEST_F(FormatTest, FormatFloatPatterns) {
  struct Case { const char* format; double value; const char* text; };
  const Case cases[] = {
      {"#########0.00", 1234.5, "1234.50"},
      {"#########0.00", 0, "0.00"},
      {"#########0.00", -0.004, "0.00"},
      {"#########0.00", -12.345, "-12.35"},
      {"#########0.00", 0.125, "0.13"},
      {"#########0.00", 12345678901.0, "12345678901.00"},
      {"#########0.00", 19.99, "19.99"},
      {"0.00", 1.005, "1.00"},  // the double lies just below 1.005
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#.##", 0.5, ".5"},
      {"#.##", 5, "5"},
      {"0.##", 5.1, "5.1"},
      {"0.0#", 5.125, "5.13"},
      {"000", 7, "007"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999, "999"},
      {"#,##0", -1000, "-1,000"},
      {",0", 1000000, "1,000,000"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.0E-0", 12345, "1.2E4"},
      {"00.0E+0", 12345, "12.3E+3"},
      {"0.00;(0.00)", -5.5, "(5.50)"},
      {"0.00;(0.00)", 5.5, "5.50"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;(0.00);\"zero\"", -0.001, "zero"},
      {"0.00;;\"zero\"", -2, "-2.00"},
      {"\"$\"0.00", 3, "$3.00"},
      {"'Total: '0.00' EUR'", 3, "Total: 3.00 EUR"},
      {"00-00", 1234, "12-34"},
      {"0 %", 15, "15 %"},
      {"", 1.5, "1.5"},
      {"#.##", 0, ""},
      {"#.##", -1234, "-1234"},
      {"#,##0.00;;Zero", 0, "Zero"},
      {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
      {"0.000E+00", -1234, "-1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"},
      {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", 0, "0E0"},
      {"0.00", std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << "format " << c.format << " value " << c.value;
  }
}

// v carries 45 ms, so z gives "45" and zzz gives "045". morning, at 00:30, shows hour 0 as "12 AM"
// on the 12-hour clock. "mm" alone is the month but means minutes after hh. am/pm and a/p keep the
// letter case written in the pattern. Brackets are not specifiers and are copied.
TEST_F(FormatTest, FormatDateTimePatterns) {
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  const TDateTime morning = EncodeDate(2004, 1, 5) + EncodeTime(0, 30, 0, 0);
  struct Case { const char* format; TDateTime value; const char* text; };
  const Case cases[] = {
      {"dd-mmm-yyyy", v, "05-Mar-2024"},
      {"d/m/yy", v, "5/3/24"},
      {"dddd, mmmm d", v, "Tuesday, March 5"},
      {"ddd", v, "Tue"},
      {"DD.MM.YYYY", morning, "05.01.2004"},
      {"hh:nn:ss.zzz", v, "14:07:09.045"},
      {"h:mm", v, "14:07"},          // m after h is minutes
      {"h:m:s z", v, "14:7:9 45"},
      {"hh mm", v, "14 07"},
      {"mm", v, "03"},
      {"h:nn am/pm", v, "2:07 pm"},
      {"h:nn AM/PM", morning, "12:30 AM"},
      {"h:nn a/p", v, "2:07 p"},
      {"h:nn ampm", v, "2:07 PM"},
      {"hh", v, "14"},
      {"c", v, "3/5/2024 2:07:09 PM"},
      {"ddddd", v, "3/5/2024"},
      {"dddddd", v, "Tuesday, March 5, 2024"},
      {"t", v, "2:07 PM"},
      {"tt", v, "2:07:09 PM"},
      {"yyyy\"y\"mm'm'", v, "2024y03m"},
      {"yyyy", EncodeDate(5, 6, 7), "0005"},
      {"yy", EncodeDate(2005, 6, 7), "05"},
      {"[d]", v, "[5]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.text) << "format " << c.format;
  }
}

// Field order comes from short_date_format, which is M/d/yyyy by default, so the first number is
// the month.
TEST_F(FormatTest, StrToDateByShortDateOrder) {
  EXPECT_EQ(StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate(" 12/31/2004 "), EncodeDate(2004, 12, 31));
  EXPECT_EQ(StrToDate("01/01/2004"), EncodeDate(2004, 1, 1));
  int year, m, d;
  DecodeDate(Date(), year, m, d);
  // year0 keeps today's year because year is overwritten by the decoding below.
  const int year0 = year;
  EXPECT_EQ(StrToDate("3/5"), EncodeDate(year, 3, 5));
  // Two-digit years fall in the 100-year window ending 50 years ahead.
  TDateTime two = StrToDate("1/2/03");
  DecodeDate(two, year, m, d);
  // Which century wins depends on the day the test runs. Both are therefore allowed, and the
  // window bounds are checked instead.
  EXPECT_TRUE(year == 2003 || year == 2103);
  EXPECT_GE(year, year0 - 50);
  EXPECT_LT(year, year0 + 50);
  // At the window's edge: the two digits of its first year read as that
  // year, those of the year before it as a hundred years later.
  FormatSettings windowed = DefaultFormatSettings();
  // The window's first year is year0 - window. With a current year of 2030 and a window of 30,
  // first is 2000: "00" reads as 2000, and "99" (the year before, moved up a century) reads as
  // 2099.
  for (int window : {1, 30, 50, 99}) {
    windowed.two_digit_year_century_window = window;
    const int first = year0 - window;
    for (const auto& [digits, expected] :
         {std::pair{first % 100, first}, std::pair{(first + 99) % 100, first + 99}}) {
      // Building each digit keeps a leading zero, so 5 becomes "05" and the year always has two
      // digits.
      const std::string text = "1/2/" + std::to_string(digits / 10) + std::to_string(digits % 10);
      TDateTime out;
      // out starts uninitialized, so a failed parse stops the test before out is compared.
      ASSERT_TRUE(TryStrToDate(text, out, windowed)) << text;
      EXPECT_EQ(out, EncodeDate(expected, 1, 2)) << text << ", window " << window;
    }
  }

  // Rejected here: month 13, February 30, trailing text, a separator other than the locale's, a
  // missing field, and four fields.
  for (const char* bad : {"", "abc", "13/1/2024", "2/30/2024", "3/5/2024 x", "3-5-2024", "3/", "1/2/3/4"}) {
    SCOPED_TRACE(bad);
    TDateTime out;
    EXPECT_FALSE(TryStrToDate(bad, out, CurrentFormatSettings()));
    EXPECT_THROW(StrToDate(bad), EConvertError);
  }
  try {
    // This text would be valid in day-first locales, but under M/d/yyyy the 31 is the month.
    StrToDate("31/12/2004");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31/12/2004' is not a valid date");
  }

  FormatSettings fs = DefaultFormatSettings();
  // Both the format and the separator must change. Field order is taken from the format's first d,
  // m and y, so "yyyy-mm-dd" below reads the year first.
  fs.short_date_format = "dd.mm.yyyy";
  fs.date_separator = '.';
  EXPECT_EQ(StrToDate("31.12.2004", fs), EncodeDate(2004, 12, 31));
  fs.short_date_format = "yyyy-mm-dd";
  fs.date_separator = '-';
  EXPECT_EQ(StrToDate("2004-12-31", fs), EncodeDate(2004, 12, 31));
}

TEST_F(FormatTest, StrToTimeAndDateTime) {
  struct Case { const char* text; bool ok; int h = 0, m = 0, s = 0, ms = 0; };
  // 12 AM is hour 0 and 12 PM is hour 12. With an AM/PM word, hours 0 and 13 are invalid. An hour
  // alone needs an AM/PM word.
  const Case cases[] = {
      {"14:07", true, 14, 7, 0, 0}, {"2:07:09 PM", true, 14, 7, 9, 0}, {"12:00 AM", true, 0, 0, 0, 0},
      {"12:30 pm", true, 12, 30, 0, 0}, {"PM 1:15", true, 13, 15, 0, 0}, {"10 AM", true, 10, 0, 0, 0},
      {"1:02:03.5", true, 1, 2, 3, 500}, {"23:59:59.999", true, 23, 59, 59, 999},
      {"24:00", false}, {"13:00 PM", false}, {"0:30 AM", false}, {"10", false}, {"1:60", false},
      {"abc", false}, {"", false}, {"1:2:3:4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime t = 0;
    EXPECT_EQ(TryStrToTime(c.text, t, CurrentFormatSettings()), c.ok);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since a fraction of a day is rarely
    // exact.
    if (c.ok) EXPECT_DOUBLE_EQ(t, EncodeTime(c.h, c.m, c.s, c.ms));
    else EXPECT_THROW(StrToTime(c.text), EConvertError);
  }
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024 2:07:09 PM"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024"), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDateTime("14:30"), EncodeTime(14, 30, 0, 0));
  // Text left after the time fails the whole conversion. In the check below, 12/29/1899 is day -1
  // and 6:00 AM is a quarter day. The expected -1.25 therefore puts the fraction further from
  // zero, rather than giving -0.75.
  EXPECT_THROW(StrToDateTime("3/5/2024 junk"), EConvertError);
  // Before 1899-12-30 the time still counts forward from midnight.
  EXPECT_DOUBLE_EQ(StrToDateTime("12/29/1899 6:00 AM"), -1.25);
  // What the default formats write they read back.
  const TDateTime v = EncodeDate(1999, 11, 30) + EncodeTime(23, 5, 1, 0);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v)), v);
}

TEST_F(FormatTest, ChangingSettingsAtRunTimeChangesConversions) {
  FormatSettings de = DefaultFormatSettings();
  de.decimal_separator = ',';
  de.thousand_separator = '.';
  de.date_separator = '.';
  de.time_separator = ':';
  de.short_date_format = "dd.MM.yyyy";
  // HH works because specifiers ignore case. With no AM/PM word, the clock stays 24-hour.
  de.long_time_format = "HH:mm:ss";
  de.short_month_names[2] = "Mrz";
  SetFormatSettings(de);

  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  // '.' is now the thousand separator, which float parsing rejects.
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_EQ(FloatToStr(-2.25), "-2,25");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(DateToStr(v), "05.03.2024");
  EXPECT_EQ(TimeToStr(v), "14:07:09");
  EXPECT_EQ(FormatDateTime("dd-mmm-yyyy", v), "05-Mrz-2024");
  EXPECT_EQ(FormatDateTime("d/m/yyyy", v), "5.3.2024");  // '/' is the locale's separator
  EXPECT_EQ(StrToDate("31.12.2004"), EncodeDate(2004, 12, 31));
  // The seconds fraction uses the decimal separator, here ','.
  EXPECT_DOUBLE_EQ(StrToTime("1:02:03,5"), EncodeTime(1, 2, 3, 500));

  // The explicit English settings ignore the process-wide change.
  EXPECT_EQ(FormatFloat("0.00", 4.5, DefaultFormatSettings()), "4.50");
  EXPECT_EQ(StrToFloat("4.5", DefaultFormatSettings()), 4.5);

  SetFormatSettings(DefaultFormatSettings());
  EXPECT_EQ(FloatToStr(-2.25), "-2.25");
}

TEST_F(FormatTest, SnapshotsStayValidWhileSettingsChange) {
  const FormatSettings& before = CurrentFormatSettings();
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    // Two readers call FloatToStr against the current settings while the main thread keeps
    // replacing them.
    readers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        const std::string s = FloatToStr(1.5);
        // Either separator is acceptable, since a reader may see either setting. Any other text
        // fails.
        ASSERT_TRUE(s == "1.5" || s == "1,5") << s;
      }
    });
  }
  FormatSettings comma = DefaultFormatSettings();
  comma.decimal_separator = ',';
  // The loop alternates 200 times and ends on i = 199. The comma settings therefore stay in place
  // until TearDown resets them.
  for (int i = 0; i < 200; ++i) SetFormatSettings(i % 2 ? comma : DefaultFormatSettings());
  for (auto& r : readers) r.join();
  EXPECT_EQ(before.decimal_separator, '.');  // the old snapshot is untouched
}

}  // namespace
}  // namespace frim
