// frimtable sql, run in-process: statements, output formats, errors and commits.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/storage_test_support.h"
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

  // The interactive prompt fed with `lines`; the prompts it showed are kept,
  // and the lines it gave to the history go to history_.
  Result Prompt(const std::vector<std::string>& lines, std::vector<std::string>& prompts,
                const std::function<bool(const std::string&, std::string&)>& ask_password = {}) {
    std::istringstream in;
    // Each statement prints its result in the chosen format: in JSON a statement that changes rows
    // prints {"changes":N} (0 for the create, 1 per insert) and a select prints its columns and
    // rows. Columns left out of an insert come back as null, and dates and datetimes print as ISO
    // text.
    std::ostringstream out, err;
    size_t next = 0;
    Console console{in, out, err, ask_password,
                    [&](const std::string& prompt) -> std::optional<std::string> {
                      prompts.push_back(prompt);
                      if (next == lines.size()) return std::nullopt;
                      return lines[next++];
                    },
                    [&](const std::string& line) { history_.push_back(line); }};
    const int code = RunFrimtable({"sql", path_}, console);
    TPFSManager::Instance().ReleaseContainerStore(path_);
    return {code, out.str(), err.str()};
  }

  // Any arguments after "sql DB", standard input holding `input`.
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const std::function<bool(const std::string&, std::string&)>& ask_password = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    Console console{in, out, err, ask_password, {}, {}};
    std::vector<std::string> all{"sql", path_};
    all.insert(all.end(), args.begin(), args.end());
    const int code = RunFrimtable(all, console);
    TPFSManager::Instance().ReleaseContainerStore(path_);
    return {code, out.str(), err.str()};
  }

  std::vector<std::string> history_;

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
  // CSV prints only the select: the delete shows nothing. The name café "x" is quoted because it
  // holds a quote, its quotes doubled, and every row ends in CR LF.
  EXPECT_EQ(r.out, "ID,Name\r\n1,\"caf\xC3\xA9 \"\"x\"\"\"\r\n");
  r = Sql("table", "select ID from T");
  // In table format the underline is as wide as the header "ID". The delete of ID 2 in the earlier
  // run is committed, so only 1 is left.
  EXPECT_EQ(r.out, "ID\n--\n1\n");
}

// The second insert fails with exit code 1 and one stderr line. The first insert stays committed
// and the third never runs, so the select shows only 1.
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
  // CSV quotes every value holding a CR or LF and keeps CR CR, CR LF and lone LF as stored, with
  // no line end rewritten.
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
  // "frimtable> " is shown when no statement is pending, "   ...> " while the text so far does not
  // end one. 13 lines give 12 prompts: ".quit", even indented, ends the prompt, so "select 1 from
  // T;" is never asked for. The empty line is asked for with the first prompt and prints nothing.
  const std::string first = "frimtable> ", more = "   ...> ";
  EXPECT_EQ(prompts, (std::vector<std::string>{first, more, first, first, more, first, first, first, first, first,
                                               first, first}));
  // Table format prints nothing for the create or the inserts. Columns are padded two spaces apart
  // ("ID  Name"), and ".schema T" prints the CREATE TABLE form ended with ";".
  EXPECT_EQ(r.out,
            "frimtable sql: statements end with \";\"; .help lists the commands\n"
            "T\n"
            "ID  Name\n--  ----\n2   c\n"
            "N\n-\n2\n"
            "CREATE TABLE T (\n  ID INTEGER,\n  Name STRING(10)\n);\n");
  // The failed insert and the unknown dot command each give one stderr line, and the prompt goes
  // on: the exit code stays 0.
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
  // The text "insert into T values (1)" never ended with a semicolon, so end of input drops it
  // with a warning and still exits 0.
  EXPECT_EQ(r.err, "frimtable: the unfinished statement was not run\n");
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID\r\n");
  // prompts keeps growing across calls here. ".tables" with an argument counts as an unknown
  // command, not a table filter.
  r = Prompt({".schema Missing", ".tables x"}, prompts);
  EXPECT_EQ(r.err,
            "frimtable: no table \"Missing\"\n"
            "frimtable: unknown command \".tables x\" (.help lists the commands)\n");
}

