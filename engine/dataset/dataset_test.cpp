/*
 * Exercises the dataset layer through an in-memory test dataset. It covers state changes on
 * append, insert, edit, post, cancel and delete, the error texts for misuse, navigation flags, the
 * order of events, calculated, lookup and filtered records, Locate, Lookup and bookmarks, and
 * notifications through data sources to links. Most tests use a fixture that opens five rows with
 * IDs 1 to 5 and starts on ID 1, and every expected ID is traced from there. EventLog and
 * CountingLink attach to a dataset and record which events fire and how many notifications links
 * receive.
 */
#include "engine/dataset/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/data_source.h"
#include "engine/dataset/numeric_fields.h"
#include "engine/dataset/string_fields.h"
#include "engine/dataset/test_memory_dataset.h"

namespace frim {
namespace {

using testing::TTestDataSet;

// Returns a closed dataset whose columns are in the fixed order ID, Name, City, Qty, Price.
// AppendRecord's positional values and indexes such as unique_column = 0 rely on that order.
// Callers must Open it, because a closed dataset refuses navigation.
std::unique_ptr<TTestDataSet> MakePeople() {
  auto ds = std::make_unique<TTestDataSet>(std::vector<TTestDataSet::Column>{
      {"ID", ftInteger}, {"Name", ftString, 20}, {"City", ftString, 20}, {"Qty", ftInteger}, {"Price", ftFloat}});
  return ds;
}

// Five people; ID i is the i-th record.
class DataSetTest : public ::testing::Test {
 protected:
  // Rows are appended only after Open, since a closed dataset refuses such operations. First then
  // puts every test on ID 1. Row 4's NULL City and row 3's lowercase "carol" feed the NULL and
  // case-sensitivity cases later on.
  void SetUp() override {
    ds_ = MakePeople();
    ds_->Open();
    const std::vector<std::vector<Variant>> rows = {
        {1, "Alice", "Oslo", 2, 1.5},     {2, "Bob", "Rome", 1, 10.0},   {3, "carol", "Oslo", 5, 3.0},
        {4, "Dave", Variant::Null(), 3, 4.25}, {5, "Alicia", "Paris", 7, 1.0},
    };
    for (const auto& row : rows) ds_->AppendRecord(row);
    ds_->First();
  }

  // IDs equal the fixture's record positions, so this is how tests name the current record.
  int CurrentId() { return ds_->FieldByName("ID").AsInteger(); }

  std::unique_ptr<TTestDataSet> ds_;
};

// Walks one dataset through every state change, checking state, count and the current record after
// each step.
TEST_F(DataSetTest, AppendPostCancelEditDeleteMoveThroughTheStates) {
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecordCount(), 5);

  ds_->Append();
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_TRUE(ds_->FieldByName("Name").IsNull());  // a fresh buffer
  ds_->FieldByName("ID").SetAsInteger(6);
  ds_->FieldByName("Name").SetAsString("Eve");
  ds_->Post();
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecordCount(), 6);
  EXPECT_EQ(ds_->FieldByName("Name").AsString(), "Eve");  // the posted record is current

  ds_->Append();
  ds_->FieldByName("Name").SetAsString("dropped");
  ds_->Cancel();
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecordCount(), 6);
  EXPECT_EQ(ds_->FieldByName("Name").AsString(), "Eve");  // back where we were

  // First is needed because the cancelled append left the cursor on Eve, the last record.
  ds_->First();
  ds_->Edit();
  EXPECT_EQ(ds_->State(), dsEdit);
  ds_->FieldByName("Name").SetAsString("Alina");
  // OldValue reads the value from before Edit began, while the buffer already holds the new text.
  EXPECT_EQ(ds_->FieldByName("Name").OldValue().AsString(), "Alice");
  ds_->Cancel();
  EXPECT_EQ(ds_->FieldByName("Name").AsString(), "Alice");

  ds_->Edit();
  ds_->FieldByName("Name").SetAsString("Alina");
  ds_->Post();
  // Moving away and back re-reads the stored record, which proves Post wrote the change rather
  // than just leaving it in the buffer.
  ds_->Last();
  ds_->First();
  EXPECT_EQ(ds_->FieldByName("Name").AsString(), "Alina");

  ds_->Delete();
  EXPECT_EQ(ds_->RecordCount(), 5);
  EXPECT_EQ(CurrentId(), 2);  // the following record becomes current
  ds_->Last();
  // After ID 1 is deleted the records are 2, 3, 4, 5 and 6 (Eve). Last is Eve, and deleting it
  // leaves ID 5 current.
  ds_->Delete();
  EXPECT_EQ(CurrentId(), 5);  // deleting the last record falls back to the one before
}

