/*
 * Tests that a query keeps open the tables its statements touched, counted by qzDataManagerCount,
 * until ReleaseTables or its destruction. Each test also checks that the query still sees other
 * queries' changes, survives failed statements, and gets each run onto disk unless a
 * TFrimCommitBatch holds it back. The fixture opens one database on a temporary file. Queries
 * reach that database through the name "KeeperDb". Value reads single results, and RowsOnDisk
 * counts rows in a fresh copy of the file.
 */
#include "engine/access/sql_table_keeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/field.h"
#include "engine/storage/pfs_manager.h"

namespace frim {
namespace {

// Queries on a named database, as the program runs them.
class TableKeeperTest : public ::testing::Test {
 protected:
  // Queries find this component only by the name "KeeperDb", so it must be named and open before
  // any query from Query runs.
  TableKeeperTest() {
    db_.SetName("KeeperDb");
    db_.SetDatabaseName("KeeperDb");
    db_.SetDatabaseFileName(temp_.Path());
    db_.Open();
  }
  ~TableKeeperTest() override { db_.Close(); }

  // The caller owns the returned query, and destroying it gives up the tables it kept.
  std::unique_ptr<TFrimQuery> Query(const std::string& name = "qryAux") {
    auto query = std::make_unique<TFrimQuery>();
    query->SetName(name);
    query->SetDatabaseName("KeeperDb");
    return query;
  }

  // The first field of the one row a SELECT gives, as text.
  std::string Value(TFrimQuery& query, const std::string& sql) {
    query.SetSQL(sql);
    query.Open();
    // A NULL field yields the text "null", so tests can compare an empty result as a string.
    const std::string text = query.Fields()[0].IsNull() ? "null" : query.Fields()[0].AsString();
    query.Close();
    return text;
  }

  // Records of T in a copy of the database file as it is on disk now.
  int RowsOnDisk() {
    // The counter gives every call a new file name, because std::filesystem::copy_file throws by
    // default when the target already exists.
    const std::string copy = temp_.File("copy" + std::to_string(++copies_) + ".edb");
    std::filesystem::copy_file(temp_.Path(), copy);
    TFrimTable table;
    table.SetDatabaseFileName(copy);
    table.SetTableName("T");
    table.Open();
    const int rows = table.RecordCount();
    table.Close();
    // The copy's container store is released after counting, so the manager does not keep the copy
    // open.
    TPFSManager::Instance().ReleaseContainerStore(copy);
    return rows;
  }

