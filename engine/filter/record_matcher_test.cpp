// Search conditions over a table: constants converted by field type, the
// record test of every operator, and the index and record-by-record ways of
// finding matches giving the same sets.

#include "engine/filter/record_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/filter/search_test_table.h"
#include "engine/platform/format.h"
#include "engine/platform/test_message.h"
#include "engine/platform/text.h"

namespace frim {
namespace {

using testing::MessageOf;
using testing::TSearchTestTable;

// One field of each type. Notes (ftMemo), Amount (ftBCD) and Code (ftBytes) serve the refused-type
// cases, and RecId is taken as the record-ID column, as the RecId cases show.
TFieldDefs AllTypes() {
  TFieldDefs f;
  f.Add("RecId", ftAutoInc);
  f.Add("Name", ftString, 8);
  f.Add("Wide", ftWideString, 10);
  f.Add("Small", ftSmallint);
  f.Add("Qty", ftInteger);
  f.Add("Count", ftWord);
  f.Add("Big", ftLargeint);
  f.Add("Active", ftBoolean);
  f.Add("Price", ftFloat);
  f.Add("Cost", ftCurrency);
  f.Add("Day", ftDate);
  f.Add("At", ftTime);
  f.Add("Stamp", ftDateTime);
  f.Add("Notes", ftMemo);
  f.Add("Amount", ftBCD);
  f.Add("Code", ftBytes, 4);
  return f;
}

class RecordMatcherTest : public ::testing::Test {
 protected:
  // FloatsAndDatesFollowTheLocale changes the format settings for the whole process, so each test
  // restores the defaults when it ends.
  ~RecordMatcherTest() override { SetFormatSettings(DefaultFormatSettings()); }

  // FieldNo, Operator and CaseInsensitive are set before PrepareValueBuffer because it reads them.
  TSearchCondition Prepared(const std::string& field, TSearchOperator op, const std::string& text,
                            bool partial = false, bool case_insensitive = false) {
    TSearchCondition c;
    c.FieldName = field;
    c.FieldNo = matcher_.FieldNo(field);
    c.Operator = op;
    c.Partial = partial;
    c.CaseInsensitive = case_insensitive;
    matcher_.PrepareValueBuffer(c, text);
    return c;
  }
  // The accessor views c.Value itself, so c must outlive it.
  TFieldAccess ValueOf(TSearchCondition& c) { return TFieldAccess(table_.DataManager().Layout(), c.Value); }

