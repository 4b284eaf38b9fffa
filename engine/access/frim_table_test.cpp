/*
 * Exercises TFrimTable against a temporary database, with tables reached by file name only. The
 * fixture's CreateCustomers defines the Customers table with an extra descending City index,
 * FillCustomers adds five rows and closes the table, and Ids reads the ID column in the current
 * order. The tests cover persistence, navigation and indexes, bookmarks across deletes, two
 * datasets on one table, locating, key violations, field and blob writes, filters, master-detail
 * links, maintenance, name checks, the in-memory store, encryption and direct insert. Several
 * compare an open dataset against one opened afresh with the same settings.
 */
#include "engine/access/frim_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/table_test_support.h"
#include "engine/access/frim_database.h"
#include "engine/dataset/blob_fields.h"
#include "engine/dataset/data_source.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

using testing::AddCustomer;
using testing::DefineCustomers;
using testing::RaisedBy;

// A database file of its own per test, reached by file name only.
class FrimTableTest : public ::testing::Test {
 protected:
  // The returned table is closed; its component name is "tbl" plus the table name.
  std::unique_ptr<TFrimTable> Table(const std::string& name = "Customers") {
    std::unique_ptr<TFrimTable> table = db_.Table(name);
    table->SetName("tbl" + name);
    return table;
  }

  // Customers with one more index, on City descending.
  void CreateCustomers() {
    std::unique_ptr<TFrimTable> t = Table();
    DefineCustomers(*t);
    t->IndexDefs().Add("CityDown", "City").SetDescFields("City");
    t->CreateTable();
  }

  // Walks from First to Eof, so the cursor ends past the last visible record.
  static std::vector<int64_t> Ids(TFrimTable& t) {
    std::vector<int64_t> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsLargeInt());
    return ids;
  }

  // Five customers in a closed table.
  void FillCustomers() {
    CreateCustomers();
    // The table is destroyed at the end of the function while open, which closes it.
    std::unique_ptr<TFrimTable> t = Table();
    t->Open();
    AddCustomer(*t, 1, "Alice", "Oslo");
    // The lower-case "bob" checks case-insensitive name order; Dave's empty city is stored as
    // NULL.
    AddCustomer(*t, 2, "bob", "Rome");
    AddCustomer(*t, 3, "Carol", "Oslo");
    AddCustomer(*t, 4, "Dave", "");
    AddCustomer(*t, 5, "Alicia", "Paris");
  }

  testing::TempDatabase db_;
};

TEST_F(FrimTableTest, ATableNamedOnlyByItsDatabaseFileKeepsItsRecords) {
  CreateCustomers();
  {
    std::unique_ptr<TFrimTable> t = Table();
    // Answered from the store, since the table is still closed.
    EXPECT_TRUE(t->Exists());
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_TRUE(t->Eof());
    AddCustomer(*t, 7, "Eve", "Bergen");
    AddCustomer(*t, 8, "Frank", "");
  }  // destroyed while open: closes
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  // Both records added before the first table was destroyed are read back by a new dataset.
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{7, 8}));
  t->Last();
  EXPECT_TRUE(t->FieldByName("City").IsNull());
  EXPECT_EQ(t->CurrentVersion(), "5.10 ");
  EXPECT_FALSE(Table("Nothing")->Exists());
  // Exists answers false for an unknown table, while Open throws and names it.
  EXPECT_EQ(RaisedBy([&] { Table("Nothing")->Open(); }).message,
            "TFrimDataset.OpenTable - table \"Nothing\" does not exist.");
}

