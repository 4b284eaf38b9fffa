/*
 * Tests the table-defining statements end to end through the StatementTest fixture. Each case runs
 * SQL and then opens the resulting table to check its fields, indexes and settings, or checks the
 * error code and message text that a failing statement yields. Separate cases cover names refused
 * because they cannot name a file, cleanup after a failed CREATE TABLE, and how ALTER TABLE treats
 * columns, existing records and the primary index.
 */
#include "engine/sql/sql_ddl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "engine/sql/sql_statement_test_support.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/single_file_system.h"

namespace frim {
namespace {

using testing::StatementTest;

class DdlTest : public StatementTest {};

TEST_F(DdlTest, CreateTableMakesRequiredSizedFieldsAndANumberedPrimaryIndex) {
  // VARCHAR maps to ftString with its size, NOT NULL to required and NULL to not required; the
  // primary index must be the only one with ixPrimary.
  Run("create table X (ID autoinc, Name varchar(40) not null, Price float null, Note memo, "
      "primary key (ID))");
  auto table = Table("X");
  table->Open();
  ASSERT_EQ(table->FieldDefs().Count(), 4);
  const TFieldDef& name = table->FieldDefs().Find("Name");
  EXPECT_EQ(name.DataType(), ftString);
  EXPECT_EQ(name.Size(), 40);
  EXPECT_TRUE(name.Required());
  EXPECT_FALSE(table->FieldDefs().Find("Price").Required());
  EXPECT_EQ(table->FieldDefs().Find("Note").DataType(), ftMemo);
  EXPECT_EQ(table->FieldDefs().Find("ID").DataType(), ftAutoInc);
  table->IndexDefs().Update();
  int primaries = 0;
  for (int i = 0; i < table->IndexDefs().Count(); ++i) {
    const TIndexDef& def = table->IndexDefs()[i];
    if (!def.Options().Contains(ixPrimary)) continue;
    ++primaries;
    // The suffix after PK_ID comes from StatementNameNumber(), so only its digit form is checked.
    EXPECT_TRUE(std::regex_match(def.Name(), std::regex("PK_ID[0-9]{1,5}"))) << def.Name();
    EXPECT_EQ(def.FieldList(), std::vector<std::string>{"ID"});
  }
  EXPECT_EQ(primaries, 1);
}

TEST_F(DdlTest, TableSettingsReachTheNewTable) {
  // Every table setting appears once so each can be checked on the table; blobcompressionlevel max
  // must come back as clMax.
  Run("create table S (Name string(10), Data blob, password 'pw', blobcompressionlevel max, "
      "blobblocksize 1024, lastautoinc 41, autoindexes)");
  auto table = Table("S", "pw");
  table->Open();
  EXPECT_TRUE(table->Encrypted());
  EXPECT_EQ(table->BLOBCompression(), clMax);
  EXPECT_EQ(table->BLOBBlockSize(), 1024);
  EXPECT_TRUE(table->AutoIndexes());
  EXPECT_EQ(table->DataManager()->Header().LastAutoIncValue, 41);
  table->Close();
  // Opening the encrypted table without its password must raise.
  EXPECT_NE(testing::RaisedBy([&] { Table("S")->Open(); }).message, "(nothing raised)");
}

TEST_F(DdlTest, ParseErrorsNameTheirPlace) {
  // Each case pairs a failing statement with its expected code and a fragment of its message; the
  // fragment is empty when the statement simply ends too early.
  struct Case {
    const char* sql;
    int32_t code;
    const char* text;  // in the message
  } cases[] = {
      {"create table X (Name string)", 2008, "')'"},
      {"create table X (Name text(5))", 2007, "'text' at line 1, column 22"},
      {"create table X Name", 2004, "'Name'"},
      {"create table X (1 integer)", 2005, "'1'"},
      {"create table X (A 'integer')", 2006, "'integer'"},
      {"create table X (A string(x))", 2009, "'x'"},
      {"create table X (A string(5 x))", 2010, "'x'"},
      {"create table X (A integer not 5)", 2011, "'5'"},
      {"create table X (A integer 'q')", 2044, "'q'"},
      {"create table X (A integer) extra", 2015, "'extra'"},
      {"create table X (A integer, password secret)", 2016, "'secret'"},
      {"create table X (A integer, password 'a' 'b')", 2017, "'b'"},
      {"create table X (A integer, blobcompressionlevel 5)", 2019, "'5'"},
      {"create table X (A integer, blobcompressionlevel huge)", 2020, "'huge'"},
      {"create table X (A integer, blobblocksize big)", 2023, "'big'"},
      {"create table X (A integer, lastautoinc 5 6)", 2027, "'6'"},
      {"create table X (A integer, primary key (1))", 2119, "'1'"},
      {"create table X (A integer, primary key (A B))", 2120, "'B'"},
      {"create table (A integer)", 2003, "'('"},
      {"create table", 1004, ""},
      {"create table X (A integer not)", 2011, "')'"},
      {"create index", 2053, ""},
      {"create unique table X (A)", 2052, "'table'"},
      {"create index I T (A)", 2054, "'T'"},
      {"create index I on T A", 2056, "'A'"},
      {"create index I on T (A, 1)", 2057, "'1'"},
      {"create index I on T (A password x)", 2059, "'x'"},
      {"create index I on T (A) more", 2050, "'more'"},
      {"drop index T", 2063, ""},
      {"drop index T I", 2064, "Token '.' expected, but 'I'"},
      {"drop index T.", 2065, ""},
      {"drop index T.I password 5", 2066, "'5'"},
      {"drop index T.I x", 2061, "'x'"},
      {"drop table T x", 2034, "'x'"},
      {"alter table T rename (A)", 2041, "'rename'"},
      {"alter table T select (A)", 2040, "'select'"},
      {"alter table T add", 2042, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CodeOf(c.sql, &message), c.code) << c.sql << ": " << message;
    // An empty fragment always matches, so the cases that end early check only the code.
    EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
  }
}

TEST_F(DdlTest, CreatingAnExistingTableIsRefusedAndKeepsIt) {
  Run("create table Customers (ID largeint)");
  Run("insert into Customers (ID) values (7)");
  std::string message;
  // The refusal must not disturb the existing table, so the earlier row is still read back.
  EXPECT_EQ(CodeOf("create table Customers (Name string(5))", &message), 2117);
  EXPECT_NE(message.find("Table 'Customers' already exists"), std::string::npos) << message;
  EXPECT_EQ(Rows("Customers", "ID"), std::vector<std::string>{"7"});
}

TEST_F(DdlTest, AFailedCreateLeavesNoFilesBehind) {
  std::string message;
  // Key column Missing names no column, so creation fails with 2014 and must leave no table X
  // behind.
  EXPECT_EQ(CodeOf("create table X (A integer, primary key (Missing))", &message), 2014);
  EXPECT_NE(message.find("Error creating table: '"), std::string::npos) << message;
  EXPECT_FALSE(Exists("X"));
  // A corrected statement then creates the table instead of finding it there.
  Run("create table X (A integer, primary key (A))");
  EXPECT_TRUE(Exists("X"));
}

TEST_F(DdlTest, NamesThatCannotNameAFileAreRefusedAsInvalid) {
  Run("create table T (A integer)");
  struct Case {
    const char* sql;
    int32_t code;
    const char* text;  // in the message
  } cases[] = {
      {"create table \"../evil\" (A integer)", 2014, "Invalid table name \"../evil\""},
      {"create table \"..\\evil\" (A integer)", 2014, "Invalid table name \"..\\evil\""},
      {"create table \"a/b\" (A integer)", 2014, "Invalid table name \"a/b\""},
      {"create table \"  \" (A integer)", 2014, "Invalid table name \"  \""},
      {"create table \"x\ty\" (A integer)", 2014, "Invalid table name \"x\ty\""},
      {"create index \"a/b\" on T (A)", 0, "Invalid index name \"a/b\""},
      {"create index \"a\x01\" on T (A)", 0, "Invalid index name \"a\x01\""},
  };
  for (const Case& c : cases) {
    // CREATE INDEX reports the table's errors as they are, without a native code.
    std::string message = "(nothing raised)";
    int32_t code = 0;
    try {
      code = CodeOf(c.sql, &message);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(code, c.code) << c.sql << ": " << message;
    EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
  }
  // Neither refused index name may have been added to T.
  auto table = Table("T");
  table->Open();
  table->IndexDefs().Update();
  EXPECT_EQ(table->IndexDefs().IndexOf("a/b"), -1);
  EXPECT_EQ(table->IndexDefs().IndexOf("a\x01"), -1);
  table->Close();
  // No file of a refused table is left anywhere in the container.
  TPFSManager::Instance().ReleaseContainerStore(db_.Path());
  TFSingleFileSystem fs(db_.Path(), -1, 8, 4096, "", "", "", false, kModeReadOnly);
  std::vector<std::string> names;
  for (int32_t item : fs.Directory().ItemsInFolder(kRootFolder)) names.push_back(fs.Directory().ReadItem(item).Name);
  std::sort(names.begin(), names.end());
  // Only T's three files remain, so none of the refused tables left a file.
  EXPECT_EQ(names, (std::vector<std::string>{"T.col", "T.dat", "T.idx"}));
}

TEST_F(DdlTest, IndexesAreAddedWithTheirOrderAndDroppedByTableAndName) {
  Run("create table T (A integer, B string(10))");
  // B is case-insensitive in the unique index, so 'x' and 'X' collide for A = 1.
  Run("create unique index ByAB on T (A desc, B nocase)");
  auto table = Table("T");
  table->Open();
  table->IndexDefs().Update();
  const TIndexDef& def = table->IndexDefs().Find("ByAB");
  EXPECT_TRUE(def.Options().Contains(ixUnique));
  EXPECT_EQ(def.FieldList(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(def.DescFields(), "A");
  EXPECT_EQ(def.CaseInsFields(), "B");
  table->Close();
  Run("insert into T values (1, 'x')");
  // The duplicate insert must raise while the index exists.
  EXPECT_NE(testing::RaisedBy([&] { Run("insert into T values (1, 'X')"); }).message, "(nothing raised)");
  Run("drop index T.ByAB");
  table->Open();
  table->IndexDefs().Update();
  EXPECT_EQ(table->IndexDefs().IndexOf("ByAB"), -1);
  table->Close();
  // Once the index is dropped, the same row is accepted.
  Run("insert into T values (1, 'X')");
  EXPECT_EQ(Rows("T", "A;B").size(), 2u);
}

TEST_F(DdlTest, DropTableRemovesIt) {
  Run("create table T (A integer)");
  Run("drop table T");
  EXPECT_FALSE(Exists("T"));
}

TEST_F(DdlTest, AlterTableAddsDropsAndModifiesColumnsAndDropsThePrimaryIndex) {
  Run("create table T (ID integer, Old string(5), Name string(5), primary key (ID))");
  Run("insert into T values (1, 'o', 'n')");
  // A DROP without a primary key clause also removes the primary index, which the loop below
  // checks.
  Run("alter table T drop (Old)");
  auto table = Table("T");
  table->Open();
  EXPECT_EQ(table->FindField("Old"), nullptr);
  table->IndexDefs().Update();
  for (int i = 0; i < table->IndexDefs().Count(); ++i) {
    EXPECT_FALSE(table->IndexDefs()[i].Options().Contains(ixPrimary)) << table->IndexDefs()[i].Name();
  }
  table->Close();
  EXPECT_EQ(Rows("T", "ID;Name"), std::vector<std::string>{"1|n"});

  // A required column cannot be added to a table with records; the table stays.
  EXPECT_EQ(CodeOf("alter table T add (Req integer not null)"), 2047);
  EXPECT_EQ(Rows("T", "ID;Name"), std::vector<std::string>{"1|n"});

  // ADD can restore the primary key in the same statement as a new column.
  Run("alter table T add (Qty integer, primary key (ID))");
  Run("alter table T modify (Name string(20) not null)");
  table->Open();
  EXPECT_FALSE(table->FieldDefs().Find("Qty").Required());
  EXPECT_EQ(table->FieldDefs().Find("Name").Size(), 20);
  EXPECT_TRUE(table->FieldDefs().Find("Name").Required());
  table->Close();
  // The existing record gets null for the added Qty column.
  EXPECT_EQ(Rows("T", "ID;Name;Qty"), std::vector<std::string>{"1|n|null"});

  std::string message;
  // A MODIFY of an absent field fails inside ALTER's handler, so it is reported with 2047.
  EXPECT_EQ(CodeOf("alter table T modify (Missing integer)", &message), 2047);
  EXPECT_NE(message.find("Field 'Missing' not found"), std::string::npos) << message;
}

}  // namespace
}  // namespace frim
