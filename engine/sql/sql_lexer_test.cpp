/*
 * Tests the SQL lexer: how text is split into statements and typed tokens, how reserved words,
 * line and column positions, parameter substitution and nesting limits are recorded, how errors
 * are reported, and how the token cursor moves. Describe and Lex turn each statement into one
 * compact string, so most cases can be written as tables of input and expected output. CodeOf
 * returns the native error code thrown while a lexer is built, or -1 when construction succeeds.
 */
#include "engine/sql/sql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/params.h"
#include "engine/platform/test_message.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

using testing::MessageOf;

// "kind:text" for every token of one statement, joined by spaces.
std::string Describe(const TSQLCommand& command) {
  // Indexed by the integer value of the token kind, so the order must follow the kind enumeration;
  // kinds from tktLeftParenthesis on print only their text.
  static const char* const kKinds[] = {"none", "s", "q", "b", "i", "f", "r", "p", "(", ")", ",", "."};
  std::string out;
  for (const TToken& t : command.Tokens) {
    if (!out.empty()) out += ' ';
    // Punctuation shows as itself.
    out += t.Kind >= tktLeftParenthesis ? t.Text : std::string(kKinds[static_cast<int>(t.Kind)]) + ":" + t.Text;
  }
  return out;
}

// Every statement is split and checked inside the lexer's constructor, so errors surface here
// rather than while the commands are read.
std::vector<std::string> Lex(const std::string& sql, const TParams* params = nullptr) {
  TFrimLexer lexer(sql, params);
  std::vector<std::string> statements;
  for (int i = 0; i < lexer.CommandCount(); ++i) statements.push_back(Describe(lexer.Commands(i)));
  return statements;
}

// -1 means the lexer was built without throwing.
int32_t CodeOf(const std::string& sql) {
  try {
    TFrimLexer lexer(sql);
  } catch (const FTblException& e) {
    return e.NativeErrorCode();
  }
  return -1;
}

// Some cases pin down edge behaviour: "!" does not form "!=" but joins the name before it, "--"
// starts a comment even right after a digit, a quote opens a string only at the start of a token,
// a leading "-" stays a separate symbol for the parser to apply, and "1.2.3" stays one float
// token.
TEST(SqlLexerTest, TokenSplits) {
  struct Case {
    const char* sql;
    const char* tokens;
  };
  const Case cases[] = {
      {"a<>b", "s:a s:<> s:b"},
      {"x>=1", "s:x s:>= i:1"},
      {"a||b", "s:a s:|| s:b"},
      {"a<=b", "s:a s:<= s:b"},
      {"a!=b", "s:a! s:= s:b"},
      {"1.5e+3", "f:1.5e+3"},
      {"1e5", "f:1e5"},
      {"12", "i:12"},
      {".5", "f:.5"},
      {"-5", "s:- i:5"},
      {"1-2", "i:1 s:- i:2"},
      {"a-b+c", "s:a s:- s:b s:+ s:c"},
      {"5--3", "i:5"},
      {"Customers.ID", "s:Customers . s:ID"},
      {"'it''s'", "q:it's"},
      {"\"say \"\"hi\"\"\"", "q:say \"hi\""},
      {"[Order Date]", "b:Order Date"},
      {"[a]]b]", "b:a]b"},
      {"[select]", "b:select"},
      {"count(*)", "r:count ( s:* )"},
      {"f(a,b)", "s:f ( s:a , s:b )"},
      {"a/*note*/b", "s:a s:b"},
      {"x -- tail", "s:x"},
      {"a /* unclosed", "s:a"},
      {"'a'b", "q:a s:b"},
      {"ab'c", "s:ab'c"},
      {":Num", "p:Num"},
      {"a:b", "s:a p:b"},
      {"1.2.3", "f:1.2.3"},
      {"x.5", "s:x f:.5"},
  };
  // Each input must yield exactly one statement before its tokens are compared.
  for (const Case& c : cases) {
    const std::vector<std::string> statements = Lex(c.sql);
    ASSERT_EQ(statements.size(), 1u) << c.sql;
    EXPECT_EQ(statements[0], c.tokens) << c.sql;
  }
}

