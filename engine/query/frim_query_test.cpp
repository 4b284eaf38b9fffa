/*
 * Tests TFrimQuery against a temporary database that the fixture creates for each test. Queries
 * are built on the database file and read back through a separate TFrimTable, so every check sees
 * only what the runs committed. The tests cover multi-statement runs and failures, errors 1088 and
 * 1056, parameter rebuilding, binding and values, and date ranges with and without an index. They
 * also cover live versus static results, a read-only database, caches smaller than a table,
 * master-detail re-opening, and a forked child that exits with queries still open.
 */
#include "engine/query/frim_query.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/data_source.h"
#include "engine/platform/datetime.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_algebra.h"
#include "engine/storage/pfs_manager.h"

namespace frim {
namespace {

using testing::RaisedBy;

class FrimQueryTest : public ::testing::Test {
 protected:
  // Each query gets a name, which prefixes its error messages, and points at the fixture's file by
  // file name rather than by a database name.
  std::unique_ptr<TFrimQuery> Query(const std::string& sql, const std::string& name = "qryAux") {
    auto query = std::make_unique<TFrimQuery>();
    query->SetName(name);
    query->SetDatabaseFileName(db_.Path());
    query->SetSQL(sql);
    return query;
  }

  void Exec(const std::string& sql) { Query(sql)->ExecSQL(); }

  // Ids lists the IDs in the table's record order, so an edit made in place shows in place:
  // editing 2 to 20 gives 1, 20, 3.
  std::vector<int64_t> Ids(const std::string& table_name) {
    TFrimTable table;
    table.SetDatabaseFileName(db_.Path());
    table.SetTableName(table_name);
    table.Open();
    std::vector<int64_t> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID").AsLargeInt());
    return ids;
  }

  void CreateT() {
    // One ExecSQL with four statements: T holds IDs 1, 2, 3 named a, b, c.
    Exec("create table T (ID largeint, Name string(20)); insert into T values (1, 'a');"
         "insert into T values (2, 'b'); insert into T values (3, 'c')");
  }

  testing::TempDatabase db_;
};

TEST_F(FrimQueryTest, ExecSqlRunsEveryStatementInOrderAndStopsAtAFailure) {
  CreateT();
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{1, 2, 3}));
  // The first delete removes ID 1. The insert then fails converting 'x' to largeint, so the final
  // delete never runs and IDs 2 and 3 remain.
  auto query = Query("delete from T where ID = 1; insert into T values ('x', 'y'); delete from T");
  EXPECT_EQ(RaisedBy([&] { query->ExecSQL(); }).message.find("Can't convert"), 0u);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{2, 3}));
  // A statement that does not parse keeps every statement from running.
  query->SetSQL("delete from T; delete from");
  EXPECT_NE(RaisedBy([&] { query->ExecSQL(); }).message, "(nothing raised)");
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{2, 3}));
}

TEST_F(FrimQueryTest, OpenOnAStatementThatIsNotASelectRunsItAndRaises1088WithTheQueryName) {
  CreateT();
  auto query = Query("delete from T", "qryCustomers");
  try {
    query->Open();
    FAIL() << "Open succeeded";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1088);
    EXPECT_EQ(e.Message(),
              "qryCustomers: Error creating cursor handle. Try to use ExecSQL instead of Open method - "
              "Native error: 01088");
  }
  EXPECT_FALSE(query->Active());
  // T is empty, so the delete ran and was committed even though Open raised.
  EXPECT_TRUE(Ids("T").empty());
}

TEST_F(FrimQueryTest, ParamCheckRebuildsParamsKeepingValuesOfNamesThatStay) {
  // ParamCheck is on by default, so :ID yields a parameter as soon as the text is set; nothing
  // runs, so T need not exist.
  auto query = Query("select * from T where ID = :ID");
  ASSERT_EQ(query->Params().Count(), 1);
  query->ParamByName("ID").SetAsInteger(7);
  query->SetSQL("select * from T where ID = :ID and X = :X");
  ASSERT_EQ(query->Params().Count(), 2);
  EXPECT_EQ(query->ParamByName("ID").AsInteger(), 7);
  EXPECT_TRUE(query->ParamByName("X").IsNull());

  // With ParamCheck off, the new text leaves the parameters alone: ID and X stay, and no Y
  // appears.
  query->SetParamCheck(false);
  query->SetSQL("select * from T where Y = :Y");
  EXPECT_EQ(query->Params().Count(), 2);
}

