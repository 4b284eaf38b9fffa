// What the base promises descendants: who judges a field write, how NULL
// reaches them, where calculated fields live, the new-record hook and
// closing on destruction.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/dataset.h"
#include "engine/dataset/numeric_fields.h"
#include "engine/dataset/string_fields.h"
#include "engine/dataset/test_memory_dataset.h"

namespace frim {
namespace {

using testing::TTestDataSet;

class EWriteRefused : public EDatabaseError {
 public:
  EWriteRefused() : EDatabaseError("refused by the descendant") {}
};

// Records what the base hands down and judges writes by its own rule.
class TProbeDataSet : public TTestDataSet {
 public:
  // Three fields: an integer ID, a string Name of up to 10 characters and a BLOB Notes.
  TProbeDataSet()
      : TTestDataSet({{"ID", ftInteger}, {"Name", ftString, 10}, {"Notes", ftBlob}}) {}

  // When true, CheckFieldWriteState uses the probe's own rule below; when false, it defers to the
  // base's rule.
  bool own_write_rule = true;
  // One entry per SetFieldData call: false when NULL was handed down (nullopt), true for any
  // value, including an empty one.
  std::vector<bool> writes_with_value;
  std::vector<TDataSetState> new_record_states;

  // dsSetKey is neither edit nor insert, so both rules refuse writes in it. LeaveSetKey restores
  // browse directly, so it is only right when the dataset was browsing before.
  void EnterSetKey() { SetTempState(dsSetKey); }
  void LeaveSetKey() { RestoreState(dsBrowse); }
  // Per the base's layout, the calculated-field area is the last CalcFieldsSize() bytes of the
  // active buffer.
  std::span<const uint8_t> CalcAreaOfCurrent() {
    const TRecordBuffer& buffer = ActiveRecordBuffer();
    return std::span<const uint8_t>(buffer).last(static_cast<size_t>(CalcFieldsSize()));
  }

 protected:
  // Only edit, insert and calc-fields states may write; browse and set-key raise EWriteRefused.
  // EWriteRefused derives from EDatabaseError but is a distinct type, so the test can tell this
  // rule's error apart.
  void CheckFieldWriteState(const TField& field) override {
    if (!own_write_rule) return TTestDataSet::CheckFieldWriteState(field);
    if (State() != dsEdit && State() != dsInsert && State() != dsCalcFields) throw EWriteRefused();
  }
  // Writes are recorded and still passed on, so the stored values stay correct.
  void SetFieldData(TField& field, std::optional<std::span<const uint8_t>> data) override {
    writes_with_value.push_back(data.has_value());
    TTestDataSet::SetFieldData(field, data);
  }
  // Name is written before the base runs OnNewRecord, so the event already sees "fresh".
  void DoOnNewRecord() override {
    new_record_states.push_back(State());
    FieldByName("Name").SetAsString("fresh");
    TTestDataSet::DoOnNewRecord();
  }
};

TEST(DataSetProtocolTest, TheDescendantJudgesWritesOutsideEditing) {
  TProbeDataSet ds;
  ds.Open();
  // AppendRecord posts at once, so the dataset is back in browse here.
  ds.AppendRecord({1, "a"});
  // Browse: the descendant's own error, not the base's.
  EXPECT_THROW(ds.FieldByName("Name").SetAsString("x"), EWriteRefused);
  ds.EnterSetKey();
  EXPECT_THROW(ds.FieldByName("Name").SetAsString("x"), EWriteRefused);
  // The base's own rule refuses the set-key state too.
  ds.own_write_rule = false;
  EXPECT_THROW(ds.FieldByName("Name").SetAsString("x"), EDatabaseError);
  ds.LeaveSetKey();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "a");
}

TEST(DataSetProtocolTest, ClearHandsDownNoValueAndAnEmptyTextIsAValue) {
  TProbeDataSet ds;
  ds.Open();
  ds.AppendRecord({1, "a"});
  ds.Edit();
  ds.writes_with_value.clear();
  ds.FieldByName("ID").Clear();
  ds.FieldByName("Name").SetAsString("");
  ds.FieldByName("Name").Clear();
  // Clear hands down no value; an empty string is a value.
  EXPECT_EQ(ds.writes_with_value, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  // A NULL integer reads as 0.
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 0);
  ds.Post();
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
}

TEST(DataSetProtocolTest, CalculatedFieldsLiveAtTheEndOfTheRecordBuffer) {
  TProbeDataSet ds;
  auto calc = std::make_unique<TIntegerField>();
  calc->SetFieldName("Twice");
  calc->SetFieldKind(fkCalculated);
  ds.AddField(std::move(calc));
  ds.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("Twice").SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
  };
  ds.Open();
  ds.AppendRecord({21, "a"});
  ds.First();
  EXPECT_EQ(ds.FieldByName("Twice").AsInteger(), 42);
  const std::span<const uint8_t> area = ds.CalcAreaOfCurrent();
  // 21 * 2 = 42 fits in the low byte, and here that byte comes first, at area[1].
  ASSERT_EQ(area.size(), 5u);  // has-value byte and four bytes
  EXPECT_EQ(area[0], 1);
  EXPECT_EQ(area[1], 42);
}

TEST(DataSetProtocolTest, NewRecordHookRunsInInsertBeforeOnNewRecord) {
  TProbeDataSet ds;
  std::string seen_by_event;
  ds.OnNewRecord = [&](TDataSet& d) { seen_by_event = d.FieldByName("Name").AsString(); };
  ds.Open();
  ds.Append();
  EXPECT_EQ(ds.new_record_states, std::vector<TDataSetState>{dsInsert});
  EXPECT_EQ(seen_by_event, "fresh");
  // The write made in DoOnNewRecord does not leave Modified set.
  EXPECT_FALSE(ds.Modified());  // defaults alone do not make a record worth keeping
  ds.Cancel();
}

TEST(DataSetProtocolTest, DestroyingAnOpenDescendantClosesItWithoutEvents) {
  int closes = 0;
  int after_close = 0;
  {
    TTestDataSet ds({{"ID", ftInteger}});
    ds.closes = &closes;
    ds.AfterClose = [&](TDataSet&) { ++after_close; };
    ds.Open();
    // The open insert is left unposted; destroying ds closes it once through the close-on-destroy
    // path, and AfterClose never fires.
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(1);
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(after_close, 0);
}

}  // namespace
}  // namespace frim
