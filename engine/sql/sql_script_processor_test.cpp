/*
 * Checks TSQLScriptProcessor against a registry whose entries all build a TLogStatement, so the
 * shared log shows which statements parsed and ran, and in what order. ErrorOf builds and runs a
 * processor and returns the message of any FTblException it throws, or "(none)", so each test
 * compares outcomes as plain strings. The cases cover blank scripts, unknown first words, the
 * two-word CREATE, ALTER and DROP forms, and how a failure in parsing or running stops the script.
 */
#include "engine/sql/sql_script_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

// A statement that records its runs in a shared log and fails on demand:
// its tokens after the first words are its "arguments"; "bad" fails parsing,
// "fail" fails execution.
class TLogStatement : public TFrimSQLCommand {
 public:
  // Every remaining token of the command is consumed; a "bad" token throws from inside this
  // constructor, so the processor's own constructor fails and no later statement is parsed.
  TLogStatement(TFrimLexer& lexer, std::vector<std::string>& log) : TFrimSQLCommand(lexer), log_(log) {
    while (HasToken()) {
      if (Token().Text == "bad") ErrorAtToken(1006);
      text_ += (text_.empty() ? "" : " ") + Token().Text;
      Advance();
    }
    log_.push_back("parse " + text_);
  }
  void Execute(const TFrimQueryContext&) override {
    // Any argument containing "fail" throws before the run is logged, so a failing statement
    // leaves no "run" entry.
    if (text_.find("fail") != std::string::npos) throw FTblException(1070, "");
    log_.push_back("run " + text_);
  }

 private:
  std::vector<std::string>& log_;
  std::string text_;
};

class ScriptProcessorTest : public ::testing::Test {
 protected:
  ScriptProcessorTest() {
    // The keys match what ParseStatement builds: one reserved word, "(", or two words joined by a
    // single space. Words left out, such as UPDATE and COMMIT, fail the registry lookup with 1003.
    for (const char* words : {"SELECT", "(", "INSERT", "DELETE", "CREATE TABLE", "CREATE INDEX", "CREATE UNIQUE",
                              "DROP TABLE", "DROP INDEX", "ALTER TABLE"}) {
      // The lambda captures this, so every statement appends to the fixture's log_, which outlives
      // each processor made in a test.
      registry_.Register(words, [this](TFrimLexer& lexer) { return std::make_unique<TLogStatement>(lexer, log_); });
    }
  }

  std::string ErrorOf(const std::string& sql) {
    try {
      // Construction and Run sit in one try, so a parse error and a run error come back the same
      // way.
      TSQLScriptProcessor processor(sql, nullptr, registry_);
      processor.Run(context_);
    } catch (const FTblException& e) {
      return e.Message();
    }
    return "(none)";
  }

  TSQLStatementRegistry registry_;
  std::vector<std::string> log_;
  TFrimQueryContext context_;
};

TEST_F(ScriptProcessorTest, FirstWordsChooseTheStatementOrTheError) {
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"", "Blank SQL command - Native error: 01001"},
      {" ; ; /* c */ ", "Blank SQL command - Native error: 01001"},
      {"\n\t-- a note\n;\n", "Blank SQL command - Native error: 01001"},
      {"commit", "SQL token expected, but 'commit' found at line 1, column 1 - Native error: 01003"},
      {"foo bar", "SQL token expected, but 'foo' found at line 1, column 1 - Native error: 01059"},
      {"update T set A=1", "SQL token expected, but 'update' found at line 1, column 1 - Native error: 01003"},
      {"create", "Unexpected end of SQL command found at line 1 - Native error: 02001"},
      {"create view V", "'TABLE' or 'INDEX' keyword expected, but 'view' found at line 1, column 8 - Native error: 02002"},
      {"drop", "Unexpected end of SQL command found at line 1 - Native error: 02036"},
      {"alter x", "'TABLE' or 'INDEX' keyword expected, but 'x' found at line 1, column 7 - Native error: 02035"},
      {"drop unique", "'TABLE' or 'INDEX' keyword expected, but 'unique' found at line 1, column 6 - Native error: 02035"},
      {"select 1; create unique index I", "(none)"},
      {"(select 1)", "(none)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.sql), c.error) << c.sql;
  }
}

TEST_F(ScriptProcessorTest, EveryStatementParsesBeforeAnyRuns) {
  // The third statement fails to parse, so the log holds two parse entries and no run entry: every
  // statement is parsed in the constructor before Run can start.
  EXPECT_NE(ErrorOf("select a; delete x; insert bad"), "(none)");
  EXPECT_EQ(log_, (std::vector<std::string>{"parse select a", "parse delete x"}));
}

TEST_F(ScriptProcessorTest, AFailureStopsTheRunAndEarlierStatementsKeepTheirEffects) {
  // "select a" ran, then "delete fail" threw 1070, and "insert c", though parsed, never ran.
  EXPECT_EQ(ErrorOf("select a; delete fail; insert c"), "Cannot get expression value - Native error: 01070");
  EXPECT_EQ(log_, (std::vector<std::string>{"parse select a", "parse delete fail", "parse insert c",
                                            "run select a"}));
}

TEST_F(ScriptProcessorTest, OnlyTheLastStatementIsKeptAndRootNeedsACursorStatement) {
  // Run frees the first statement; only the last one, an insert, stays, and since it yields no
  // rows Result is null and Root throws 1068.
  TSQLScriptProcessor processor("select a; insert b", nullptr, registry_);
  EXPECT_EQ(processor.StatementCount(), 2);
  processor.Run(context_);
  ASSERT_NE(processor.LastStatement(), nullptr);
  EXPECT_EQ(processor.Result(), nullptr);
  try {
    processor.Root();
    FAIL() << "Root of a non-SELECT";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1068);
    EXPECT_EQ(e.Message(), "No cursor in query. - Native error: 01068");
  }
}

}  // namespace
}  // namespace frim
