/*
 * Tests RestructureTable and ReadRestructureDefs on a fresh database built by FillCustomers, which
 * holds six customers with BLOB notes, two of them deleted. Each test takes a snapshot keyed by
 * record ID through Take, restructures the table and compares a second snapshot with the first.
 * Together they check that IDs, values, BLOBs and the next ID survive, that encryption switches
 * both ways, that a failure leaves the old table intact, that an existing backup table is left
 * alone, and that an open or busy table is refused.
 */
#include "engine/access/table_restructure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/table_test_support.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/dataset/stream.h"
#include "engine/storage/pfs_manager.h"

namespace frim {
namespace {

using testing::DefineCustomers;
using testing::RaisedBy;

// Every failed copy produces a message that begins with this text.
constexpr const char* kAborted = "Error in TFrimDataset.RestructureTable - error while saving data. Restructure aborted. ";

// One record as the tests compare it: record ID -> values of the named fields.
using Snapshot = std::map<int32_t, std::vector<std::string>>;

class TableRestructureTest : public ::testing::Test {
 protected:
  std::unique_ptr<TFrimTable> Table(const std::string& name = "Customers") { return db_.Table(name); }

  // Reads the record ID as the first four bytes of the bookmark, as RestructureTable does.
  static int32_t RecordId(TFrimTable& t) {
    const TBookmark b = t.GetBookmark();
    int32_t id = 0;
    std::memcpy(&id, b.data(), 4);
    return id;
  }

  // NULL reads as "<null>" and BLOBs are read through a stream, so snapshots also compare BLOB
  // contents.
  static std::string Value(TFrimTable& t, const std::string& field) {
    TField& f = t.FieldByName(field);
    if (f.IsNull()) return "<null>";
    if (f.IsBlob()) return t.CreateBlobStream(f, bmRead)->ReadAllAsString();
    return f.AsString();
  }

  // Rows are keyed by record ID, so two snapshots are equal only when each ID holds the same
  // values.
  static Snapshot Take(TFrimTable& t, const std::vector<std::string>& fields) {
    Snapshot s;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string>& row = s[RecordId(t)];
      for (const std::string& f : fields) row.push_back(Value(t, f));
    }
    return s;
  }

  // Customers with ID, Name, City and a BLOB of notes; records 2 and 6 (the
  // last) are deleted, so the record IDs have a gap and the next ID is 7.
  void FillCustomers() {
    std::unique_ptr<TFrimTable> t = Table();
    DefineCustomers(*t);
    t->CreateTable();
    t->Open();
    const char* names[] = {"Alice", "bob", "Carol", "Dave", "Erin", "Frank"};
    for (int i = 0; i < 6; ++i) {
      t->Append();
      t->FieldByName("ID").SetAsLargeInt(100 + i);
      t->FieldByName("Name").SetAsString(names[i]);
      // City alternates "12" (even i) and "Oslo", giving the failure cases a value that fits
      // Smallint before one that does not.
      t->FieldByName("City").SetAsString(i % 2 ? "Oslo" : "12");
      // The fourth customer gets no notes, so its BLOB stays NULL; the others get 700 × i extra
      // '#' characters.
      if (i != 3) {
        const std::string notes = std::string(names[i]) + std::string(static_cast<size_t>(i) * 700, '#');
        std::unique_ptr<TStream> out = t->CreateBlobStream(t->FieldByName("Notes"), bmWrite);
        out->WriteBuffer(notes.data(), static_cast<int64_t>(notes.size()));
      }
      t->Post();
    }
    // The second and sixth customers are deleted, which leaves record IDs 1, 3, 4 and 5.
    ASSERT_TRUE(t->Locate("ID", Variant(int64_t{101}), {}));
    t->Delete();
    ASSERT_TRUE(t->Locate("ID", Variant(int64_t{105}), {}));
    t->Delete();
  }

  Snapshot Customers(const std::vector<std::string>& fields = {"ID", "Name", "City", "Notes"},
                     const std::string& password = "") {
    // A separate dataset reads the stored table rather than the one under test.
    std::unique_ptr<TFrimTable> t = Table();
    t->SetPassword(password);
    t->Open();
    return Take(*t, fields);
  }

