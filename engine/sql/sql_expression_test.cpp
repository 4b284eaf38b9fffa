/*
 * Exercises the SQL expression parser and evaluator end to end. Each case lexes a text and parses
 * it as a value expression or a search condition. It then binds field references to a row source,
 * evaluates, and compares either a printed form of the result or the exception message. RowSource
 * serves a fixed in-memory row through the TExprSource interface, and Show turns any Value into a
 * type-tagged string so results of every type compare as plain text. Further tests cover error
 * positions, where parsing stops for a statement parser, tree shapes, aggregates, join analysis,
 * parse cost under backtracking and nesting limits.
 */
#include "engine/sql/sql_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/test_memory_dataset.h"
#include "engine/platform/format.h"
#include "engine/platform/test_message.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_parser.h"

namespace frim {
namespace {

using testing::MessageOf;

// Columns with one current row, for binding field references.
class RowSource : public TExprSource {
 public:
  // One column of the row: the qualifier is matched against prefixes such as T in T.ID, the name
  // must match exactly, and the value is handed out on every read.
  struct Column {
    std::string qualifier;
    std::string name;
    Value value;
    // Width reported through ColumnSize; Add sets it, so the zero default only remains for
    // non-string columns.
    int size = 0;
  };
  // Vector order is the index space FindColumns reports and ReadColumn, ColumnType and ColumnSize
  // accept.
  std::vector<Column> columns;

