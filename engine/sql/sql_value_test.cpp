/*
 * Exercises the Value encodings, the CommonType promotion table, the results and error messages of
 * ConvertValue, and the ordering and NULL codes of CompareValues. Conversions are checked through
 * a helper whose lambda always throws, so MessageOf turns both a successful result and an error
 * into one comparable string.
 */
#include "engine/sql/sql_value.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/format.h"
#include "engine/platform/test_message.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

using testing::MessageOf;

TEST(SqlValueTest, SizesFollowTheStoredEncodings) {
  Value v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.Type(), ftUnknown);
  struct Case {
    void (*set)(Value&);
    TFieldType type;
    int32_t size;
  };
  // String "abc" takes 4 bytes (3 characters plus the zero), and WideString "abc" takes 8 (three
  // 2-byte units plus a 2-byte zero). Date and Time report 8 bytes even though only the first 4
  // hold the number.
  const Case cases[] = {
      {[](Value& x) { x.SetString("abc"); }, ftString, 4},
      {[](Value& x) { x.SetWideString(u"abc"); }, ftWideString, 8},
      {[](Value& x) { x.SetSmallInt(1); }, ftSmallint, 2},
      {[](Value& x) { x.SetWord(1); }, ftWord, 2},
      {[](Value& x) { x.SetInteger(1); }, ftInteger, 4},
      {[](Value& x) { x.SetAutoInc(1); }, ftAutoInc, 4},
      {[](Value& x) { x.SetBoolean(true); }, ftBoolean, 1},
      {[](Value& x) { x.SetFloat(1); }, ftFloat, 8},
      {[](Value& x) { x.SetCurrency(1); }, ftCurrency, 8},
      {[](Value& x) { x.SetLargeInt(1); }, ftLargeint, 8},
      {[](Value& x) { x.SetDate(1); }, ftDate, 8},
      {[](Value& x) { x.SetTime(1); }, ftTime, 8},
      {[](Value& x) { x.SetDateTime(1); }, ftDateTime, 8},
  };
  for (const Case& c : cases) {
    Value x;
    c.set(x);
    EXPECT_EQ(x.Type(), c.type);
    EXPECT_FALSE(x.IsNull());
    EXPECT_EQ(x.Size(), c.size) << TypeDisplayName(c.type);
  }
  // Day 1 is 1 January of year 1; DateTime counts milliseconds from then.
  Value day;
  day.SetDayTime(ftDate, EncodeDate(1, 1, 1));
  EXPECT_EQ(day.DateDay(), 1);
  Value stamp;
  // Noon of 2 January of year 1 (before 1899 the fraction counts forward from a negative day).
  stamp.SetDayTime(ftDateTime, EncodeDate(1, 1, 2) - 0.5);
  // Noon of 2 January comes out as day number 2 times kMSecsPerDay plus half a day, so the day
  // part of the milliseconds follows the 1-based day number.
  EXPECT_EQ(stamp.DateTimeMs(), 2.0 * kMSecsPerDay + kMSecsPerDay / 2);
  // Reading back gives the same day-time number. EXPECT_DOUBLE_EQ tolerates the rounding of the
  // trip through milliseconds.
  EXPECT_DOUBLE_EQ(stamp.AsDayTime(), EncodeDate(1, 1, 2) - 0.5);
}

TEST(SqlValueTest, CommonTypeFollowsTheTableWithItsAsymmetries) {
  struct Case {
    TFieldType left, right, common;
  };
  // The order of the operands matters: Word with Integer gives SmallInt but Integer with Word
  // gives Integer, and Boolean with Currency is incompatible while Currency with Boolean gives
  // Currency. Two Dates widen to DateTime, two AutoIncs give Integer, a number with a String gives
  // String, and an untyped NULL takes the other side's type.
  const Case cases[] = {
      {ftWord, ftInteger, ftSmallint},  {ftInteger, ftWord, ftInteger},
      {ftWord, ftAutoInc, ftSmallint},  {ftAutoInc, ftWord, ftInteger},
      {ftBoolean, ftCurrency, ftUnknown}, {ftCurrency, ftBoolean, ftCurrency},
      {ftDate, ftCurrency, ftUnknown},  {ftCurrency, ftTime, ftUnknown},
      {ftDate, ftDate, ftDateTime},     {ftAutoInc, ftAutoInc, ftInteger},
      {ftInteger, ftString, ftString},  {ftString, ftWideString, ftWideString},
      {ftFloat, ftLargeint, ftFloat},   {ftLargeint, ftCurrency, ftCurrency},
      {ftSmallint, ftBoolean, ftSmallint}, {ftBoolean, ftBoolean, ftBoolean},
      {ftUnknown, ftFloat, ftFloat},    {ftBlob, ftString, ftUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommonType(c.left, c.right), c.common)
        << TypeDisplayName(c.left) << " with " << TypeDisplayName(c.right);
  }
}