TEST_F(FrimTableTest, NavigationRecNoAndIndexesByNameAndFields) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // Record numbers count from 1; in record-ID order number 3 is ID 3.
  t->SetRecNo(3);
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 3);
  EXPECT_EQ(t->RecNo(), 3);
  t->Prior();
  EXPECT_EQ(t->RecNo(), 2);

  t->SetIndexName("byname");  // any letter case; text in the locale's order
  // Name order ignoring case: Alice 1, Alicia 5, bob 2, Carol 3, Dave 4.
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 5, 2, 3, 4}));
  EXPECT_EQ(t->GetIndexField(0).FieldName(), "Name");
  EXPECT_EQ(RaisedBy([&] { t->SetIndexName("Missing"); }).message,
            "Error in TFrimDataSet.OpenIndex - index \"Missing\" not found!");

  t->SetIndexName("CityDown");
  // Rome 2, Paris 5, Oslo 1, Oslo 3, then Dave's NULL city last; equal cities stay in record-ID
  // order.
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{2, 5, 1, 3, 4}));
  EXPECT_EQ(t->IndexDefs().Find("CityDown").DescFields(), "City");

  // Field names that match an index select it and clear IndexName.
  t->SetIndexFieldNames("ID");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  t->SetIndexFieldNames("City;Name");  // no index: cleared, the record-ID index
  EXPECT_EQ(t->IndexFieldNames(), "");
  EXPECT_EQ(t->CurrentIndex(), 0);
  t->Close();

  // A closed dataset takes a bad index name or field list without complaint; Open refuses each
  // one.
  t->SetIndexName("Nope");
  EXPECT_EQ(RaisedBy([&] { t->Open(); }).message, "TFrimDataSet.InternalOpen - Invalid index name 'Nope'");
  t->SetIndexFieldNames("City;Name");
  EXPECT_EQ(RaisedBy([&] { t->Open(); }).message,
            "TFrimDataSet.InternalOpen - Invalid index field names 'City;Name'");
}

TEST_F(FrimTableTest, ABookmarkSurvivesTheDeletionOfAnotherRecord) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  t->Locate("ID", 2, {});
  const TBookmark second = t->GetBookmark();
  t->Last();
  const TBookmark fifth = t->GetBookmark();
  // Deleting record 2 moves the last record into its place in the file.
  t->GotoBookmark(second);
  t->Delete();
  // The cursor lands on the record that followed the deleted one.
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 3);  // the one that followed
  EXPECT_FALSE(t->BookmarkValid(second));
  ASSERT_TRUE(t->BookmarkValid(fifth));
  t->GotoBookmark(fifth);
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 5);
  // The remaining IDs 1, 3, 4, 5 put ID 5 at number 4 after the move.
  EXPECT_EQ(t->RecNo(), 4);
  // An invalid bookmark throws and leaves the cursor where it was.
  EXPECT_THROW(t->GotoBookmark(second), EDatabaseError);
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 5);
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 3, 4, 5}));
}

// Deleting moves the table's last record into the deleted one's place; the
// open dataset's list must then name it under its new number wherever the
// index order puts it, as a list built afresh does.
TEST_F(FrimTableTest, DeletesKeepTheListInIndexOrderUnderEveryIndexAndFilter) {
  CreateCustomers();
  {
    std::unique_ptr<TFrimTable> t = Table();
    t->Open();
    const char* names[] = {"Ann", "Ben", "Cy", "Ann", "Dot"};
    const char* cities[] = {"Oslo", "", "Rome", "Oslo", "Lima", "Bern"};
    // The index arithmetic spreads duplicates and empty cities: id 1 gives names[2] "Cy" and
    // cities[5] "Bern"; id 2 gives names[4] "Dot" and cities[4] "Lima".
    for (int64_t id = 1; id <= 40; ++id) AddCustomer(*t, id, names[(id * 7) % 5], cities[(id * 5) % 6]);
  }
  struct Case {
    const char* index;
    const char* filter;
  };
  // Three unfiltered orders plus a filtered one, so deletes are checked inside and outside a
  // filter.
  const Case cases[] = {{"ByID", ""}, {"ByName", ""}, {"CityDown", ""}, {"ByName", "City = 'Oslo'"}};
  int64_t next_id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " / " + c.filter);
    std::unique_ptr<TFrimTable> t = Table();
    t->SetIndexName(c.index);
    if (*c.filter) {
      t->SetFilter(c.filter);
      t->SetFiltered(true);
    }
    t->Open();
    // Up to eight deletes while more than one record is visible.
    for (int step = 0; step < 8 && t->RecordCount() > 1; ++step) {
      t->First();
      // (step * 5) % RecordCount moves the delete point around: step 0 deletes the first visible
      // record, step 1 the sixth when more than five are visible.
      t->MoveBy((step * 5) % t->RecordCount());
      t->Delete();
      AddCustomer(*t, next_id++, "Bo", "Oslo");  // a new last record for the next delete to move
      // A dataset opened afresh after each change gives the expected order for comparison.
      std::unique_ptr<TFrimTable> fresh = Table();
      fresh->SetIndexName(c.index);
      if (*c.filter) {
        fresh->SetFilter(c.filter);
        fresh->SetFiltered(true);
      }
      fresh->Open();
      ASSERT_EQ(Ids(*t), Ids(*fresh)) << step;
    }
  }
}

