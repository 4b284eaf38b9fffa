/*
 * Tests SELECT planning and execution end to end against a temporary database that the fixture
 * fills afresh for each test with Customers, Orders and an empty table. Run opens a text with
 * OpenSelect and flattens the cursor into text rows under a header line, so expected results
 * compare as string vectors. CodeOf sends the text through TSQLScriptProcessor instead and returns
 * the native code of any FTblException. The tests cover single-table results, joins, set
 * operations, columns passing through joins and groups, group order, error codes and messages,
 * live versus temporary results, temporary indexes and names, SELECT INTO and the script
 * processor. Several tests end by checking that TempTablesAlive() is zero, so a temporary table
 * left behind by a failed or closed statement shows up as a failure.
 */
#include "engine/sql/sql_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_script_processor.h"

namespace frim {
namespace {

// Customers (ID, Name, City, Notes; indexes on ID and Name) and Orders
// (OID, CustID, Amount) in a database file of their own.
using Rows = std::vector<std::string>;

// Each test gets a fresh TempDatabase. The tables are created in the constructor, so every test
// starts from the same five customers and five orders.
class SelectTest : public ::testing::Test {
 protected:
  SelectTest() {
    // The context must name the database file before any query runs, because OpenSelect and the
    // script processor resolve table names through it.
    context_.DatabaseFileName = db_.Path();
    {
      auto t = Table("Customers");
      testing::DefineCustomers(*t);
      t->CreateTable();
      t->Open();
      testing::AddCustomer(*t, 1, "Alice", "Oslo");
      testing::AddCustomer(*t, 2, "bob", "Rome");
      testing::AddCustomer(*t, 3, "Carol", "Oslo");
      // Dave's empty city reads back as NULL in every expected result below. That is why NULL
      // sorts and groups as a city of its own.
      testing::AddCustomer(*t, 4, "Dave", "");
      testing::AddCustomer(*t, 5, "Erin", "Paris");
    }
    {
      auto t = Table("Orders");
      t->FieldDefs().Add("OID", ftInteger);
      t->FieldDefs().Add("CustID", ftLargeint);
      t->FieldDefs().Add("Amount", ftFloat);
      t->CreateTable();
      t->Open();
      const struct {
        int oid;
        int cust;
        double amount;
      } rows[] = {{10, 1, 5.5}, {11, 3, 7}, {12, 1, 2}, {13, 9, 1}, {14, 0, 3}};
      for (const auto& r : rows) {
        t->Append();
        t->FieldByName("OID").SetAsInteger(r.oid);
        // A zero cust leaves CustID unset, so order 14's key is NULL rather than 0.
        if (r.cust) t->FieldByName("CustID").SetAsLargeInt(r.cust);
        t->FieldByName("Amount").SetAsFloat(r.amount);
        t->Post();
      }
    }
    {
      // Empty is created but never opened or filled. It backs the aggregate-over-no-rows cases.
      auto t = Table("Empty");
      t->FieldDefs().Add("X", ftInteger);
      t->CreateTable();
    }
  }
  // Clears any generated-name source a test installed, so the fixed source from
  // GeneratedNamesPassOverTakenOnes cannot reach later tests.
  ~SelectTest() override { SetGeneratedNameSource({}); }

  std::unique_ptr<TFrimTable> Table(const std::string& name) { return db_.Table(name); }

  // Renders a NULL field as the literal text NULL. This keeps it distinct from an empty string in
  // the expected rows.
  static std::string Text(const TField& field) { return field.IsNull() ? "NULL" : field.AsString(); }

  // The result's rows, fields joined by "|", with a first line of field names.
  std::vector<std::string> Run(const std::string& sql) {
    // The TOpenedSelect owns the lexer, the statement and the cursor. It stays alive until the
    // function returns, so the cursor reference below stays valid while rows are read.
    std::unique_ptr<TOpenedSelect> opened = OpenSelect(sql, context_);
    TFrimResultCursor& cursor = *opened->Cursor;
    std::vector<std::string> rows;
    std::string header;
    // The header joins field names with "|". A self join's second Name therefore appears as
    // Name_1.
    for (int i = 0; i < cursor.FieldCount(); ++i) header += (i ? "|" : "") + cursor.Fields()[i].FieldName();
    rows.push_back(header);
    // Rows are read from First to Eof. A result with no records yields only the header line.
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      std::string row;
      for (int i = 0; i < cursor.FieldCount(); ++i) row += (i ? "|" : "") + Text(cursor.Fields()[i]);
      rows.push_back(row);
    }
    return rows;
  }

