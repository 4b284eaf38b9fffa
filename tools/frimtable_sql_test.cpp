// frimtable sql, run in-process: statements, output formats, errors and commits.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_sql.h"

namespace frim::tool {
namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

class FrimtableSqlTest : public ::testing::Test {
 protected:
  ~FrimtableSqlTest() override { TPFSManager::Instance().ReleaseContainerStore(path_); }

  Result Sql(const std::string& format, const std::string& sql) {
    std::istringstream in;
    std::ostringstream out, err;
    Console console{in, out, err, {}, {}, {}};
    const int code = RunFrimtable({"sql", path_, "--format", format, sql}, console);
    // Each run is a process of its own: its file must be released for the next.
    TPFSManager::Instance().ReleaseContainerStore(path_);
    return {code, out.str(), err.str()};
  }

  // The interactive prompt fed with `lines`; the prompts it showed are kept.
  Result Prompt(const std::vector<std::string>& lines, std::vector<std::string>& prompts) {
    std::istringstream in;
    std::ostringstream out, err;
    size_t next = 0;
    Console console{in, out, err, {}, [&](const std::string& prompt) -> std::optional<std::string> {
                      prompts.push_back(prompt);
                      if (next == lines.size()) return std::nullopt;
                      return lines[next++];
                    },
                    {}};
    const int code = RunFrimtable({"sql", path_}, console);
    TPFSManager::Instance().ReleaseContainerStore(path_);
    return {code, out.str(), err.str()};
  }

  frim::testing::TempDir dir_;
  std::string path_ = dir_.File("new.edb");
};

TEST_F(FrimtableSqlTest, RunsStatementsOnANewDatabaseAndPrintsEachResult) {
  Result r = Sql("json",
                 "create table T (ID integer, Name string(20), Price float, Paid boolean, Day date, At datetime);"
                 "insert into T values (1, 'caf\xC3\xA9 \"x\"', 2.5, true, TODATE('2024-02-29', 'YYYY-MM-DD'), "
                 "TODATE('2024-02-29 13:05:07', 'YYYY-MM-DD HH24:NN:SS'));"
                 "insert into T (ID) values (2);"
                 "select * from T");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"changes\":0}\n{\"changes\":1}\n{\"changes\":1}\n"
            "{\"columns\":[\"ID\",\"Name\",\"Price\",\"Paid\",\"Day\",\"At\"],\"rows\":["
            "[1,\"caf\xC3\xA9 \\\"x\\\"\",2.5,true,\"2024-02-29\",\"2024-02-29 13:05:07\"],"
            "[2,null,null,null,null,null]]}\n");
  // The changes were committed: a later run sees them.
  r = Sql("csv", "select ID, Name from T where ID = 1; delete from T where ID = 2");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ID,Name\r\n1,\"caf\xC3\xA9 \"\"x\"\"\"\r\n");
  r = Sql("table", "select ID from T");
  EXPECT_EQ(r.out, "ID\n--\n1\n");
}

TEST_F(FrimtableSqlTest, AnErrorIsOneLineWithTheNativeCodeAndEarlierStatementsStay) {
  ASSERT_EQ(Sql("csv", "create table T (ID integer)").code, 0);
  Result r = Sql("csv", "insert into T values (1); insert into T values ('x'); insert into T values (3)");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "frimtable: Can't convert data type from 'String' to 'Integer' - Native error: 02093\n");
  r = Sql("csv", "select * from T");
  EXPECT_EQ(r.out, "ID\r\n1\r\n");
  // A statement that does not parse stops everything before it runs.
  r = Sql("csv", "delete from T;\n\n  delete T");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Native error: 01014"), std::string::npos) << r.err;
  // Its place is the one in the whole text.
  EXPECT_NE(r.err.find("at line 3, column 10"), std::string::npos) << r.err;
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID\r\n1\r\n");
}

TEST_F(FrimtableSqlTest, LineEndsInsideLiteralsStayAsWritten) {
  // A lone CR does not move the lexer's column: the next statement must
  // still be cut where it starts.
  Result r = Sql("csv",
                 "create table T (ID integer, Name string(10)); insert into T values (1, 'x\r\ry');"
                 "insert into T values (2, 'a\r\nb'); insert into T values (3, 'c\nd')");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID,Name\r\n1,\"x\r\ry\"\r\n2,\"a\r\nb\"\r\n3,\"c\nd\"\r\n");
}

TEST(FrimtableSqlPromptTest, AStatementEndsAtASemicolonOutsideStringsNamesAndComments) {
  struct Case {
    const char* text;
    bool ends;
  };
  const Case cases[] = {
      {"", false},
      {";", true},
      {"select * from T", false},
      {"select * from T;", true},
      {"select * from T;\n\n", true},
      {"select * from T; -- done\n", true},
      {"select * from T -- not yet;\n", false},
      {"insert into T values ('a;", false},
      {"insert into T values ('it''s;'", false},
      {"insert into T values ('it''s;');", true},
      {"insert into T values (\"a;\n", false},
      {"select [a;b", false},
      {"select [a]];b] from T;", true},
      {"select 1 from T; /* note", false},
      {"select 1 from T; /* note; */", true},
      {"select x'y;", true},       // a quote inside a word opens no string
      {"select T.'a;", false},     // after a dot it does
      {"select 1;select 2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EndsStatement(c.text), c.ends) << c.text;
}

TEST_F(FrimtableSqlTest, ThePromptRunsStatementsOverSeveralLinesAndGoesOnAfterAnError) {
  std::vector<std::string> prompts;
  const Result r = Prompt({"create table T (ID integer,", "  Name string(10));", ".tables", "insert into T values (1, 'a;",
                           "b'); insert into T values (2, 'c');", "", "select * from T where ID = 2;",
                           "insert into T values ('x', 'y');", "select count(*) as N from T;", ".schema T", ".nope",
                           "  .quit", "select 1 from T;"},
                          prompts);
  EXPECT_EQ(r.code, 0);
  const std::string first = "frimtable> ", more = "   ...> ";
  EXPECT_EQ(prompts, (std::vector<std::string>{first, more, first, first, more, first, first, first, first, first,
                                               first, first}));
  EXPECT_EQ(r.out,
            "frimtable sql: statements end with \";\"; .help lists the commands\n"
            "T\n"
            "ID  Name\n--  ----\n2   c\n"
            "N\n-\n2\n"
            "CREATE TABLE T (\n  ID INTEGER,\n  Name STRING(10)\n);\n");
  EXPECT_EQ(r.err,
            "frimtable: Can't convert data type from 'String' to 'Integer' - Native error: 02093\n"
            "frimtable: unknown command \".nope\" (.help lists the commands)\n");
  // Each statement was committed; the line end inside the literal is kept.
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID,Name\r\n1,\"a;\nb\"\r\n2,c\r\n");
}

TEST_F(FrimtableSqlTest, TheEndOfInputEndsThePromptWithoutRunningAnUnfinishedStatement) {
  std::vector<std::string> prompts;
  Result r = Prompt({"create table T (ID integer);", "insert into T", "values (1)"}, prompts);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "frimtable: the unfinished statement was not run\n");
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID\r\n");
  r = Prompt({".schema Missing", ".tables x"}, prompts);
  EXPECT_EQ(r.err,
            "frimtable: no table \"Missing\"\n"
            "frimtable: unknown command \".tables x\" (.help lists the commands)\n");
}

}  // namespace
}  // namespace frim::tool