  // String columns get width 20 and all others 0. The qualifier defaults to T, which is why T.ID
  // resolves in the condition tests while Q.ID reports a missing field.
  void Add(std::string name, Value value, std::string qualifier = "T") {
    const int size = value.Type() == ftString ? 20 : 0;
    columns.push_back({std::move(qualifier), std::move(name), std::move(value), size});
  }
  // Linear search by name alone, ignoring the qualifier, returning the first match by reference so
  // a test can overwrite the current row; an unknown name throws std::out_of_range.
  Value& operator[](const std::string& name) {
    for (Column& c : columns) {
      if (c.name == name) return c.value;
    }
    throw std::out_of_range(name);
  }
  // Returns how many columns match, with an empty qualifier matching every qualifier. For the
  // fixed row, ("", "ID") returns 1 with index 0, and ("Q", "ID") returns 0 and leaves index as it
  // was.
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override {
    int found = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      if ((qualifier.empty() || qualifier == columns[i].qualifier) && name == columns[i].name) {
        // Only the first match writes index; later matches only raise the count, so a count above
        // one reaches the caller together with the first position.
        if (found++ == 0) index = static_cast<int>(i);
      }
    }
    return found;
  }
  // at() throws std::out_of_range for an index outside the vector instead of reading past it.
  void ReadColumn(int index, Value& out) const override { out = columns.at(index).value; }
  TFieldType ColumnType(int index) const override { return columns.at(index).value.Type(); }
  int ColumnSize(int index) const override { return columns.at(index).size; }
};

// Small builders for typed values; Null keeps its type, so results can print as NULL:Integer
// rather than an untyped NULL.
Value Int(int32_t v) {
  Value value;
  value.SetInteger(v);
  return value;
}
Value Str(std::string_view v) {
  Value value;
  value.SetString(v);
  return value;
}
Value Null(TFieldType type) {
  Value value;
  value.SetNull(type);
  return value;
}

// The fixed row most cases read.
RowSource& Row() {
  // Built once by an immediately invoked lambda and not deleted, so the row stays valid for the
  // whole run and Row() can serve as a default argument.
  static RowSource* row = [] {
    auto* r = new RowSource;
    r->Add("ID", Int(5));
    // X is a null integer and NoText a null string, giving each NULL rule a typed operand.
    r->Add("X", Null(ftInteger));
    r->Add("Name", Str("Anna"));
    // Small differs from Name only in letter case, which lets the LIKE cases show that matching is
    // case-sensitive.
    r->Add("Small", Str("anna"));
    Value amount;
    amount.SetCurrency(2.5);
    r->Add("Amount", amount);
    r->Add("Text", Str("12"));
    // Bad and Empty are texts that cannot become integers, used by the failing CAST cases.
    r->Add("Bad", Str("12a"));
    r->Add("Empty", Str(""));
    r->Add("NoText", Null(ftString));
    Value small;
    // 32767 is the SmallInt maximum, so S + S and S * S only give the expected sums if the result
    // widens.
    small.SetSmallInt(32767);
    r->Add("S", small);
    Value day;
    day.SetDayTime(ftDate, EncodeDate(2004, 1, 5));
    r->Add("D", day);
    Value afternoon;
    afternoon.SetDayTime(ftTime, EncodeTime(12, 30, 0, 0));
    r->Add("Tm", afternoon);
    // A column name containing a space, reachable only through the bracketed form [Order Date].
    r->Add("Order Date", Str("x"));
    return r;
  }();
  return *row;
}

// "Type:text" or "NULL:Type", and "TRUE"/"FALSE"/"UNKNOWN" for Booleans.
std::string Show(const Value& v) {
  // Booleans print as three-valued truth words, with a null Boolean shown as UNKNOWN, so condition
  // results compare directly against TRUE, FALSE or UNKNOWN.
  if (v.Type() == ftBoolean) return v.IsNull() ? "UNKNOWN" : v.AsBool() ? "TRUE" : "FALSE";
  // A null keeps its type name, and the untyped NULL literal prints as NULL:unknown in the
  // arithmetic cases.
  if (v.IsNull()) return std::string("NULL:") + TypeDisplayName(v.Type());
  // The value is copied because ConvertValue changes its argument in place, and the prefix must
  // use the original type; Int(5) prints as Integer:5.
  Value text = v;
  ConvertValue(text, ftString);
  return std::string(TypeDisplayName(v.Type())) + ":" + std::string(text.AsText());
}

// Parses the text as a value expression, binds it to the source and evaluates it once; the lexer
// is moved to its first command before the expression is built on it.
std::string EvalValue(const std::string& sql, const TExprSource& source = Row()) {
  TFrimLexer lexer(sql);
  lexer.NextCommand();
  TFTblExpression expression(lexer);
  expression.ParseValueExpression();
  expression.Bind(source);
  return Show(expression.Evaluate());
}

// Same pipeline entered through the search-condition grammar, so the result is a Boolean printed
// as a truth word.
std::string EvalCondition(const std::string& sql, const TExprSource& source = Row()) {
  TFrimLexer lexer(sql);
  lexer.NextCommand();
  TFTblExpression expression(lexer);
  expression.ParseSearchCondition();
  expression.Bind(source);
  return Show(expression.Evaluate());
}

TEST(SqlExpressionTest, ArithmeticAndItsNullRules) {
  struct Case {
    const char* sql;
    const char* result;
  };
  // NULL handling as the cases fix it: a leading NULL literal gives an untyped NULL, and a leading
  // null column gives a typed one. In a sum or concatenation, a NULL after the first operand is
  // passed over, so 1 + X + 2 is 3, while a product or quotient with a NULL is NULL. Between two
  // integers || adds them (1 || 2 is 3), and a string operand turns + into concatenation (ID + '1'
  // is 51).
  const Case cases[] = {
      {"1 + 2 * 3", "Integer:7"},
      {"10 - 2 - 3", "Integer:5"},
      {"2 * (3 + 4)", "Integer:14"},
      {"-ID", "Integer:-5"},
      {"- 2 * 3", "Integer:-6"},
      {"7 / 2", "Float:3.5"},
      {"1.5 + 1", "Float:2.5"},
      {".5 * 2", "Float:1"},
      {"NULL + 1", "NULL:unknown"},
      {"1 + NULL", "Integer:1"},
      {"X + 1", "NULL:Integer"},
      {"1 + X + 2", "Integer:3"},
      {"2 * NULL", "NULL:Integer"},
      {"X / 2", "NULL:Float"},
      {"'abc' || NULL", "String:abc"},
      {"'a' || 1 + 2", "String:a12"},
      {"Name || '!'", "String:Anna!"},
      {"1 || 2", "Integer:3"},
      {"ID + '1'", "String:51"},
      {"UPPER(NULL)", "String:"},
      {"LENGTH('')", "Integer:0"},
      {"LENGTH(NoText)", "Integer:0"},
      {"LENGTH('h\xC3\xA9llo')", "Integer:5"},
      // Integers widen instead of wrapping.
      {"S + S", "Integer:65534"},
      {"S * S", "Integer:1073676289"},
      {"2147483647 + 1", "LargeInt:2147483648"},
      {"65536 * 65536", "LargeInt:4294967296"},
      {"3000000000", "LargeInt:3000000000"},
      {"-(-2147483647 - 1)", "LargeInt:2147483648"},
      // The 64-bit minimum is a constant of its own, wherever a minus stands for it alone.
      {"-9223372036854775808", "LargeInt:-9223372036854775808"},
      {"- 09223372036854775808", "LargeInt:-9223372036854775808"},
      {"-9223372036854775808 + 1", "LargeInt:-9223372036854775807"},
      {"-9223372036854775808 * 1", "LargeInt:-9223372036854775808"},
      {"1 - 9223372036854775808", "LargeInt:-9223372036854775807"},
      {"1 - 9223372036854775808 - 1", "LargeInt:-9223372036854775808"},
      {"-9223372036854775807 - 1", "LargeInt:-9223372036854775808"},
      {"D + 1", "DateTime:1/6/2004"},
      // Alternatives that read the same parenthesised text again.
      {"((('a')))", "String:a"},
      {"(ID) || 'x'", "String:5x"},
      {"(ID + 1) || 'x'", "String:6x"},
      {"((ID) + 'a') || 'b'", "String:5ab"},
      {"(((1)) + 1) || 2", "Integer:4"},
      {"((('a') || ('b')) || (('c')))", "String:abc"},
  };
  // The SQL text is streamed into each failure, so a failing row of the table can be identified.
  for (const Case& c : cases) EXPECT_EQ(EvalValue(c.sql), c.result) << c.sql;
}

TEST(SqlExpressionTest, OverflowAndDivisionByZeroRaise) {
  // A 64-bit overflow reports as a LargeInt-to-LargeInt conversion failure; 3037000500 squared
  // exceeds 9223372036854775807, which is why the second case overflows.
  const std::string overflow = "Can't convert data type from 'LargeInt' to 'LargeInt' - Native error: 02093";
  EXPECT_EQ(MessageOf([] { EvalValue("9223372036854775807 + 1"); }), overflow);
  EXPECT_EQ(MessageOf([] { EvalValue("3037000500 * 3037000500"); }), overflow);
  // Literals beyond 64 bits fail while their text is converted, so the message names String as the
  // source type.
  EXPECT_EQ(MessageOf([] { EvalValue("99999999999999999999"); }),
            "Can't convert data type from 'String' to 'LargeInt' - Native error: 02093");
  // Only negated does 9223372036854775808 fit, and only as a whole operand.
  for (const char* sql : {"9223372036854775808", "1 + 9223372036854775808", "- 9223372036854775809",
                          "1 - 9223372036854775808 * 1", "-(9223372036854775808)"}) {
    EXPECT_EQ(MessageOf([&] { EvalValue(sql); }),
              "Can't convert data type from 'String' to 'LargeInt' - Native error: 02093")
        << sql;
  }
  // Negating the 64-bit minimum or multiplying it by -1 would give 9223372036854775808, one above
  // the maximum, so both raise the overflow message.
  EXPECT_EQ(MessageOf([] { EvalValue("-9223372036854775808 * -1"); }), overflow);
  EXPECT_EQ(MessageOf([] { EvalValue("-(-9223372036854775808)"); }), overflow);
  EXPECT_EQ(MessageOf([] { EvalValue("1e999"); }),
            "Can't convert data type from 'String' to 'Float' - Native error: 02093");
  EXPECT_EQ(MessageOf([] { EvalValue("1.2.3"); }),
            "Can't convert data type from 'String' to 'Float' - Native error: 02093");
  // Division raises the same message whether the divisor is an integer zero, a computed zero (ID -
  // 5 with ID at 5) or a float zero.
  for (const char* sql : {"1 / 0", "ID / (ID - 5)", "0 / 0.0"}) {
    EXPECT_EQ(MessageOf([&] { EvalValue(sql); }), "Floating point division by zero") << sql;
  }
  // The caught exception is inspected directly because Detail, which names the operator, is
  // separate from the Message that MessageOf returns.
  try {
    EvalValue("9223372036854775807 + 1");
    ADD_FAILURE() << "the overflow went unnoticed";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.Detail(), "Integer overflow in operator '+'");
  }
}

