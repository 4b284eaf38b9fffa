// The filter language over a small invoice table: what each text selects
// (over the whole table and record by record), the operation lists it
// reads into, and the exact texts of its errors.

#include "engine/filter/search_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/filter/search_test_table.h"
#include "engine/platform/format.h"
#include "engine/platform/test_message.h"

namespace frim {
namespace {

using testing::MessageOf;
using testing::TSearchTestTable;

// Several names begin with keywords (NotPaid, OrderNo, Android, IsOldField), and the word-boundary
// rule must read them as fields. "Ship To" needs brackets, and Notes, a memo, raises the
// unsupported-type error.
TFieldDefs InvoiceFields() {
  TFieldDefs f;
  f.Add("RecId", ftAutoInc);
  f.Add("ID", ftLargeint);
  f.Add("Name", ftString, 20);
  f.Add("BillTo", ftString, 20);
  f.Add("InvoiceDate", ftDate);
  f.Add("InvoiceMonString", ftString, 5);
  f.Add("IsOldField", ftString, 5);
  f.Add("Active", ftBoolean);
  f.Add("NotPaid", ftBoolean);
  f.Add("OrderNo", ftInteger);
  f.Add("Android", ftInteger);
  f.Add("Ship To", ftString, 20);
  f.Add("Price", ftFloat);
  f.Add("Notes", ftMemo);
  return f;
}

TIndexDefs InvoiceIndexes() {
  TIndexDefs d;
  d.Add("ByID", "ID");
  d.Add("ByNameCI", "Name", {ixCaseInsensitive});
  d.Add("ByDate", "InvoiceDate", {ixDescending});
  return d;
}

// An empty optional sets nothing, so that field stays NULL in its record; the IS NULL cases depend
// on this.
struct Invoice {
  std::optional<int64_t> id;
  std::optional<std::string> name, bill_to;
  std::optional<TDateTime> date;
  std::optional<std::string> month, old;
  std::optional<bool> active, not_paid;
  std::optional<int32_t> order_no, android;
  std::optional<std::string> ship_to;
  std::optional<double> price;
};

class SearchParserTest : public ::testing::Test {
 protected:
  SearchParserTest() {
    // The expected results below are 1-based positions in this list. Record 6 has NULL ID and
    // Name, record 7 has an empty but non-NULL Name, record 1's Name contains a quote, and record
    // 4's is lower case.
    const Invoice invoices[] = {
        {1, "O'Brien", "Smith", EncodeDate(2003, 12, 31), "X", {}, true, false, 5, 1, "Dock 1", 2.5},
        {2, "Smith", "Smyth", EncodeDate(2004, 1, 1), "X", "Y", false, true, 6, 0, "Dock 2", {}},
        {3, "Sm", "Adams", EncodeDate(2004, 6, 15), "Z", {}, true, true, 7, 1, {}, {}},
        {4, "smith", "Baker", EncodeDate(2004, 12, 31), "Z", "Y", false, false, 5, 2, "x", {}},
        {5, "x", {}, EncodeDate(2005, 1, 1), "X", {}, true, false, 8, 1, "x", {}},
        {{}, {}, {}, EncodeDate(2004, 3, 3), "X", {}, {}, {}, {}, {}, {}, {}},
        {7, "", {}, EncodeDate(2004, 7, 7), "Q", "N", {}, {}, {}, {}, {}, {}},
    };
    for (const Invoice& v : invoices) {
      table_.Add([&](TFieldAccess& a) {
        if (v.id) a.SetInteger(F("ID"), *v.id);
        if (v.name) {
          a.SetString(F("Name"), *v.name);
          a.SetNull(F("Name"), false);  // an empty name that is not NULL
        }
        if (v.bill_to) a.SetString(F("BillTo"), *v.bill_to);
        if (v.date) a.SetDateTime(F("InvoiceDate"), *v.date);
        if (v.month) a.SetString(F("InvoiceMonString"), *v.month);
        if (v.old) a.SetString(F("IsOldField"), *v.old);
        if (v.active) a.SetBoolean(F("Active"), *v.active);
        if (v.not_paid) a.SetBoolean(F("NotPaid"), *v.not_paid);
        if (v.order_no) a.SetInteger(F("OrderNo"), *v.order_no);
        if (v.android) a.SetInteger(F("Android"), *v.android);
        if (v.ship_to) a.SetString(F("Ship To"), *v.ship_to);
        if (v.price) a.SetFloat(F("Price"), *v.price);
      });
    }
  }
  // One test switches the global decimal separator, and restoring it keeps later tests on the
  // default.
  ~SearchParserTest() override { SetFormatSettings(DefaultFormatSettings()); }

