#include "engine/dataset/field_data_link.h"

#include <gtest/gtest.h>

#include "engine/dataset/dataset.h"
#include "engine/dataset/test_memory_dataset.h"

namespace frim {
namespace {

// A text box bound to a field, as a GUI control would be.
struct Editor {
  explicit Editor(TDataSource& source, const char* field) {
    link.OnDataChange = [this] { text = link.Field() ? link.Field()->DisplayText() : ""; };
    link.OnUpdateData = [this] { link.Field()->SetText(text); };
    link.SetFieldName(field);
    link.SetDataSource(&source);
  }
  void Type(const std::string& typed) {
    if (!link.Edit()) return;
    text = typed;
    link.Modified();
  }
  std::string text = "<unset>";
  TFieldDataLink link;
};

TEST(FieldDataLinkTest, ABoundEditorShowsAndWritesItsField) {
  testing::TTestDataSet ds({{"Name", ftString, 20}, {"Qty", ftInteger}});
  TDataSource source(&ds);
  Editor name(source, "name");
  EXPECT_EQ(name.link.Field(), nullptr);  // closed: nothing to show
  ds.Open();
  ds.AppendRecord({"Alice", 1});
  ds.AppendRecord({"Bob", 2});
  ds.First();
  EXPECT_EQ(name.text, "Alice");
  ds.Next();
  EXPECT_EQ(name.text, "Bob");

  name.Type("Robert");
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Post();  // the typed text reaches the field before the record is stored
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Robert");
  EXPECT_EQ(ds.rows.at(1).values.at(0)->at(0), 'R');

  name.Type("Bobby");
  ds.Cancel();  // dropped, and the editor shows the stored value again
  EXPECT_EQ(name.text, "Robert");
  EXPECT_FALSE(name.link.IsModified());

  Editor qty(source, "Qty");
  qty.Type("abc");
  EXPECT_THROW(ds.Post(), EDatabaseError);  // bad text refused, nothing posted
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(qty.link.IsModified());  // still pending: the next post tries it again
  EXPECT_THROW(ds.Post(), EDatabaseError);
  qty.Type("7");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Qty").AsInteger(), 7);

  ds.FieldByName("Qty").SetReadOnly(true);
  EXPECT_FALSE(qty.link.CanModify());
  EXPECT_FALSE(qty.link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);

  ds.Close();
  EXPECT_EQ(name.link.Field(), nullptr);
  EXPECT_EQ(name.text, "");
}

}  // namespace
}  // namespace frim