TEST(SqlExpressionTest, ConditionsAndThreeValuedLogic) {
  struct Case {
    const char* sql;
    const char* result;
  };
  // Comparing against a string literal turns the other side into text, so ID = '05' is false since
  // 5 prints as 5. AND with an unknown is order dependent in these cases: a false left operand
  // gives FALSE, while an unknown left operand stays UNKNOWN even when the right one is false. A
  // NULL literal never matches LIKE, but a null string column matches '%'.
  const Case cases[] = {
      {"ID = '5'", "TRUE"},  // compared as texts
      {"ID = '05'", "FALSE"},
      {"ID = 5", "TRUE"},
      {"ID >= 5 AND ID <= 5 AND ID <> 4 AND ID > 4 AND ID < 6", "TRUE"},
      {"X = NULL", "UNKNOWN"},
      {"X = 1", "UNKNOWN"},
      {"X IS NULL", "TRUE"},
      {"X IS NOT NULL", "FALSE"},
      {"ID IS NULL", "FALSE"},
      {"Name like 'A%'", "TRUE"},
      {"Small like 'A%'", "FALSE"},
      {"Name like '_nn_'", "TRUE"},
      {"Name not like 'A%'", "FALSE"},
      {"'' like '%'", "TRUE"},
      {"NULL like 'A%'", "FALSE"},
      {"NoText like '%'", "TRUE"},
      {"X IN (1, 2)", "UNKNOWN"},
      {"3 IN (1, NULL)", "UNKNOWN"},
      {"1 IN (1, NULL)", "TRUE"},
      {"3 IN (1, 2)", "FALSE"},
      {"3 NOT IN (1, 2)", "TRUE"},
      {"3 NOT IN (1, NULL)", "UNKNOWN"},
      {"ID IN ('5')", "TRUE"},
      // Integer literals are searched in sorted order; a mixed list compares each.
      {"ID IN (9, 7, 5, 3)", "TRUE"},
      {"ID IN (9, 7, 3)", "FALSE"},
      {"ID NOT IN (3, 9, 5)", "FALSE"},
      {"ID IN (3, '5')", "TRUE"},
      {"ID IN (3, 4, NULL)", "UNKNOWN"},
      {"5 BETWEEN 1 AND 10", "TRUE"},
      {"5 BETWEEN 6 AND NULL", "FALSE"},
      {"5 BETWEEN 1 AND NULL", "UNKNOWN"},
      {"5 NOT BETWEEN 1 AND 4", "TRUE"},
      {"X BETWEEN 1 AND 10", "UNKNOWN"},
      {"1 = 0 AND X = 1", "FALSE"},
      {"X = 1 AND 1 = 0", "UNKNOWN"},
      {"X = 1 OR 1 = 1", "TRUE"},
      {"X = 1 OR 1 = 0", "UNKNOWN"},
      {"1 = 0 OR 1 = 0", "FALSE"},
      {"NOT X = 1", "UNKNOWN"},
      {"NOT ID = 1", "TRUE"},
      {"(ID = 5) IS TRUE", "TRUE"},
      {"(ID = 5) IS FALSE", "FALSE"},
      {"(ID = 5) IS NOT TRUE", "FALSE"},
      {"(ID = 5) IS NOT FALSE", "TRUE"},
      {"(X = 5) IS UNKNOWN", "TRUE"},
      {"(X = 5) IS NOT UNKNOWN", "FALSE"},
      {"TRUE", "TRUE"},
      {"(ID = 1 OR ID = 5) AND Name = 'Anna'", "TRUE"},
      {"T.ID = 5", "TRUE"},
      {"[Order Date] = 'x'", "TRUE"},
      {"UPPER(Name) = 'ANNA'", "TRUE"},
      {"ID + 1 > 5", "TRUE"},
      {"D >= '01/01/2004'", "TRUE"},  // a date against text compares texts
      {"D > '2/1/2004'", "FALSE"},
  };
  // Each condition is evaluated against the fixed row through EvalCondition.
  for (const Case& c : cases) EXPECT_EQ(EvalCondition(c.sql), c.result) << c.sql;
}