TEST_F(FrimtableSqlTest, ResultsPrintOnceCommittedAndAtomicKeepsAllOrNothing) {
  ASSERT_EQ(Sql("json", "create table T (A integer)").code, 0);
  // A failure ends the run: what ran before it is committed and printed.
  Result r = Run({"--format", "json", "insert into T values (1); insert into T values ('x'); insert into T values (3)"});
  EXPECT_EQ(r.code, 1);
  // Only the first insert ran; its result is printed, and the select at 209 shows its row stayed.
  EXPECT_EQ(r.out, "{\"changes\":1}\n");
  EXPECT_EQ(r.err, "frimtable: Can't convert data type from 'String' to 'Integer' - Native error: 02093\n");
  // Atomic: the failure takes back every change of the input, a new table too, and nothing is printed.
  r = Run({"--atomic", "--format", "json",
           "insert into T values (2); create table U (B integer); insert into U values (1); select * from T; "
           "insert into T values ('x')"});
  // Under --atomic the select's rows are withheld too. The table U made in the same input is gone,
  // so selecting from it at 210 fails.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "frimtable: Can't convert data type from 'String' to 'Integer' - Native error: 02093\n");
  EXPECT_EQ(Sql("csv", "select * from T").out, "A\r\n1\r\n");
  EXPECT_EQ(Sql("csv", "select * from U").code, 1);
  r = Run({"--atomic", "--format", "json", "insert into T values (2); select count(*) as N from T; delete from T"});
  EXPECT_EQ(r.code, 0) << r.err;
  // All three results print once the whole input commits; the delete removes both rows, so it
  // reports 2.
  EXPECT_EQ(r.out, "{\"changes\":1}\n{\"columns\":[\"N\"],\"rows\":[[2]]}\n{\"changes\":2}\n");
  EXPECT_EQ(Sql("csv", "select * from T").out, "A\r\n");
  // Loads go in groups of commits; every result is there, in order.
  std::string load;
  for (int i = 0; i < 2500; ++i) load += "insert into T values (" + std::to_string(i) + ");\n";
  // The 2500 inserts come from standard input since no SQL argument is given; the count of 2500
  // shows that every group was committed.
  r = Run({"--format", "json"}, load + "select count(*) as N from T");
  EXPECT_EQ(r.code, 0) << r.err;
  std::string expected;
  for (int i = 0; i < 2500; ++i) expected += "{\"changes\":1}\n";
  EXPECT_EQ(r.out, expected + "{\"columns\":[\"N\"],\"rows\":[[2500]]}\n");
}

TEST_F(FrimtableSqlTest, LiteralsAtTheEdgesOfTheirTypesAreStoredOrRefused) {
  Result r = Sql("csv",
                 "create table T (L largeint, S string(10)); insert into T values (-9223372036854775808, 'a');"
                 "select L - 1 from T");
  // L - 1 goes below the smallest 64-bit value and is refused with native error 02093. The insert
  // before it stays, as 231 and 235 show.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Native error: 02093"), std::string::npos) << r.err;
  EXPECT_EQ(Sql("csv", "select L from T where L = -9223372036854775808").out, "L\r\n-9223372036854775808\r\n");
  // The length 31 keeps the zero byte between a and b; built from the char pointer alone the
  // string would stop at it.
  r = Sql("csv", std::string("insert into T values (1, 'a\0b')", 31));
  EXPECT_EQ(r.code, 1);
  // The zero byte is shown as \0 in the message, and the row count at 235 shows nothing was
  // inserted.
  EXPECT_EQ(r.err, "frimtable: 'a\\0b' is not a valid string value for field 'S'\n");
  EXPECT_EQ(Sql("csv", "select count(*) as N from T").out, "N\r\n1\r\n");
}