// Semicolons inside quotes do not split, and statements that are empty or hold only comments
// produce no command.
TEST(SqlLexerTest, StatementsSplitAtSemicolonsAndEmptyOnesAreDropped) {
  EXPECT_EQ(Lex("select * from T; ; delete from T;"),
            (std::vector<std::string>{"r:select s:* r:from s:T", "r:delete r:from s:T"}));
  EXPECT_TRUE(Lex(";;").empty());
  EXPECT_TRUE(Lex("-- only a comment").empty());
  EXPECT_EQ(Lex("select 'a;b'"), (std::vector<std::string>{"r:select q:a;b"}));

  // The command cursor starts before the first command at -1, and NextCommand returns false once
  // it passes the last one.
  TFrimLexer lexer("a; b");
  EXPECT_EQ(lexer.CurrentCommandIndex(), -1);
  EXPECT_TRUE(lexer.NextCommand());
  EXPECT_TRUE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
}

// Reserved words are recognised in any case but keep their original spelling in Text; passing
// NoReservedWord to IsReservedWord matches any reserved word.
TEST(SqlLexerTest, ReservedWordsIgnoreCaseAndKeepTheirText) {
  for (const char* word : {"SELECT", "select", "Select"}) {
    TFrimLexer lexer(word);
    ASSERT_TRUE(lexer.NextCommand());
    TToken token;
    ASSERT_TRUE(lexer.CurrentToken(token));
    EXPECT_EQ(token.Kind, tktReservedWord);
    EXPECT_EQ(token.ReservedWord, 179);
    EXPECT_EQ(token.Text, word);
    EXPECT_TRUE(TFrimLexer::IsReservedWord(token, 179));
    EXPECT_TRUE(TFrimLexer::IsReservedWord(token, NoReservedWord));
  }
  // Brackets turn a reserved word into a plain name, and an ordinary name after it has no
  // reserved-word code either.
  TFrimLexer lexer("[select] x");
  lexer.NextCommand();
  TToken token;
  lexer.CurrentToken(token);
  EXPECT_EQ(token.Kind, tktBracketedString);
  EXPECT_EQ(token.ReservedWord, NoReservedWord);
  lexer.NextToken(token);
  EXPECT_EQ(token.ReservedWord, NoReservedWord);
  EXPECT_FALSE(TFrimLexer::IsReservedWord(token, NoReservedWord));
  EXPECT_EQ(ReservedWordText(179), "SELECT");
}

TEST(SqlLexerTest, LinesAndColumns) {
  TFrimLexer lexer("select\n  a,\r\n\tb /* x\ny */ c\n-- d\n'e\nf'");
  ASSERT_TRUE(lexer.NextCommand());
  struct Expect {
    const char* text;
    int line, column;
  };
  const Expect expected[] = {{"select", 1, 1}, {"a", 2, 3}, {",", 2, 4}, {"b", 3, 2},
                             {"c", 4, 6},      {"e\nf", 6, 1}};
  const TSQLCommand& command = lexer.CurrentCommand();
  ASSERT_EQ(command.TokenCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(command.Tokens[i].Text, expected[i].text);
    EXPECT_EQ(command.Tokens[i].Line, expected[i].line) << i;
    EXPECT_EQ(command.Tokens[i].Column, expected[i].column) << i;
  }
}

// Each message places the error at its source: for "select count(ID from T" the unmatched "(" is
// at column 13, and an unterminated string points at its opening quote or bracket.
TEST(SqlLexerTest, ErrorsCarryTheirPositions) {
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"select count(ID from T", "Missing right parenthesis at line 1, column 13 - Native error: 00001"},
      {"select 1) from T", "Unexpected symbol ')' found at line 1, column 9 - Native error: 00002"},
      {"select 'abc from T", "Unterminated string at line 1, column 8 - Native error: 00003"},
      {"select [abc from T", "Unterminated string at line 1, column 8 - Native error: 00003"},
      {"select\n 3x", "Invalid numeric symbol 'x' at line 2, column 3 - Native error: 00044"},
      {"1abc", "Invalid numeric symbol 'a' at line 1, column 2 - Native error: 00044"},
      {"5'a'", "Invalid numeric symbol ''' at line 1, column 2 - Native error: 00044"},
      // Every statement is checked before any runs; the depth restarts per statement.
      {"select 1; select (2", "Missing right parenthesis at line 1, column 18 - Native error: 00001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { TFrimLexer lexer(c.sql); }), c.message) << c.sql;
  }
  // A parenthesis cannot span a semicolon, so "(a" fails with code 1 while the balanced "(a)"
  // builds.
  EXPECT_EQ(CodeOf("(a; b)"), 1);
  EXPECT_EQ(CodeOf("(a)"), -1);
}