  // Field numbers by name from the table's layout; OperationLists compares a condition's FieldNo
  // against it.
  int F(const std::string& name) { return table_.Field(name); }

  // The 1-based positions of the records the text selects; every record's
  // own test must agree with the whole-table result.
  std::vector<int> Selected(const std::string& text, TFilterOptions options = {}) {
    parser_.Parse(text, options);
    const TBitsArray& set = parser_.Evaluate();
    std::vector<int> positions;
    // set.Size() is the record count at the moment Evaluate ran.
    for (int32_t n = 0; n < set.Size(); ++n) {
      EXPECT_EQ(parser_.Test(table_.Record(n)), set.Get(n)) << text << " at record " << n;
      if (set.Get(n)) positions.push_back(n + 1);
    }
    return positions;
  }

  // Returns only the kinds; the conditions stay readable through parser_.Operations() until the
  // next Parse.
  std::vector<TSearchOperationKind> Kinds(const std::string& text) {
    parser_.Parse(text);
    std::vector<TSearchOperationKind> kinds;
    for (const TSearchOperation& op : parser_.Operations()) kinds.push_back(op.Kind);
    return kinds;
  }

  // Members are built in declaration order: the matcher needs the table's data manager, and the
  // parser needs the matcher.
  TSearchTestTable table_{InvoiceFields(), InvoiceIndexes()};
  TRecordMatcher matcher_{table_.DataManager()};
  TSearchParser parser_{matcher_};
};

// kNone leaves partial comparison on and comparison case sensitive.
const TFilterOptions kNone{};
const TFilterOptions kCaseInsensitive{foCaseInsensitive};
const TFilterOptions kNoPartial{foNoPartialCompare};

TEST_F(SearchParserTest, WhatEachTextSelects) {
  struct Case {
    std::string text;
    TFilterOptions options;
    std::vector<int> records;
  };
  // Traced examples: partial 'Sm' matches Smith and Sm but not smith. With kNoPartial, 'Sm*' is
  // literal and matches nothing. Because "and" binds tighter, "OrderNo = 5 or OrderNo = 6 and
  // Active = true" gives 1 and 4, since record 2 has OrderNo 6 but Active false. "Name = ''"
  // becomes IS NULL and picks record 6, while kNoPartial keeps the empty constant and picks record
  // 7.
  const Case cases[] = {
      // Quotes.
      {"Name = 'O''Brien'", kNone, {1}},
      {"Name = \"x\"", kNone, {5}},
      {"Name = \"O'Brien\"", kNone, {1}},
      // Partial comparison, "*" and the empty constant.
      {"Name = 'Sm*'", kNone, {2, 3}},
      {"Name = 'Sm'", kNone, {2, 3}},
      {"Name = ''", kNone, {6}},
      {"Name <> ''", kNone, {1, 2, 3, 4, 5, 7}},
      {"Name = 'Sm'", kNoPartial, {3}},
      {"Name = 'Sm*'", kNoPartial, {}},
      {"Name = ''", kNoPartial, {7}},
      {"Name = 'sm'", kCaseInsensitive, {2, 3, 4}},
      {"Name = 'SMITH'", kCaseInsensitive | kNoPartial, {2, 4}},
      {"Name > 'Sm'", kNone, {5}},
      {"Name > 'Sm'", kNoPartial, {2, 5}},  // the collation puts lower case first
      // NOT, AND, OR and brackets.
      {"not (ID = 5)", kNone, {1, 2, 3, 4, 6, 7}},
      {"not ID = 5", kNone, {1, 2, 3, 4, 6, 7}},
      {"not not Active = true", kNone, {1, 3, 5}},
      {"OrderNo = 5 or OrderNo = 6 and Active = true", kNone, {1, 4}},
      {"(OrderNo = 5 or OrderNo = 6) and Active = true", kNone, {1}},
      {"OrderNo = 5 or (OrderNo = 6 and not Active = true)", kNone, {1, 2, 4}},
      {"((((ID = 3))))", kNone, {3}},
      {"OrderNo >= 6 AND OrderNo < 8", kNone, {2, 3}},
      {"OrderNo <> 5", kNone, {2, 3, 5, 6, 7}},
      {"OrderNo <= 5", kNone, {1, 4, 6, 7}},  // NULL is below every value
      {"Name='x'and OrderNo=8", kNone, {5}},
      // Field names that begin with a keyword are fields.
      {"NotPaid = true", kNone, {2, 3}},
      {"OrderNo = 5", kNone, {1, 4}},
      {"Android = 1", kNone, {1, 3, 5}},
      {"Android = 1 and NotPaid = true or OrderNo = 8", kNone, {3, 5}},
      {"not NotPaid = true", kNone, {1, 4, 5, 6, 7}},
      // Booleans, numbers, bracketed names, the record-ID column.
      {"Active = true", kNone, {1, 3, 5}},
      {"Active = FALSE", kNone, {2, 4}},
      {"[Ship To] = 'x'", kNone, {4, 5}},
      {"[Name] = 'Sm'", kNoPartial, {3}},
      {"Price = 2.5", kNone, {1}},
      {"RecId = 3", kNone, {3}},
      {"RecId > 5", kNone, {6, 7}},
      {"RecId is null", kNone, {}},
      // NULL tests, with blanks inside the keyword or none.
      {"ID is not NULL", kNone, {1, 2, 3, 4, 5, 7}},
      {"ID is  not   null", kNone, {1, 2, 3, 4, 5, 7}},
      {"ID isnotnull", kNone, {1, 2, 3, 4, 5, 7}},
      {"ID IS NULL", kNone, {6}},
      // LIKE scans, NULLs match neither form.
      {"BillTo like 'S%' or Name = 'x'", kNone, {1, 2, 5}},
      {"BillTo not like 'S%'", kNone, {3, 4}},
      {"Name like 's%'", kCaseInsensitive, {2, 3, 4}},
      {"Name like 's%'", kNone, {4}},
      // Dates by the short date format.
      {"InvoiceDate >= '01/01/2004' and InvoiceDate <= '12/31/2004'", kNone, {2, 3, 4, 6, 7}},
      // The program's invoice filter.
      {"(InvoiceMonString='X' OR IsOldField is NULL) AND ID is not NULL AND InvoiceDate>='01/01/2004' AND "
       "InvoiceDate<='12/31/2004'",
       kNone,
       {2, 3}},
      {"  ID = 2  ", kNone, {2}},
      // Master/detail conditions as a detail table builds them.
      {"([ID] = 2) and ([BillTo] = 'Smyth')", kNone, {2}},
      {"([ID] IS NULL )", kNone, {6}},
      {"([ID] IS NULL ) and ([Name] IS NULL)", kNone, {6}},
  };
  // Each case checks Evaluate and, through Selected, Test on every record.
  for (const Case& c : cases) EXPECT_EQ(Selected(c.text, c.options), c.records) << c.text;
}

TEST_F(SearchParserTest, NumbersFollowTheLocaleDecimalSeparator) {
  FormatSettings settings = DefaultFormatSettings();
  settings.decimal_separator = ',';
  SetFormatSettings(settings);
  // With "," as separator, "2,5" is read whole and matches record 1's price.
  EXPECT_EQ(Selected("Price = 2,5"), std::vector<int>{1});
  // The number reader stops at ".", so "2.5" reads 2 and leaves ".5" for the end-of-line error.
  EXPECT_EQ(MessageOf([&] { parser_.Parse("Price = 2.5"); }), "End of line expected, but \".5\" found");
}

// Brackets around a lone condition are dropped at any depth, while brackets around an or-group or
// a "not" stay in the list.
TEST_F(SearchParserTest, OperationLists) {
  using K = TSearchOperationKind;
  EXPECT_EQ(Kinds("ID is not NULL"), (std::vector<K>{sokCondition}));
  EXPECT_EQ(parser_.Operations()[0].Condition.Operator, soIsNotNull);
  EXPECT_EQ(parser_.Operations()[0].Condition.FieldName, "ID");
  EXPECT_EQ(Kinds("(ID = 5)"), (std::vector<K>{sokCondition}));
  EXPECT_EQ(Kinds("((ID = 5))"), (std::vector<K>{sokCondition}));
  EXPECT_EQ(Kinds("(ID = 5 or ID = 6)"), (std::vector<K>{sokOpen, sokCondition, sokOr, sokCondition, sokClose}));
  EXPECT_EQ(Kinds("(not ID = 5)"), (std::vector<K>{sokOpen, sokNot, sokCondition, sokClose}));
  EXPECT_EQ(Kinds("not ID = 5"), (std::vector<K>{sokNot, sokCondition}));
  EXPECT_EQ(Kinds("(InvoiceMonString='X' OR IsOldField is NULL) AND ID is not NULL AND InvoiceDate>='01/01/2004' "
                  "AND InvoiceDate<='12/31/2004'"),
            (std::vector<K>{sokOpen, sokCondition, sokOr, sokCondition, sokClose, sokAnd, sokCondition, sokAnd,
                            sokCondition, sokAnd, sokCondition}));
  EXPECT_EQ(Kinds("[Ship To] = 'x'"), (std::vector<K>{sokCondition}));
  EXPECT_EQ(parser_.Operations()[0].Condition.FieldNo, F("Ship To"));
  EXPECT_EQ(Kinds("RecId = 1"), (std::vector<K>{sokCondition}));
  // RecId resolves to kSearchRecordIdField instead of a column number.
  EXPECT_EQ(parser_.Operations()[0].Condition.FieldNo, kSearchRecordIdField);
  EXPECT_TRUE(Kinds("  \t ").empty());
}

// The converted constant is read back from the condition's value buffer through the table layout,
// and a NULL value reads as "(null)". Under partial comparison an empty constant becomes a null
// test, "Name < ''" keeps its empty value, and the unquoted 12 is not partial.
TEST_F(SearchParserTest, StringConstantsAndTheirPartialFlag) {
  struct Case {
    std::string text;
    TFilterOptions options;
    TSearchOperator op;
    bool partial;
    std::string value;  // as stored; "(null)" for a NULL value
  };
  const Case cases[] = {
      {"Name = 'Sm*'", kNone, soEqual, true, "Sm"},
      {"Name = 'Sm*'", kNoPartial, soEqual, false, "Sm*"},
      {"Name = ''", kNone, soIsNull, true, "(null)"},
      {"Name <> \"\"", kNone, soIsNotNull, true, "(null)"},
      {"Name = ''", kNoPartial, soEqual, false, ""},
      {"Name < ''", kNone, soLess, true, ""},
      {"Name = 12", kNone, soEqual, false, "12"},
      {"Name like 'a%'", kNone, soLike, true, "a%"},
      {"Name = 'it''s'", kNone, soEqual, true, "it's"},
      {"Name = \"say \"\"hi\"\"\"", kNone, soEqual, true, "say \"hi\""},
  };
  for (const Case& c : cases) {
    parser_.Parse(c.text, c.options);
    ASSERT_EQ(parser_.OperationCount(), 1) << c.text;
    TSearchCondition condition = parser_.Operations()[0].Condition;
    EXPECT_EQ(condition.Operator, c.op) << c.text;
    EXPECT_EQ(condition.Partial, c.partial) << c.text;
    const TFieldAccess value(table_.DataManager().Layout(), condition.Value);
    EXPECT_EQ(value.GetString(F("Name")).value_or("(null)"), c.value) << c.text;
  }
}

// Messages exactly as Parse raises them. "ID = 5 and" reaches an empty field name and then finds
// no operator. "Active = yes" does not start with t or f, so it is read as a number. In "orx", the
// "or" fails the word boundary, so "orx = 1" is left over.
TEST_F(SearchParserTest, ErrorTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"(ID = 5", "Closing bracket \")\" expected, but \"\" found"},
      {"(ID = 5 ID = 6", "Closing bracket \")\" expected, but \"ID = 6\" found"},
      {"[Ship To = 'x'", "Closing square bracket \"]\" expected, but not found in \"[Ship To = 'x'\""},
      {"[  ] = 1", "Invalid field name \"  \""},
      {"[] = 1", "Invalid field name \"\""},
      {"ID = 5 and", "Operator expected, but \"\"  found"},
      {"Name ~ 'x'", "Operator expected, but \"~ 'x'\"  found"},
      {"ID", "Operator expected, but \"\"  found"},
      {"Name = 'abc", "Unterminated string abc'abc"},
      {"Name = 'a''b", "Unterminated string a'b'a''b"},
      {"Name = \"ab", "Unterminated string ab\"ab"},
      {"Active = tru", "Unexpected meet of \"tru\"  found"},
      {"Active = Truely", "Unexpected meet of \"Truely\"  found"},
      {"Active = yes", "Number expected, but \"yes\"  found"},
      {"ID =", "Number expected, but \"\"  found"},
      {"ID = 5 x", "End of line expected, but \"x\" found"},
      {"ID = 5)", "End of line expected, but \")\" found"},
      {"ID = 5 orx = 1", "End of line expected, but \"orx = 1\" found"},
      {"Missing = 1", "Error in TFrimDataManager.InternalGetFieldNo - field \"Missing\" not found!"},
      {"Notes = 'x'", "Error in TFrimDataSet.PrepareValueBuffer - unsupported field type!"},
      {"OrderNo like '1%'",
       "Error in TFrimDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!"},
      {"InvoiceDate >= '13/45/2004'", MessageOf([] { StrToDateTime("13/45/2004"); })},
  };
  // The parser is reused across cases because each Parse clears the previous list.
  for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { parser_.Parse(c.text); }), c.message) << c.text;
  // A date text that conversion rejects surfaces as EConvertError.
  EXPECT_THROW(parser_.Parse("InvoiceDate <= '2004-12-31'"), EConvertError);
}