  // The native code of what running the text raised (0: nothing).
  int CodeOf(const std::string& sql, std::string* message = nullptr) {
    try {
      // Running through the script processor uses the registered SELECT and "(" statements. This
      // path, unlike OpenSelect, reports a leftover token as 1006.
      TSQLScriptProcessor processor(sql, nullptr);
      processor.Run(context_);
    } catch (const FTblException& e) {
      if (message) *message = e.Message();
      // Only FTblException is caught, so any other exception fails the test instead of returning a
      // code.
      return e.NativeErrorCode();
    }
    return 0;
  }

  testing::TempDatabase db_;
  TFrimQueryContext context_;
};



// The expected rows fix both the values and their order. A DISTINCT or GROUP BY result without
// ORDER BY must still come out in the order the engine gives it.
TEST_F(SelectTest, ResultsOfSingleTableSelects) {
  struct Case {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"select * from Customers where ID < 3", {"ID|Name|City|Notes", "1|Alice|Oslo|NULL", "2|bob|Rome|NULL"}},
      {"select ID x from Customers where ID <= 2", {"x", "1", "2"}},
      {"select ID from Customers where ID = 2", {"ID", "2"}},
      {"select Name, ID from Customers where City = 'Oslo' order by Name desc", {"Name|ID", "Carol|3", "Alice|1"}},
      {"select * from Customers where ID > 3 order by ID desc", {"ID|Name|City|Notes", "5|Erin|Paris|NULL", "4|Dave|NULL|NULL"}},
      {"select Name as N from Customers where N = 'bob'", {"N", "bob"}},
      {"select c.Name from Customers c where c.ID = 4", {"Name", "Dave"}},
      {"select distinct City from Customers order by City", {"City", "NULL", "Oslo", "Paris", "Rome"}},
      {"select count(*) as N from Customers", {"N", "5"}},
      {"select count(*) as N, sum(ID) as S, max(Name) as M from Customers where ID > 100", {"N|S|M", "0|NULL|NULL"}},
      {"select count(*) as N from Empty", {"N", "0"}},
      {"select sum(X) as S from Empty", {"S", "NULL"}},
      {"select max(ID) as MID from Customers", {"MID", "5"}},
      {"select City, count(*) as N from Customers group by City", {"City|N", "NULL|1", "Oslo|2", "Paris|1", "Rome|1"}},
      {"select City, count(ID) as N from Customers group by City having count(ID) > 1", {"City|N", "Oslo|2"}},
      {"select City from Customers where ID > 100 group by City", {"City"}},
      {"select City, count(*) as N from Customers where ID > 100 group by City", {"City|N", "NULL|0"}},
      {"select ID * 10 as T from Customers where ID < 3 order by T desc", {"T", "20", "10"}},
      // DISTINCT keeps every value among the records the condition lets through.
      {"select distinct City from Customers where ID > 1", {"City", "Rome", "Oslo", "NULL", "Paris"}},
      {"select distinct City from Customers where ID > 1 order by City", {"City", "NULL", "Oslo", "Paris", "Rome"}},
      // A column selected twice keeps each of its names, for ORDER BY too.
      {"select ID as a, City, ID as b, ID from Customers where ID < 3 order by a desc, b",
       {"a|City|b|ID", "2|Rome|2|2", "1|Oslo|1|1"}},
      {"select distinct City as C, City from Customers where ID < 4 order by C", {"C|City", "Oslo|Oslo", "Rome|Rome"}},
  };
  // In the DISTINCT case without ORDER BY, IDs 2 to 5 pass, and their cities appear in record
  // order: Rome, Oslo, NULL, Paris. Aggregates over no rows give a count of 0 and NULL for the
  // rest. A GROUP BY with no input rows gives no rows, but adding count(*) gives one NULL|0 row.
  for (const Case& c : cases) {
    Rows got = Run(c.sql);
    // The generated name of an unnamed expression is not fixed.
    EXPECT_EQ(got, c.rows) << c.sql;
  }
}