TEST_F(FrimTableTest, ASecondDatasetSeesTheFirstOnesChangesAtItsNextOperation) {
  FillCustomers();
  std::unique_ptr<TFrimTable> a = Table();
  std::unique_ptr<TFrimTable> b = Table();
  a->Open();
  b->Open();
  b->Last();
  AddCustomer(*a, 6, "Gina", "Oslo");
  // b sees a's new record as soon as it is asked, without a reopen.
  EXPECT_EQ(b->RecordCount(), 6);
  // From ID 5, Prior then two Nexts reach the new ID 6.
  b->Prior();
  b->Next();
  b->Next();
  EXPECT_EQ(b->FieldByName("ID").AsLargeInt(), 6);

  // b's current record goes away under it; b moves on to a neighbour.
  a->Locate("ID", 6, {});
  a->Delete();
  b->Refresh();
  // Refresh moves b from the deleted ID 6 to its neighbour ID 5.
  EXPECT_EQ(b->FieldByName("ID").AsLargeInt(), 5);

  // An edit through a shows in b.
  a->Locate("ID", 3, {});
  a->Edit();
  a->FieldByName("City").SetAsString("Lima");
  a->Post();
  ASSERT_TRUE(b->Locate("ID", 3, {}));
  EXPECT_EQ(b->FieldByName("City").AsString(), "Lima");
}

TEST_F(FrimTableTest, LocateAndLookup) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int64_t found;  // 0: none
  } cases[] = {
      {"Name", "Carol", {}, 3},
      {"Name", "carol", {}, 0},
      {"Name", "carol", {loCaseInsensitive}, 3},
      {"Name", "Ali", {}, 0},
      {"Name", "Ali", {loPartialKey}, 1},  // Alice comes first in the record-ID order
      {"Name", "BO", {loPartialKey, loCaseInsensitive}, 2},
      {"City", "Oslo", {}, 1},  // no index on City: a scan
      {"City;Name", Variant(std::vector<Variant>{"Oslo", "Carol"}), {}, 3},
      {"ID", 4, {}, 4},
      {"City", Variant::Null(), {}, 0},
  };
  for (const Case& c : cases) {
    // Each case starts at First, so a failed Locate must leave the cursor on ID 1.
    t->First();
    const bool found = t->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != 0) << c.fields;
    EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), c.found ? c.found : 1) << c.fields;
  }
  t->Locate("ID", 2, {});
  // Lookup returns the City of the matching record, or NULL when none matches, without moving the
  // cursor.
  EXPECT_EQ(t->Lookup("Name", "Carol", "City").AsString(), "Oslo");
  EXPECT_TRUE(t->Lookup("Name", "carol", "City").IsNull());
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 2);  // Lookup does not move
  // An unknown field name throws instead of returning false.
  EXPECT_THROW(t->Locate("Missing", 1, {}), Exception);
}

TEST_F(FrimTableTest, KeyViolationsNameTheIndexAndACollidingRecordIdIsReplaced) {
  FillCustomers();
  std::unique_ptr<TFrimTable> a = Table();
  std::unique_ptr<TFrimTable> b = Table();
  a->Open();
  b->Open();
  int post_errors = 0;
  // daFail makes Post raise the error after the handler has run.
  a->OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
    ++post_errors;
    action = daFail;
  };
  a->Append();
  a->FieldByName("ID").SetAsLargeInt(3);
  a->FieldByName("Name").SetAsString("Twin");
  // ID 3 already exists, so the unique ByID index refuses the record; the message names the table
  // and index on CRLF-separated lines.
  EXPECT_EQ(RaisedBy([&] { a->Post(); }).message,
            "TFrimDataSet.InternalPost - key violation.\r\nTable name = \"Customers\".\r\n"
            "Unique index name = \"ByID\".");
  EXPECT_EQ(post_errors, 1);
  EXPECT_EQ(a->State(), dsInsert);  // the buffer is kept
  EXPECT_EQ(a->FieldByName("Name").AsString(), "Twin");

  // Both new records got the same next record ID; b posts first.
  b->Append();
  b->FieldByName("ID").SetAsLargeInt(10);
  a->FieldByName("ID").SetAsLargeInt(11);
  b->Post();
  a->Post();
  // Five records plus the two posted ones make seven.
  EXPECT_EQ(a->RecordCount(), 7);
  EXPECT_TRUE(a->Locate("ID", 10, {}));
  EXPECT_TRUE(a->Locate("ID", 11, {}));

  // Editing a record onto another's key.
  a->Edit();
  a->FieldByName("ID").SetAsLargeInt(1);
  // Changing ID 11 to 1 collides with an existing key; Cancel then brings back 11.
  EXPECT_THROW(a->Post(), EDatabaseError);
  a->Cancel();
  EXPECT_EQ(a->FieldByName("ID").AsLargeInt(), 11);
}