// Blank texts parse to nothing, and both evaluators refuse an empty list with the same message.
TEST_F(SearchParserTest, BlankTextHasNothingToEvaluate) {
  for (const char* text : {"", "   ", " \t "}) {
    parser_.Parse(text);
    EXPECT_TRUE(parser_.Empty());
    EXPECT_EQ(MessageOf([&] { parser_.Evaluate(); }), "TSearchParser.Parse - Expression is blank.");
    EXPECT_EQ(MessageOf([&] { parser_.Test(table_.Record(0)); }), "TSearchParser.Parse - Expression is blank.");
  }
}

TEST_F(SearchParserTest, DeepNestingIsRefusedNotOverflowed) {
  const std::string refused = "TSearchParser.Parse - Expression is nested deeper than 1000 levels.";
  auto nested = [](int depth) { return std::string(depth, '(') + "ID = 3" + std::string(depth, ')'); };
  auto negated = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "not ";
    return text + "ID = 3";
  };
  // 1000 levels of brackets or "not" are read and evaluated, while 1001 or 100000 are refused by
  // the depth check before the recursion can exhaust the stack.
  EXPECT_EQ(Selected(nested(1000)), std::vector<int>{3});
  EXPECT_EQ(Selected(negated(1000)), std::vector<int>{3});  // an even count
  EXPECT_EQ(MessageOf([&] { parser_.Parse(nested(1001)); }), refused);
  EXPECT_EQ(MessageOf([&] { parser_.Parse(std::string(100000, '(')); }), refused);
  EXPECT_EQ(MessageOf([&] { parser_.Parse(negated(100000)); }), refused);
  // Wide but shallow texts are fine.
  std::string wide = "ID = 1";
  // Each added group sits at depth 1 and is joined by "or" in a loop, so 2000 of them stay
  // shallow. The result is ID 1 plus ID 2, since ID 2 is never ID 3.
  for (int i = 0; i < 2000; ++i) wide += " or (ID = 2 and not ID = 3)";
  EXPECT_EQ(Selected(wide), (std::vector<int>{1, 2}));
}