  TSearchTestTable table_{AllTypes()};
  TRecordMatcher matcher_{table_.DataManager()};
};

// --- search values -------------------------------------------------------

TEST_F(RecordMatcherTest, ConstantsTakeTheStoredFormOfTheirField) {
  // held keeps the image alive after the lambda returns an accessor that views it.
  std::vector<uint8_t> held;
  auto value = [&](const std::string& field, const std::string& text) {
    held = Prepared(field, soEqual, text).Value;
    return TFieldAccess(table_.DataManager().Layout(), held);
  };
  // (size - 2) / 2 is the same unit capacity that WideAt uses when it reads the field.
  const size_t wide_units = static_cast<size_t>(table_.DataManager().Layout().Field(table_.Field("Wide")).Size - 2) / 2;
  EXPECT_EQ(value("Name", "Smith").GetString(table_.Field("Name")), "Smith");
  // "Abcdefghijk" keeps its first 8 characters, the text length the Name field holds.
  EXPECT_EQ(value("Name", "Abcdefghijk").GetString(table_.Field("Name")), "Abcdefgh");  // cut to the field
  // UTF-8 input becomes UTF-16, so the two bytes of the e-diaeresis become one unit.
  EXPECT_EQ(value("Wide", "Zo\xC3\xAB").GetWideString(table_.Field("Wide")), u"Zo\u00EB");
  EXPECT_EQ(value("Wide", "abcdefghijklmn").GetWideString(table_.Field("Wide")),
            std::u16string(u"abcdefghijklmn").substr(0, wide_units));
  EXPECT_EQ(value("Small", "-12").GetInteger(table_.Field("Small")), -12);
  EXPECT_EQ(value("Qty", "+42").GetInteger(table_.Field("Qty")), 42);
  EXPECT_EQ(value("Count", "65535").GetInteger(table_.Field("Count")), 65535);
  EXPECT_EQ(value("Big", "9000000000").GetInteger(table_.Field("Big")), 9000000000LL);
  EXPECT_EQ(value("Active", "TRUE").GetBoolean(table_.Field("Active")), true);
  // Only "true", in any letter case, reads as true.
  EXPECT_EQ(value("Active", "yes").GetBoolean(table_.Field("Active")), false);
  EXPECT_EQ(value("Price", "2.5").GetFloat(table_.Field("Price")), 2.5);
  EXPECT_EQ(value("Cost", "-0.25").GetFloat(table_.Field("Cost")), -0.25);
  // Under the default settings the date text is read month first.
  EXPECT_EQ(value("Day", "12/31/2004").GetDateTime(table_.Field("Day")), EncodeDate(2004, 12, 31));
  EXPECT_EQ(value("At", "10:30:15 AM").GetDateTime(table_.Field("At")), EncodeTime(10, 30, 15, 0));
  EXPECT_EQ(value("Stamp", "1/2/2004 6:00 PM").GetDateTime(table_.Field("Stamp")),
            EncodeDate(2004, 1, 2) + EncodeTime(18, 0, 0, 0));
  // A RecId constant lands in the image's record ID, not in a field slot.
  EXPECT_EQ(value("RecId", "17").RecordId(), 17);
}

TEST_F(RecordMatcherTest, EmptyTextConstantIsAnEmptyValueNotNull) {
  TSearchCondition c = Prepared("Name", soEqual, "");
  // The text slot is marked not NULL even though it holds no characters.
  EXPECT_FALSE(ValueOf(c).IsNull(table_.Field("Name")));
  EXPECT_EQ(ValueOf(c).GetString(table_.Field("Name")), "");
}

TEST_F(RecordMatcherTest, NullOperatorsMarkEveryFieldNull) {
  for (TSearchOperator op : {soIsNull, soIsNotNull}) {
    TSearchCondition c = Prepared("Qty", op, "5");
    // IS NULL and IS NOT NULL ignore the text "5" and leave every field NULL, including Qty.
    for (int f = 0; f < table_.DataManager().Layout().FieldCount(); ++f) EXPECT_TRUE(ValueOf(c).IsNull(f));
  }
}

TEST_F(RecordMatcherTest, FloatsAndDatesFollowTheLocale) {
  FormatSettings german = DefaultFormatSettings();
  german.decimal_separator = ',';
  german.date_separator = '.';
  german.short_date_format = "dd.MM.yyyy";
  // The settings are global, so the same texts parse differently once they are changed; the
  // destructor restores them.
  SetFormatSettings(german);
  TSearchCondition price = Prepared("Price", soEqual, "2,5");
  EXPECT_EQ(ValueOf(price).GetFloat(table_.Field("Price")), 2.5);
  TSearchCondition day = Prepared("Day", soEqual, "31.12.2004");
  EXPECT_EQ(ValueOf(day).GetDateTime(table_.Field("Day")), EncodeDate(2004, 12, 31));
}

TEST_F(RecordMatcherTest, RefusedConstants) {
  struct Case {
    std::string field;
    TSearchOperator op;
    std::string text;
    std::string message;
  };
  const std::string not_string =
      "Error in TFrimDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!";
  const std::string unsupported = "Error in TFrimDataSet.PrepareValueBuffer - unsupported field type!";
  // Conversion failures must carry exactly the message the platform converter raises for the same
  // text.
  const Case cases[] = {
      {"Qty", soLike, "1%", not_string},
      {"RecId", soNotLike, "1%", not_string},
      {"Day", soLike, "1%", not_string},
      {"Notes", soEqual, "x", unsupported},
      {"Amount", soEqual, "1", unsupported},
      {"Code", soEqual, "1", unsupported},
      {"Day", soEqual, "13/45/2004", MessageOf([] { StrToDateTime("13/45/2004"); })},
      {"Qty", soEqual, "1.5", MessageOf([] { StrToInt("1.5"); })},
      {"Price", soEqual, "1.2.3", MessageOf([] { StrToFloat("1.2.3"); })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { Prepared(c.field, c.op, c.text); }), c.message) << c.field << " " << c.text;
  }
  // Beyond the message, a bad date raises the conversion error type itself.
  EXPECT_THROW(Prepared("Day", soEqual, "13/45/2004"), EConvertError);
  // Four bytes is shorter than a record, so the size check refuses it.
  std::vector<uint8_t> small(4);
  EXPECT_EQ(MessageOf([&] { matcher_.PrepareValueBuffer(table_.Field("Qty"), soEqual, "1", small); }),
            "Error in TFrimDataSet.PrepareValueBuffer - valueBuffer 0 pointer!");
  // An empty span gets the same message as a short one.
  EXPECT_EQ(MessageOf([&] { matcher_.PrepareValueBuffer(table_.Field("Qty"), soEqual, "1", {}); }),
            "Error in TFrimDataSet.PrepareValueBuffer - valueBuffer 0 pointer!");
  EXPECT_EQ(MessageOf([&] { matcher_.FieldNo("Missing"); }),
            "Error in TFrimDataManager.InternalGetFieldNo - field \"Missing\" not found!");
}

// --- the record test -----------------------------------------------------

TEST_F(RecordMatcherTest, RecordTestOfEveryOperator) {
  // Fields not set here, such as Price, stay NULL in the record.
  const int32_t smith = table_.Add([&](TFieldAccess& a) {
    a.SetString(table_.Field("Name"), "Smith");
    a.SetWideString(table_.Field("Wide"), u"Stra\u00DFe");
    a.SetInteger(table_.Field("Qty"), 10);
    a.SetDateTime(table_.Field("Day"), EncodeDate(2004, 6, 1));
  });
  const std::vector<uint8_t> record = table_.Record(smith);
  struct Case {
    std::string field;
    TSearchOperator op;
    std::string text;
    bool partial;
    bool case_insensitive;
    bool matches;
  };
  // "Smith" against "Sm" is greater unless Partial compares only two characters; "Smiti" is above
  // "Smith" because 'i' sorts after 'h'.
  const Case cases[] = {
      {"Name", soEqual, "Smith", false, false, true},
      {"Name", soEqual, "Sm", false, false, false},
      {"Name", soEqual, "Sm", true, false, true},
      {"Name", soEqual, "smith", false, false, false},
      {"Name", soEqual, "smith", false, true, true},
      {"Name", soEqual, "SM", true, true, true},
      {"Name", soNotEqual, "Smith", false, false, false},
      {"Name", soNotEqual, "Sm", true, false, false},
      {"Name", soLess, "Ta", false, false, true},
      {"Name", soLess, "Smith", false, false, false},
      {"Name", soLessOrEqual, "Smith", false, false, true},
      {"Name", soGreater, "Sm", false, false, true},
      {"Name", soGreater, "Sm", true, false, false},  // equal over the constant's length
      {"Name", soGreaterOrEqual, "Smiti", false, false, false},
      {"Name", soLike, "S%h", false, false, true},
      {"Name", soLike, "s_ith", false, false, false},
      {"Name", soLike, "s_ith", false, true, true},
      {"Name", soNotLike, "S%", false, false, false},
      {"Name", soNotLike, "X%", false, false, true},
      {"Name", soIsNull, "", false, false, false},
      {"Name", soIsNotNull, "", false, false, true},
      {"Wide", soEqual, "Stra\xC3\x9F" "e", false, false, true},
      {"Wide", soLike, "STRA%", false, true, true},
      {"Qty", soEqual, "10", false, false, true},
      {"Qty", soGreater, "9", false, false, true},
      {"Qty", soLessOrEqual, "9", false, false, false},
      {"Day", soGreaterOrEqual, "1/1/2004", false, false, true},
      {"Day", soLess, "6/1/2004", false, false, false},
      {"RecId", soEqual, "1", false, false, true},
      {"RecId", soIsNull, "", false, false, false},
      {"RecId", soIsNotNull, "", false, false, true},
      // NULL is below every value and equal only to NULL.
      {"Price", soLess, "-1000", false, false, true},
      {"Price", soGreater, "-1000", false, false, false},
      {"Price", soIsNull, "", false, false, true},
      {"Price", soIsNotNull, "", false, false, false},
  };
  // Each case prepares its own constant, so every operator goes through PrepareValueBuffer first.
  for (const Case& c : cases) {
    const TSearchCondition condition = Prepared(c.field, c.op, c.text, c.partial, c.case_insensitive);
    EXPECT_EQ(matcher_.IsRecordMatches(condition, record), c.matches)
        << c.field << " op " << static_cast<int>(c.op) << " '" << c.text << "' partial " << c.partial << " ci "
        << c.case_insensitive;
  }
}

TEST_F(RecordMatcherTest, LikeNeverMatchesNull) {
  // Nothing is set, so every field of this record is NULL; even the pattern "%" fails on it.
  const int32_t empty = table_.Add([](TFieldAccess&) {});
  const std::vector<uint8_t> record = table_.Record(empty);
  for (TSearchOperator op : {soLike, soNotLike}) {
    EXPECT_FALSE(matcher_.IsRecordMatches(Prepared("Name", op, "%"), record));
    EXPECT_FALSE(matcher_.IsRecordMatches(Prepared("Wide", op, "x%"), record));
  }
}

TEST_F(RecordMatcherTest, UnknownOperatorIsRefused) {
  TSearchCondition c = Prepared("Qty", soEqual, "1");
  // 42 lies beyond soIsNotNull, the highest known code.
  c.Operator = static_cast<TSearchOperator>(42);
  // The table must hold a record: FindConditionIndex gives -1 for an unknown operator, and only
  // the scan, which calls IsRecordMatches on each record, raises the error.
  const std::vector<uint8_t> record = table_.Record(table_.Add([](TFieldAccess&) {}));
  EXPECT_EQ(MessageOf([&] { matcher_.IsRecordMatches(c, record); }),
            "TFrimDataSet.IsRecordMatches - Unsupported search operation in TFrimDataSet.IsRecordMatches");
  EXPECT_EQ(MessageOf([&] { matcher_.GetMatchedRecordsArray(c); }),
            "TFrimDataSet.IsRecordMatches - Unsupported search operation in TFrimDataSet.IsRecordMatches");
}

TEST_F(RecordMatcherTest, LikeIsNeverSearchedThroughAnIndex) {
  // The condition is prepared as "=" because PrepareValueBuffer refuses LIKE on the record-ID
  // column; the operator is switched afterwards.
  TSearchCondition like = Prepared("RecId", soEqual, "1");
  like.Operator = soLike;
  EXPECT_EQ(matcher_.FindConditionIndex(like), -1);
  // The LIKE check comes first in the index search, so index 0 is never read.
  EXPECT_EQ(MessageOf([&] { matcher_.MatchByIndex(like, 0); }),
            "TFrimDataSet.GetMatchedRecordsArray - Like operator is not supported in GetMatchedRecordsArray "
            "procedure.");
}

// --- index and scan agree ------------------------------------------------

// Names, wide names, quantities, prices and days drawn from small pools so
// that equal keys, prefixes, case pairs and NULLs are common.
class MatchSetsTest : public ::testing::Test {
 protected:
  static TFieldDefs Fields() {
    TFieldDefs f;
    f.Add("Name", ftString, 8);
    f.Add("Wide", ftWideString, 10);
    f.Add("Qty", ftInteger);
    f.Add("Price", ftFloat);
    f.Add("Day", ftDate);
    return f;
  }
  // Indexes are ascending and descending, case-sensitive and case-insensitive, and some have a
  // second field, which does not affect the choice since only the first field counts.
  static TIndexDefs Indexes() {
    TIndexDefs d;
    d.Add("ByName", "Name");
    d.Add("ByNameCI", "Name", {ixCaseInsensitive});
    d.Add("ByNameDesc", "Name;Qty", {ixDescending});
    d.Add("ByNameDescCI", "Name", {ixDescending, ixCaseInsensitive});
    d.Add("ByWide", "Wide;Name");
    d.Add("ByWideDescCI", "Wide", {ixDescending, ixCaseInsensitive});
    d.Add("ByQty", "Qty");
    d.Add("ByQtyDesc", "Qty", {ixDescending});
    d.Add("ByPrice", "Price;Qty");
    d.Add("ByDayDesc", "Day", {ixDescending});
    return d;
  }