// PeekToken reads ahead without moving; a NextToken past the end returns false, yields a tktNone
// token and leaves the position at the token count, 2 here.
TEST(SqlLexerTest, CursorMovesAndReportsTheEnd) {
  TFrimLexer lexer("a b");
  ASSERT_TRUE(lexer.NextCommand());
  TToken token;
  EXPECT_TRUE(lexer.PeekToken(token));
  EXPECT_EQ(token.Text, "b");
  EXPECT_TRUE(lexer.NextToken(token));
  EXPECT_EQ(token.Text, "b");
  EXPECT_FALSE(lexer.NextToken(token));
  EXPECT_EQ(token.Kind, tktNone);
  EXPECT_EQ(lexer.GetPosition(), 2);
  EXPECT_FALSE(lexer.CurrentToken(token));
  EXPECT_TRUE(lexer.SetPosition(0, token));
  EXPECT_EQ(token.Text, "a");
  EXPECT_GT(lexer.TokenVisits(), 0u);
}

// Parameter names match regardless of case (":big" finds "Big") and are replaced by literal tokens
// of matching kind, with the string's quote kept as plain text; a Boolean becomes a plain string
// token.
TEST(SqlLexerTest, ParametersBecomeLiteralsOfTheirType) {
  TParams params;
  params.CreateParam(ftInteger, "Num").SetAsInteger(5);
  params.CreateParam(ftLargeint, "Big").SetAsLargeInt(-5000000000LL);
  params.CreateParam(ftFloat, "F").SetAsFloat(2.5);
  params.CreateParam(ftString, "S").SetAsString("O'Brien");
  params.CreateParam(ftBoolean, "B").SetAsBoolean(true);
  EXPECT_EQ(Lex("where ID = :Num", &params), (std::vector<std::string>{"r:where s:ID s:= i:5"}));
  EXPECT_EQ(Lex(":big :f :s", &params), (std::vector<std::string>{"i:-5000000000 f:2.5 q:O'Brien"}));
  EXPECT_EQ(Lex(":B", &params).at(0).substr(0, 2), "s:");
  EXPECT_EQ(MessageOf([&] { TFrimLexer lexer("x = :Missing", &params); }), "Parameter 'Missing' not found");
}

// A substituted value is never lexed again, so quotes, semicolons, comments, parentheses, newlines
// and parameter markers inside it leave exactly eleven tokens with the value whole at index 7.
TEST(SqlLexerTest, HostileParameterValuesStayOneStringToken) {
  const char* hostile[] = {
      "'; delete from Customers; --",
      "x' or '1'='1",
      "a\"b]c[d",
      ")))(((",
      "/* open",
      "line1\nline2;",
      ":Other",
  };
  for (const char* value : hostile) {
    TParams params;
    params.CreateParam(ftString, "P").SetAsString(value);
    params.CreateParam(ftString, "Other").SetAsString("nope");
    TFrimLexer lexer("select * from T where Name = :P order by Name", &params);
    ASSERT_EQ(lexer.CommandCount(), 1) << value;
    const TSQLCommand& command = lexer.Commands(0);
    ASSERT_EQ(command.TokenCount(), 11) << value;
    EXPECT_EQ(command.Tokens[7].Kind, tktQuotedString) << value;
    EXPECT_EQ(command.Tokens[7].Text, value);
    EXPECT_EQ(command.Tokens[8].Text, "order");
  }
}

// Depth beyond kMaxSqlNesting is recorded, not thrown. "x = " takes four columns, so the first "("
// past the limit sits at column 4 + kMaxSqlNesting + 1.
TEST(SqlLexerTest, DeepParenthesesAreMarkedNotRefused) {
  const std::string ok = std::string(kMaxSqlNesting, '(') + "1" + std::string(kMaxSqlNesting, ')');
  TFrimLexer shallow(ok);
  EXPECT_EQ(shallow.Commands(0).MaxDepth, kMaxSqlNesting);
  EXPECT_EQ(shallow.Commands(0).TooDeepLine, 0);
  const std::string deep = "x = " + std::string(kMaxSqlNesting + 1, '(') + "1" + std::string(kMaxSqlNesting + 1, ')');
  TFrimLexer lexer(deep);
  EXPECT_EQ(lexer.Commands(0).TooDeepLine, 1);
  EXPECT_EQ(lexer.Commands(0).TooDeepColumn, 5 + kMaxSqlNesting);
}

// A 10 MiB literal must come back as one token of the same length.
TEST(SqlLexerTest, HugeLiteralIsOneToken) {
  const std::string body(10 * 1024 * 1024, 'z');
  TFrimLexer lexer("select '" + body + "'");
  ASSERT_EQ(lexer.CommandCount(), 1);
  EXPECT_EQ(lexer.Commands(0).Tokens[1].Text.size(), body.size());
}

}  // namespace
}  // namespace frim