  testing::TempDatabase temp_;
  TFrimDatabase db_;
  int copies_ = 0;
};

TEST_F(TableKeeperTest, AQueryKeepsItsTablesOpenUntilItGoes) {
  // The count is taken first because tables opened elsewhere may already be counted. In the trace,
  // create leaves it unchanged, the insert keeps T (+1), and the select reuses T (+1).
  // ReleaseTables returns it to the baseline, the update keeps T again (+1), and reset returns to
  // the baseline.
  const int before = qzDataManagerCount();
  auto query = Query();
  query->SetSQL("create table T (ID largeint, Name string(20))");
  query->ExecSQL();
  EXPECT_EQ(qzDataManagerCount(), before);
  query->SetSQL("insert into T values (1, 'a')");
  query->ExecSQL();
  EXPECT_EQ(qzDataManagerCount(), before + 1);
  EXPECT_EQ(Value(*query, "select max(ID) from T"), "1");
  EXPECT_EQ(qzDataManagerCount(), before + 1);
  query->ReleaseTables();
  EXPECT_EQ(qzDataManagerCount(), before);
  query->SetSQL("update T set Name = 'b'");
  query->ExecSQL();
  EXPECT_EQ(qzDataManagerCount(), before + 1);
  query.reset();
  EXPECT_EQ(qzDataManagerCount(), before);
}

TEST_F(TableKeeperTest, StatementsSeeDefinitionsAndRowsOtherQueriesChanged) {
  auto a = Query("qryA");
  auto b = Query("qryB");
  a->SetSQL("create table T (ID largeint); insert into T values (1); insert into T values (2)");
  a->ExecSQL();
  EXPECT_EQ(Value(*a, "select count(*) from T"), "2");
  // Rows another query adds, and a column it adds, are seen at once.
  b->SetSQL("insert into T values (3); alter table T add (Name string(10)); update T set Name = 'n' where ID = 3");
  b->ExecSQL();
  EXPECT_EQ(Value(*a, "select count(*) from T"), "3");
  EXPECT_EQ(Value(*a, "select max(Name) from T"), "n");
  // A table another query drops and makes again is the new one.
  b->SetSQL("drop table T; create table T (X integer); insert into T values (7)");
  b->ExecSQL();
  EXPECT_EQ(Value(*a, "select sum(X) from T"), "7");
  a->SetSQL("delete from T where X = 7");
  a->ExecSQL();
  EXPECT_EQ(Value(*b, "select count(*) from T"), "0");
}

TEST_F(TableKeeperTest, AFailedStatementLeavesTheKeptTableUsable) {
  auto query = Query();
  query->SetSQL("create table T (ID largeint, Name string(5)); insert into T values (1, 'a')");
  query->ExecSQL();
  // The three statements fail on a wrong type in insert, a wrong type in update and an unknown
  // column in delete.
  for (const char* failing : {"insert into T values ('x', 'b')", "update T set ID = 'y'", "delete from T where Missing = 1"}) {
    query->SetSQL(failing);
    EXPECT_ANY_THROW(query->ExecSQL()) << failing;
  }
  query->SetSQL("insert into T values (2, 'c'); update T set Name = 'd' where ID = 2; delete from T where ID = 1");
  query->ExecSQL();
  // Row 2 is added and row 1 deleted, leaving 1 row, whose Name is "d".
  EXPECT_EQ(Value(*query, "select count(*) from T"), "1");
  EXPECT_EQ(Value(*query, "select max(Name) from T"), "d");
}

TEST_F(TableKeeperTest, WhatARunChangedIsOnDiskWhenItReturnsUnlessABatchGathersIt) {
  auto query = Query();
  query->SetSQL("create table T (ID largeint); insert into T values (1)");
  query->ExecSQL();
  EXPECT_EQ(RowsOnDisk(), 1);
  // A failing statement does not take back what ran before it.
  query->SetSQL("insert into T values (2); insert into Nowhere values (3)");
  // Row 2 was inserted before the statement on Nowhere failed, so 2 rows stay on disk.
  EXPECT_ANY_THROW(query->ExecSQL());
  EXPECT_EQ(RowsOnDisk(), 2);
  {
    TFrimCommitBatch batch(db_);
    query->SetSQL("insert into T values (4)");
    query->ExecSQL();
    query->ExecSQL();
    // Both runs of insert 4 are held by the batch: the disk has 2 rows until Commit, then 4.
    EXPECT_EQ(RowsOnDisk(), 2);
    batch.Commit();
    EXPECT_EQ(RowsOnDisk(), 4);
  }
  // With the batch gone, this run goes straight to disk, giving 5 rows.
  query->ExecSQL();
  EXPECT_EQ(RowsOnDisk(), 5);
}

TEST_F(TableKeeperTest, TableMaintenanceOutsideSqlIsNotBlockedByKeptTables) {
  auto query = Query();
  query->SetSQL("create table T (ID largeint); insert into T values (1)");
  query->ExecSQL();
  TFrimTable table;
  table.SetDatabaseName("KeeperDb");
  table.SetTableName("T");
  // The table is renamed and deleted while the query still keeps T open.
  table.RenameTable("U");
  table.SetTableName("U");
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  query->SetSQL("create table T (ID largeint); insert into T values (2)");
  query->ExecSQL();
  EXPECT_EQ(Value(*query, "select sum(ID) from T"), "2");
}

TEST_F(TableKeeperTest, TablesItsDatabaseClosedAreOpenedAgain) {
  auto query = Query();
  query->SetSQL("create table T (ID largeint); insert into T values (5)");
  query->ExecSQL();
  db_.Close();
  db_.Open();
  query->SetSQL("insert into T values (6)");
  query->ExecSQL();
  // The query opens T again after the database reopened, so 5 + 6 = 11.
  EXPECT_EQ(Value(*query, "select sum(ID) from T"), "11");
  // What the query changed reaches the file when the database closes.
  db_.Close();
  // The store is released so that the reopened database reads the file itself.
  TPFSManager::Instance().ReleaseContainerStore(temp_.Path());
  db_.Open();
  TFrimTable table;
  table.SetDatabaseName("KeeperDb");
  table.SetTableName("T");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
  table.Close();
}

}  // namespace
}  // namespace frim