// Runs 6 operators over 3 operand sets with 5 checks each, 90 conditions in all. The right operand
// is always the column holding 5 or the Name string, so 5.0 equal to ID shows that float and
// integer compare by value, and 'Ann' sorting before the Name value shows that a shorter prefix
// sorts first.
TEST(SqlExpressionTest, ComparisonOperatorsAgainstLessEqualGreaterAndNull) {
  struct Operator {
    const char* op;
    const char* less;  // the result when the left operand is the smaller
    const char* equal;
    const char* greater;
  };
  const Operator operators[] = {
      {"=", "FALSE", "TRUE", "FALSE"},  {"<>", "TRUE", "FALSE", "TRUE"},
      {"<", "TRUE", "FALSE", "FALSE"},  {"<=", "TRUE", "TRUE", "FALSE"},
      {">", "FALSE", "FALSE", "TRUE"},  {">=", "FALSE", "TRUE", "TRUE"},
  };
  struct Operands {
    const char* less;
    const char* equal;
    const char* greater;
    const char* right;
    const char* null;  // a NULL of the same type
  };
  const Operands operand_sets[] = {
      {"4", "5", "6", "ID", "X"},
      {"4.5", "5.0", "5.5", "ID", "X"},
      {"'Ann'", "'Anna'", "'Bob'", "Name", "NoText"},
  };
  for (const Operator& o : operators) {
    for (const Operands& v : operand_sets) {
      // The operator is padded with spaces so the pieces join into texts such as 4 < ID.
      const std::string op = std::string(" ") + o.op + " ";
      EXPECT_EQ(EvalCondition(v.less + op + v.right), o.less) << v.less << op << v.right;
      EXPECT_EQ(EvalCondition(v.equal + op + v.right), o.equal) << v.equal << op << v.right;
      EXPECT_EQ(EvalCondition(v.greater + op + v.right), o.greater) << v.greater << op << v.right;
      // A null on either side must give UNKNOWN for every operator, including <>.
      EXPECT_EQ(EvalCondition(v.null + op + v.right), "UNKNOWN") << v.null << op << v.right;
      EXPECT_EQ(EvalCondition(v.right + op + v.null), "UNKNOWN") << v.right << op << v.null;
    }
  }
}

TEST(SqlExpressionTest, StringFunctions) {
  struct Case {
    const char* sql;
    const char* result;
  };
  // SUBSTRING positions are 1-based and count characters, not bytes. A two-byte character counts
  // once, so LENGTH of the accented word is 5 and POS of l is 3. A start of 0 still yields the
  // first two characters, a start past the end yields an empty string, and CAST to INTEGER drops
  // the fraction while CAST to SMALLINT rounds.
  const Case cases[] = {
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "String:bcd"},
      {"SUBSTRING('abcdef', 2, 3)", "String:bcd"},
      {"SUBSTRING('abcdef' FROM 3)", "String:cdef"},
      {"SUBSTRING('abc', 5)", "String:"},
      {"SUBSTRING('abcdef', 0, 2)", "String:ab"},
      {"SUBSTRING('abcdef', 2, 0)", "String:"},
      {"SUBSTRING('h\xC3\xA9llo', 2, 2)", "String:\xC3\xA9l"},
      {"SUBSTRING(NoText, 1)", "String:"},
      {"POS('b' IN 'abc')", "Integer:2"},
      {"POSITION('z', 'abc')", "Integer:0"},
      {"POS('l', 'h\xC3\xA9llo')", "Integer:3"},
      {"UPPER('abc')", "String:ABC"},
      {"LOWER(Name)", "String:anna"},
      {"TRIM('  a b  ')", "String:a b"},
      {"LTRIM('  a  ')", "String:a  "},
      {"RTRIM('  a  ')", "String:  a"},
      {"UPPER(ID)", "String:5"},
      {"CAST(Text AS INTEGER)", "Integer:12"},
      {"CAST(Text, INTEGER)", "Integer:12"},
      {"CAST(NoText, INTEGER)", "NULL:Integer"},
      {"CAST(NULL AS VARCHAR)", "NULL:String"},
      {"CAST(ID AS FLOAT) / 2", "Float:2.5"},
      {"CAST('true' AS BOOLEAN)", "TRUE"},
      {"CAST(ID AS CHAR) || 'x'", "String:5x"},
      {"CAST(2.5 AS INTEGER)", "Integer:2"},
      {"CAST(3.5 AS SMALLINT)", "SmallInt:4"},
  };
  // Each string-function case is evaluated against the fixed row through EvalValue.
  for (const Case& c : cases) EXPECT_EQ(EvalValue(c.sql), c.result) << c.sql;
}