TEST_F(FrimQueryTest, ParametersReachTheStatementsAsValues) {
  CreateT();
  auto query = Query("insert into T (ID, Name) values (:ID, :Name)");
  query->ParamByName("ID").SetAsLargeInt(9);
  // The value is stored verbatim as data: T gains only ID 9 and keeps its other rows.
  query->ParamByName("Name").SetAsString("'; drop table T; --");
  query->ExecSQL();
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{1, 2, 3, 9}));
  TFrimTable table;
  table.SetDatabaseFileName(db_.Path());
  table.SetTableName("T");
  table.Open();
  table.Last();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "'; drop table T; --");
}

TEST_F(FrimQueryTest, ANullParameterStoresNull) {
  CreateT();
  auto query = Query("insert into T (ID, Name) values (:ID, :Name)");
  query->ParamByName("ID").SetAsLargeInt(9);
  // Clear makes the parameter null, and the stored Name is null rather than empty.
  query->ParamByName("Name").Clear();
  query->ExecSQL();
  TFrimTable table;
  table.SetDatabaseFileName(db_.Path());
  table.SetTableName("T");
  table.Open();
  table.Last();
  EXPECT_EQ(table.FieldByName("ID").AsLargeInt(), 9);
  EXPECT_TRUE(table.FieldByName("Name").IsNull());
}

// January's rows by date parameters, through a live result (with and without
// an index on the date) and through computed ones. As texts 10/5/2024 and
// 12/31/2023 would lie between 1/1/2024 and 2/1/2024.
TEST_F(FrimQueryTest, DateParametersSelectByDate) {
  // Every select must yield IDs 1 and 2 (1/5/2024 and 1/31/2024). 2/1/2024 fails the strict <
  // :After bound or lies past :Last, while 10/5/2024 and 12/31/2023 fall outside as dates.
  const char* selects[] = {
      "select ID from Invoice where InvoiceDate >= :First and InvoiceDate < :After order by InvoiceDate, ID",
      "select ID from Invoice where InvoiceDate between :First and :Last order by ID",
      "select ID from Invoice where InvoiceDate >= :First and InvoiceDate < :After or ID < 0 order by ID",
      "select distinct ID from Invoice where InvoiceDate < :After and not InvoiceDate < :First order by ID",
  };
  // The first pass runs without an index and the second with one; Invoice is dropped at the end of
  // each pass so that it can be recreated.
  for (const char* index : {"", "create index ByDate on Invoice (InvoiceDate)"}) {
    Exec("create table Invoice (ID integer, InvoiceDate date)");
    if (*index) Exec(index);
    Exec("insert into Invoice values (1, '1/5/2024'); insert into Invoice values (2, '1/31/2024');"
         "insert into Invoice values (3, '2/1/2024'); insert into Invoice values (4, '10/5/2024');"
         "insert into Invoice values (5, '12/31/2023')");
    for (const char* sql : selects) {
      auto query = Query(sql);
      query->ParamByName("First").SetAsDate(EncodeDate(2024, 1, 1));
      // FindParam guards these, since each select uses only one of After and Last.
      if (query->Params().FindParam("After")) query->ParamByName("After").SetAsDate(EncodeDate(2024, 2, 1));
      if (query->Params().FindParam("Last")) query->ParamByName("Last").SetAsDate(EncodeDate(2024, 1, 31));
      query->Open();
      std::vector<int64_t> ids;
      for (query->First(); !query->Eof(); query->Next()) ids.push_back(query->FieldByName("ID").AsLargeInt());
      EXPECT_EQ(ids, (std::vector<int64_t>{1, 2})) << sql << " " << index;
    }
    Exec("drop table Invoice");
  }
}

