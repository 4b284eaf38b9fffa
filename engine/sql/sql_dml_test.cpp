/*
 * Drives INSERT, UPDATE and DELETE end to end through the StatementTest fixture. Run executes SQL,
 * optionally with parameters; Rows reads chosen fields as '|'-joined text, with null shown as
 * "null"; CodeOf returns the raised error code. The cases cover parse errors, column targeting,
 * the AutoInc rules and INSERT ... SELECT cleanup. They also check that updates and deletes visit
 * each record once, that a NUL in a string is rejected, and how typed parameters behave.
 */
#include "engine/sql/sql_dml.h"

#include <gtest/gtest.h>

#include "engine/platform/datetime.h"
#include "engine/sql/sql_statement_test_support.h"

namespace frim {
namespace {

using testing::StatementTest;

class DmlTest : public StatementTest {
 protected:
  // Three columns, so a short column list or short VALUES leaves the remaining fields null.
  void CreateT() { Run("create table T (A integer, B string(10), C integer)"); }
};

TEST_F(DmlTest, InsertValuesGoToListedColumnsOrToTheFieldsInOrder) {
  // The '12' into integer A and the 34 into string B are converted, giving 12|34.
  struct Case {
    const char* sql;
    const char* row;  // A|B|C
  } cases[] = {
      {"insert into T (A, B) values (1, 'x')", "1|x|null"},
      {"insert into T (B, A) values ('y', 2)", "2|y|null"},
      {"insert into T values (3, 'z')", "3|z|null"},
      // Counts differ: the values go to the table's fields in order.
      {"insert into T (B, A) values (4)", "4|null|null"},
      {"insert into T (C) values (2 * 3 + 1)", "null|null|7"},
      {"insert into T (A, B) values ('12', 34)", "12|34|null"},
      {"insert into T (B) values (NULL)", "null|null|null"},
  };
  // T is created and dropped for each case, so each check sees exactly the one row that the case
  // inserted.
  for (const auto& c : cases) {
    CreateT();
    Run(c.sql);
    // The SQL text is printed with a failure, naming the case.
    EXPECT_EQ(Rows("T", "A;B;C"), std::vector<std::string>{c.row}) << c.sql;
    Run("drop table T");
  }
}

TEST_F(DmlTest, StatementErrorsNameTheirPlace) {
  CreateT();
  struct Case {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"insert", 2070},
      {"insert T values (1)", 2071},
      {"insert into (A) values (1)", 2072},
      {"insert into T password x values (1)", 2080},
      {"insert into T (1) values (1)", 2156},
      {"insert into T (A B) values (1)", 2074},
      {"insert into T values 1", 2077},
      {"insert into T values (1 2)", 2074},
      {"insert into T (A)", 2079},
      {"insert into T values (1) x", 2068},
      {"insert into T (A) values ('x')", 2093},
      {"insert into T (Missing) values (1)", 33},
      {"update", 2082},
      {"update 5 set A = 1", 2083},
      {"update T password x set A = 1", 2084},
      {"update T A = 1", 2085},
      {"update T set A 1", 2086},
      {"update T set A = 1,", 2087},
      {"update T set A = 1 B = 2", 2088},
      {"update T set A = 1 where A = 1 x", 2069},
      {"update T set Missing = 1", 33},
      {"update T set A = 1 where Missing = 1", 2108},
      {"delete T", 1014},
      {"delete from T where A = 1 x", 2067},
      {"delete from T where Missing = 1", 2108},
      {"delete from Missing", 0},  // replaced below: an unknown table fails to open
  };
  for (const auto& c : cases) {
    // A zero code marks the case checked after the loop, where only the fact that something is
    // raised is tested.
    if (c.code == 0) continue;
    std::string message;
    EXPECT_EQ(CodeOf(c.sql, &message), c.code) << c.sql << ": " << message;
  }
  // RaisedBy reports "(nothing raised)" when the call returns normally, so inequality means an
  // error was raised.
  EXPECT_NE(testing::RaisedBy([&] { Run("delete from Missing"); }).message, "(nothing raised)");
}

TEST_F(DmlTest, InsertSelectCopiesRowsFieldByFieldOrIntoTheListedColumns) {
  CreateT();
  Run("create table S (X integer, Y string(10), Z integer)");
  Run("insert into S values (1, 'a', 10); insert into S values (2, 'b', 20)");
  // select * fills T by position: X, Y and Z go to A, B and C.
  Run("insert into T select * from S");
  EXPECT_EQ(Rows("T", "A;B;C"), (std::vector<std::string>{"1|a|10", "2|b|20"}));
  Run("delete from T");
  // Two names for two selected columns: X goes to C, Y goes to B, and A stays null.
  Run("insert into T (C, B) select X, Y from S where X = 2");
  EXPECT_EQ(Rows("T", "A;B;C"), (std::vector<std::string>{"null|b|2"}));
  // The rows are read before any is stored: a table copied into itself doubles.
  Run("insert into S select * from S");
  // Two rows became four and no more.
  EXPECT_EQ(Rows("S", "X").size(), 4u);
  // Every copy made by the three inserts has been removed.
  EXPECT_EQ(InsertCopiesAlive(), 0);
}

TEST_F(DmlTest, AFailingInsertSelectNamesTheRowsItStoredAndRemovesItsCopy) {
  Run("create table T (ID autoinc, Name string(10))");
  Run("insert into T (ID, Name) values (5, 'five')");
  Run("create table S (N integer, Name string(10))");
  Run("insert into S values (10, 'ten'); insert into S values (11, 'eleven'); insert into S values (5, 'dup');"
      "insert into S values (12, 'twelve')");
  std::string message;
  // Rows 10 and 11 are stored, row 5 hits the existing ID 5 and fails with 2159, and row 12 is
  // never reached.
  EXPECT_EQ(CodeOf("insert into T (ID, Name) select N, Name from S", &message), 2159);
  EXPECT_NE(message.find("duplicate AutoInc value (5) failed "), std::string::npos) << message;
  EXPECT_NE(message.find("2 rows were inserted before the failure."), std::string::npos) << message;
  // The two stored rows stay, and the failing row leaves no record.
  EXPECT_EQ(Rows("T", "ID;Name"), (std::vector<std::string>{"5|five", "10|ten", "11|eleven"}));
  EXPECT_EQ(InsertCopiesAlive(), 0);
  // A SELECT that fails to run leaves no copy either.
  EXPECT_EQ(CodeOf("insert into T select * from Missing"), 4);
  EXPECT_EQ(InsertCopiesAlive(), 0);
}

TEST_F(DmlTest, AutoIncValuesMustBeFreeIntegersAndTheCounterNeverMovesBack) {
  Run("create table T (ID autoinc, Name string(10))");
  // Given ID 5 moves the counter to 6 and 'b' takes 6. Given ID 2 leaves the counter at 7, because
  // max(6, 2) + 1 is 7, so 'd' takes 7.
  Run("insert into T (ID, Name) values (5, 'a')");
  Run("insert into T (Name) values ('b')");
  Run("insert into T (ID, Name) values (2, 'c')");
  Run("insert into T (Name) values ('d')");
  EXPECT_EQ(Rows("T", "ID;Name"), (std::vector<std::string>{"2|c", "5|a", "6|b", "7|d"}));

  std::string message;
  // ID 6 is held by 'b'; the message carries both the value and the native error number.
  EXPECT_EQ(CodeOf("insert into T (ID, Name) values (6, 'dup')", &message), 2158);
  EXPECT_NE(message.find("duplicate AutoInc value (6) failed  - Native error: 02158"), std::string::npos) << message;
  // Text and NULL are not integer IDs, so both fail with 2107.
  EXPECT_EQ(CodeOf("insert into T (ID, Name) values ('x', 'text')"), 2107);
  EXPECT_EQ(CodeOf("insert into T (ID, Name) values (NULL, 'null')"), 2107);
  // 7 may not become 6, which 'b' holds; 2157 is the UPDATE form of the duplicate error.
  EXPECT_EQ(CodeOf("update T set ID = 6 where ID = 7"), 2157);
  EXPECT_EQ(Rows("T", "ID;Name"), (std::vector<std::string>{"2|c", "5|a", "6|b", "7|d"}));
  // The failed statements restored the counter, so the next record takes 8.
  Run("insert into T (Name) values ('e')");
  EXPECT_EQ(Rows("T", "ID").back(), "8");
}

TEST_F(DmlTest, DeleteRemovesExactlyTheMatchingRecords) {
  Run("create table G (ID integer, IDInvoice integer, BillTo string(10))");
  Run("insert into G values (1, 1, 'a'); insert into G values (2, 2, ''); insert into G (ID) values (3);"
      "insert into G values (4, 3, 'b'); insert into G values (5, 1, 'c')");
  // A condition that is true for no record deletes nothing.
  Run("delete from G where 1 = 0");
  EXPECT_EQ(Rows("G", "ID").size(), 5u);
  // Removes IDs 1, 2 and 5; record 3 has a null IDInvoice, which IN does not match, so it stays.
  Run("delete from G where IDInvoice IN (1,2)");
  EXPECT_EQ(Rows("G", "ID"), (std::vector<std::string>{"3", "4"}));
  Run("insert into G values (6, 9, '')");
  // Record 3 (null BillTo) and record 6 ('') go, while 4 ('b') stays.
  Run("delete from G where BillTo is NULL or BillTo=''");
  EXPECT_EQ(Rows("G", "ID"), (std::vector<std::string>{"4"}));
  // With no WHERE, every record goes.
  Run("delete from G");
  EXPECT_TRUE(Rows("G", "ID").empty());
}

TEST_F(DmlTest, UpdateChangesTheMatchingRecordsOnceEach) {
  Run("create table T (ID integer, Flag boolean, A integer, B integer)");
  for (int i = 1; i <= 5; ++i) {
    Run("insert into T values (" + std::to_string(i) + ", false, " + std::to_string(i * 10) + ", 0)");
  }
  Run("update T set Flag = true where ID = 3");
  EXPECT_EQ(Rows("T", "ID;Flag"), (std::vector<std::string>{"1|False", "2|False", "3|True", "4|False", "5|False"}));
  // The change takes each record out of the condition; none is skipped.
  Run("update T set Flag = true where Flag = false");
  EXPECT_EQ(Rows("T", "Flag"), (std::vector<std::string>(5, "True")));
  // Values read the record being updated, as it was before the update.
  Run("update T set A = A + 1, B = A where ID < 3");
  EXPECT_EQ(Rows("T", "A;B"), (std::vector<std::string>{"11|10", "21|20", "30|0", "40|0", "50|0"}));
  // With no WHERE, all five records change, each by one.
  Run("update T set A = A + 1");
  EXPECT_EQ(Rows("T", "A"), (std::vector<std::string>{"12", "22", "31", "41", "51"}));
}

TEST_F(DmlTest, AFailingUpdateKeepsTheRecordsChangedBeforeIt) {
  Run("create table T (ID integer, S string(10), N integer)");
  Run("insert into T values (1, '5', 0); insert into T values (2, 'x', 0); insert into T values (3, '7', 0)");
  // Record 1's '5' converts and is posted; record 2's 'x' fails with 2093, and record 3 is never
  // reached.
  EXPECT_EQ(CodeOf("update T set N = S"), 2093);
  EXPECT_EQ(Rows("T", "N"), (std::vector<std::string>{"5", "0", "0"}));
}

TEST_F(DmlTest, ANulInAStringValueFailsTheStatementInsteadOfCuttingTheValue) {
  using namespace std::string_literals;
  Run("create table T (ID integer, S string(10), W widestring(10), M memo)");
  Run("insert into T values (1, 'x', 'y', 'z')");
  // Each statement puts a NUL into a string or widestring value, whether as a literal or produced
  // by ||.
  for (const std::string& sql : {"insert into T values (2, 'a\0b', '', '')"s,
                                 "insert into T (ID, W) values (2, 'a\0b')"s, "update T set S = 'a\0b'"s,
                                 "update T set S = 'a' || 'b\0'"s}) {
    SCOPED_TRACE(::testing::PrintToString(sql));
    EXPECT_NE(testing::RaisedBy([&] { Run(sql); }).message.find("is not a valid string value for field"),
              std::string::npos);
  }
  // None of the failing statements stored or changed anything.
  EXPECT_EQ(Rows("T", "ID;S;W"), std::vector<std::string>{"1|x|y"});
  // A memo holds any bytes.
  Run("update T set M = 'a\0b'"s);
  EXPECT_EQ(Rows("T", "M"), std::vector<std::string>{"a\0b"s});
}

TEST_F(DmlTest, AStringParameterIsStoredAsTextAndRunsNothing) {
  Run("create table Customers (ID integer, Name string(60))");
  TParams params;
  // The parameter's text looks like SQL but is only ever a value.
  params.CreateParam(ftString, "Name").SetAsString("'; drop table Customers; --");
  params.CreateParam(ftInteger, "ID").SetAsInteger(1);
  Run("insert into Customers (ID, Name) values (:ID, :Name)", &params);
  EXPECT_TRUE(Exists("Customers"));
  EXPECT_EQ(Rows("Customers", "ID;Name"), std::vector<std::string>{"1|'; drop table Customers; --"});
  // The delete matches the stored text exactly, so the value came back unchanged.
  Run("delete from Customers where Name = :Name", &params);
  EXPECT_TRUE(Exists("Customers"));
  EXPECT_TRUE(Rows("Customers", "ID").empty());
}

// Dates whose texts order otherwise than the days: 10/5 before 2/1.
TEST_F(DmlTest, DateTimeParametersCompareAsDatesAndTimes) {
  Run("create table T (ID integer, D date, Tm time, DT datetime)");
  Run("insert into T values (1, '1/31/2024', '9:00:00', '1/31/2024 23:59:59');"
      "insert into T values (2, '2/1/2024', '10:00:00', '2/1/2024');"
      "insert into T values (3, '10/5/2024', '10:30:00', '10/5/2024 8:00:00')");
  TParams params;
  params.CreateParam(ftDate, "Jan31").SetAsDate(EncodeDate(2024, 1, 31));
  params.CreateParam(ftDate, "Feb1").SetAsDate(EncodeDate(2024, 2, 1));
  params.CreateParam(ftDate, "Oct6").SetAsDate(EncodeDate(2024, 10, 6));
  params.CreateParam(ftTime, "Ten").SetAsTime(EncodeTime(10, 0, 0, 0));
  params.CreateParam(ftDateTime, "Feb1Noon").SetAsDateTime(EncodeDate(2024, 2, 1) + EncodeTime(12, 0, 0, 0));
  params.CreateParam(ftDateTime, "LastSecond")
      .SetAsDateTime(EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59, 0));
  // D < :Feb1Noon matches 1 and 2 because date 2/1 is midnight, before noon that day; DT >= :Feb1
  // leaves out 1/31 23:59:59.
  struct Case {
    const char* where;
    std::vector<std::string> matched;  // IDs
  } cases[] = {
      {"D >= :Feb1 and D < :Oct6", {"2", "3"}},
      {"D < :Feb1", {"1"}},
      {"D = :Feb1", {"2"}},
      {"D <> :Feb1", {"1", "3"}},
      {"D between :Feb1 and :Oct6", {"2", "3"}},
      {"D in (:Jan31, :Oct6)", {"1"}},
      {"D in (:Jan31, :Feb1)", {"1", "2"}},
      {"D = '2/1/2024'", {"2"}},
      {"Tm >= :Ten", {"2", "3"}},
      {"Tm < :Ten", {"1"}},
      {"DT < :Feb1Noon", {"1", "2"}},
      {"DT = :LastSecond", {"1"}},
      {"DT >= :Feb1", {"2", "3"}},
      {"D < :Feb1Noon", {"1", "2"}},
  };
  for (const auto& c : cases) {
    // Matched records are marked by negating their ID; the next statement flips them back, so
    // every case starts from the same table.
    Run("update T set ID = -ID where " + std::string(c.where), &params);
    std::vector<std::string> matched;
    for (const std::string& id : Rows("T", "ID")) {
      // Only negated IDs count, and their sign is stripped.
      if (id[0] == '-') matched.push_back(id.substr(1));
    }
    EXPECT_EQ(matched, c.matched) << c.where;
    Run("update T set ID = -ID where ID < 0");
  }
}