TEST(SqlExpressionTest, EvaluationErrors) {
  struct Case {
    const char* sql;
    const char* message;
  };
  // A null integer argument to SUBSTRING raises the same type error as a text argument, and an
  // unqualified missing field prints with an empty qualifier before the dot.
  const Case cases[] = {
      {"CAST(Bad, INTEGER)", "Can't convert data type from 'String' to 'Integer' - Native error: 02093"},
      {"CAST(Empty AS INTEGER)", "Can't convert data type from 'String' to 'Integer' - Native error: 02093"},
      {"CAST(ID AS BLOB)", "Cannot convert an expression to specified type: 'unknown' - Native error: 02115"},
      {"CAST(ID AS AUTOINC)", "Cannot convert an expression to specified type: 'AutoInc' - Native error: 02115"},
      {"CAST(ID AS NONSENSE)", "Cannot convert an expression to specified type: 'unknown' - Native error: 02115"},
      {"CAST(100000 AS SMALLINT)", "Can't convert data type from 'Integer' to 'SmallInt' - Native error: 02093"},
      {"SUBSTRING('abc', Text)", "Not Integer data type - Native error: 02107"},
      {"SUBSTRING('abc', X)", "Not Integer data type - Native error: 02107"},
      {"SUBSTRING(ID, 1)", "Not string argument in function 'SUBSTRING' - Native error: 02125"},
      {"LENGTH(5)", "Not string argument in function 'LENGTH' - Native error: 02121"},
      {"POS(1, 'a')", "Not string argument in function 'POS' - Native error: 02122"},
      {"TOSTRING(ID, 'YYYY')", "Not DateTime data type - Native error: 02140"},
      {"Missing + 1", "Field '.Missing' not found - Native error: 02108"},
      {"Q.ID", "Field 'Q.ID' not found - Native error: 02108"},
      {"-Name", "Not numeric argument in numeric operator '-' - Native error: 02089"},
      {"D * 2", "Not numeric argument in numeric operator '*' - Native error: 02091"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { EvalValue(c.sql); }), c.message) << c.sql;
  // LIKE needs a string on the left, and comparing a currency with a date fails with a cast error;
  // both run through the condition path.
  EXPECT_EQ(MessageOf([] { EvalCondition("ID like 5"); }),
            "Not string argument in function 'LIKE' - Native error: 02114");
  EXPECT_EQ(MessageOf([] { EvalCondition("Amount = D"); }), "Invalid type cast. - Native error: 00025");
}