// Evaluate notices the added record and resizes. Three active records become four, and
// RecordNumbers gives 0-based indices, so the new eighth record shows as 7.
TEST_F(SearchParserTest, EvaluationFollowsTheTableSize) {
  parser_.Parse("Active = true");
  EXPECT_EQ(parser_.Evaluate().Count(), 3);
  table_.Add([&](TFieldAccess& a) { a.SetBoolean(F("Active"), true); });
  const TBitsArray& set = parser_.Evaluate();
  EXPECT_EQ(set.Size(), 8);
  EXPECT_EQ(set.RecordNumbers(), (std::vector<int32_t>{0, 2, 4, 7}));
}

// a holds {0,1} and b holds {1,2}: And gives {1}, Or gives {0,1,2}, and Not over four flags leaves
// {3}.
TEST(BitsArrayTest, SetOperationsPerRecord) {
  TBitsArray a(4), b(4);
  a.Set(0, true);
  a.Set(1, true);
  b.Set(1, true);
  b.Set(2, true);
  TBitsArray both = a;
  both.And(b);
  EXPECT_EQ(both.RecordNumbers(), std::vector<int32_t>{1});
  TBitsArray either = a;
  either.Or(b);
  EXPECT_EQ(either.RecordNumbers(), (std::vector<int32_t>{0, 1, 2}));
  either.Not();
  EXPECT_EQ(either.RecordNumbers(), std::vector<int32_t>{3});
  EXPECT_EQ(a.Count(), 2);
}

}  // namespace
}  // namespace frim