// The cursor sits on ID 2, so the inserted ID 9 must land between 1 and 2.
TEST_F(DataSetTest, InsertPutsTheNewRecordBeforeTheCurrentOne) {
  ds_->Next();  // ID 2
  ds_->Insert();
  ds_->FieldByName("ID").SetAsInteger(9);
  ds_->Post();
  std::vector<int> ids;
  // FindFirst/FindNext return false once no record follows, which makes this loop the tests' way
  // to visit every record in order.
  for (bool more = ds_->FindFirst(); more; more = ds_->FindNext()) ids.push_back(CurrentId());
  EXPECT_EQ(ids, (std::vector<int>{1, 9, 2, 3, 4, 5}));
}

TEST_F(DataSetTest, MisuseRaisesClearDatabaseErrors) {
  // Returns the text of the EDatabaseError the action throws, or "no error". Other exception types
  // escape and fail the test.
  auto message = [](auto&& action) {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The fixture is in browse state, which is not a writable state, so the write is refused.
  EXPECT_EQ(message([&] { ds_->FieldByName("Name").SetAsString("x"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(message([&] { ds_->FieldByName("Nope"); }), "Field 'Nope' not found");
  // Name matching is case-insensitive, and both lookups return the same field object. FindField
  // answers nullptr where FieldByName throws.
  EXPECT_EQ(&ds_->FieldByName("nAmE"), ds_->FindField("NAME"));
  EXPECT_EQ(ds_->FindField("Nope"), nullptr);

  ds_->Post();    // nothing to post: no error, nothing happens
  ds_->Cancel();  // likewise
  EXPECT_EQ(ds_->State(), dsBrowse);

  ds_->Close();
  EXPECT_EQ(message([&] { ds_->Next(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(message([&] { ds_->Append(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(message([&] { (void)ds_->RecordCount(); }), "Cannot perform this operation on a closed dataset");

  // A freshly opened dataset with no rows has Bof and Eof both set. Delete is refused, and an
  // integer field reads as 0 instead of throwing.
  auto empty = MakePeople();
  empty->Open();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  EXPECT_EQ(message([&] { empty->Delete(); }), "Cannot perform this operation on an empty dataset");
  EXPECT_EQ(empty->FieldByName("ID").AsInteger(), 0);
  empty->Edit();  // an empty dataset starts a new record instead
  EXPECT_EQ(empty->State(), dsInsert);

  // ds_ was closed above, so it is reopened before the read-only check. The refused calls leave
  // the state at browse.
  ds_->Open();
  ds_->read_only = true;
  EXPECT_EQ(message([&] { ds_->Append(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(message([&] { ds_->Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(ds_->State(), dsBrowse);
}

// The error message uses the display label rather than the field name. After the failure the
// insert stays open, so the entered values can still be completed.
TEST_F(DataSetTest, RequiredFieldsAreCheckedOnPost) {
  ds_->FieldByName("Name").SetRequired(true);
  ds_->FieldByName("Name").SetDisplayLabel("Customer name");
  ds_->Append();
  try {
    ds_->Post();
    FAIL() << "Post accepted a missing required value";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Customer name' must have a value");
  }
  EXPECT_EQ(ds_->State(), dsInsert);  // nothing lost: still inserting
  ds_->FieldByName("Name").SetAsString("Zed");
  ds_->Post();
  EXPECT_EQ(ds_->RecordCount(), 6);
}

TEST_F(DataSetTest, PostErrorsReachOnPostErrorAndLeaveTheEditAlone) {
  // unique_column makes the test dataset reject duplicate IDs. duplicate() starts a record with ID
  // 3, which already exists.
  ds_->unique_column = 0;  // ID
  auto duplicate = [&] {
    ds_->Append();
    ds_->FieldByName("ID").SetAsInteger(3);
  };

  duplicate();
  // With no OnPostError handler the error propagates, and the insert and its ID value stay intact.
  EXPECT_THROW(ds_->Post(), EDatabaseError);
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(ds_->FieldByName("ID").AsInteger(), 3);
  ds_->Cancel();

  // daAbort turns the key violation into EOperationAborted instead of the original error.
  ds_->OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
  duplicate();
  EXPECT_THROW(ds_->Post(), EOperationAborted);
  EXPECT_EQ(ds_->State(), dsInsert);
  ds_->Cancel();

  int calls = 0;
  // daRetry makes Post try again. The handler changes the ID to the unused 60, so the second
  // attempt succeeds, and calls stays at 1.
  ds_->OnPostError = [&](TDataSet& d, EDatabaseError&, TDataAction& action) {
    ++calls;
    d.FieldByName("ID").SetAsInteger(60);
    action = daRetry;
  };
  duplicate();
  ds_->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 60);
  EXPECT_EQ(ds_->RecordCount(), 6);
}

// Records every event with the ID that is current when it runs.
class EventLog {
 public:
  explicit EventLog(TDataSet& ds) {
    // Installs a lambda on each event that appends "name:ID", or "name:-" when there is no ID
    // field. The lambdas capture this, so the log must outlive any event the dataset fires.
    auto hook = [this](TDataSet::TDataSetNotifyEvent& event, const char* name) {
      event = [this, name](TDataSet& d) {
        TField* id = d.FindField("ID");
        entries.push_back(std::string(name) + ":" + (id ? std::to_string(id->AsInteger()) : "-"));
      };
    };
    hook(ds.AfterOpen, "AfterOpen");
    hook(ds.BeforeScroll, "BeforeScroll");
    hook(ds.AfterScroll, "AfterScroll");
    hook(ds.BeforeInsert, "BeforeInsert");
    hook(ds.AfterInsert, "AfterInsert");
    hook(ds.BeforePost, "BeforePost");
    hook(ds.AfterPost, "AfterPost");
    hook(ds.BeforeCancel, "BeforeCancel");
    hook(ds.AfterCancel, "AfterCancel");
    hook(ds.BeforeDelete, "BeforeDelete");
    hook(ds.AfterDelete, "AfterDelete");
  }
  // Returns the collected entries and empties the log, so each check sees only the events since
  // the previous Take.
  std::vector<std::string> Take() { return std::exchange(entries, {}); }
  std::vector<std::string> entries;
};

TEST_F(DataSetTest, ScrollEventsSurroundEveryMove) {
  using V = std::vector<std::string>;
  // Closing first lets the log be attached before Open, so Open's own events are recorded.
  ds_->Close();
  EventLog log(*ds_);
  ds_->Open();
  EXPECT_EQ(log.Take(), (V{"AfterOpen:1", "AfterScroll:1"}));
  ds_->Next();
  EXPECT_EQ(log.Take(), (V{"BeforeScroll:1", "AfterScroll:2"}));
  ds_->MoveBy(2);
  EXPECT_EQ(log.Take(), (V{"BeforeScroll:2", "AfterScroll:4"}));
  ds_->Last();
  EXPECT_EQ(log.Take(), (V{"BeforeScroll:4", "AfterScroll:5"}));
  ds_->First();
  EXPECT_EQ(log.Take(), (V{"BeforeScroll:5", "AfterScroll:1"}));
  EXPECT_TRUE(ds_->Locate("ID", 3, {}));
  EXPECT_EQ(log.Take(), (V{"BeforeScroll:1", "AfterScroll:3"}));
  // A failed Locate neither moves the cursor nor fires any scroll events.
  EXPECT_FALSE(ds_->Locate("ID", 42, {}));
  EXPECT_EQ(log.Take(), V{});
  ds_->Append();
  // The new record's empty ID reads as 0. The Before events run on ID 3 and the After events on
  // the fresh buffer.
  EXPECT_EQ(log.Take(), (V{"BeforeInsert:3", "BeforeScroll:3", "AfterInsert:0", "AfterScroll:0"}));
  ds_->Cancel();
  EXPECT_EQ(log.Take(), (V{"BeforeCancel:0", "BeforeScroll:0", "AfterCancel:3", "AfterScroll:3"}));
  ds_->Delete();
  // Deleting ID 3 makes ID 4 current. BeforeDelete and BeforeScroll still see the record being
  // removed.
  EXPECT_EQ(log.Take(), (V{"BeforeDelete:3", "BeforeScroll:3", "AfterDelete:4", "AfterScroll:4"}));
}

TEST_F(DataSetTest, LeavingAnEditedRecordPostsItAndAnUntouchedEditIsCancelled) {
  using V = std::vector<std::string>;
  EventLog log(*ds_);
  ds_->Edit();
  ds_->FieldByName("Qty").SetAsInteger(99);
  ds_->Next();
  // Moving off a changed edit posts it first, and the post events come before the scroll events.
  EXPECT_EQ(log.Take(), (V{"BeforePost:1", "AfterPost:1", "BeforeScroll:1", "AfterScroll:2"}));
  ds_->Prior();
  EXPECT_EQ(ds_->FieldByName("Qty").AsInteger(), 99);
  log.Take();

  // internal_posts counts the test dataset's stores. Leaving an unchanged edit must not add to it;
  // the edit is cancelled instead.
  const int posts = ds_->internal_posts;
  ds_->Edit();
  ds_->Next();
  EXPECT_EQ(ds_->internal_posts, posts);
  EXPECT_EQ(log.Take(), (V{"BeforeCancel:1", "AfterCancel:1", "BeforeScroll:1", "AfterScroll:2"}));
}

TEST_F(DataSetTest, NavigationFlagsAndCounts) {
  EXPECT_TRUE(ds_->Bof());
  EXPECT_FALSE(ds_->Eof());
  // MoveBy returns the distance actually moved. From record 1, a request of 10 stops at record 5
  // after 4 steps and sets Eof; a further step returns 0; a move of -2 reaches record 3 and clears
  // Eof.
  EXPECT_EQ(ds_->MoveBy(10), 4);
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(ds_->MoveBy(1), 0);
  EXPECT_EQ(ds_->MoveBy(-2), -2);
  EXPECT_FALSE(ds_->Eof());
  EXPECT_EQ(ds_->RecNo(), 3);
  ds_->SetRecNo(5);
  EXPECT_EQ(CurrentId(), 5);
  // A record number past the last record leaves the cursor where it is.
  ds_->SetRecNo(99);  // ignored
  EXPECT_EQ(CurrentId(), 5);
  // Four Priors take record 5 back to record 1 without setting Bof. Only the fifth, which tries to
  // go past the first record, sets Bof.
  ds_->Prior();
  ds_->Prior();
  ds_->Prior();
  ds_->Prior();
  EXPECT_FALSE(ds_->Bof());
  ds_->Prior();
  EXPECT_TRUE(ds_->Bof());
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(DataSetTest, CalculatedFieldsAreSeenThroughFieldByNameAndLinks) {
  ds_->Close();
  // The calculated field is added while the dataset is closed, and OnCalcFields fills it for each
  // fetched record.
  auto total = std::make_unique<TFloatField>();
  total->SetFieldName("Total");
  total->SetCalculated(true);
  ds_->AddField(std::move(total));
  int calc_runs = 0;
  ds_->OnCalcFields = [&](TDataSet& d) {
    ++calc_runs;
    d.FieldByName("Total").SetAsFloat(d.FieldByName("Qty").AsInteger() * d.FieldByName("Price").AsFloat());
  };
  ds_->Open();
  EXPECT_GT(calc_runs, 0);
  EXPECT_EQ(ds_->FieldCount(), 6);
  // Alice has Qty 2 and Price 1.5, giving 3.0; Bob has 1 and 10.0, giving 10.0.
  EXPECT_DOUBLE_EQ(ds_->FieldByName("Total").AsFloat(), 3.0);
  ds_->Next();
  EXPECT_DOUBLE_EQ(ds_->FieldByName("Total").AsFloat(), 10.0);

  // A link reading the value when told of a move sees the new record's value.
  struct Reader : TDataLink {
    std::vector<double> seen;
    void DataSetChanged() override { seen.push_back(DataSet()->FieldByName("Total").AsFloat()); }
  } reader;
  TDataSource source(ds_.get());
  reader.SetDataSource(&source);
  ds_->Next();
  // Carol's total is 5 * 3.0 = 15.0. The link already sees it when told of the move, so the
  // calculation runs before links are notified.
  EXPECT_EQ(reader.seen, (std::vector<double>{15.0}));

  // While editing, changing a data field recalculates at once.
  ds_->Edit();
  ds_->FieldByName("Qty").SetAsInteger(4);
  // Qty 4 times Carol's price 3.0 gives 12.0 right after the write. Cancel restores the stored 5
  // and the total of 15.0.
  EXPECT_DOUBLE_EQ(ds_->FieldByName("Total").AsFloat(), 12.0);
  ds_->Cancel();
  EXPECT_DOUBLE_EQ(ds_->FieldByName("Total").AsFloat(), 15.0);

  // Calculated fields survive closing; the default fields are made anew.
  ds_->Close();
  // Close drops the five default fields and keeps only the added calculated one. Open recreates
  // the defaults ahead of it, which puts Total at index 5.
  EXPECT_EQ(ds_->FieldCount(), 1);
  ds_->Open();
  EXPECT_EQ(ds_->FieldCount(), 6);
  EXPECT_EQ(ds_->Fields()[5].FieldName(), "Total");
}

TEST_F(DataSetTest, FilterRecordEventLimitsMovesCountsAndFinds) {
  ds_->Last();  // on ID 5, which will not pass
  // Only even IDs pass, so the visible records are 2 and 4. The cursor on ID 5 must move when
  // filtering starts, firing exactly one AfterScroll.
  ds_->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 2 == 0; };
  int scrolls = 0;
  ds_->AfterScroll = [&](TDataSet&) { ++scrolls; };
  ds_->SetFiltered(true);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(CurrentId(), 2);  // moved to the first passing record
  EXPECT_EQ(ds_->RecordCount(), 2);

  std::vector<int> found;
  for (bool more = ds_->FindFirst(); more; more = ds_->FindNext()) found.push_back(CurrentId());
  EXPECT_EQ(found, (std::vector<int>{2, 4}));
  EXPECT_TRUE(ds_->Eof());
  EXPECT_FALSE(ds_->Locate("ID", 3, {}));  // filtered out
  // The Locate of the filtered-out ID 3 fails and the cursor stays on ID 4, which is visible
  // record number 2.
  EXPECT_EQ(ds_->RecNo(), 2);

  ds_->SetFiltered(false);
  EXPECT_EQ(ds_->RecordCount(), 5);
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(DataSetTest, TextFilterGoesToTheDescendantAndRefusedFiltersChangeNothing) {
  int asked = 0;
  // text_filter is the test dataset's evaluator for Filter text. It counts how often it is asked
  // so the test can prove blank text is never evaluated.
  ds_->text_filter = [&](TDataSet& d) {
    ++asked;
    return d.FieldByName("City").AsString() == "Oslo";
  };
  ds_->SetFilter("   ");  // blank: not consulted
  ds_->SetFiltered(true);
  EXPECT_EQ(ds_->RecordCount(), 5);
  EXPECT_EQ(asked, 0);

  ds_->SetFilter("City = 'Oslo'");
  // Only Alice and carol live in Oslo, so two records pass.
  EXPECT_EQ(ds_->RecordCount(), 2);
  EXPECT_GT(asked, 0);

  // on_filter_changed throwing simulates a refused filter. Neither Filter nor Filtered may change
  // when that happens.
  ds_->on_filter_changed = [] { throw EDatabaseError("bad filter"); };
  EXPECT_THROW(ds_->SetFilter("City = "), EDatabaseError);
  EXPECT_EQ(ds_->Filter(), "City = 'Oslo'");
  EXPECT_THROW(ds_->SetFiltered(false), EDatabaseError);
  EXPECT_TRUE(ds_->Filtered());
}

TEST_F(DataSetTest, LocateHonoursItsOptionsAndMovesOnlyWhenFound) {
  struct Case {
    const char* fields;
    Variant keys;
    TLocateOptions options;
    int expected_id;  // 0: not found
  };
  // Each case starts on ID 2, so a failed search must leave ID 2 current. Partial "Alic" hits
  // Alice (ID 1) before Alicia. Case-insensitive "alici" fails on Alice at the fifth letter and
  // matches Alicia. A partial key longer than the value fails. The strings "4" and " 4" convert to
  // 4, while 4.5 matches no ID. A NULL key matches Dave's NULL City. Several fields are separated
  // by ';', and their names are matched ignoring case and spaces.
  const std::vector<Case> cases = {
      {"Name", "carol", {}, 3},
      {"Name", "Carol", {}, 0},
      {"Name", "CAROL", {loCaseInsensitive}, 3},
      {"Name", "Ali", {}, 0},
      {"Name", "Alic", {loPartialKey}, 1},
      {"Name", "alici", {loPartialKey, loCaseInsensitive}, 5},
      {"Name", "Alice Cooper", {loPartialKey}, 0},
      {"ID", 4, {}, 4},
      {"ID", "4", {}, 4},
      {"ID", " 4", {}, 4},
      {"ID", 4.5, {}, 0},
      {"Price", 4.25, {}, 4},
      {"City", Variant::Null(), {}, 4},
      {"City;Qty", Variant(std::vector<Variant>{"Oslo", 5}), {}, 3},
      {"city ; qty", Variant(std::vector<Variant>{"Oslo", 6}), {}, 0},
  };
  for (const Case& c : cases) {
    ds_->Locate("ID", 2, {});
    const bool found = ds_->Locate(c.fields, c.keys, c.options);
    EXPECT_EQ(found, c.expected_id != 0) << c.fields << " case expecting " << c.expected_id;
    EXPECT_EQ(CurrentId(), found ? c.expected_id : 2) << c.fields << " case expecting " << c.expected_id;
  }
  // An unknown field throws, and two field names with a key that is not an array throw too.
  EXPECT_THROW(ds_->Locate("Nope", 1, {}), EDatabaseError);
  EXPECT_THROW(ds_->Locate("Name;City", "x", {}), EDatabaseError);
}

TEST_F(DataSetTest, LookupAnswersWithoutMoving) {
  ds_->Next();
  int scrolls = 0;
  ds_->BeforeScroll = [&](TDataSet&) { ++scrolls; };
  // Lookup returns Null both for a match whose result is NULL and for no match. Several result
  // fields come back as an array in the order requested.
  EXPECT_EQ(ds_->Lookup("Name", "Dave", "City"), Variant::Null());  // found, but City is NULL
  EXPECT_EQ(ds_->Lookup("Name", "Bob", "City").AsString(), "Rome");
  const Variant both = ds_->Lookup("ID", 5, "Name;Qty");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "Alicia");
  EXPECT_EQ(both[1].AsInteger(), 7);
  EXPECT_TRUE(ds_->Lookup("Name", "bob", "City").IsNull());  // exact and case-sensitive
  // Lookup never moves the cursor or fires BeforeScroll.
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(DataSetTest, BookmarksReturnToRecordsAndNoticeDeletedOnes) {
  ds_->MoveBy(2);  // ID 3
  const TBookmark third = ds_->GetBookmark();
  ds_->Next();
  const TBookmark fourth = ds_->GetBookmark();
  ds_->First();
  EXPECT_TRUE(ds_->BookmarkValid(third));
  ds_->GotoBookmark(third);
  EXPECT_EQ(CurrentId(), 3);
  // Bookmarks compare by record position, and an empty bookmark sorts before any real one.
  EXPECT_EQ(ds_->CompareBookmarks(third, fourth), -1);
  EXPECT_EQ(ds_->CompareBookmarks(fourth, third), 1);
  EXPECT_EQ(ds_->CompareBookmarks(third, third), 0);
  EXPECT_EQ(ds_->CompareBookmarks({}, third), -1);

  // The cursor is on ID 3 from GotoBookmark, so Delete removes the record that the bookmark third
  // names.
  ds_->Delete();
  EXPECT_FALSE(ds_->BookmarkValid(third));
  ds_->First();
  // Going to a deleted record throws and leaves the cursor on ID 1. Next then reaching ID 2 shows
  // the underlying cursor was not left behind.
  EXPECT_THROW(ds_->GotoBookmark(third), EDatabaseError);
  EXPECT_EQ(CurrentId(), 1);  // stays put
  ds_->Next();
  EXPECT_EQ(CurrentId(), 2);  // and the cursor still agrees

  ds_->Append();
  EXPECT_TRUE(ds_->GetBookmark().empty());  // a new record has none yet
}

TEST_F(DataSetTest, AppendRecordTakesValuesInFieldOrder) {
  // Values fill fields in column order. Variant() and the missing trailing Price both leave NULL.
  // The record is posted at once and becomes current.
  ds_->AppendRecord({7, "Gus", Variant(), 1});
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_EQ(ds_->FieldByName("Name").AsString(), "Gus");
  EXPECT_TRUE(ds_->FieldByName("City").IsNull());
  EXPECT_TRUE(ds_->FieldByName("Price").IsNull());
  EXPECT_EQ(ds_->RecordCount(), 6);

  ds_->unique_column = 0;
  // {7} repeats the ID just appended, so the insert fails. AppendRecord then leaves browse state
  // and the count unchanged.
  EXPECT_THROW(ds_->AppendRecord({7}), EDatabaseError);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->RecordCount(), 6);
}

TEST_F(DataSetTest, OnNewRecordDefaultsAloneDoNotKeepARecord) {
  // Values set by OnNewRecord do not mark the record modified. Leaving such a record discards it,
  // while a record with a user's write is posted on leaving.
  ds_->OnNewRecord = [](TDataSet& d) { d.FieldByName("Qty").SetAsInteger(1); };
  ds_->Append();
  EXPECT_EQ(ds_->FieldByName("Qty").AsInteger(), 1);
  EXPECT_FALSE(ds_->Modified());
  ds_->First();  // leaving an untouched new record drops it
  EXPECT_EQ(ds_->RecordCount(), 5);
  ds_->Append();
  ds_->FieldByName("Name").SetAsString("kept");
  ds_->First();
  EXPECT_EQ(ds_->RecordCount(), 6);
}

TEST_F(DataSetTest, LookupFieldsShowTheOtherDatasetsValue) {
  // Each City is looked up as a Code in cities to show its Country. Dave's NULL City and Paris,
  // which has no entry, both show "". Oslo, Rome, Oslo, NULL, Paris therefore read Norway, Italy,
  // Norway, "", "".
  TTestDataSet cities({{"Code", ftString, 10}, {"Country", ftString, 20}});
  cities.Open();
  cities.AppendRecord({"Oslo", "Norway"});
  cities.AppendRecord({"Rome", "Italy"});
  ds_->Close();
  auto country = std::make_unique<TStringField>(20);
  country->SetFieldName("Country");
  country->SetFieldKind(fkLookup);
  country->SetLookupDataSet(&cities);
  country->SetKeyFields("City");
  country->SetLookupKeyFields("Code");
  country->SetLookupResultField("Country");
  ds_->AddField(std::move(country));
  ds_->Open();
  std::vector<std::string> seen;
  for (bool more = ds_->FindFirst(); more; more = ds_->FindNext()) seen.push_back(ds_->FieldByName("Country").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"Norway", "Italy", "Norway", "", ""}));
}

// Counts what a data-bound control would be told.
struct CountingLink : TDataLink {
  int active_changed = 0, editing_changed = 0, dataset_changed = 0, scrolled = 0, record_changed = 0,
      field_changed = 0, update_data = 0;
  void ActiveChanged() override { ++active_changed; }
  void EditingChanged() override { ++editing_changed; }
  void DataSetChanged() override { ++dataset_changed; }
  void DataSetScrolled(int) override { ++scrolled; }
  // A non-null field counts as a single field change; null counts as a change of the whole record.
  void RecordChanged(TField* field) override { ++(field ? field_changed : record_changed); }
  void UpdateData() override { ++update_data; }
};

TEST_F(DataSetTest, LinksHearOfChangesAndDisableControlsSilencesThem) {
  TDataSource source(ds_.get());
  CountingLink link;
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());
  // Attaching to a source whose dataset is already open activates the link with one ActiveChanged.
  EXPECT_EQ(link.active_changed, 1);

  ds_->Next();
  EXPECT_EQ(link.scrolled, 1);
  ds_->Edit();
  EXPECT_TRUE(link.Editing());
  EXPECT_EQ(link.editing_changed, 1);
  EXPECT_EQ(link.record_changed, 1);
  ds_->FieldByName("Qty").SetAsInteger(8);
  EXPECT_EQ(link.field_changed, 1);
  ds_->Post();
  // Post first asks links for pending control data through UpdateData, then ends editing, so
  // EditingChanged reaches 2.
  EXPECT_EQ(link.update_data, 1);  // controls hand over their text before posting
  EXPECT_EQ(link.editing_changed, 2);

  CountingLink quiet;
  quiet.SetDataSource(&source);
  // DisableControls nests, so two calls need two EnableControls. After the first Enable links stay
  // silent. After the last, the suppressed moves and writes collapse into a single DataSetChanged.
  ds_->DisableControls();
  ds_->DisableControls();
  EXPECT_TRUE(ds_->ControlsDisabled());
  ds_->Next();
  ds_->Last();
  ds_->Edit();
  ds_->FieldByName("Qty").SetAsInteger(9);
  ds_->Post();
  ds_->EnableControls();
  EXPECT_EQ(quiet.dataset_changed + quiet.scrolled + quiet.field_changed + quiet.editing_changed, 0);
  ds_->EnableControls();
  EXPECT_FALSE(ds_->ControlsDisabled());
  EXPECT_EQ(quiet.dataset_changed, 1);
  EXPECT_EQ(quiet.scrolled, 0);
  EXPECT_EQ(quiet.field_changed, 0);

  ds_->Close();
  EXPECT_FALSE(quiet.Active());
  EXPECT_EQ(quiet.active_changed, 2);
}

// The link is declared outside the block, so it outlives the source, and the source outlives the
// dataset. Teardown in either order must leave no dangling pointers. state_changes counts the
// OnStateChange calls made within the block.
TEST(DataSourceTest, SourcesAndLinksSurviveEitherSideGoingFirst) {
  CountingLink link;
  int state_changes = 0;
  {
    auto ds = MakePeople();
    TDataSource source(ds.get());
    source.OnStateChange = [&](TDataSource&) { ++state_changes; };
    link.SetDataSource(&source);
    ds->Open();
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(source.State(), dsBrowse);
    // Disabling the source makes its State dsInactive and deactivates its links, even though the
    // dataset is still open.
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), dsInactive);
    source.SetEnabled(true);
    // Destroying the dataset clears the source's pointer and deactivates the link.
    ds.reset();  // the dataset goes before its source
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.DataSet(), nullptr);
  }
  EXPECT_EQ(link.DataSource(), nullptr);  // the source went before the link
  EXPECT_EQ(state_changes, 4);
}

}  // namespace
}  // namespace frim
