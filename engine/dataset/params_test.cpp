/*
 * Tests the parameter list through its public interface: marker parsing over a table of SQL texts,
 * reparsing that keeps values by name, and lookup, typed access, value assignment and deep
 * copying. Names collects parameter names in list order so whole lists can be compared in one
 * check.
 */
#include "engine/dataset/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/db_error.h"

namespace frim {
namespace {

std::vector<std::string> Names(const TParams& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
  return names;
}

// Each case gives the SQL, the names ParseSQL should create and the text it should return;
// SCOPED_TRACE labels any failure with its SQL.
TEST(ParamsTest, ParseSqlFindsMarkersOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
    const char* parsed;
  };
  // The cases cover quotes, doubled quotes, '::', brackets, both comment forms, a lone ':' at the
  // end and an unterminated quote that hides its marker. They also cover :x and :X, which give one
  // parameter but two '?'.
  const std::vector<Case> cases = {
      {"select * from T where A = :A and B=:b_2", {"A", "b_2"}, "select * from T where A = ? and B=?"},
      {"where X = ':no' and Y = \":nope\" and Z = :yes", {"yes"}, "where X = ':no' and Y = \":nope\" and Z = ?"},
      {"where X = 'it''s :no' and Y = :y", {"y"}, "where X = 'it''s :no' and Y = ?"},
      {"select a::int, [odd:name] from T", {}, "select a::int, [odd:name] from T"},
      {"-- :c\nselect :d /* :e */", {"d"}, "-- :c\nselect ? /* :e */"},
      {"values (:\"my name\", :x, :X)", {"my name", "x"}, "values (?, ?, ?)"},
      {"time '12:30' and :", {}, "time '12:30' and :"},
      {"unterminated ':a", {}, "unterminated ':a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.parsed);
    EXPECT_EQ(Names(params), c.names);
  }
  // With do_create false, the existing list, here Keep, is left as it was.
  TParams untouched;
  untouched.CreateParam(ftInteger, "Keep");
  untouched.ParseSQL("select :other", false);
  EXPECT_EQ(Names(untouched), std::vector<std::string>{"Keep"});
}

TEST(ParamsTest, ReparsingKeepsTheValuesOfNamesThatRemain) {
  TParams params;
  params.ParseSQL("select * from Customers where ID = :ID", true);
  params.ParamByName("id").SetAsInteger(42);
  // :Id is spelled differently from ID but matches it without regard to case, so 42 and ftInteger
  // carry over while the new X starts Null.
  params.ParseSQL("select * from Customers where ID = :Id and X = :X", true);
  EXPECT_EQ(Names(params), (std::vector<std::string>{"Id", "X"}));
  EXPECT_EQ(params.ParamByName("ID").AsInteger(), 42);
  EXPECT_EQ(params.ParamByName("ID").DataType(), ftInteger);
  EXPECT_TRUE(params.ParamByName("X").IsNull());
  // A text with no markers empties the list.
  params.ParseSQL("select 1", true);
  EXPECT_EQ(params.Count(), 0);
}

TEST(ParamsTest, LookupAssignmentAndTypedAccess) {
  TParams params;
  params.CreateParam(ftUnknown, "A");
  params.CreateParam(ftUnknown, "B");
  // FAIL runs only if ParamByName returns instead of throwing.
  try {
    params.ParamByName("Z");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'Z' not found");
  }
  EXPECT_EQ(params.FindParam("z"), nullptr);

  TParam& a = params.ParamByName("a");
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(a.AsInteger(), 0);
  EXPECT_EQ(a.AsString(), "");
  EXPECT_FALSE(a.Bound());
  // A is still ftUnknown, so SetValue takes ftFloat from the double.
  a.SetValue(Variant(2.5));
  EXPECT_EQ(a.DataType(), ftFloat);  // taken from the value
  EXPECT_TRUE(a.Bound());
  // The typed setter replaces ftFloat, and AsInteger converts the stored string "7".
  a.SetAsString("7");
  EXPECT_EQ(a.DataType(), ftString);
  EXPECT_EQ(a.AsInteger(), 7);

  TParams other;
  other.CreateParam(ftUnknown, "B").SetAsDate(45356);
  other.CreateParam(ftUnknown, "C").SetAsBoolean(true);
  // B receives the date value and type, A has no counterpart and keeps its value, and C is not
  // added.
  params.AssignValues(other);
  EXPECT_EQ(params.ParamByName("A").AsString(), "7");  // no B-like source: unchanged
  EXPECT_EQ(params.ParamByName("B").DataType(), ftDate);
  EXPECT_DOUBLE_EQ(params.ParamByName("B").AsDateTime(), 45356);
  EXPECT_EQ(params.FindParam("C"), nullptr);

  // The copy holds its own TParam objects, so clearing A in the original leaves the copy's value.
  TParams copy(params);
  params.ParamByName("A").Clear();
  EXPECT_EQ(copy.ParamByName("A").AsString(), "7");  // a deep copy
}

}  // namespace
}  // namespace frim