  // Zero to three pieces: empty texts, case pairs, accented letters in UTF-8, and "ab" pieces that
  // make prefixes of other texts.
  std::string RandomText() {
    static const char* const kPieces[] = {"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89", "ab", "Ab"};
    std::string text;
    const int length = static_cast<int>(rng_() % 4);
    for (int i = 0; i < length; ++i) text += kPieces[rng_() % 8];
    return text;
  }
  bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }

  // Each field is left NULL with a 15% chance, so NULLs are common in every field.
  void Fill(int records) {
    for (int i = 0; i < records; ++i) {
      table_.Add([&](TFieldAccess& a) {
        if (!Chance(15)) a.SetString(0, RandomText());
        if (!Chance(15)) a.SetWideString(1, StringToWide(RandomText()));
        // Quantities run from -3 to 3, prices from 0 to 2 in steps of 0.5, and days over five days
        // from the start of 2004.
        if (!Chance(15)) a.SetInteger(2, static_cast<int64_t>(rng_() % 7) - 3);
        if (!Chance(15)) a.SetFloat(3, static_cast<double>(rng_() % 5) / 2);
        if (!Chance(15)) a.SetDateTime(4, EncodeDate(2004, 1, 1) + static_cast<double>(rng_() % 5));
      });
    }
  }