TEST_F(SelectTest, TheProgramsOwnStatementsPlanAndRunAsTheyShould) {
  {
    auto t = Table("Invoice");
    t->FieldDefs().Add("InvoiceID", ftString, 10);
    t->FieldDefs().Add("Description", ftString, 10);
    t->CreateTable();
    t->Open();
    // The empty id leaves one InvoiceID NULL. Compared as strings "7" would be the largest value,
    // but CAST to INTEGER makes the maximum 12.
    for (const char* id : {"7", "", "12", "3"}) {
      t->Append();
      if (*id) t->FieldByName("InvoiceID").SetAsString(id);
      t->FieldByName("Description").SetAsString(std::string("d") + id);
      t->Post();
    }
  }
  EXPECT_EQ(Run("select MAX(CAST(InvoiceID,INTEGER)) as MID from Invoice"), (Rows{"MID", "12"}));
  {
    std::unique_ptr<TOpenedSelect> opened = OpenSelect("select max(ID) as MID from Customers", context_);
    // An aggregate always produces a temporary table, never a live result. MID keeps the
    // large-integer type of ID, while count(ID) comes back as an integer.
    EXPECT_FALSE(opened->Statement->Root()->IsLive());
    EXPECT_EQ(opened->Cursor->FieldByName("MID").DataType(), ftLargeint);
  }
  {
    std::unique_ptr<TOpenedSelect> opened = OpenSelect("select count(ID) as CID from customers", context_);
    EXPECT_EQ(opened->Cursor->FieldByName("CID").DataType(), ftInteger);
    EXPECT_EQ(opened->Cursor->FieldByName("CID").AsInteger(), 5);
  }
  {
    std::unique_ptr<TOpenedSelect> opened =
        OpenSelect("select * from Customers where UPPER(Name)='BOB' and UPPER(City)='ROME'", context_);
    TFrimAO& root = *opened->Statement->Root();
    EXPECT_TRUE(root.IsLive());
    // Both UPPER conjuncts remain as filters on the live base table rather than moving into a
    // copy. Only bob in Rome passes, so the count is 1.
    EXPECT_EQ(root.Filter().size(), 2u);
    EXPECT_EQ(opened->Cursor->RecordCount(), 1);
  }
  {
    std::unique_ptr<TOpenedSelect> opened =
        OpenSelect("select * from invoice where InvoiceID='7' order by Description desc", context_);
    // Ordering by a column that is not selected still leaves the result live.
    EXPECT_TRUE(opened->Statement->Root()->IsLive());
    EXPECT_EQ(opened->Cursor->RecordCount(), 1);
  }
  {
    auto t = Table("Invoice");
    t->Open();
    t->Append();
    t->FieldByName("InvoiceID").SetAsString("x");
    // The appended "x" has no integer value, so the same MAX(CAST(...)) query now raises native
    // error 2093.
    t->Post();
  }
  EXPECT_EQ(CodeOf("select MAX(CAST(InvoiceID,INTEGER)) as MID from Invoice"), 2093);
  // The failed CAST must not leave its temporary table alive.
  EXPECT_EQ(TempTablesAlive(), 0);
}

TEST_F(SelectTest, AnUnnamedExpressionColumnIsExprWithDigits) {
  // The concatenation has no alias, so the engine generates its name. The regex below accepts Expr
  // followed by one to five digits.
  Rows got = Run("select ID, Name || '!' from Customers where ID = 2");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::regex_match(got[0], std::regex("ID\\|Expr[0-9]{1,5}"))) << got[0];
  EXPECT_EQ(got[1], "2|bob!");
}