TEST_F(FrimTableTest, FieldWritesNeedEditingAndClearMakesAnyFieldNull) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  try {
    // Writing a field in browse mode throws an FTblException; only its native code is checked.
    t->FieldByName("Name").SetAsString("x");
    ADD_FAILURE();
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1085);
  }
  t->Edit();
  t->FieldByName("ID").Clear();
  t->FieldByName("City").Clear();
  t->Post();
  // A cleared integer field reads as NULL but gives 0 through AsLargeInt.
  EXPECT_TRUE(t->FieldByName("ID").IsNull());
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 0);
  EXPECT_TRUE(t->FieldByName("City").IsNull());
}

TEST_F(FrimTableTest, BlobValuesGoThroughBlobStreams) {
  CreateCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  const std::string big(3000, 'x');
  t->Append();
  t->FieldByName("ID").SetAsLargeInt(1);
  {
    std::unique_ptr<TStream> s = t->CreateBlobStream(t->FieldByName("Notes"), bmWrite);
    s->WriteBuffer("hello ", 6);
    // The blob is written in two pieces, 6 bytes then 3000.
    s->WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  }
  EXPECT_FALSE(t->FieldByName("Notes").IsNull());
  t->Post();
  AddCustomer(*t, 2, "NoNotes", "");
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Notes").AsString(), "hello " + big);
  t->Next();
  EXPECT_TRUE(t->FieldByName("Notes").IsNull());
  EXPECT_EQ(t->FieldByName("Notes").AsString(), "");
  // A write stream needs edit mode; in browse mode it throws.
  EXPECT_THROW(t->CreateBlobStream(t->FieldByName("Notes"), bmWrite), FTblException);

  t->First();
  t->Edit();
  t->FieldByName("Notes").Clear();
  EXPECT_TRUE(t->FieldByName("Notes").IsNull());
  t->Post();
  t->Close();
  t->Open();
  EXPECT_TRUE(t->FieldByName("Notes").IsNull());

  t->Close();
  // Read-only is set while closed; after reopening, a write stream is refused with its own
  // message.
  t->SetReadOnly(true);
  t->Open();
  EXPECT_EQ(RaisedBy([&] { t->CreateBlobStream(t->FieldByName("Notes"), bmWrite); }).message,
            "Error in TFrimDataset.CreateBlobStream - Dataset is read only!");
}