// A program may exit with queries open, their results live or computed, and
// with a database of its own connected: the engine's shut-down closes them.
TEST_F(FrimQueryTest, ExitWithOpenQueriesEndsCleanly) {
  CreateT();
  // The parent lets go of its store for the file so that the child opens the file for itself.
  TPFSManager::Instance().ReleaseContainerStore(db_.Path());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      // The database and queries are released from their owners, so nothing destroys them before
      // std::exit runs the engine's shut-down.
      TFrimDatabase* database = std::make_unique<TFrimDatabase>().release();
      database->SetDatabaseName("Exiting");
      database->SetDatabaseFileName(db_.Path());
      database->Open();
      for (const char* sql :
           {"select * from T where ID > 1", "select count(*) as N from T", "select * from T order by Name desc"}) {
        TFrimQuery* query = Query(sql).release();
        query->SetDatabaseName("Exiting");
        query->Open();
      }
      // Committed when ExecSQL returns, which is why the parent later sees ID 4.
      Query("insert into T values (4, 'd')")->ExecSQL();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      // std::_Exit skips exit handlers; status 2 marks the failure.
      std::_Exit(2);
    }
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is false when the child was ended by a signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the exiting program crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the exiting program failed (a sanitizer report above says why)";
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(FrimQueryTest, SqlLineChangesClearTheDataBlockAndTheWholeTextIsSplitIntoLines) {
  // The CRLF splits the text into two lines, and Text then appends CRLF to each line, the last one
  // included.
  auto query = Query("select *\r\nfrom T");
  EXPECT_EQ(query->SQL().Count(), 2);
  EXPECT_EQ(query->SQL().Strings(1), "from T");
  query->SetData("block");
  // The text normalises to the same string, so SetSQL returns early and the data block survives.
  query->SetSQL(query->SQL().Text());  // the same text: nothing changes
  EXPECT_EQ(query->Data(), "block");
  query->SQL().Add("where ID = 1");
  EXPECT_EQ(query->Data(), "");
  EXPECT_EQ(query->SQL().Text(), "select *\r\nfrom T\r\nwhere ID = 1\r\n");
}

TEST_F(FrimQueryTest, CircularDataLinksAreRefused) {
  auto a = Query("select * from T", "qryA");
  auto b = Query("select * from T", "qryB");
  TDataSource source_a(a.get());
  TDataSource source_b(b.get());
  // b already follows a, so a following b would close a loop and is refused with 1056; a following
  // itself is refused too, and a keeps no source.
  b->SetDataSource(&source_a);
  try {
    a->SetDataSource(&source_b);
    FAIL() << "circular link accepted";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1056);
    EXPECT_EQ(e.Message(), "qryA: Circular datalinks are not allowed - Native error: 01056");
  }
  EXPECT_EQ(RaisedBy([&] { a->SetDataSource(&source_a); }).message,
            "qryA: Circular datalinks are not allowed - Native error: 01056");
  EXPECT_EQ(a->DataSource(), nullptr);
}

TEST_F(FrimQueryTest, RowsAffectedCountsTheLastStatementsRows) {
  CreateT();
  // The update touches IDs 2 and 3, giving 2; the later delete removes all 3 rows.
  auto query = Query("update T set Name = 'z' where ID > 1");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 2);
  query->SetSQL("delete from T");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 3);
}

TEST_F(FrimQueryTest, OpenShowsTheResultOfTheLastStatementAfterRunningTheOthers) {
  CreateT();
  // Deleting ID 2 leaves 2 rows. The second text empties T first, so its select shows no rows, and
  // TableName reads T only while the query is open.
  auto query = Query("delete from T where ID = 2; select * from T");
  query->Open();
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RecordCount(), 2);
  query->Close();
  query->SetSQL("delete from T; select * from T");
  query->Open();
  EXPECT_TRUE(query->Active());
  EXPECT_TRUE(query->IsEmpty());
  EXPECT_EQ(query->DatabaseFileName(), db_.Path());
  EXPECT_EQ(query->TableName(), "T");
  query->Close();
  EXPECT_EQ(query->DatabaseFileName(), db_.Path());
  EXPECT_EQ(query->TableName(), "");
  EXPECT_FALSE(query->InMemory());
}