// Worked counts from the fixture data: a cross join gives 5 × 5 = 25 rows. The full join gives 3
// matched pairs, plus bob, Dave and Erin unmatched, plus orders 13 and 14 unmatched, for 8 rows.
// The City self join gives Oslo 2 × 2 + Rome 1 + Paris 1 = 6 rows, and Dave's NULL city matches
// nothing.
TEST_F(SelectTest, JoinsAndSetOperations) {
  struct Case {
    const char* sql;
    Rows rows;
  } cases[] = {
      // Comma joins with an equality in WHERE merge on it; without, every combination.
      {"select c.Name, o.OID from Customers c, Orders o where c.ID = o.CustID order by OID",
       {"Name|OID", "Alice|10", "Carol|11", "Alice|12"}},
      {"select count(*) as N from Customers c, Orders o", {"N", "25"}},
      {"select count(*) as N from Customers c, Orders o where c.ID > 4", {"N", "5"}},
      {"select Name, OID from Customers join Orders on ID = CustID where Amount > 4 order by OID",
       {"Name|OID", "Alice|10", "Carol|11"}},
      {"select Name, OID from Customers c left outer join Orders o on c.ID = o.CustID order by Name",
       {"Name|OID", "Alice|10", "Alice|12", "bob|NULL", "Carol|11", "Dave|NULL", "Erin|NULL"}},
      {"select ID, OID from Customers right join Orders on ID = CustID order by OID",
       {"ID|OID", "1|10", "3|11", "1|12", "NULL|13", "NULL|14"}},
      {"select count(*) as N from Customers full join Orders on ID = CustID", {"N", "8"}},
      {"select count(*) as N from Customers cross join Orders", {"N", "25"}},
      // Runs of equal keys on both sides meet in every combination; NULL keys meet nothing.
      {"select count(*) as N from Customers a, Customers b where a.City = b.City", {"N", "6"}},
      {"select count(*) as N from Customers a left join Customers b on a.City = b.City", {"N", "7"}},
      {"select count(*) as N from Customers a full join Customers b on a.City = b.City", {"N", "8"}},
      {"select a.Name, b.Name from Customers a join Customers b on a.City = b.City where a.ID < b.ID",
       {"Name|Name_1", "Alice|Carol"}},
      {"select ID from Customers union select CustID from Orders", {"ID", "NULL", "1", "2", "3", "4", "5", "9"}},
      {"select ID from Customers where ID < 3 union all select CustID from Orders where CustID = 1",
       {"ID", "1", "1", "1", "2"}},
      {"select ID from Customers except select CustID from Orders", {"ID", "2", "4", "5"}},
      {"select ID from Customers minus select CustID from Orders", {"ID", "2", "4", "5"}},
      {"select ID from Customers intersect select CustID from Orders", {"ID", "1", "3"}},
      {"select ID from Customers where ID = 1 union (select ID from Customers where ID = 2 intersect select CustID "
       "from Orders)",
       {"ID", "1"}},
      {"select ID, Name from Customers where ID = 1 union corresponding select CustID as ID, OID as Q from Orders "
       "where OID = 11",
       {"ID", "1", "3"}},
  };
  // UNION without ALL removes duplicates and sorts NULL first. EXCEPT and MINUS give the same
  // rows. UNION CORRESPONDING keeps only the columns both sides share by name, which here is ID.
  for (const Case& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

// Inner nodes copy only the columns their parents read: every column an
// expression, filter, key, group or HAVING reads must still arrive.
TEST_F(SelectTest, ColumnsReadAboveAJoinOrGroupArriveThroughIt) {
  struct Case {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"select c.City, sum(o.Amount * o.OID) as T from Customers c join Orders o on c.ID = o.CustID group by c.City",
       {"City|T", "Oslo|156"}},
      {"select c.Name, count(*) as N from Customers c join Orders o on c.ID = o.CustID group by c.Name "
       "having max(o.Amount) > 5 order by Name",
       {"Name|N", "Alice|2", "Carol|1"}},
      {"select c.Name || '/' || o.OID as X from Customers c, Orders o where c.ID = o.CustID and o.Amount < 6 "
       "and c.City = 'Oslo' order by X",
       {"X", "Alice/10", "Alice/12"}},
      {"select a.Name, b.City, o.Amount from Customers a join Customers b on a.ID = b.ID join Orders o "
       "on o.CustID = b.ID where o.OID > 10 order by Amount",
       {"Name|City|Amount", "Alice|Oslo|2", "Carol|Oslo|7"}},
      {"select City, max(Name) as M from Customers group by City order by City",
       {"City|M", "NULL|Dave", "Oslo|Carol", "Paris|Erin", "Rome|bob"}},
      {"select c.ID, o.OID from Customers c left join Orders o on c.ID = o.CustID where c.City = 'Rome'",
       {"ID|OID", "2|NULL"}},
  };
  // Worked values: Oslo's sum is 10 × 5.5 + 12 × 2 + 11 × 7 = 156. In the three-way join, OID > 10
  // keeps orders 11 and 12; order 13's customer 9 and order 14's NULL key drop out.
  for (const Case& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

// Rows grouped or joined below the root are ordered in memory; the order
// must be the one an index on the key gives, as a live ORDER BY shows it.
TEST_F(SelectTest, GroupsComeInTheOrderOfAnIndexOnTheirKey) {
  {
    auto t = Table("Words");
    t->FieldDefs().Add("W", ftString, 20);
    t->FieldDefs().Add("D", ftDate);
    t->FieldDefs().Add("N", ftInteger);
    t->CreateTable();
    t->Open();
    // The words mix case, accents, blanks, digits and unset values on purpose. The expected order
    // is whatever the index's ordering gives, not a fixed list.
    const char* words[] = {"b", "B", "a", "", "á", "Zeta", "zeta", "ä", "a b", "ab", "A", "b", "10", "9", "", "é"};
    int n = 0;
    for (const char* w : words) {
      t->Append();
      if (*w) t->FieldByName("W").SetAsString(w);
      // Every third record (n = 0, 3, 6, 9, 12, 15) gets no date, which makes 6 NULLs. The other
      // ten take 45000 plus (n × 7) mod 5, which gives each of the offsets 0 to 4 exactly twice.
      // That is why the counts below are 6 followed by five 2s.
      if (n % 3) t->FieldByName("D").SetAsDateTime(45000 + (n * 7) % 5);
      t->FieldByName("N").SetAsInteger(n++);
      t->Post();
    }
  }
  // Collapses adjacent equal rows of an ORDER BY result. That turns an index-ordered listing into
  // the distinct sequence a GROUP BY on the same key must match.
  const auto distinct_in_order = [&](const std::string& sql) {
    Rows rows = Run(sql);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
  };
  const Rows by_index = distinct_in_order("select W from Words order by W");
  const Rows grouped = Run("select W from Words group by W");
  EXPECT_EQ(grouped, by_index);
  // A join on W drops the NULL words, because NULL keys meet nothing. The grouped join must
  // therefore match the index order with the nulls filtered out.
  EXPECT_EQ(Run("select a.W from Words a join Words b on a.W = b.W group by a.W"),
            distinct_in_order("select W from Words where W is not null order by W"));
  EXPECT_EQ(Run("select D from Words group by D"), distinct_in_order("select D from Words order by D"));
  EXPECT_EQ(Run("select count(*) as C from Words group by D"), (Rows{"C", "6", "2", "2", "2", "2", "2"}));
}

TEST_F(SelectTest, ErrorsNameTheirNativeCodes) {
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"select * from Customers order by Missing", 1051},
      {"select * from Customers where Missing = 1", 2108},
      {"select * from Customers union select OID from Orders", 35},
      {"select ID from", 1015},
      {"select ID from Customers, ", 1016},
      {"select ID from 5", 1019},
      {"select ID Customers", 1014},
      {"select ID as from Customers", 1010},
      {"select ID into from Customers", 1012},
      {"select * from Nope", 4},
      {"select * from Customers where ID = 1 Name", 1006},
      {"select * from Customers c left Orders", 1024},
      {"select * from Customers c join", 1032},
      {"select * from Customers c join Orders using ID", 1033},
      {"select * from Customers password secret", 1058},
      {"select * from Customers as 5", 1018},
      {"select * from ()", 1022},
      {"select ID from Customers order ID", 1045},
      {"select ID from Customers order by ID,", 1046},
      {"select ID from Customers order by 1", 1049},
      {"select City from Customers group City", 1063},
      {"select City from Customers group by 1", 1066},
      {"select Name, count(*) from Customers group by City", 49},
      {"select Nope, count(*) from Customers group by City", 48},
      {"select count(*) from Customers group by Nope", 46},
      {"select x.ID from Customers", 14},
      {"select Nope from Customers", 33},
      {"select Notes, count(*) from Customers group by Notes", 39},
      {"select * from Customers a, Orders b order by Nope", 1051},
      {"(select * from Customers) x", 1006},
      {"select * from Customers union Customers", 1061},
      {"select * from Customers union corresponding by ID", 1060},
      {"select ID + 1 from Customers where CAST(Name, INTEGER) = 1", 2093},
  };
  // The message is printed on failure, so a wrong code shows what the engine actually said.
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CodeOf(c.sql, &message), c.code) << c.sql << "\n" << message;
  }
  // None of the failing statements above may leave a temporary table behind.
  EXPECT_EQ(TempTablesAlive(), 0);
}