// The value converted to `to` and shown as text (or the error message).
std::string Converted(Value v, TFieldType to) {
  // ConvertValue failures surface as their FTblException message. Success is reported by a thrown
  // Exception, so both outcomes produce one string.
  return MessageOf([&] {
    ConvertValue(v, to);
    // NULL is caught before the text step because the readers, AsText among them, expect a
    // non-NULL value.
    if (v.IsNull()) throw Exception(std::string("NULL ") + TypeDisplayName(v.Type()));
    // The text is made from a copy so that v keeps the target type, which names the result's
    // prefix.
    Value text = v;
    // The value is shown through the String conversion, so dates, times and floats appear in the
    // same text form ConvertValue produces.
    ConvertValue(text, ftString);
    throw Exception(std::string(TypeDisplayName(v.Type())) + " " + std::string(text.AsText()));
  });
}

// Builds a Value by running a setter, so the case tables can hold ready Values in aggregate
// initializers.
Value Of(void (*set)(Value&)) {
  Value v;
  set(v);
  return v;
}

TEST(SqlValueTest, Conversions) {
  struct Case {
    Value value;
    TFieldType to;
    const char* result;
  };
  // Non-obvious outcomes: "yes" gives false rather than an error. Float 2.5 gives Integer 2 while
  // DateTime 38000.75 gives 38001. Integer 38000 turns into the same date as day-time 38000.
  // Out-of-range values (70000 for Word, 2^40 for Integer, 1e300 for Date) raise 2093, while
  // Boolean to Currency or Date has no conversion at all and raises 2092.
  const Case cases[] = {
      {Of([](Value& v) { v.SetString("12"); }), ftInteger, "Integer 12"},
      {Of([](Value& v) { v.SetString("TRUE"); }), ftBoolean, "Boolean true"},
      {Of([](Value& v) { v.SetString("yes"); }), ftBoolean, "Boolean false"},
      {Of([](Value& v) { v.SetString("2.5"); }), ftFloat, "Float 2.5"},
      {Of([](Value& v) { v.SetString("1/5/2004"); }), ftDate, "Date 1/5/2004"},
      {Of([](Value& v) { v.SetString("5000000000"); }), ftLargeint, "LargeInt 5000000000"},
      {Of([](Value& v) { v.SetWideString(u"7"); }), ftSmallint, "SmallInt 7"},
      {Of([](Value& v) { v.SetNull(ftString); }), ftInteger, "NULL Integer"},
      {Of([](Value& v) { v.SetBoolean(true); }), ftInteger, "Integer 1"},
      {Of([](Value& v) { v.SetInteger(0); }), ftBoolean, "Boolean false"},
      {Of([](Value& v) { v.SetFloat(1.25); }), ftCurrency, "Currency 1.25"},
      {Of([](Value& v) { v.SetFloat(2.5); }), ftInteger, "Integer 2"},
      {Of([](Value& v) { v.SetInteger(38000); }), ftDate, "Date 1/14/2004"},
      {Of([](Value& v) { v.SetDayTime(ftDateTime, 38000.75); }), ftInteger, "Integer 38001"},
      {Of([](Value& v) { v.SetDayTime(ftDateTime, 38000.75); }), ftFloat, "Float 38000.75"},
      {Of([](Value& v) { v.SetDayTime(ftTime, 0.5); }), ftInteger, "Integer 0"},
      {Of([](Value& v) { v.SetDayTime(ftTime, 0.5); }), ftFloat, "Float 0.5"},
      {Of([](Value& v) { v.SetDayTime(ftDateTime, 38000.75); }), ftDate, "Date 1/14/2004"},
      {Of([](Value& v) { v.SetDayTime(ftDate, 38000); }), ftString, "String 1/14/2004"},
      {Of([](Value& v) { v.SetDayTime(ftTime, 0.5); }), ftString, "String 12:00:00 PM"},
      {Of([](Value& v) { v.SetString("12a"); }), ftInteger,
       "Can't convert data type from 'String' to 'Integer' - Native error: 02093"},
      {Of([](Value& v) { v.SetWideString(u"x"); }), ftFloat,
       "Can't convert data type from 'WideString' to 'Float' - Native error: 02093"},
      {Of([](Value& v) { v.SetInteger(70000); }), ftWord,
       "Can't convert data type from 'Integer' to 'Word' - Native error: 02093"},
      {Of([](Value& v) { v.SetLargeInt(1LL << 40); }), ftInteger,
       "Can't convert data type from 'LargeInt' to 'Integer' - Native error: 02093"},
      {Of([](Value& v) { v.SetBoolean(true); }), ftCurrency,
       "Can't convert data type from 'Boolean' to 'Currency' - Native error: 02092"},
      {Of([](Value& v) { v.SetBoolean(true); }), ftDate,
       "Can't convert data type from 'Boolean' to 'Date' - Native error: 02092"},
      {Of([](Value& v) { v.SetFloat(1e300); }), ftDate,
       "Can't convert data type from 'Float' to 'Date' - Native error: 02093"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converted(c.value, c.to), c.result) << TypeDisplayName(c.value.Type()) << " to "
                                                  << TypeDisplayName(c.to);
  }
}