  // Constants reach one step beyond the stored values on each side (Qty -4 to 4, Price -0.5 to
  // 2.5, days from one day earlier to one day later), so they fall below, inside and above the
  // data.
  std::string RandomConstant(int field) {
    switch (field) {
      case 0:
      case 1:
        return RandomText();
      case 2:
        return std::to_string(static_cast<int>(rng_() % 9) - 4);
      case 3:
        return FloatToStr(static_cast<double>(rng_() % 7) / 2 - 0.5);
      case 4:
        return DateToStr(EncodeDate(2003, 12, 31) + static_cast<double>(rng_() % 7));
      default:
        return "0";  // the record-ID column
    }
  }

  // A fixed seed makes every run draw the same table and constants.
  std::mt19937 rng_{20040101};
  TSearchTestTable table_{Fields(), Indexes()};
  TRecordMatcher matcher_{table_.DataManager()};
};

TEST_F(MatchSetsTest, IndexAndScanGiveTheSameSetForEveryOperator) {
  Fill(150);
  TTableIndexes& indexes = table_.Indexes();
  const TRecordLayout& layout = table_.DataManager().Layout();
  const TSearchOperator ops[] = {soEqual, soNotEqual, soLessOrEqual, soGreaterOrEqual,
                                 soLess,  soGreater,  soIsNull,      soIsNotNull};
  int compared = 0;
  int proper_subsets = 0;  // the data must give sets that are neither empty nor whole
  // Field -1 is the record-ID column.
  for (int field = -1; field < 5; ++field) {
    for (TSearchOperator op : ops) {
      for (int ci = 0; ci < 2; ++ci) {
        for (int partial = 0; partial < 2; ++partial) {
          for (int round = 0; round < 6; ++round) {
            TSearchCondition c;
            c.FieldNo = field;
            c.Operator = op;
            c.CaseInsensitive = ci != 0;
            c.Partial = partial != 0;
            const std::string text = RandomConstant(field);
            // IS NULL and IS NOT NULL are prepared like the other operators; their text is
            // ignored.
            matcher_.PrepareValueBuffer(c, text);
            // The scan is the reference; it lists ascending record numbers, so index results are
            // sorted before they are compared.
            std::vector<int32_t> scanned = matcher_.MatchByScan(c);
            if (!scanned.empty() && scanned.size() < 150) ++proper_subsets;
            // Every index that may serve the condition, not only the first.
            for (int i = 0; i < indexes.IndexCount(); ++i) {
              const IndexHeaderType& h = indexes.Header(i);
              const int32_t first = h.FieldNumbers[0];
              // Applies the same first-field and case-rule test as FindConditionIndex, but to
              // every index rather than the first that fits.
              const bool same_field = field < 0 ? (first == kRecordIdKeyField || layout.IsRecordIdField(first))
                                                : first == field;
              if (!same_field) continue;
              if (field >= 0 && field < 2 && h.IsCaseInsensitive(0) != c.CaseInsensitive) continue;
              std::vector<int32_t> found = matcher_.MatchByIndex(c, i);
              std::sort(found.begin(), found.end());
              ASSERT_EQ(found, scanned) << "index " << h.Name << " field " << field << " op "
                                        << static_cast<int>(op) << " '" << text << "' ci " << ci << " partial "
                                        << partial;
              ++compared;
            }
            // The index GetMatchedRecordsArray chooses on its own must also give the scan's set.
            std::vector<int32_t> chosen = matcher_.GetMatchedRecordsArray(c);
            std::sort(chosen.begin(), chosen.end());
            ASSERT_EQ(chosen, scanned);
          }
        }
      }
    }
  }
  // Both counts guard against data or constants that would let the comparisons pass trivially.
  EXPECT_GT(compared, 500);
  EXPECT_GT(proper_subsets, 500);
}