TEST_F(FrimQueryTest, ExecSqlOnASelectRunsItAndKeepsNoCursor) {
  CreateT();
  auto query = Query("select * from T");
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  // The select ran, so the flag is set even though no cursor was kept.
  EXPECT_TRUE(query->LastStatementWasQuery());
  query->SetSQL("select * from Missing");
  EXPECT_NE(RaisedBy([&] { query->ExecSQL(); }).message, "(nothing raised)");
}

TEST_F(FrimQueryTest, ALiveResultShowsTheConditionsRecordsUnderItsAliasesAndChangesTheTable) {
  CreateT();
  // CustNo is ID under an alias. Editing the first record of the result (ID 2) to 20 writes
  // through to T in place.
  auto query = Query("select ID as CustNo from T where ID > 1");
  query->Open();
  ASSERT_EQ(query->FieldCount(), 1);
  EXPECT_EQ(query->Fields()[0].FieldName(), "CustNo");
  EXPECT_EQ(query->RecordCount(), 2);
  query->First();
  query->Edit();
  query->FieldByName("CustNo").SetAsLargeInt(20);
  query->Post();
  query->Close();
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{1, 20, 3}));
}

TEST_F(FrimQueryTest, AStaticResultIsACopyThatGoesWithTheQuery) {
  CreateT();
  // An aggregate gives a static result: the edit to 99 changes only the copy, T keeps 1, 2, 3, and
  // no temporary table survives the close.
  auto query = Query("select max(ID) as MID from T");
  query->Open();
  ASSERT_EQ(query->RecordCount(), 1);
  EXPECT_EQ(query->FieldByName("MID").AsLargeInt(), 3);
  query->Edit();
  query->FieldByName("MID").SetAsLargeInt(99);
  query->Post();
  query->Close();
  EXPECT_FALSE(query->InMemory());
  EXPECT_EQ(Ids("T"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(TempTablesAlive(), 0);
}

// A database opened only to read still answers SELECTs that need a temporary
// table (aggregates, expressions) or a temporary index (ORDER BY): neither is
// written to the file.
TEST_F(FrimQueryTest, AReadOnlyDatabaseAnswersStaticSelects) {
  CreateT();
  // The fixture's store is released so that the read-only database opens the file itself.
  TPFSManager::Instance().ReleaseContainerStore(db_.Path());
  TFrimDatabase database;
  database.SetName("ro");
  database.SetDatabaseName("ro");
  database.SetDatabaseFileName(db_.Path());
  database.SetReadOnly(true);
  database.Open();
  const struct {
    const char* sql;
    const char* value;
  } cases[] = {{"select max(ID) as MID from T", "3"},
               {"select ID * 2 as D from T where ID = 3", "6"},
               {"select Name from T where ID = 3", "c"},
               {"select Name from T where ID > 1 order by Name desc", "c"}};
  for (const auto& c : cases) {
    TFrimQuery query;
    query.SetDatabaseName("ro");
    query.SetSQL(c.sql);
    query.Open();
    query.First();
    EXPECT_EQ(query.Fields()[0].AsString(), c.value) << c.sql;
    query.Close();
  }
  database.Close();
}

// Record caches far smaller than the table: every page is read and given
// away again many times over, and the answers stay those of the records.
TEST_F(FrimQueryTest, CachesSmallerThanATableGiveTheSameAnswers) {
  // The destructor restores the limit even when an ASSERT leaves the test early.
  struct CacheLimit {
    uint64_t before = TFrimDatabase::CacheLimit();
    ~CacheLimit() { TFrimDatabase::SetCacheLimit(before); }
  } restore;
  TFrimDatabase::SetCacheLimit(0);  // each cache keeps only its first few pages
  Exec("create table W (ID largeint, K integer, Filler string(2000))");
  {
    TFrimTable table;
    table.SetDatabaseFileName(db_.Path());
    table.SetTableName("W");
    table.Open();
    // Writes IDs 0 to 2999, with K = ID % 7 and Filler = "p" followed by the ID.
    for (int i = 0; i < 3000; ++i) {
      table.Append();
      table.FieldByName("ID").SetAsLargeInt(i);
      table.FieldByName("K").SetAsInteger(i % 7);
      table.FieldByName("Filler").SetAsString("p" + std::to_string(i));
      table.Post();
    }
  }
  const auto scalar = [&](const std::string& sql) {
    auto query = Query(sql);
    query->Open();
    return query->Fields()[0].AsLargeInt();
  };
  // IDs with ID % 7 == 3 run 3, 10, …, 2999: (2999 − 3) / 7 + 1 = 429.
  EXPECT_EQ(scalar("select count(*) from W where K = 3"), 429);
  EXPECT_EQ(scalar("select sum(ID) from W where Filler like 'p29%'"), 29 + 2945 + 294950);  // 29, 290-299, 2900-2999
  // Rows 1500 to 2999 move to K 10 through 16, so exactly 1500 rows have K >= 10.
  Exec("update W set K = K + 10 where ID >= 1500");
  EXPECT_EQ(scalar("select count(*) from W where K >= 10"), 1500);
  // K = 12 picks IDs from 1500 up with ID % 7 == 2. Since 1500 % 7 == 2, these run 1500, 1507, …,
  // 2998: 214 steps plus one gives 215 rows.
  auto ordered = Query("select ID from W where K = 12 order by Filler desc");
  ordered->Open();
  std::vector<int64_t> ids;
  for (ordered->First(); !ordered->Eof(); ordered->Next()) ids.push_back(ordered->Fields()[0].AsLargeInt());
  ASSERT_EQ(ids.size(), 215u);
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_GT("p" + std::to_string(ids[i - 1]), "p" + std::to_string(ids[i]));  // text order, descending
  }
  // Deletes IDs 0 to 1499, leaving 1500 rows whose smallest ID is 1500.
  Exec("delete from W where K < 10");
  EXPECT_EQ(scalar("select count(*) from W"), 1500);
  EXPECT_EQ(scalar("select min(ID) from W"), 1500);
}

TEST_F(FrimQueryTest, SqlAssignmentRulesWhileOpen) {
  CreateT();
  auto query = Query("select * from T");
  query->Open();
  // The identical text keeps the query open; the different one closes it.
  query->SetSQL("select * from T");
  EXPECT_TRUE(query->Active());
  query->SetSQL("select * from T where ID = 1");
  EXPECT_FALSE(query->Active());
  query->Open();
  // A change through the line list closes even when the text ends up equal.
  const std::string text = query->SQL().Text();
  // SetText on the line list fires OnChange even though the text is unchanged, which closes the
  // query.
  query->SQL().SetText(text);
  EXPECT_FALSE(query->Active());
  // A separate query adds a second row with ID 1; reopening runs the select again, so "where ID =
  // 1" now finds 2 rows.
  Exec("insert into T values (1, 'again')");
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
}

TEST_F(FrimQueryTest, ADetailQueryFollowsItsMastersRecord) {
  CreateT();
  // In G, TID 1 occurs once, TID 2 twice and TID 3 never.
  Exec("create table G (ID largeint, TID largeint); insert into G values (1, 1); insert into G values (2, 2);"
       "insert into G values (3, 2)");
  auto master = Query("select * from T", "qryMaster");
  auto detail = Query("select * from G where TID = :ID", "qryDetail");
  TDataSource source(master.get());
  detail->SetDataSource(&source);
  master->Open();
  detail->Open();
  // The master is on ID 1 (one G row). Next moves to ID 2 (two rows) and then to ID 3 (none), and
  // each move re-opens the detail, which stays active.
  EXPECT_EQ(detail->RecordCount(), 1);
  master->Next();
  EXPECT_TRUE(detail->Active());
  EXPECT_EQ(detail->RecordCount(), 2);
  master->Next();
  EXPECT_TRUE(detail->IsEmpty());
  // A parameter set by hand is left alone.
  detail->ParamByName("ID").SetAsLargeInt(1);
  // A bound parameter is skipped when filling from the master, so the re-open that First triggers
  // keeps the hand-set 1.
  detail->ParamByName("ID").SetBound(true);
  master->First();
  EXPECT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName("ID").AsLargeInt(), 1);
}

}  // namespace
}  // namespace frim