TEST_F(FrimtableSqlTest, AnEncryptedFileAsksForItsPasswordOnTheTerminal) {
  frim::testing::QuickPasswordChecks quick;
  {
    std::istringstream in("secret\n");
    std::ostringstream out, err;
    Console console{in, out, err, {}, {}, {}};
    // Makes the file encrypted, with the password read from standard input.
    ASSERT_EQ(RunFrimtable({"create", path_, "--password-stdin"}, console), 0) << err.str();
  }
  ASSERT_EQ(Run({"--password-stdin", "create table T (A integer); insert into T values (7)"}, "secret\n").code, 0);
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: no terminal
    bool hook;
    int code;
    const char* out;
  };
  // Without a hook, or when the hook returns false, the run fails with the hint to use
  // --password-stdin. A wrong answer also exits 1, and its message is not checked.
  const Case cases[] = {
      {"no terminal hook", std::nullopt, false, 1, ""},
      {"not a terminal", std::nullopt, true, 1, ""},
      {"right password", "secret", true, 0, "A\r\n7\r\n"},
      {"wrong password", "secreT", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto ask = [&](const std::string& prompt, std::string& password) {
      asked.push_back(prompt);
      if (!c.answer) return false;
      password = *c.answer;
      return true;
    };
    const Result r = Run({"--format", "csv", "select * from T"}, "",
                         c.hook ? std::function<bool(const std::string&, std::string&)>(ask) : nullptr);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A hook is asked exactly once, with "Password for PATH: ".
    EXPECT_EQ(asked, c.hook ? std::vector<std::string>{"Password for " + path_ + ": "} : std::vector<std::string>{});
    if (!c.hook || !c.answer) {
      EXPECT_EQ(r.err, "frimtable: " + path_ + " is encrypted: give its password with --password-stdin\n");
    }
  }
  // The interactive prompt too.
  std::vector<std::string> prompts;
  // The prompt takes the password from the same hook before the first statement runs.
  const Result r = Prompt({"select * from T;"}, prompts, [](const std::string&, std::string& password) {
    password = "secret";
    return true;
  });
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("A\n-\n7\n"), std::string::npos) << r.out;
}

TEST_F(FrimtableSqlTest, ThePromptLeavesStatementsWithAPasswordOutOfItsHistory) {
  std::vector<std::string> prompts;
  const Result r = Prompt({"create table S (A integer,", "  B string(5)) password 'pw1';", "create table T (A integer);",
                           "insert into T", "  values (1);", ".tables", "alter table S add (C integer)", "  PassWord",
                           "'pw2';", "", "select * from T;", "insert into T values (2,"},
                          prompts);
  EXPECT_EQ(r.code, 0);
  // Every line of a statement holding the word password, in any case and even on a line of its
  // own, is left out: the 2 lines of "create table S" and the 3 of "alter table S". The empty line
  // is left out as well. The dot command and the unfinished last line are kept: 12 lines give 6.
  EXPECT_EQ(history_, (std::vector<std::string>{"create table T (A integer);", "insert into T", "  values (1);",
                                                ".tables", "select * from T;", "insert into T values (2,"}));
}

TEST_F(FrimtableSqlTest, AWriteWaitsItsBusyTimeoutForAnotherProcessThenFails) {
  ASSERT_EQ(Sql("csv", "create table T (A integer)").code, 0);
  // A missing value, a negative value and a unit suffix are usage errors (code 2), apart from code
  // 1 for a failed statement.
  EXPECT_EQ(Run({"--busy-timeout"}).code, 2);
  EXPECT_EQ(Run({"--busy-timeout", "-1", "select * from T"}).code, 2);
  EXPECT_EQ(Run({"--busy-timeout=5s", "select * from T"}).code, 2);
  // Another process holds the write lock until told to let go.
  int ready[2], release[2];
  // ready tells the parent that the child holds the lock; release keeps the child waiting until
  // the parent closes its write end.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    try {
      // The child opens the file through a database of its own, and batch lives until the read
      // loop ends.
      TFrimDatabase database;
      database.SetName("held");
      database.SetDatabaseName("held");
      database.SetDatabaseFileName(path_);
      database.Open();
      TFrimCommitBatch batch(database);
      const char c = 'r';
      // The signal goes only after the batch exists, so the parent's timed write starts while the
      // lock is held.
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      char ignored;
      // read blocks until the parent closes release[1]; end of file returns 0 and ends the loop.
      while (::read(release[0], &ignored, 1) > 0) {
      }
    } catch (const std::exception&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  // Blocks until the child has written 'r'.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  const Result r = Run({"--busy-timeout", "300", "insert into T values (1)"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "frimtable: Database file '" + path_ + "' is in use by another process - Native error: 02160\n");
  // The run waited the whole 300 ms before it gave up.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child exits 0 only if it opened the file, signalled and saw the pipe close without an
  // exception.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // With the child gone the write succeeds at once even with a timeout of 0; 345 shows only row 2,
  // since the insert of 1 failed.
  EXPECT_EQ(Run({"--busy-timeout", "0", "insert into T values (2)"}).code, 0);
  EXPECT_EQ(Sql("csv", "select * from T").out, "A\r\n2\r\n");
}

}  // namespace
}  // namespace frim::tool