  testing::TempDatabase db_;
};

TEST_F(TableRestructureTest, NewStructureKeepsRecordIdsBlobsAndTheNextId) {
  FillCustomers();
  const Snapshot before = Customers();
  // Four records remain after the two deletes.
  ASSERT_EQ(before.size(), 4u);

  std::unique_ptr<TFrimTable> t = Table();
  TFieldDefs fields;
  TIndexDefs indexes;
  ReadRestructureDefs(*t, fields, indexes);
  // These are ByID and ByName.
  ASSERT_EQ(indexes.Count(), 2);
  // City becomes Town (same place, same type: a renamed field), Name grows,
  // Phone is new; ByName goes, ByTown comes.
  TFieldDefs edited;
  edited.Add("ID", ftLargeint);
  // "NAME" in upper case still maps to the old Name field by name.
  edited.Add("NAME", ftString, 40);
  edited.Add("Town", ftString, 20);
  edited.Add("Notes", ftBlob);
  edited.Add("Phone", ftString, 10);
  indexes.Clear();
  indexes.Add("ByID", "ID", TIndexOptions{ixUnique});
  indexes.Add("ByTown", "Town");
  indexes.Add("@Stray", "Town");  // a record-ID-style name is left out
  std::vector<int> progress;
  t->OnProgress = [&](TFrimTable&, int percent, bool&) { progress.push_back(percent); };

  RestructureTable(*t, edited, indexes, false, "", clDefault, 100);

  // Four records give 25-point steps, and the final 100 comes after the swap.
  EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->BLOBBlockSize(), 100);
  // Nothing of the temporary table is left, and the new files are durable.
  EXPECT_FALSE(Table("Customers_backup")->Exists());
  // Freeing the container store kept in the process makes the reopen below work from the file.
  TPFSManager::Instance().ReleaseContainerStore(db_.Path());

  t->Open();
  EXPECT_EQ(t->FieldDefs().Count(), 5);
  EXPECT_EQ(t->FieldDefs().Find("Name").Size(), 40);
  EXPECT_GE(t->IndexDefs().IndexOf("ByTown"), 0);
  EXPECT_EQ(t->IndexDefs().IndexOf("ByName"), -1);
  EXPECT_EQ(t->IndexDefs().IndexOf("@Stray"), -1);
  EXPECT_EQ(t->BLOBCompression(), clDefault);
  Snapshot after = Take(*t, {"ID", "Name", "Town", "Notes"});
  // Town is read in place of City, so equality shows the renamed field kept its values.
  EXPECT_EQ(after, before);
  // A newly added field holds no value in copied records.
  EXPECT_EQ(Take(*t, {"Phone"}).begin()->second[0], "<null>");

  t->Append();
  t->FieldByName("ID").SetAsLargeInt(200);
  t->Post();
  // IDs up to 6 were used, so the next append gets 7 even though record 6 was deleted.
  EXPECT_EQ(RecordId(*t), 7);
}

TEST_F(TableRestructureTest, EncryptionCanBeSwitchedOnAndOff) {
  FillCustomers();
  const Snapshot before = Customers();
  std::unique_ptr<TFrimTable> t = Table();
  TFieldDefs fields;
  TIndexDefs indexes;
  ReadRestructureDefs(*t, fields, indexes);

  RestructureTable(*t, fields, indexes, true, "s3cret", clNone, 512);
  EXPECT_EQ(t->Password(), "s3cret");
  // Opening without the password must raise.
  EXPECT_NE(RaisedBy([&] { Customers(); }).message, "(nothing raised)");
  EXPECT_EQ(Customers({"ID", "Name", "City", "Notes"}, "s3cret"), before);
  t->Open();
  EXPECT_TRUE(t->Encrypted());
  t->Close();

  // The same definitions again, now with encryption off.
  RestructureTable(*t, fields, indexes, false, "", clNone, 512);
  EXPECT_EQ(Customers(), before);
  t->Open();
  EXPECT_FALSE(t->Encrypted());
}