TEST_F(FrimTableTest, EditingARecordOutOfTheFilterDropsItFromTheVisibleList) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  t->SetFilter("City = 'Oslo'");
  t->SetFiltered(true);
  // Only IDs 1 and 3 have City Oslo.
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(t->RecordCount(), 2);
  t->First();
  t->Edit();
  t->FieldByName("City").SetAsString("Bergen");
  t->Post();
  // Moving ID 1 to Bergen takes it out of the filter, and the cursor passes to ID 3.
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 3);
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{3}));

  // Find steps through the matches of the filter text.
  t->SetFiltered(false);
  // Find uses the filter text while Filtered is off; 'Ali%' matches Alice (1) and Alicia (5).
  t->SetFilter("Name like 'Ali%'");
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 1);
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 5);
  EXPECT_FALSE(t->FindNext());
  EXPECT_TRUE(t->FindPrior());
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 1);

  // The filter-record event judges the records fetched while Filtered.
  t->SetFilter("");
  // With empty filter text only the event decides, here leaving out ID 3.
  t->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsLargeInt() != 3; };
  t->SetFiltered(true);
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{1, 2, 4, 5}));
  EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(FrimTableTest, ADetailFollowsItsMaster) {
  FillCustomers();
  {
    std::unique_ptr<TFrimTable> lines = Table("Lines");
    lines->FieldDefs().Add("CustomerID", ftLargeint);
    lines->FieldDefs().Add("Item", ftString, 10);
    lines->IndexDefs().Add("ByCustomer", "CustomerID");
    lines->CreateTable();
    lines->Open();
    for (auto [customer, item] : std::vector<std::pair<int, const char*>>{{1, "a"}, {3, "b"}, {1, "c"}, {0, "n"}}) {
      lines->Append();
      // Customer 0 leaves CustomerID NULL, giving one line with a NULL link.
      if (customer) lines->FieldByName("CustomerID").SetAsLargeInt(customer);
      lines->FieldByName("Item").SetAsString(item);
      lines->Post();
    }
  }
  std::unique_ptr<TFrimTable> customers = Table();
  std::unique_ptr<TFrimTable> lines = Table("Lines");
  TDataSource source(customers.get());
  lines->SetIndexName("ByCustomer");
  lines->SetMasterSource(&source);
  lines->SetMasterFields("ID");
  customers->Open();
  lines->Open();
  auto items = [&] {
    std::string text;
    for (lines->First(); !lines->Eof(); lines->Next()) text += lines->FieldByName("Item").AsString();
    return text;
  };
  // With master ID 1 the lines "a" and "c" show; ID 2 has none and ID 3 has "b".
  EXPECT_EQ(items(), "ac");
  EXPECT_EQ(lines->MasterCondition(), "([CustomerID] = 1)");
  customers->Next();
  EXPECT_EQ(items(), "");
  customers->Next();
  EXPECT_EQ(items(), "b");

  // A new detail record takes its link field from the master.
  lines->Append();
  lines->FieldByName("Item").SetAsString("d");
  lines->Post();
  EXPECT_EQ(lines->FieldByName("CustomerID").AsLargeInt(), 3);
  EXPECT_EQ(items(), "bd");

  // A master whose field is NULL shows the details whose link is NULL.
  customers->Edit();
  // Clearing the master's ID makes the link test IS NULL, which shows only line "n".
  customers->FieldByName("ID").Clear();
  customers->Post();
  EXPECT_EQ(lines->MasterCondition(), "([CustomerID] IS NULL )");
  EXPECT_EQ(items(), "n");

  source.SetEnabled(false);
  // With the source disabled all five lines show: four written at the start plus "d".
  EXPECT_EQ(lines->RecordCount(), 5);
  // Making the detail the master of its own master is refused.
  EXPECT_EQ(RaisedBy([&] {
              TDataSource back(lines.get());
              customers->SetMasterSource(&back);
            }).message,
            "TFrimDataSet.SetDataSource - Invalid DataSource");
}

TEST_F(FrimTableTest, TableMaintenance) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  std::unique_ptr<TFrimTable> other = Table();
  other->Open();
  // The open second dataset makes delete and create fail as busy.
  EXPECT_EQ(RaisedBy([&] { t->DeleteTable(); }).message,
            "TFrimDataSet.InternalDeleteTable - Table is busy, table Customers");
  EXPECT_EQ(RaisedBy([&] { t->CreateTable(); }).message,
            "TFrimDataSet.InternalCreateTable - Table is busy, table Customers");
  other->Close();
  EXPECT_EQ(RaisedBy([&] { t->AddIndex("ByCity", "City"); }).message,
            "Error in TFrimDataset.InternalAddIndex - table is not opened.");

  t->Open();
  EXPECT_EQ(RaisedBy([&] { t->DeleteTable(); }).message, "Error in TFrimDataset.InternalDeleteTable - table is opened.");
  // City descending then Name: Rome 2, Paris 5, Oslo with Alice 1 and Carol 3, and NULL 4 last.
  t->AddIndex("ByCityDesc", "City;Name", {}, "City");
  t->SetIndexName("ByCityDesc");
  EXPECT_EQ(Ids(*t), (std::vector<int64_t>{2, 5, 1, 3, 4}));  // NULL sorts last descending
  t->DeleteIndex("ByCityDesc");
  // Deleting the index in use falls back to index 0 and clears IndexName.
  EXPECT_EQ(t->CurrentIndex(), 0);
  EXPECT_EQ(t->IndexName(), "");
  t->EmptyTable();
  EXPECT_EQ(t->RecordCount(), 0);
  t->Close();

  t->RenameTable("Clients");
  EXPECT_EQ(t->TableName(), "Clients");
  // After the rename only the new name exists.
  EXPECT_FALSE(Table("Customers")->Exists());
  EXPECT_TRUE(t->Exists());
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
}