TEST_F(SelectTest, MessagesCarryTokenAndPosition) {
  std::string message;
  CodeOf("select * from Customers order by Missing", &message);
  EXPECT_EQ(message, "Column 'Missing' from ORDER BY clause not found - Native error: 01051");
  CodeOf("select ID\nfrom Customers c left Orders", &message);
  EXPECT_EQ(message, "Token 'JOIN' expected, but 'Orders' found at line 2, column 23 - Native error: 01024");
  CodeOf("select * from Customers union select OID from Orders", &message);
  // Length1 is the four columns of Customers' *, and Length2 is the single OID column.
  EXPECT_EQ(message, "Different Length of arrays. Length1 = 4, Length2 = 1. - Native error: 00035");
}

TEST_F(SelectTest, ALiveResultIsACursorOnTheBaseTable) {
  {
    // The alias renames the field while the result stays a live cursor on Customers.
    std::unique_ptr<TOpenedSelect> opened = OpenSelect("select ID as CustNo from Customers", context_);
    TFrimResultCursor& cursor = *opened->Cursor;
    EXPECT_TRUE(opened->Statement->Root()->IsLive());
    ASSERT_EQ(cursor.FieldCount(), 1);
    EXPECT_EQ(cursor.Fields()[0].FieldName(), "CustNo");
    EXPECT_EQ(cursor.RecordCount(), 5);
  }
  {
    std::unique_ptr<TOpenedSelect> opened =
        OpenSelect("select Name, ID from Customers where City = 'Oslo' order by Name", context_);
    TFrimResultCursor& cursor = *opened->Cursor;
    ASSERT_EQ(cursor.FieldCount(), 2);
    // The existing ByName index serves ORDER BY. The edit through the live cursor reaches the
    // table, which the Run after this block confirms.
    EXPECT_EQ(cursor.IndexName(), "ByName") << "an existing index serves ORDER BY";
    cursor.First();
    cursor.Edit();
    cursor.FieldByName("Name").SetAsString("Anna");
    cursor.Post();
    EXPECT_EQ(cursor.RecordCount(), 2);
  }
  EXPECT_EQ(Run("select Name from Customers where ID = 1"), (Rows{"Name", "Anna"}));
  // A static result is a copy: its edits do not reach the table.
  {
    std::unique_ptr<TOpenedSelect> opened = OpenSelect("select ID, Name || '' as N from Customers", context_);
    EXPECT_FALSE(opened->Statement->Root()->IsLive());
    TFrimResultCursor& cursor = *opened->Cursor;
    // A computed column forces a copy into a temporary table named with the @TABLE prefix. The
    // table lives exactly as long as the opened statement.
    EXPECT_EQ(cursor.TableName().rfind("@TABLE", 0), 0u);
    cursor.First();
    cursor.Edit();
    cursor.FieldByName("N").SetAsString("Zed");
    cursor.Post();
    EXPECT_EQ(TempTablesAlive(), 1);
  }
  EXPECT_EQ(TempTablesAlive(), 0);
  // The edit made to N in the copy did not touch the table: ID 1 is still named Anna.
  EXPECT_EQ(Run("select Name from Customers where ID = 1"), (Rows{"Name", "Anna"}));
}