TEST(SqlValueTest, CompareValues) {
  auto str = [](const char* s) {
    Value v;
    v.SetString(s);
    return v;
  };
  auto integer = [](int32_t i) {
    Value v;
    v.SetInteger(i);
    return v;
  };
  Value null_int;
  null_int.SetNull(ftInteger);
  Value yes, no;
  yes.SetBoolean(true);
  no.SetBoolean(false);
  // A NULL of any type counts as NULL. An untyped Value() on either side gives kRightNull or
  // kBothNull just like a typed NULL.
  EXPECT_EQ(CompareValues(null_int, integer(1)), TCompareResult::kLeftNull);
  EXPECT_EQ(CompareValues(integer(1), Value()), TCompareResult::kRightNull);
  EXPECT_EQ(CompareValues(Value(), null_int), TCompareResult::kBothNull);
  EXPECT_EQ(CompareValues(integer(9), integer(10)), TCompareResult::kLess);
  // Integer with String has the common type String, so "9" is compared with "10" as text and the
  // '9' sorts after the '1'.
  EXPECT_EQ(CompareValues(integer(9), str("10")), TCompareResult::kGreater);  // as texts
  // Collation rather than byte order: in ASCII 'B' precedes 'a', yet "a" comes out less than "B".
  EXPECT_EQ(CompareValues(str("a"), str("B")), TCompareResult::kLess);
  EXPECT_EQ(CompareValues(str("b"), str("B")), TCompareResult::kLess);  // case-sensitive, not equal
  EXPECT_EQ(CompareValues(no, yes), TCompareResult::kLess);
  Value money;
  money.SetCurrency(1.5);
  Value flt;
  flt.SetFloat(1.5);
  // Currency and Float holding the same 1.5 compare equal across the two types.
  EXPECT_EQ(CompareValues(money, flt), TCompareResult::kEqual);
  Value big;
  big.SetLargeInt(-(1LL << 40));
  // A LargeInt beyond Integer's range still compares by its value against an Integer.
  EXPECT_EQ(CompareValues(big, integer(0)), TCompareResult::kLess);
  Value date;
  date.SetDayTime(ftDate, 38000);
  // A Date compares with an Integer by its day-time number, matching the Integer-to-Date
  // conversion above.
  EXPECT_EQ(CompareValues(date, integer(38000)), TCompareResult::kEqual);
  // Currency with Date has no common type (ftUnknown in the table), so the comparison raises
  // native error 25.
  EXPECT_EQ(MessageOf([&] { CompareValues(money, date); }), "Invalid type cast. - Native error: 00025");
}

}  // namespace
}  // namespace frim
