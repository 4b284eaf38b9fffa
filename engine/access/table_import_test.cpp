/*
 * Tests ImportTable using in-memory TTestDataSet sources and tables in a temporary database. They
 * cover type mapping and its log line, records that fail to post, name truncation, detection of
 * the old bitmap header, clean imports that replace a table, and the errors it raises. The fixture
 * hands out table objects and BLOB read/write helpers for the current record.
 */
#include "engine/access/table_import.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/data_source.h"
#include "engine/dataset/stream.h"
#include "engine/dataset/test_memory_dataset.h"

namespace frim {
namespace {

using testing::RaisedBy;
using testing::TTestDataSet;

class TableImportTest : public ::testing::Test {
 protected:
  // Each call returns a new table object on the same database; two objects on one name let a test
  // hold the table open through one of them.
  std::unique_ptr<TFrimTable> Table(const std::string& name = "Imported") { return db_.Table(name); }

  // The dataset must be in append or edit state, because the write stream targets the current
  // record.
  static void WriteBlob(TDataSet& dataset, const std::string& field, const std::string& bytes) {
    std::unique_ptr<TStream> out = dataset.CreateBlobStream(dataset.FieldByName(field), bmWrite);
    out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  static std::string ReadBlob(TDataSet& dataset, const std::string& field) {
    std::unique_ptr<TStream> in = dataset.CreateBlobStream(dataset.FieldByName(field), bmRead);
    return in->ReadAllAsString();
  }

  testing::TempDatabase db_;
};

// A source of every common kind of column, plus one the engine cannot store.
std::unique_ptr<TTestDataSet> InvoiceSource() {
  // ftVarBytes with size 0 is not in the mapping, so it becomes Largeint; this is the only remark
  // the import makes.
  auto source = std::make_unique<TTestDataSet>(std::vector<TTestDataSet::Column>{
      {"Customer", ftFixedChar, 12},
      {"Qty", ftSmallint},
      {"Price", ftBCD},
      {"Paid", ftBoolean},
      {"Stamp", ftVarBytes, 0},
      {"Notes", ftMemo},
      {"Picture", ftTypedBinary},
  });
  source->Open();
  auto add = [&](const std::string& customer, int qty, double price, bool paid, const std::string& notes) {
    source->Append();
    source->FieldByName("Customer").SetAsString(customer);
    source->FieldByName("Qty").SetAsInteger(qty);
    source->FieldByName("Price").SetAsFloat(price);
    source->FieldByName("Paid").SetAsBoolean(paid);
    // An empty notes string leaves Notes NULL.
    if (!notes.empty()) {
      TDataSet& dataset = *source;
      std::unique_ptr<TStream> out = dataset.CreateBlobStream(dataset.FieldByName("Notes"), bmWrite);
      out->WriteBuffer(notes.data(), static_cast<int64_t>(notes.size()));
    }
    source->Post();
  };
  add("Acme", 3, 12.5, true, "first order");
  add("Brill", 1, 99.25, false, "");
  add("Acme", 7, 0.5, false, std::string(3000, 'n'));
  return source;
}

TEST_F(TableImportTest, ATypeTheEngineCannotStoreIsReplacedAndLoggedWhileTheRestIsCopied) {
  std::unique_ptr<TTestDataSet> source = InvoiceSource();
  TDataSource ds(source.get());
  std::unique_ptr<TFrimTable> t = Table();
  std::vector<int> progress;
  t->OnProgress = [&](TFrimTable&, int percent, bool&) { progress.push_back(percent); };
  std::string log;

  // The result is false because of the one remark, even though all three records are copied.
  EXPECT_FALSE(ImportTable(*t, &ds, nullptr, log));
  EXPECT_EQ(log, "Field type not supported! FieldName = Stamp. Field type will be replaced to ftLargeInt.\r\n");
  // Three records give steps of 33.33, floored to 0, 33 and 66, followed by the final 100.
  EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));