TEST_F(FrimTableTest, ANameThatCannotNameTheTablesFilesIsRefusedBySettingAndRenaming) {
  const std::string tail =
      "\". Make sure that the name doen't contain a period (.),bracket ([]) leading or trailing space, or "
      "non-printable character such as a carriage return";
  TFrimTable named;
  // A refused name is not stored, so TableName stays empty.
  EXPECT_EQ(RaisedBy([&] { named.SetTableName("../evil"); }).message, "Invalid table name \"../evil" + tail);
  EXPECT_EQ(named.TableName(), "");
  FillCustomers();
  // The same refusal holds in both stores, and the table still opens with its five records.
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "on disk");
    std::unique_ptr<TFrimTable> t = Table();
    t->SetInMemory(in_memory);
    EXPECT_EQ(RaisedBy([&] { t->RenameTable("../Clients"); }).message, "Invalid table name \"../Clients" + tail);
    EXPECT_EQ(RaisedBy([&] { t->RenameTable("sub\\Clients.dat"); }).message,
              "Invalid table name \"sub\\Clients.dat" + tail);
    EXPECT_EQ(t->TableName(), "Customers");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 5);
    t->Close();
  }
}

TEST_F(FrimTableTest, AnInMemoryTableIsSavedWhenSwitchedBackToDisk) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  // Set while closed; Open then shows the five records from the database file.
  t->SetInMemory(true);
  t->Open();
  EXPECT_EQ(t->RecordCount(), 5);
  AddCustomer(*t, 6, "Gina", "");
  // Switching off while open saves the in-memory data and reopens the table, which stays active
  // with six records.
  t->SetInMemory(false);
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->RecordCount(), 6);
  t->Close();
  std::unique_ptr<TFrimTable> disk = Table();
  // A separate dataset on disk sees the saved sixth record.
  disk->Open();
  EXPECT_EQ(disk->RecordCount(), 6);
}

TEST_F(FrimTableTest, AnEncryptedTableNeedsItsPasswordAndAReadOnlyOneRefusesChanges) {
  {
    std::unique_ptr<TFrimTable> t = Table("Secret");
    t->FieldDefs().Add("Code", ftString, 10);
    t->SetEncrypted(true);
    t->SetPassword("right");
    t->CreateTable();
    t->Open();
    EXPECT_TRUE(t->Encrypted());
    t->AppendRecord({"x1"});
  }
  std::unique_ptr<TFrimTable> t = Table("Secret");
  t->SetPassword("wrong");
  // The wrong password is refused at Open.
  EXPECT_EQ(RaisedBy([&] { t->Open(); }).message, "TFrimDataset.OpenTable - invalid password.");
  t->SetPassword("right");
  t->SetReadOnly(true);
  t->Open();
  EXPECT_EQ(t->FieldByName("Code").AsString(), "x1");
  // A read-only open can read the encrypted record but not change it.
  EXPECT_FALSE(t->CanModify());
  EXPECT_THROW(t->Append(), EDatabaseError);
  t->SetReadOnly(false);  // closes
  EXPECT_FALSE(t->Active());
}

TEST(FrimTableMemoryTest, AResultTableNeedsNoDatabase) {
  TFrimTable t;
  // With no database file name the in-memory store is used for creating, existence and deletion.
  t.SetTableName("@TABLE123");
  t.SetInMemory(true);
  t.FieldDefs().Add("Total", ftFloat);
  t.CreateTable();
  t.Open();
  t.BeginDirectInsert();
  t.FieldByName("Total").SetAsFloat(2.5);
  t.EndDirectInsert();
  EXPECT_EQ(t.RecordCount(), 1);
  t.First();
  EXPECT_EQ(t.FieldByName("Total").AsFloat(), 2.5);
  t.Close();
  t.DeleteTable();
  // After DeleteTable, Exists asks the in-memory store and finds nothing.
  EXPECT_FALSE(t.Exists());
}

TEST_F(FrimTableTest, DirectInsertWritesThroughAPrivateBuffer) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  t->Open();
  t->Locate("ID", 2, {});
  // Direct insert is started while the cursor is on ID 2.
  t->BeginDirectInsert();
  t->FieldByName("ID").SetAsLargeInt(9);
  t->FieldByName("Name").SetAsString("Direct");
  t->EndDirectInsert();
  // After EndDirectInsert the dataset is back in browse mode and the new record is counted and can
  // be located.
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 6);
  EXPECT_TRUE(t->Locate("Name", "Direct", {}));
  EXPECT_EQ(t->FieldByName("ID").AsLargeInt(), 9);
}

}  // namespace
}  // namespace frim