TEST_F(MatchSetsTest, IndexIsChosenByFirstFieldAndCaseRule) {
  struct Case {
    int field;
    bool case_insensitive;
    std::string index;  // "" when every record is tested
  };
  // Case-sensitive Name takes ByName because it comes before ByNameDesc; case-sensitive Wide takes
  // ByWide, case-insensitive Wide takes ByWideDescCI; Qty ignores the case rule; Day has only the
  // descending index.
  const Case cases[] = {
      {0, false, "ByName"}, {0, true, "ByNameCI"}, {1, false, "ByWide"}, {1, true, "ByWideDescCI"},
      {2, false, "ByQty"},  {2, true, "ByQty"},    {4, false, "ByDayDesc"},
  };
  for (const Case& k : cases) {
    TSearchCondition c;
    c.FieldNo = k.field;
    c.CaseInsensitive = k.case_insensitive;
    matcher_.PrepareValueBuffer(c, RandomConstant(k.field));
    const int index = matcher_.FindConditionIndex(c);
    ASSERT_GE(index, 0) << k.field;
    EXPECT_EQ(table_.Indexes().Header(index).Name, k.index);
  }
  TSearchCondition by_id;
  by_id.FieldNo = kSearchRecordIdField;
  matcher_.PrepareValueBuffer(by_id, "3");
  // FindConditionIndex returns the first qualifying index, so this holds only if index 0 has the
  // record-ID column as its first field.
  EXPECT_EQ(matcher_.FindConditionIndex(by_id), 0);
}

// No index exists, so both calls test every record.
TEST(RecordMatcherScanTest, FieldWithoutIndexIsScanned) {
  TFieldDefs f;
  f.Add("Name", ftString, 8);
  TSearchTestTable table(f);
  for (const char* name : {"Sam", "Smith", "Ann", "Smyth"}) {
    table.Add([&](TFieldAccess& a) { a.SetString(0, name); });
  }
  TRecordMatcher matcher(table.DataManager());
  TSearchCondition c;
  c.FieldNo = 0;
  c.Partial = true;
  // Partial compares only the first two characters, which matches Smith and Smyth (records 1 and
  // 3) but not Sam.
  matcher.PrepareValueBuffer(c, "Sm");
  EXPECT_EQ(matcher.FindConditionIndex(c), -1);
  EXPECT_EQ(matcher.GetMatchedRecordsArray(c), (std::vector<int32_t>{1, 3}));
  // The flags start at zero, and only the matching records are set to 1.
  std::vector<uint8_t> flags(4, 0);
  matcher.MarkMatchedRecords(c, flags);
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0, 1}));
}

}  // namespace
}  // namespace frim