TEST_F(SelectTest, RepeatedOrderingsReuseTheirTemporaryIndex) {
  // While the table stays open its temporary indexes stay: a second query
  // with the same order takes the first one's index.
  auto keep = Table("Customers");
  keep->Open();
  std::string first;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<TOpenedSelect> opened = OpenSelect("select * from Customers order by City desc", context_);
    const std::string name = opened->Cursor->IndexName();
    // A temporary index name starts with "$". The second query must pick up the first one's name
    // rather than building a new index.
    EXPECT_EQ(name.rfind("$", 0), 0u) << name;
    if (i == 0) first = name;
    EXPECT_EQ(name, first);
    opened->Cursor->First();
    EXPECT_EQ(opened->Cursor->FieldByName("City").AsString(), "Rome");
  }
}

// A filtered live result on an ordering no index has yet sorts only the
// records that pass; edits, inserts and deletes through it keep that order.
TEST_F(SelectTest, AFilteredOrderedLiveResultKeepsItsOrderThroughChanges) {
  // ID > 1 keeps customers 2 to 5. Ordered by City descending they give Rome, Paris, Oslo, then
  // Dave with no city.
  std::unique_ptr<TOpenedSelect> opened =
      OpenSelect("select ID, City from Customers where ID > 1 order by City desc", context_);
  TFrimResultCursor& cursor = *opened->Cursor;
  const auto ids = [&] {
    std::string text;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) text += cursor.FieldByName("ID").AsString() + " ";
    return text;
  };
  EXPECT_EQ(ids(), "2 5 3 4 ");  // Rome, Paris, Oslo, no city
  cursor.First();
  cursor.Edit();
  cursor.FieldByName("City").SetAsString("Bergen");
  cursor.Post();
  // Bergen sorts after Oslo, so customer 2 moves to third place. Next, Lima lands between Oslo and
  // Bergen, and deleting the first row removes Paris.
  EXPECT_EQ(ids(), "5 3 2 4 ");
  cursor.Append();
  cursor.FieldByName("ID").SetAsLargeInt(6);
  cursor.FieldByName("City").SetAsString("Lima");
  cursor.Post();
  EXPECT_EQ(ids(), "5 3 6 2 4 ");
  cursor.First();
  cursor.Delete();
  EXPECT_EQ(ids(), "3 6 2 4 ");
  // A fresh query sees the same order, so the inserts, edits and delete all reached the base
  // table.
  EXPECT_EQ(Run("select ID from Customers where ID > 1 order by City desc"), (Rows{"ID", "3", "6", "2", "4"}));
}