  ASSERT_TRUE(t->Active());
  struct Expected {
    const char* name;
    TFieldType type;
    int size;
  };
  // FixedChar 12 becomes String 12, BCD becomes Float, VarBytes becomes Largeint and TypedBinary
  // becomes Blob; the other fields keep their type.
  const Expected fields[] = {{"Customer", ftString, 12}, {"Qty", ftSmallint, 0}, {"Price", ftFloat, 0},
                             {"Paid", ftBoolean, 0},     {"Stamp", ftLargeint, 0}, {"Notes", ftMemo, 0},
                             {"Picture", ftBlob, 0}};
  ASSERT_EQ(t->FieldDefs().Count(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(t->FieldDefs()[i].Name(), fields[i].name);
    EXPECT_EQ(t->FieldDefs()[i].DataType(), fields[i].type);
    EXPECT_EQ(t->FieldDefs()[i].Size(), fields[i].size);
  }

  ASSERT_EQ(t->RecordCount(), 3);
  t->First();
  EXPECT_EQ(t->FieldByName("Customer").AsString(), "Acme");
  EXPECT_EQ(t->FieldByName("Qty").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(t->FieldByName("Price").AsFloat(), 12.5);
  EXPECT_TRUE(t->FieldByName("Paid").AsBoolean());
  // Stamp is NULL because the source never set it and NULL values are not copied.
  EXPECT_TRUE(t->FieldByName("Stamp").IsNull());
  EXPECT_EQ(ReadBlob(*t, "Notes"), "first order");
  t->Next();
  // The second record had no notes, so its Notes field stays NULL.
  EXPECT_TRUE(t->FieldByName("Notes").IsNull());
  EXPECT_FALSE(t->FieldByName("Paid").AsBoolean());
  t->Next();
  EXPECT_EQ(ReadBlob(*t, "Notes"), std::string(3000, 'n'));
  EXPECT_DOUBLE_EQ(t->FieldByName("Price").AsFloat(), 0.5);
}

TEST_F(TableImportTest, ARecordThatCannotBePostedIsLoggedAndTheCopyGoesOn) {
  auto source = std::make_unique<TTestDataSet>(std::vector<TTestDataSet::Column>{{"Code", ftString, 8}, {"Qty", ftInteger}});
  source->Open();
  for (const char* code : {"A", "B", "A", "C"}) {
    source->Append();
    source->FieldByName("Code").SetAsString(code);
    source->FieldByName("Qty").SetAsInteger(1);
    source->Post();
  }
  TDataSource ds(source.get());
  TIndexDefs indexes;
  // The unique case-insensitive index on Code refuses the second "A"; ixNonMaintained is not
  // copied.
  indexes.Add("ByCode", "Code", TIndexOptions{ixUnique, ixCaseInsensitive, ixNonMaintained});
  indexes.Add("", "Qty");  // unnamed: not copied
  std::unique_ptr<TFrimTable> t = Table();
  std::string log;

  EXPECT_FALSE(ImportTable(*t, &ds, &indexes, log));
  EXPECT_EQ(log.rfind("Insert records error, record number = !", 0), 0u) << log;
  // Exactly one log line is written, ending with CR LF.
  EXPECT_EQ(log.find("\r\n"), log.size() - 2);
  // Three of the four source records are stored.
  EXPECT_EQ(t->RecordCount(), 3);
  const int by_code = t->IndexDefs().IndexOf("ByCode");
  ASSERT_GE(by_code, 0);
  EXPECT_EQ(t->IndexDefs()[by_code].Options(), (TIndexOptions{ixUnique, ixCaseInsensitive}));
  EXPECT_EQ(t->IndexDefs().IndexOf(""), -1);
  // After the refused record the table is browsing again, not stuck in insert.
  EXPECT_EQ(t->State(), dsBrowse);
}

TEST_F(TableImportTest, ALongNameIsCutAndAnOldBitmapHeaderMakesAGraphicField) {
  const std::string long_name(260, 'x');
  auto source = std::make_unique<TTestDataSet>(
      std::vector<TTestDataSet::Column>{{long_name, ftInteger}, {"Logo", ftBlob}, {"Other", ftBlob}});
  source->Open();
  source->Append();
  source->FieldByName(long_name).SetAsInteger(42);
  // The length 14 is passed explicitly because the literal contains zero bytes, which would end a
  // plain C-string copy. Logo is expected to be recognized as having the header; Other is not.
  WriteBlob(*source, "Logo", std::string("\x01\x00\x00\x01\x10\x00\x00\x00" "BM....", 14));
  WriteBlob(*source, "Other", "BM plain");
  source->Post();
  TDataSource ds(source.get());
  std::unique_ptr<TFrimTable> t = Table();
  std::string log;

  EXPECT_FALSE(ImportTable(*t, &ds, nullptr, log));
  const std::string cut(253, 'x');
  // The 260-character name is cut to 253 characters.
  EXPECT_EQ(log, "Field name longer than 253 chars is not supported! FieldName = " + cut + " is truncated.\r\n");
  EXPECT_EQ(t->FieldDefs().Find(cut).DataType(), ftInteger);
  EXPECT_EQ(t->FieldDefs().Find("Logo").DataType(), ftGraphic);
  EXPECT_EQ(t->FieldDefs().Find("Other").DataType(), ftBlob);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(ReadBlob(*t, "Other"), "BM plain");
}

TEST_F(TableImportTest, AnImportWithoutRemarksIsTrueAndReplacesAnExistingTable) {
  // An earlier table with the single field Old already exists under the same name.
  std::unique_ptr<TFrimTable> old = Table();
  old->FieldDefs().Add("Old", ftInteger);
  old->CreateTable();
  auto source = std::make_unique<TTestDataSet>(std::vector<TTestDataSet::Column>{{"Name", ftWideString, 20}});
  source->Open();
  source->Append();
  source->FieldByName("Name").SetAsString("Zoë");
  source->Post();
  // The import opens the closed source itself and closes it again on the way out.
  source->Close();  // the import opens a closed source itself
  TDataSource ds(source.get());
  std::unique_ptr<TFrimTable> t = Table();
  std::string log;

  EXPECT_TRUE(ImportTable(*t, &ds, nullptr, log));
  EXPECT_EQ(log, "");
  // Only the imported field remains; Old is gone.
  EXPECT_EQ(t->FieldDefs().Count(), 1);
  t->First();
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Zoë");
}

TEST_F(TableImportTest, RefusesAnOpenOrBusyTableAndAMissingSource) {
  std::unique_ptr<TTestDataSet> source = InvoiceSource();
  TDataSource ds(source.get());
  TDataSource empty;
  std::unique_ptr<TFrimTable> t = Table();
  t->FieldDefs().Add("A", ftInteger);
  t->CreateTable();
  std::string log;

  // The source checks raise exceptions and add nothing to the log.
  EXPECT_EQ(RaisedBy([&] { ImportTable(*t, nullptr, nullptr, log); }).message,
            "Error in TFrimDataset.ImportTable - dataSource 0 pointer.");
  EXPECT_EQ(RaisedBy([&] { ImportTable(*t, &empty, nullptr, log); }).message,
            "Error in TFrimDataset.ImportTable - dataSet 0 pointer.");
  std::unique_ptr<TFrimTable> other = Table();
  // Opening other makes the table busy for the import through t.
  other->Open();
  EXPECT_EQ(RaisedBy([&] { ImportTable(*t, &ds, nullptr, log); }).message,
            "TFrimDataSet.InternalImportTable - Table is busy, table Imported");
  // An open target table is refused before the busy check is reached.
  EXPECT_EQ(RaisedBy([&] { ImportTable(*other, &ds, nullptr, log); }).message,
            "Error in TFrimDataset.InternalImportTable - table is opened.");
  // The log stays empty because each of these refusals raises instead of logging.
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace frim