TEST(SqlExpressionTest, DateFormatFunctions) {
  struct Case {
    const char* sql;
    const char* result;
  };
  // TOSTRING accepts FROM in place of the comma. TODATE reads a text through a format pattern, and
  // a null input to either function gives a typed NULL instead of an error.
  const Case cases[] = {
      {"TOSTRING(D, 'DD.MM.YYYY')", "String:05.01.2004"},
      {"TOSTRING(D FROM 'Q RM')", "String:1 I"},
      {"TOSTRING(Tm, 'HH12:NN AMPM')", "String:00:30 PM"},
      {"TOSTRING(TODATE('31/12/2004', 'DD/MM/YYYY'), 'YYYY-MM-DD HH24:NN')", "String:2004-12-31 00:00"},
      {"TOSTRING(TODATE('7/4/2004', 'M/D/YYYY'), 'YYYY-MM-DD')", "String:2004-07-04"},
      {"TOSTRING(X, 'YYYY')", "NULL:String"},
      {"TODATE(NoText, 'YYYY')", "NULL:DateTime"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalValue(c.sql), c.result) << c.sql;
  EXPECT_EQ(MessageOf([] { EvalValue("TODATE('x', 'AMPM')"); }),
            "AM/PM word expected, but 'x' found - Native error: 02146");
  // The clock functions change from run to run, so they are only compared against the fixed date
  // column, which lies in the past.
  EXPECT_TRUE(EvalCondition("CURRENT_DATE > D AND SYSDATE > D AND NOW > D") == "TRUE");
}

TEST(SqlExpressionTest, ParseErrors) {
  struct Case {
    const char* sql;
    bool condition;
    const char* message;
  };
  // Messages carry the 1-based line and column of the offending token, and at the end of the text
  // the token is empty. For a = 1 OR the column is 9, one past the last character.
  const Case cases[] = {
      {"a = 1 OR", true, "Boolean expression expected, but '' found at line 1, column 9 - Native error: 01037"},
      {"a = 1 AND +", true, "Boolean expression expected, but '+' found at line 1, column 11 - Native error: 01038"},
      {"+", true, "Boolean expression expected, but '+' found at line 1, column 1 - Native error: 01041"},
      {"(a + b) > c", true, "Boolean expression expected, but 'a' found at line 1, column 2 - Native error: 01041"},
      {"(a = 1) IS maybe", true, "Unexpected token 'maybe' found at line 1, column 12 - Native error: 01042"},
      {"(a = 1) IS NOT 5", true, "Unexpected token '5' found at line 1, column 16 - Native error: 01043"},
      {"(a = 1) IS NULL", true,
       "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, column 12 - Native error: 01044"},
      {"UPPER x", false, "'(' symbol expected, but 'x' found at line 1, column 7 - Native error: 02094"},
      {"UPPER()", false,
       "String argument expected for function 'UPPER', but ')' found at line 1, column 7 - Native error: 02096"},
      {"SUBSTRING('a' 1)", false,
       "Token ',' or 'from' expected, but '1' found at line 1, column 15 - Native error: 02128"},
      {"SUBSTRING('a', 1 2)", false,
       "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 18 - Native error: 02130"},
      {"SUBSTRING(, 1)", false, "Argument expected for function 'SUBSTRING' at line 1, column 11 - Native error: 02127"},
      {"POS('a' 'b')", false, "Token ',' or 'IN' expected, but 'b' found at line 1, column 9 - Native error: 02135"},
      {"LENGTH('a' x)", false, "')' symbol expected, but 'x' found at line 1, column 12 - Native error: 02139"},
      {"COUNT(* x)", false, "')' symbol expected, but 'x' found at line 1, column 9 - Native error: 02103"},
      {"SUM()", false, "Argument expected for function 'SUM' at line 1, column 5 - Native error: 02105"},
      {"TODATE('x' 'y')", false, "Token ',' expected, but 'y' found at line 1, column 12 - Native error: 02143"},
      {"TODATE('x', y)", false,
       "Const DateFormat string expected, but 'y' found at line 1, column 13 - Native error: 02144"},
      {"TOSTRING(1 'y')", false, "Token ',' expected, but 'y' found at line 1, column 12 - Native error: 02149"},
      {"(1 + 2 x)", false, "')' symbol expected, but 'x' found at line 1, column 8 - Native error: 02111"},
      {"LASTAUTOINC(T PASSWORD x)", false,
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 24 - Native error: 02153"},
      {"=", false, "Expression expected, but '=' found at line 1, column 1 - Native error: 01090"},
  };
  // The flag picks the grammar entry point; after any parse failure the expression must hold no
  // root.
  for (const Case& c : cases) {
    TFrimLexer lexer(c.sql);
    lexer.NextCommand();
    TFTblExpression expression(lexer);
    EXPECT_EQ(MessageOf([&] {
                c.condition ? expression.ParseSearchCondition() : expression.ParseValueExpression();
              }),
              c.message)
        << c.sql;
    EXPECT_EQ(expression.Root(), nullptr);
  }
  // The lexer has already consumed the only token before the expression is built on it, so the
  // parser meets the end of the command and reports it without a column.
  TFrimLexer lexer("a");
  lexer.NextCommand();
  TToken token;
  lexer.NextToken(token);
  TFTblExpression at_end(lexer);
  EXPECT_EQ(MessageOf([&] { at_end.ParseSearchCondition(); }),
            "Unexpected end of SQL command found at line 1 - Native error: 01039");
}

// The parser stops at the first token that cannot continue the expression and leaves it current,
// so a statement parser can resume there; after ID + 1 that token is as.
TEST(SqlExpressionTest, ParsingStopsAfterTheExpressionForTheStatementParser) {
  TFrimLexer lexer("select ID + 1 as N, Name from T where ID = 5 order by Name");
  lexer.NextCommand();
  TToken token;
  lexer.NextToken(token);
  TFTblExpression item(lexer);
  item.ParseValueExpression();
  EXPECT_EQ(item.Root()->AsText(), "(ID + 1)");
  lexer.CurrentToken(token);
  EXPECT_EQ(token.Text, "as");
  // The lexer is repositioned with SetPosition, then a second expression parses a condition on the
  // same lexer and stops at order.
  lexer.SetPosition(11, token);
  TFTblExpression where(lexer);
  where.ParseSearchCondition();
  lexer.CurrentToken(token);
  EXPECT_EQ(token.Text, "order");
}

TEST(SqlExpressionTest, TreeShapes) {
  // The lexer lives on the heap inside the lambda; TakeRoot moves the tree out so it is used after
  // the expression and lexer go out of scope.
  auto parse = [](const std::string& sql, bool condition) {
    auto lexer = std::make_unique<TFrimLexer>(sql);
    lexer->NextCommand();
    TFTblExpression expression(*lexer);
    condition ? expression.ParseSearchCondition() : expression.ParseValueExpression();
    return expression.TakeRoot();
  };
  // a - b - c is one sum over a, -b and -c.
  auto sum = parse("a - b - c", false);
  // Subtraction flattens into one addition over negated terms, giving three children for a - b -
  // c.
  EXPECT_EQ(sum->Operator(), opAdd);
  ASSERT_EQ(sum->Children().size(), 3u);
  EXPECT_EQ(sum->Child(1).Operator(), opNegate);
  EXPECT_EQ(sum->AsText(), "(a + -b + -c)");
  auto product = parse("a * b / c", false);
  // Multiplication and division stay binary and left-nested: a * b / c is a division whose left
  // child is the product.
  EXPECT_EQ(product->Operator(), opDivide);
  EXPECT_EQ(product->Child(0).Operator(), opMultiply);
  // A root AND absorbs nested ones; an OR keeps them.
  auto conjuncts = parse("(a = 1 AND b = 2) AND (c = 3 AND (d = 4 AND e = 5))", true);
  EXPECT_EQ(conjuncts->Operator(), opAnd);
  // All five comparisons become direct children of the root AND despite the parentheses.
  EXPECT_EQ(conjuncts->Children().size(), 5u);
  auto disjunction = parse("a = 1 OR b = 2 AND c = 3", true);
  EXPECT_EQ(disjunction->Operator(), opOr);
  // AND binds tighter than OR, so the second OR child is the AND of the last two comparisons.
  EXPECT_EQ(disjunction->Child(1).Operator(), opAnd);
  std::string dump;
  parse("x = 'a'", true)->Dump(0, dump);
  // Dump writes one line per node with CRLF endings, indenting children by two spaces and marking
  // fields with [field] and constants with <const>.
  EXPECT_EQ(dump, "(=) TFTblExprNodeComparison\r\n  (x)   [field]\r\n  ('a')   <const>\r\n");
}

TEST(SqlExpressionTest, Aggregates) {
  // Placeholder values fix each column's type for Bind; the loop below overwrites them row by row
  // through operator[].
  RowSource rows;
  rows.Add("ID", Int(0));
  rows.Add("Price", Int(0));
  rows.Add("Name", Str(""));
  // Inside this test Row names the local struct, hiding the Row() function.
  struct Row {
    Value id, price, name;
  };
  const std::vector<Row> data = {{Int(3), Int(10), Str("b")},
                                 {Null(ftInteger), Int(20), Str("a")},
                                 {Int(7), Null(ftInteger), Null(ftString)}};
  const char* items[] = {"COUNT(ID)", "COUNT(*)", "SUM(Price)", "AVG(Price)", "MIN(Name)", "MAX(ID)",
                         "MAX(ID) + 1", "SUM(DISTINCT ID)"};
  // From the three rows: COUNT(ID) skips the null and gives 2, while COUNT(*) gives 3. SUM(Price)
  // is 10 + 20 = 30, and AVG divides by the 2 non-null prices to give 15. MIN(Name) ignores the
  // null name, and SUM(DISTINCT ID) is 3 + 7 = 10.
  const char* full[] = {"Integer:2", "Integer:3", "LargeInt:30", "Float:15", "String:a", "Integer:7",
                        "Integer:8", "LargeInt:10"};
  // With nothing accumulated the counts are 0 and every other aggregate is a NULL of its result
  // type.
  const char* empty[] = {"Integer:0", "Integer:0", "NULL:LargeInt", "NULL:Float", "NULL:String",
                         "NULL:Integer", "NULL:Integer", "NULL:LargeInt"};
  for (size_t i = 0; i < std::size(items); ++i) {
    TFrimLexer lexer(items[i]);
    lexer.NextCommand();
    TFTblExpression expression(lexer);
    expression.ParseValueExpression();
    expression.Bind(rows);
    EXPECT_TRUE(expression.Root()->HasAggregate());
    // Each item is checked empty, after accumulating all rows, and again after a second reset,
    // which must fully clear the accumulated state.
    expression.Root()->ResetAggregates();
    EXPECT_EQ(Show(expression.Evaluate()), empty[i]) << items[i];
    for (const Row& r : data) {
      rows["ID"] = r.id;
      rows["Price"] = r.price;
      rows["Name"] = r.name;
      // Accumulate reads the source's current values, so the row must be written before each call.
      expression.Root()->Accumulate();
    }
    EXPECT_EQ(Show(expression.Evaluate()), full[i]) << items[i];
    expression.Root()->ResetAggregates();
    EXPECT_EQ(Show(expression.Evaluate()), empty[i]) << items[i];
  }
  // Summing a string column fails on the first Accumulate rather than at Bind.
  EXPECT_EQ(MessageOf([&] {
              TFrimLexer lexer("SUM(Name)");
              lexer.NextCommand();
              TFTblExpression expression(lexer);
              expression.ParseValueExpression();
              expression.Bind(rows);
              expression.Root()->Accumulate();
            }),
            "Not numeric argument in numeric operator 'sum' - Native error: 02109");
}

TEST(SqlExpressionTest, DependsOnAndJoinConditions) {
  RowSource a, b;
  a.Add("ID", Int(1), "A");
  a.Add("Shared", Int(1), "A");
  b.Add("AID", Int(1), "B");
  b.Add("Shared", Int(1), "B");
  auto parse = [](const std::string& sql) {
    auto lexer = std::make_unique<TFrimLexer>(sql);
    lexer->NextCommand();
    TFTblExpression expression(*lexer);
    expression.ParseSearchCondition();
    return expression.TakeRoot();
  };
  // DependsOn holds when every field the condition reads is found in the given source, so a
  // constant condition depends on any source and ID = AID depends on neither alone.
  EXPECT_TRUE(parse("ID > 1")->DependsOn(a));
  EXPECT_FALSE(parse("ID > 1")->DependsOn(b));
  EXPECT_TRUE(parse("1 = 1")->DependsOn(b));
  EXPECT_TRUE(parse("B.Shared = 1")->DependsOn(b));
  EXPECT_FALSE(parse("ID = AID")->DependsOn(a));
  // A join condition is an equality with one side from each source, in either order; a >
  // comparison or a constant side does not qualify.
  EXPECT_TRUE(parse("ID = AID")->IsJoinCondition(a, b));
  EXPECT_TRUE(parse("AID = A.ID")->IsJoinCondition(a, b));
  EXPECT_FALSE(parse("ID > AID")->IsJoinCondition(a, b));
  EXPECT_FALSE(parse("ID = 1")->IsJoinCondition(a, b));
  auto aliased = parse("N = 1");
  // The alias n maps to ID of A; after resolution, N = 1 depends on a, so the alias matched
  // regardless of case.
  const TExprAlias aliases[] = {{"n", "A", "ID"}};
  aliased->ResolveAliases(aliases);
  EXPECT_TRUE(aliased->DependsOn(a));
}

// Tokens read per token of the text, for a parse that must stay linear.
double VisitsPerToken(const std::string& sql, bool condition) {
  // Counts tokens read during the parse and divides by the command's token count; a parser that
  // re-read text after each failed alternative would grow with nesting depth and exceed the bound.
  TFrimLexer lexer(sql);
  lexer.NextCommand();
  const uint64_t before = lexer.TokenVisits();
  TFTblExpression expression(lexer);
  condition ? expression.ParseSearchCondition() : expression.ParseValueExpression();
  return static_cast<double>(lexer.TokenVisits() - before) / lexer.CurrentCommand().TokenCount();
}

// Wraps inner in n copies of open and close; Nest("-(", "1", ")", 2) is -(-(1)).
std::string Nest(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += open;
  text += inner;
  for (int i = 0; i < n; ++i) text += close;
  return text;
}

TEST(SqlExpressionTest, ParsingStaysLinearUnderBacktracking) {
  std::string ors = "ID = 0";
  for (int i = 1; i < 200; ++i) ors += " OR ID = " + std::to_string(i);
  struct Case {
    std::string sql;
    bool condition;
  };
  // Each shape invites backtracking: an opening parenthesis may start a condition or a value, so a
  // parser that retried the whole parenthesised text would re-read it at every level. The OR chain
  // joins 200 comparisons.
  const Case cases[] = {
      {Nest("(", "ID = 1", ")", 1000), true},
      {"ID = " + Nest("(", "'a'", ")", 1000), true},
      {"ID = " + Nest("(", "1", ")", 1000), true},
      {Nest("(", "'a'", ")", 1000), false},
      {Nest("-(", "1", ")", 999), false},
      {Nest("UPPER(", "'a'", ")", 999), false},
      {Nest("(", "'a' || 'b'", ")", 1000) + " || 'c'", false},
      {Nest("NOT (", "ID = 1", ")", 500), true},
      {ors, true},
      {"ID IN (" + Nest("(", "1", ")", 500) + ", 2)", true},
  };
  for (const Case& c : cases) {
    // Fewer than 20 token reads per token of text are allowed, whatever the depth.
    EXPECT_LT(VisitsPerToken(c.sql, c.condition), 20.0) << c.sql.substr(0, 60);
  }
  // Correctness is checked too: ID = 5 is among the 200 disjuncts, and 1000 parentheses still
  // yield the literal.
  EXPECT_EQ(EvalCondition(ors), "TRUE");
  EXPECT_EQ(EvalValue(Nest("(", "'a'", ")", 1000)), "String:a");
}

TEST(SqlExpressionTest, HostileTextIsRefusedWithAnException) {
  // One parenthesis past the limit. ID = takes 5 characters, so the k-th parenthesis sits at
  // column 5 + k and the refused 1001st at column 1006.
  const std::string too_deep = "ID = " + Nest("(", "1", ")", kMaxSqlNesting + 1);
  try {
    EvalCondition(too_deep);
    ADD_FAILURE() << "no error";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1006);
    EXPECT_EQ(e.Message(), "Unexpected token '(' found at line 1, column 1006 - Native error: 01006");
    EXPECT_EQ(e.Detail(), "Parentheses are nested deeper than 1000 levels");
  }
  std::string chain = "1";
  // 5001 factors without parentheses; multiplication nests left (see TreeShapes), so the tree
  // depth alone trips the separate 2000-level limit.
  for (int i = 0; i < 5000; ++i) chain += "*1";
  try {
    EvalValue(chain);
    ADD_FAILURE() << "no error";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1006);
    EXPECT_EQ(e.Detail(), "The expression is nested deeper than 2000 levels");
  }
  // A literal of 10485760 characters must parse and evaluate; LENGTH is compared with the same
  // size.
  const std::string big(10 * 1024 * 1024, 'q');
  EXPECT_EQ(EvalCondition("LENGTH('" + big + "') = " + std::to_string(big.size())), "TRUE");
}

