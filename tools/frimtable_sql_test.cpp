// frimtable sql, run in-process: statements, output formats, errors and commits.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"
#include "tools/frimtable_commands.h"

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
    Console console{in, out, err, {}};
    const int code = RunFrimtable({"sql", path_, "--format", format, sql}, console);
    // Each run is a process of its own: its file must be released for the next.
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
  r = Sql("csv", "delete from T; delete T");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Native error: 01014"), std::string::npos) << r.err;
  EXPECT_EQ(Sql("csv", "select * from T").out, "ID\r\n1\r\n");
}

}  // namespace
}  // namespace frim::tool
