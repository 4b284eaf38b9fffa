/*
 * Checks TDateFormater end to end: the tokens a format compiles to, the text Format() writes for
 * each word and for locale names, and the values Parse() reads. It also covers the two-digit year
 * window, the errors bad texts raise, the column widths, and round trips of random dates. The
 * helpers At(), Format() and Parse() build a formater per call, so each case compiles its own
 * format, and English() supplies the settings most cases assume. The last tests feed very large
 * formats and texts to show that reading stops where the tokens end.
 */
#include "engine/sql/date_formater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

// The expectations below assume these default settings hold the English month and day names and
// the AM/PM words.
const FormatSettings& English() { return DefaultFormatSettings(); }

// Date and time joined the way TDateTime counts before 1899-12-30 too.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const TDateTime date = EncodeDate(y, mo, d);
  const TDateTime time = EncodeTime(h, mi, s, 0);
  return date < 0 ? date - time : date + time;
}

std::string Format(std::string_view format, TDateTime value,
                   const FormatSettings& settings = English()) {
  return TDateFormater(format).Format(value, settings);
}

TDateTime Parse(std::string_view text, std::string_view format,
                const FormatSettings& settings = English()) {
  return TDateFormater(format).Parse(text, settings);
}

TEST(DateFormaterTest, CompilesLongestWordsQuotesAndLiterals) {
  struct Case {
    const char* format;
    std::vector<std::pair<int, std::string>> tokens;
  };
  // Each case lists kind and text pairs. Texts keep the case they were written in, and quoted
  // parts merge with neighbouring literal characters.
  const Case cases[] = {
      {"DD.MM.YYYY", {{dfDD, "DD"}, {dfLiteral, "."}, {dfMM, "MM"}, {dfLiteral, "."}, {dfYYYY, "YYYY"}}},
      {"month mon Mm m", {{dfMONTH, "month"}, {dfLiteral, " "}, {dfMON, "mon"}, {dfLiteral, " "},
                          {dfMM, "Mm"}, {dfLiteral, " "}, {dfM, "m"}}},
      {"DDDD", {{dfDDD, "DDD"}, {dfD, "D"}}},
      {"DAYDYDW", {{dfDAY, "DAY"}, {dfDY, "DY"}, {dfDW, "DW"}}},
      {"HH24HH12HHH24H12H", {{dfHH24, "HH24"}, {dfHH12, "HH12"}, {dfHH, "HH"}, {dfH24, "H24"},
                             {dfH12, "H12"}, {dfH, "H"}}},
      {"NNNSSS", {{dfNN, "NN"}, {dfN, "N"}, {dfSS, "SS"}, {dfS, "S"}}},
      {"YearYYYYYY Q RM", {{dfYEAR, "Year"}, {dfYYYY, "YYYY"}, {dfYY, "YY"}, {dfLiteral, " "},
                           {dfQ, "Q"}, {dfLiteral, " "}, {dfRM, "RM"}}},
      {"ampm AM", {{dfAMPM, "ampm"}, {dfLiteral, " A"}, {dfM, "M"}}},
      {"\"Day \"DD", {{dfLiteral, "Day "}, {dfDD, "DD"}}},
      {"'YYYY'x\"a'b\"", {{dfLiteral, "YYYYxa'b"}}},
      {"xyz", {{dfLiteral, "xyz"}}},
      {"DD'open", {{dfDD, "DD"}, {dfLiteral, "open"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const TDateFormater formater(c.format);
    std::vector<std::pair<int, std::string>> got;
    // Kind widens to int so the pairs compare directly with the enum values in the cases.
    for (const TDateFormatToken& token : formater.Tokens()) got.emplace_back(token.Kind, token.Text);
    EXPECT_EQ(got, c.tokens) << c.format;
  }
}

TEST(DateFormaterTest, WritesEveryWord) {
  // Each field of this value differs from its 12-hour or unpadded form: 14 against 2, and 07, 09,
  // 05 and 01 against 7, 9, 5 and 1.
  const TDateTime monday = At(2004, 1, 5, 14, 7, 9);
  struct Case {
    const char* format;
    TDateTime value;
    const char* text;
  };
  // Noon writes 00 under HH12, with PM telling it from midnight. Sunday is 7 under DW, and 31
  // December 2004 is day 366 of a leap year. Year 5 pads to 0005, and 0.0 writes as 30 December
  // 1899.
  const Case cases[] = {
      {"DD.MM.YYYY", monday, "05.01.2004"},
      {"Q", monday, "1"},
      {"RM", monday, "I"},
      {"YEAR YY", monday, "2004 04"},
      {"MONTH MON", monday, "January Jan"},
      {"M/D", monday, "1/5"},
      {"DDD", monday, "005"},
      {"DAY DY DW", monday, "Monday Mon 1"},
      {"HH12 HH HH24 H12 H H24", monday, "02 02 14 2 2 14"},
      {"NN N SS S", monday, "07 7 09 9"},
      {"AMPM", monday, "PM"},
      {"\"Day \"DD", monday, "Day 05"},
      {"HH12:NN AMPM", At(2004, 1, 5, 12, 30), "00:30 PM"},
      {"HH12:NN AMPM", At(2004, 1, 5, 0, 30), "00:30 AM"},
      {"DAY DW", At(2004, 1, 4), "Sunday 7"},
      {"DDD Q RM", At(2004, 12, 31), "366 4 XII"},
      {"RM Q", At(2004, 8, 1), "VIII 3"},
      {"YYYY-MM-DD", At(5, 3, 1), "0005-03-01"},
      {"YYYY-MM-DD HH24:NN:SS", At(1800, 1, 1, 6, 0, 1), "1800-01-01 06:00:01"},
      {"DD/MM/YYYY HH24:NN", 0.0, "30/12/1899 00:00"},
      {"'YYYY'", monday, "YYYY"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.value), c.text) << c.format;
}

TEST(DateFormaterTest, WritesTheLocaleNames) {
  // Only the changed slots differ from English: month index 2 is March, and day index 1 is Monday,
  // since 1 March 2004 is a Monday.
  FormatSettings german = English();
  german.long_month_names[2] = "März";
  german.short_month_names[2] = "Mrz";
  german.long_day_names[1] = "Montag";
  german.short_day_names[1] = "Mo";
  german.time_am_string = "vorm.";
  german.time_pm_string = "nachm.";
  EXPECT_EQ(Format("DAY DY D MONTH MON AMPM", At(2004, 3, 1, 9), german), "Montag Mo 1 März Mrz vorm.");
  EXPECT_EQ(Format("AMPM", At(2004, 3, 1, 21), german), "nachm.");
}

TEST(DateFormaterTest, ReadsTexts) {
  struct Case {
    const char* text;
    const char* format;
    TDateTime value;
  };
  // Literals are skipped unchecked, a missing or zero day leaves only the time, and MON also
  // accepts long names. DAY, DDD, Q and DW are read but not matched to the date. In "11 7 59" the
  // later H24 overrides the hour that H12 set.
  const Case cases[] = {
      {"31/12/2004", "DD/MM/YYYY", At(2004, 12, 31)},
      {"7/4/2004", "M/D/YYYY", At(2004, 7, 4)},
      {"12/25/2004", "M/D/YYYY", At(2004, 12, 25)},
      {"10:15", "HH24:NN", EncodeTime(10, 15, 0, 0)},
      {"31x12x2004", "DD/MM/YYYY", At(2004, 12, 31)},  // a literal is skipped, not compared
      {"Day 05.01.2004", "\"Day \"DD.MM.YYYY", At(2004, 1, 5)},
      {"2004-07", "YYYY-MM", 0.0},                       // no day: no date part
      {"00/00/0000 08:00", "DD/MM/YYYY HH24:NN", EncodeTime(8, 0, 0, 0)},
      {"05-Jan-2004", "DD-MON-YYYY", At(2004, 1, 5)},
      {"05-JANUARY-2004", "DD-MON-YYYY", At(2004, 1, 5)},
      {"September 5 2004", "MONTH D YYYY", At(2004, 9, 5)},
      {"may 31 2004", "MONTH DD YYYY", At(2004, 5, 31)},
      {"Monday 05.01.2004", "DAY DD.MM.YYYY", At(2004, 1, 5)},
      {"Mon 05.01.2004", "DAY DD.MM.YYYY", At(2004, 1, 5)},
      {"VIII/2004/01", "RM/YYYY/DD", At(2004, 8, 1)},
      {"xii/2004/01", "RM/YYYY/DD", At(2004, 12, 1)},
      {"005 1 1 I/05/2004", "DDD Q DW RM/DD/YYYY", At(2004, 1, 5)},
      {"00:30 PM", "HH12:NN AMPM", EncodeTime(12, 30, 0, 0)},
      {"12:30 pm", "HH12:NN AMPM", EncodeTime(12, 30, 0, 0)},
      {"12:30 am", "HH:NN AMPM", EncodeTime(0, 30, 0, 0)},
      {"03:05 Am", "HH:NN AMPM", EncodeTime(3, 5, 0, 0)},
      {"PM 3:5:9", "AMPM H:N:S", EncodeTime(15, 5, 9, 0)},
      {"11 7 59", "H12 H24 S", EncodeTime(7, 0, 59, 0)},
      {"01/01/1800 06:00", "DD/MM/YYYY HH24:NN", At(1800, 1, 1, 6)},
      {"0001-01-01", "YYYY-MM-DD", At(1, 1, 1)},
      {"31.12.9999 23:59:59", "DD.MM.YYYY HH24:NN:SS", At(9999, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text, c.format), c.value) << c.text << " by " << c.format;
  }
}

TEST(DateFormaterTest, TwoDigitYearsFallInTheLocaleWindow) {
  FormatSettings settings = English();
  settings.two_digit_year_century_window = 0;  // the current century
  int year = 0, month = 0, day = 0;
  DecodeDate(frim::Date(), year, month, day);
  // With window 0 both 04 and 99 land in the current century.
  const int century = year / 100 * 100;
  EXPECT_EQ(Parse("05/01/04", "DD/MM/YY", settings), At(century + 4, 1, 5));
  EXPECT_EQ(Parse("05/01/99", "DD/MM/YY", settings), At(century + 99, 1, 5));
  // With window 50 only bounds are checked, since the exact year depends on today's date: 40 must
  // land within 50 years either side of the current year.
  settings.two_digit_year_century_window = 50;
  const int read = [&] {
    int y = 0, m = 0, d = 0;
    DecodeDate(Parse("01/01/40", "DD/MM/YY", settings), y, m, d);
    return y;
  }();
  EXPECT_EQ(read % 100, 40);
  EXPECT_GE(read, year - 50);
  EXPECT_LT(read, year + 50);

  // The window's first year lies `window` years back: its two digits read as
  // that year, those of the year before it as a hundred years later.
  const auto two_digits = [](int y) {
    // The last two digits with a leading zero, e.g. 1994 gives "94" and 2005 gives "05".
    return std::string{static_cast<char>('0' + y % 100 / 10), static_cast<char>('0' + y % 10)};
  };
  for (int window : {1, 30, 50, 99}) {
    settings.two_digit_year_century_window = window;
    // E.g. in 2024 with window 30, first is 1994: "94" reads as 1994, and "93" reads as 2093,
    // which is first + 99.
    const int first = year - window;
    EXPECT_EQ(Parse("05/01/" + two_digits(first), "DD/MM/YY", settings), At(first, 1, 5)) << window;
    EXPECT_EQ(Parse("05/01/" + two_digits(first - 1), "DD/MM/YY", settings), At(first + 99, 1, 5))
        << window;
  }
}

TEST(DateFormaterTest, ReadsTheLocaleNames) {
  FormatSettings german = English();
  german.long_month_names[2] = "März";
  german.short_month_names[2] = "Mrz";
  german.time_am_string = "vorm.";
  german.time_pm_string = "nachm.";
  EXPECT_EQ(Parse("1 März 2004 3 nachm.", "D MONTH YYYY H AMPM", german), At(2004, 3, 1, 15));
  EXPECT_EQ(Parse("1 mrz 2004 3 PM", "D MON YYYY H AMPM", german), At(2004, 3, 1, 15));
}

TEST(DateFormaterTest, BadTextsRaise) {
  struct Case {
    const char* text;
    const char* format;
    const char* message;  // exact, or empty for any conversion error
  };
  // Date fields fail the final range check and time fields fail in EncodeTime. "13/2004" fails
  // even with no day, and 13 PM fails under HH24 as well as HH.
  const Case cases[] = {
      {"x", "AMPM", "AM/PM word expected, but 'x' found - Native error: 02146"},
      {"10:15 XM", "HH:NN AMPM", "AM/PM word expected, but 'XM' found - Native error: 02146"},
      {"10:15", "HH:NN AMPM", "AM/PM word expected, but '' found - Native error: 02146"},
      {"13/01/2004", "MM/DD/YYYY", "Invalid argument to date encode"},
      {"32/01/2004", "DD/MM/YYYY", "Invalid argument to date encode"},
      {"29/02/2003", "DD/MM/YYYY", "Invalid argument to date encode"},
      {"13/2004", "MM/YYYY", "Invalid argument to date encode"},  // even without a day
      {"-1/2004", "MM/YYYY", "Invalid argument to date encode"},
      {"40", "DD", "Invalid argument to date encode"},
      {"25:00", "HH24:NN", "Invalid argument to time encode"},
      {"10:60", "HH24:NN", "Invalid argument to time encode"},
      {"10:10:61", "HH24:NN:SS", "Invalid argument to time encode"},
      {"13:00 PM", "HH24:NN AMPM", "Invalid argument to time encode"},
      {"13:00 PM", "HH:NN AMPM", "Invalid argument to time encode"},
      {"ab/01/2004", "DD/MM/YYYY", ""},
      {"", "DD", ""},
      {"05/01/2004", "DD/MM/YYYY HH24", ""},  // text ends before the hour
      {"Foo 2004", "MON YYYY", ""},
      {"Funday", "DAY", ""},
      {"XIII", "DD", ""},
      {"Q", "RM", ""},
      {"5", "Q", ""},
      {"8", "DW", ""},
  };
  for (const Case& c : cases) {
    // Cases with an empty expected message only require the captured text to differ from "(no
    // error)".
    const std::string message = testing::MessageOf([&] { Parse(c.text, c.format); });
    if (*c.message != '\0') {
      EXPECT_EQ(message, c.message) << c.text << " by " << c.format;
    } else {
      EXPECT_NE(message, "(no error)") << c.text << " by " << c.format;
    }
  }
  // The kinds callers tell apart.
  EXPECT_THROW(Parse("x", "AMPM"), FTblException);
  // The try block reaches the exception object so its native code can be checked.
  try {
    Parse("x", "AMPM");
    ADD_FAILURE() << "a word that is no AM/PM marker was read";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 2146);
  }
  EXPECT_THROW(Parse("13/01/2004", "MM/DD/YYYY"), EConvertError);
  EXPECT_THROW(Parse("ab", "DD"), EConvertError);
  EXPECT_THROW(Parse("Foo", "MON"), EConvertError);
}

TEST(DateFormaterTest, HasTheColumnWidths) {
  struct Case {
    const char* format;
    int width;
  };
  // Numbers count 2 each and names take their English widths, e.g. "HH24 H12 H H24 N SS S" is
  // seven numeric words at 2 plus six spaces, 20.
  const Case cases[] = {
      {"DD.MM.YYYY", 10}, {"YEAR", 4}, {"YY", 2}, {"Q", 1}, {"MONTH", 9}, {"MON", 3}, {"MM M", 5},
      {"RM", 4}, {"DDD", 3}, {"DAY", 12}, {"DY", 3}, {"DW D", 5}, {"HH12:NN AMPM", 8},
      {"HH24 H12 H H24 N SS S", 20}, {"\"Day \"DD", 6}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TDateFormater(c.format).Width(English()), c.width) << c.format;
  // Every written text fits its column.
  const TDateTime widest = At(2004, 9, 29, 23, 59, 59);  // a Wednesday in September
  // The same formats written at the widest value must stay within the widths just checked.
  for (const Case& c : cases) {
    EXPECT_LE(Format(c.format, widest).size(), static_cast<size_t>(c.width)) << c.format;
  }
  // RM is widest in August, VIII, which the September value does not show.
  EXPECT_LE(Format("RM", At(2004, 8, 1)).size(), 4u);

  // Longer locale names raise the widths above the English minimums: 12 for MONTH, 15 for DAY, 4
  // each for MON and DY, and 6 for AMPM, plus five spaces.
  FormatSettings wide = English();
  wide.long_month_names[0] = "Januaryyyyyy";  // 12
  wide.long_day_names[0] = "Sundayyyyyyyyyy";  // 15
  wide.short_month_names[0] = "Janu";
  wide.short_day_names[0] = "Sunn";
  wide.time_pm_string = "nachm.";
  EXPECT_EQ(TDateFormater("MONTH DAY MON DY AMPM").Width(wide), 12 + 1 + 15 + 1 + 4 + 1 + 4 + 1 + 6);
}

TEST(DateFormaterTest, UnknownKindRaises) {
  // Kind 27 lies past dfLiteral, so Format, Width and Parse each raise once they reach that token;
  // before that, Parse reads 05 for DD.
  const TDateFormater bad(std::vector<TDateFormatToken>{{dfDD, "DD"}, {27, "?"}});
  const std::string expected = "Unknown DateFormatType";
  EXPECT_EQ(testing::MessageOf([&] { bad.Format(At(2004, 1, 5), English()); }), expected);
  EXPECT_EQ(testing::MessageOf([&] { bad.Width(English()); }), expected);
  EXPECT_EQ(testing::MessageOf([&] { bad.Parse("05x", English()); }), expected);
  // dfLiteral itself, the last valid kind, is handled by all three.
  const TDateFormater literal(std::vector<TDateFormatToken>{{dfLiteral, "ab"}});
  EXPECT_EQ(literal.Format(At(2004, 1, 5), English()), "ab");
  EXPECT_EQ(literal.Width(English()), 2);
}

TEST(DateFormaterTest, ValuesOutsideTheCalendarRaiseWhenWritten) {
  const TDateFormater formater("DD.MM.YYYY");
  // Huge magnitudes, NaN and the listed day counts must all make Format raise before any token is
  // written.
  for (const double value : {1e300, -1e300, std::nan(""), 2958466.0, -693594.0}) {
    EXPECT_THROW(formater.Format(value, English()), EConvertError) << value;
  }
}

TEST(DateFormaterTest, RoundTripsRandomValuesThroughEveryWord) {
  // A full German name set tests longer and multi-byte names both when writing and when reading
  // back.
  FormatSettings german = English();
  german.long_month_names = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                             "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  german.short_month_names = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                              "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  german.long_day_names = {"Sonntag", "Montag", "Dienstag", "Mittwoch",
                           "Donnerstag", "Freitag", "Samstag"};
  german.short_day_names = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  german.time_am_string = "vorm.";
  german.time_pm_string = "nachm.";
  FormatSettings this_century = English();
  // Window 0 puts every two-digit year in the current century, where the YY case draws its years.
  this_century.two_digit_year_century_window = 0;
  int today = 0, unused_month = 0, unused_day = 0;
  DecodeDate(frim::Date(), today, unused_month, unused_day);

  struct Case {
    const char* format;
    bool two_digit_year;
  };
  const Case cases[] = {
      {"YYYY-MM-DD HH24:NN:SS", false},
      {"YEAR/M/D H24:N:S", false},
      {"DD MONTH YYYY HH12:NN:SS AMPM", false},
      {"DY, D MON YYYY H:N:S AMPM", false},
      {"DAY DDD Q DW RM/DD/YYYY HH:NN:SS AMPM", false},
      {"AMPM H12.NN.SS YY.MM.DD", true},
      {"\"Day \"DD\", month \"MM', year 'YYYY' at 'HH24NNSS", false},
      {"yyyymmddhh24nnss", false},
  };
  // A fixed seed keeps failures repeatable.
  std::mt19937 random(20041231);
  std::uniform_int_distribution<int> years(1, 9999), months(1, 12), days(1, 31), hours(0, 23),
      sixty(0, 59);
  for (const Case& c : cases) {
    const TDateFormater formater(c.format);
    for (int i = 0; i < 400; ++i) {
      int year = years(random);
      // For YY formats the year moves into the current century so its two digits read back to the
      // same year.
      if (c.two_digit_year) year = today / 100 * 100 + year % 100;
      const int month = months(random);
      // Clamps the day to the month's length, e.g. day 31 in April becomes 30.
      const int day = std::min(days(random), DaysInMonth(year, month));
      const TDateTime value = At(year, month, day, hours(random), sixty(random), sixty(random));
      // The YY case uses the window 0 English settings and skips the German ones, which keep the
      // default window.
      const FormatSettings* english = c.two_digit_year ? &this_century : &English();
      for (const FormatSettings* settings : {english, static_cast<const FormatSettings*>(&german)}) {
        if (c.two_digit_year && settings == &german) continue;
        const std::string text = formater.Format(value, *settings);
        // Each written text must fit Width() and parse back to the exact value, seconds included.
        EXPECT_LE(text.size(), static_cast<size_t>(formater.Width(*settings))) << c.format;
        EXPECT_EQ(formater.Parse(text, *settings), value) << c.format << ": " << text;
      }
    }
  }
}

TEST(DateFormaterTest, HostileSizesWorkOrRaise) {
  // A format of 100,000 characters compiles to tokens that cover it.
  std::string format;
  while (format.size() < 100000) format += "YYYY MONTH DD HH12:NN AMPM 'q'\"x\"";
  const TDateFormater big(format);
  EXPECT_GT(big.Tokens().size(), 10000u);
  const std::string written = big.Format(At(2004, 1, 5, 14), English());
  // The written text is over half the format's length and reads back to the same value, each YYYY
  // in it setting the same year again.
  EXPECT_GT(written.size(), format.size() / 2);
  EXPECT_EQ(big.Parse(written, English()), At(2004, 1, 5, 14));

  // A 10 MB text is read only as far as the format goes.
  std::string text = "05/01/2004";
  text.resize(10 << 20, '7');
  // Only the first ten characters are read; the run of 7s after them is never reached.
  EXPECT_EQ(Parse(text, "DD/MM/YYYY"), At(2004, 1, 5));
  // A long literal skips in one step; a text that ends early raises.
  EXPECT_EQ(Parse(std::string(4990, 'x') + "05/01/2004", std::string(4990, '-') + "DD/MM/YYYY"),
            At(2004, 1, 5));
  // After 100,000 skipped characters, the D run compiles to 6,666 DDD tokens and one DD, so DD
  // reads "77" as day 77, which is out of range.
  EXPECT_THROW(Parse(text, std::string(100000, '-') + std::string(20000, 'D')), EConvertError);
  // Words over a long digit text: each reads its own width.
  std::string digits(10 << 20, '1');
  EXPECT_EQ(Parse(digits, std::string(50000, 'D')), 0.0);  // DDD skips, then day 11; no month
  EXPECT_THROW(Parse(std::string(10 << 20, '9'), std::string(50000, 'M')), EConvertError);  // 99

  const std::string long_ampm(1 << 20, 'Z');
  // A megabyte of Z holds no AM/PM word, so only two characters are taken for the message.
  EXPECT_THROW(Parse(long_ampm, "AMPM"), FTblException);
}

}  // namespace
}  // namespace frim