TEST_F(SelectTest, LastAutoIncReadsTheTablesCounterInEveryClause) {
  {
    auto t = Table("Numbered");
    t->FieldDefs().Add("N", ftAutoInc);
    t->FieldDefs().Add("X", ftInteger);
    t->CreateTable();
    t->Open();
    for (int x : {7, 8}) {
      t->Append();
      t->FieldByName("X").SetAsInteger(x);
      t->Post();
    }
  }
  // Two appended rows leave the counter at 2. That value feeds the select list, WHERE (ID > 3) and
  // HAVING (count ≥ 2, which only Oslo meets).
  EXPECT_EQ(Run("select lastautoinc(Numbered) as L from Customers where ID = 1"), (Rows{"L", "2"}));
  EXPECT_EQ(Run("select ID from Customers where ID > lastautoinc(Numbered) + 1"), (Rows{"ID", "4", "5"}));
  EXPECT_EQ(Run("select City, count(*) as N from Customers group by City having count(*) >= lastautoinc(Numbered)"),
            (Rows{"City|N", "Oslo|2"}));
}

// An AutoInc column is kept as the record's ID, not as a stored field: the
// conditions of a live result must still find it.
TEST_F(SelectTest, AnAutoIncColumnServesConditionsLikeAnyField) {
  {
    auto t = Table("Numbered");
    t->FieldDefs().Add("N", ftAutoInc);
    t->FieldDefs().Add("X", ftInteger);
    t->CreateTable();
    t->Open();
    for (int x : {7, 8, 9}) {
      t->Append();
      t->FieldByName("X").SetAsInteger(x);
      t->Post();
    }
  }
  // N is an AutoInc column, held as the record's ID. Equality, a qualified BETWEEN and DISTINCT
  // must all still read it.
  EXPECT_EQ(Run("select X from Numbered where N = 2"), (Rows{"X", "8"}));
  EXPECT_EQ(Run("select X from Numbered where Numbered.N between 2 and 3 order by N desc"), (Rows{"X", "9", "8"}));
  EXPECT_EQ(Run("select distinct N from Numbered where X > 7"), (Rows{"N", "2", "3"}));
}

TEST_F(SelectTest, ALiveDistinctResultKeepsTheFirstRecordOfEachGroup) {
  std::unique_ptr<TOpenedSelect> opened = OpenSelect("select distinct City from Customers", context_);
  EXPECT_TRUE(opened->Statement->Root()->IsLive());
  // Five records hold four distinct cities, counting Dave's NULL, and the result stays live.
  EXPECT_EQ(opened->Cursor->RecordCount(), 4);
}

TEST_F(SelectTest, TablesByDatabaseNameAndPassword) {
  TFrimDatabase database;
  // The open database maps the name Shop to the test's file, so the qualified Shop.Customers
  // resolves to the same table.
  database.SetName("dbShop");
  database.SetDatabaseName("Shop");
  database.SetDatabaseFileName(db_.Path());
  database.Open();
  EXPECT_EQ(Run("select Name from Shop.Customers where ID = 5"), (Rows{"Name", "Erin"}));
  {
    auto t = Table("Secret");
    t->FieldDefs().Add("Code", ftString, 10);
    t->SetEncrypted(true);
    t->SetPassword("pw");
    t->CreateTable();
    t->Open();
    t->AppendRecord({"x1"});
  }
  EXPECT_EQ(Run("select * from Secret password 'pw'"), (Rows{"Code", "x1"}));
  std::string message;
  // A wrong password fails like a missing table, with native error 4. The message leaves
  // DatabaseName empty.
  EXPECT_EQ(CodeOf("select * from Secret password 'no'", &message), 4);
  EXPECT_EQ(message.rfind("Cannot open table 'Secret'. DatabaseName = , DatabaseFileName = ", 0), 0u) << message;
  database.Close();
}