TEST_F(TableRestructureTest, AFailureLeavesTheOldTableAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TFieldDefs&)> edit;
    std::function<void(TFrimTable&, int, bool&)> progress;
    const char* cause;  // the end of the message
  };
  const Case cases[] = {
      {"text that is no number", [](TFieldDefs& f) { f.Find("Name").SetDataType(ftInteger); }, nullptr, ""},
      {"fails part-way", [](TFieldDefs& f) { f.Find("City").SetDataType(ftSmallint); }, nullptr, ""},
      {"handler raises",
       nullptr,
       [](TFrimTable&, int percent, bool&) {
         // At 50 two records have already been copied.
         if (percent >= 50) throw Exception("disk on fire");
       },
       "disk on fire"},
      {"handler stops",
       nullptr,
       [](TFrimTable&, int percent, bool& abort) { abort = percent >= 75; },
       "stopped by the progress handler."},
  };
  FillCustomers();
  const Snapshot before = Customers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TFrimTable> t = Table();
    TFieldDefs fields;
    TIndexDefs indexes;
    ReadRestructureDefs(*t, fields, indexes);
    // City values are "12" or "Oslo": the Smallint case fails on "Oslo"
    // only after "12" went in, the Integer case on the first name.
    if (c.edit) c.edit(fields);
    t->OnProgress = c.progress;
    // Every case asks for encryption and a password, so a failure must also leave both unset.
    const std::string message = RaisedBy([&] { RestructureTable(*t, fields, indexes, true, "pw", clMax, 64); }).message;
    // The rfind at position 0 checks only the prefix; cases with an empty cause skip the exact
    // match.
    EXPECT_EQ(message.rfind(kAborted, 0), 0u) << message;
    if (*c.cause) EXPECT_EQ(message, kAborted + std::string(c.cause));

    EXPECT_FALSE(Table("Customers_backup")->Exists());
    EXPECT_EQ(t->Password(), "");
    EXPECT_EQ(Customers(), before);
    t->Open();
    EXPECT_EQ(t->FieldDefs().Find("Name").DataType(), ftString);
    EXPECT_EQ(t->FieldDefs().Find("City").DataType(), ftString);
    EXPECT_FALSE(t->Encrypted());
    EXPECT_GE(t->IndexDefs().IndexOf("ByName"), 0);
  }
}

TEST_F(TableRestructureTest, ALeftoverBackupTableIsLeftAlone) {
  FillCustomers();
  // An existing Customers_backup makes the restructure build under Customers_backup0.
  std::unique_ptr<TFrimTable> leftover = Table("Customers_backup");
  leftover->FieldDefs().Add("Kept", ftInteger);
  leftover->CreateTable();
  leftover->Open();
  leftover->Append();
  leftover->FieldByName("Kept").SetAsInteger(9);
  leftover->Post();
  leftover->Close();
  const Snapshot before = Customers();
  std::unique_ptr<TFrimTable> t = Table();
  TFieldDefs fields;
  TIndexDefs indexes;
  ReadRestructureDefs(*t, fields, indexes);

  RestructureTable(*t, fields, indexes, false, "", clNone, 512);

  EXPECT_EQ(Customers(), before);
  // The temporary table is gone after the rename.
  EXPECT_FALSE(Table("Customers_backup0")->Exists());
  leftover->Open();
  // The leftover table's record is untouched.
  EXPECT_EQ(leftover->RecordCount(), 1);
  EXPECT_EQ(leftover->FieldByName("Kept").AsInteger(), 9);
}

TEST_F(TableRestructureTest, RefusesAnOpenOrBusyTable) {
  FillCustomers();
  std::unique_ptr<TFrimTable> t = Table();
  TFieldDefs fields;
  TIndexDefs indexes;
  ReadRestructureDefs(*t, fields, indexes);
  // With t open, a second closed dataset counts as busy, not as opened.
  t->Open();
  EXPECT_EQ(RaisedBy([&] { RestructureTable(*t, fields, indexes, false, "", clNone, 512); }).message,
            "Error in TFrimDataset.InternalRestructureTable - table is opened.");
  std::unique_ptr<TFrimTable> closed = Table();
  EXPECT_EQ(RaisedBy([&] { RestructureTable(*closed, fields, indexes, false, "", clNone, 512); }).message,
            "TFrimDataSet.InternalRestructureTable - Table is busy, table Customers");
  t->Close();
  fields.Find("Name").SetSize(30);
  // A block size of 0 fails while the target is created, so the message has the prefix but not
  // "Restructure aborted".
  EXPECT_EQ(RaisedBy([&] { RestructureTable(*closed, fields, indexes, false, "", clNone, 0); }).message,
            "Error in TFrimDataset.RestructureTable - TFrimDataSet.InternalCreateTable - BlobBlockSize must be > 0");
  EXPECT_FALSE(Table("Customers_backup")->Exists());
  EXPECT_EQ(Customers().size(), 4u);
}

}  // namespace
}  // namespace frim