TEST(SqlExpressionTest, FieldsOfADataSetAreReadOnItsCurrentRecord) {
  frim::testing::TTestDataSet people(std::vector<frim::testing::TTestDataSet::Column>{
      {"ID", ftLargeint}, {"Name", ftString, 20}, {"Paid", ftBoolean}, {"Born", ftDate}, {"Total", ftFloat}});
  people.Open();
  people.AppendRecord({Variant(1LL), "Anna", true, Variant::Date(EncodeDate(2004, 1, 5)), 2.5});
  people.AppendRecord({Variant(2LL), Variant::Null(), false, Variant::Null(), Variant::Null()});
  // The source names the dataset both People and p, and the condition uses both qualifiers as well
  // as no qualifier.
  TDataSetExprSource source(people, "People", "p");
  TFrimLexer lexer("p.ID = 1 AND Name LIKE 'A%' AND Paid = TRUE AND Born = TODATE('05.01.2004', 'DD.MM.YYYY') AND People.Total > 2");
  lexer.NextCommand();
  TFTblExpression expression(lexer);
  expression.ParseSearchCondition();
  // The top AND absorbs all five comparisons as children.
  EXPECT_EQ(expression.Root()->Children().size(), 5u);
  expression.Bind(source);
  people.First();
  // Fields are read on the dataset's current record, so moving the cursor changes the result. The
  // second record gives FALSE because its ID already fails the first conjunct, ahead of its null
  // fields.
  EXPECT_EQ(Show(expression.Evaluate()), "TRUE");
  people.Next();
  EXPECT_EQ(Show(expression.Evaluate()), "FALSE");
  int index = -1;
  // An unknown qualifier finds nothing, while the lowercase name finds Name at index 1, so this
  // source matches names regardless of case, unlike RowSource.
  EXPECT_EQ(source.FindColumns("q", "ID", index), 0);
  EXPECT_EQ(source.FindColumns("", "name", index), 1);
  EXPECT_EQ(index, 1);
}

}  // namespace
}  // namespace frim