TEST_F(DmlTest, ANullParameterOfAnyTypeIsNull) {
  const TFieldType types[] = {ftString, ftWideString, ftSmallint, ftInteger, ftWord,     ftLargeint, ftFloat,
                              ftCurrency, ftBCD,      ftBoolean,  ftDate,    ftTime,     ftDateTime};
  Run("create table T (ID integer, S string(10), N integer, F float, B boolean, D date, Tm time, DT datetime)");
  for (const TFieldType type : types) {
    TParams params;
    // No value is set, so the parameter of each type starts as null.
    params.CreateParam(type, "P");
    ASSERT_TRUE(params.ParamByName("P").IsNull());
    Run("insert into T values (1, :P, :P, :P, :P, :P, :P, :P)", &params);
    EXPECT_EQ(Rows("T", "S;N;F;B;D;Tm;DT"), std::vector<std::string>{"null|null|null|null|null|null|null"})
        << FieldTypeName(type);
    Run("update T set S = 'x', N = 1, F = 1, B = true, D = '2/1/2024', Tm = '10:00:00', DT = '2/1/2024'");
    for (const char* field : {"S", "N", "F", "B", "D", "Tm", "DT"}) {
      // Comparing with a null parameter is true for no record, so this delete and the update below
      // leave the row as it is.
      Run("delete from T where " + std::string(field) + " = :P", &params);
      Run("update T set " + std::string(field) + " = :P where " + field + " <> :P", &params);
    }
    EXPECT_EQ(Rows("T", "S;N;F;B;D;Tm;DT"), std::vector<std::string>{"x|1|1|True|2/1/2024|10:00:00 AM|2/1/2024"})
        << FieldTypeName(type);
    // Assigning the null parameter stores null whatever the field's type.
    Run("update T set S = :P, N = :P, F = :P, B = :P, D = :P, Tm = :P, DT = :P", &params);
    EXPECT_EQ(Rows("T", "S;N;F;B;D;Tm;DT"), std::vector<std::string>{"null|null|null|null|null|null|null"})
        << FieldTypeName(type);
    Run("delete from T");
  }
}

TEST_F(DmlTest, MemoryTablesAreSeparateFromTheFile) {
  // The memory table is reached only when MEMORY appears in each statement.
  Run("create table memory M (A integer)");
  Run("insert into memory M values (1)");
  Run("update memory M set A = 2");
  // Nothing named M exists in the file.
  EXPECT_FALSE(Exists("M"));
  auto table = Table("M");
  // Opening it as an in-memory table shows the updated value.
  table->SetInMemory(true);
  table->Open();
  EXPECT_EQ(table->FieldByName("A").AsInteger(), 2);
}

}  // namespace
}  // namespace frim