TEST_F(SelectTest, SelectIntoCreatesAndFillsATable) {
  // INTO written after FROM is left over as an unparsed token, which gives 1006. Written between
  // the select list and FROM, it creates and fills the table.
  EXPECT_EQ(CodeOf("select ID, Name from Customers into Copy where ID > 3"), 1006);
  EXPECT_EQ(CodeOf("select ID, Name || '?' as Q into Copy from Customers where ID > 3"), 0);
  EXPECT_EQ(Run("select * from Copy"), (Rows{"ID|Q", "4|Dave?", "5|Erin?"}));
  EXPECT_EQ(CodeOf("select Name into MEMORY Mem from Customers where ID = 2"), 0);
  auto mem = Table("Mem");
  // A MEMORY target is only reachable as an in-memory table, so it must be opened that way to see
  // the row.
  mem->SetInMemory(true);
  mem->Open();
  EXPECT_EQ(mem->RecordCount(), 1);
}

TEST_F(SelectTest, GeneratedNamesPassOverTakenOnes) {
  // The source always offers 7, so each new name has to step past the names already taken. This
  // gives Expr7, then Expr8, and the same for temporary tables.
  SetGeneratedNameSource([] { return 7; });
  EXPECT_EQ(Run("select ID + 1, ID + 2 from Customers where ID = 1"), (Rows{"Expr7|Expr8", "2|3"}));
  // Two temporary tables at once: the second takes the next free number.
  auto a = std::make_unique<TFrimTempTable>(context_, std::vector<TFrimTempTable::Column>{{"A", ftInteger, 0}});
  auto b = std::make_unique<TFrimTempTable>(context_, std::vector<TFrimTempTable::Column>{{"A", ftInteger, 0}});
  EXPECT_EQ(a->Name(), "@TABLE7");
  EXPECT_EQ(b->Name(), "@TABLE8");
  b->Append({[] {
    Value v;
    v.SetInteger(3);
    return v;
  }()});
  EXPECT_EQ(b->Table().RecordCount(), 1);
  // The two temporary tables are separate: the row appended to b does not appear in a.
  EXPECT_EQ(a->Table().RecordCount(), 0);
  b.reset();
  a.reset();
  EXPECT_EQ(TempTablesAlive(), 0);
  // A table of the database with the name is passed over too.
  {
    // A real table named @TABLE7 blocks that name, so the next temporary table takes @TABLE8.
    auto t = Table("@TABLE7");
    t->FieldDefs().Add("Z", ftInteger);
    t->CreateTable();
  }
  TFrimTempTable c(context_, {{"A", ftInteger, 0}});
  EXPECT_EQ(c.Name(), "@TABLE8");
}

TEST_F(SelectTest, HostileQueriesRaiseInsteadOfCrashing) {
  std::string join = "select count(*) from Customers t0";
  // Fifty comma-joined tables, or a thousand UNIONs, must end in native error 1006 rather than
  // unbounded recursion or planning.
  for (int i = 1; i < 50; ++i) join += ", Customers t" + std::to_string(i);
  std::string message;
  EXPECT_EQ(CodeOf(join, &message), 1006) << message;
  std::string unions = "select ID from Customers";
  for (int i = 1; i < 1000; ++i) unions += " union select ID from Customers";
  EXPECT_EQ(CodeOf(unions, &message), 1006) << message;
  // Notes cannot serve as a key. GROUP BY, ORDER BY and a duplicate-removing UNION on it all raise
  // 39.
  EXPECT_EQ(CodeOf("select Notes from Customers group by Notes"), 39);
  EXPECT_EQ(CodeOf("select Notes from Customers order by Notes"), 39);
  EXPECT_EQ(CodeOf("select Notes from Customers union select Notes from Customers"), 39);
  EXPECT_EQ(TempTablesAlive(), 0);
}

TEST_F(SelectTest, TheScriptProcessorRunsSelectsAndKeepsTheLast) {
  // The script runs both SELECTs, and Result and Root refer to the last one. The count over Orders
  // gives a temporary result whose N is 5.
  TSQLScriptProcessor processor("select * from Customers; select count(*) as N from Orders", nullptr);
  processor.Run(context_);
  ASSERT_NE(processor.Result(), nullptr);
  TFrimAO* root = processor.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->IsLive());
  TFrimResultCursor cursor;
  // A fresh cursor can be bound to the processor's root and opened on its own. It must be closed
  // before the processor goes away.
  cursor.SetResult(*root);
  cursor.Open();
  EXPECT_EQ(cursor.FieldByName("N").AsInteger(), 5);
  cursor.Close();
}

}  // namespace
}  // namespace frim
