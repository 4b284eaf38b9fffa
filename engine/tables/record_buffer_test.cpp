/*
 * Exercises TRecordBufferView on a one-integer layout with a 12-byte calculated-field area, and
 * CheckCanModify on each dataset state it lists.
 */
#include "engine/tables/record_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/exception.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/tables/modify_check.h"

namespace frim {
namespace {

TEST(RecordBufferTest, TailAndCalculatedFields) {
  // Here D is 4 and N is 1, so the overhead is max(1 + 17, 32) = 32 and the record is 36 bytes.
  // The bookmark sits at 36, the flag at 40 and the area at 44.
  const TRecordLayout layout({{"Qty", ftInteger, 4, false}});  // record of 36 bytes
  std::vector<uint8_t> buffer(layout.RecordBufferSize(12), 0);
  TRecordBufferView view(layout, buffer, 12);
  EXPECT_EQ(view.Record().size(), 36u);

  view.SetBookmark(0x01020304);
  view.SetBookmarkFlag(2);
  EXPECT_EQ(view.Bookmark(), 0x01020304);
  EXPECT_EQ(buffer[36], 0x04);
  EXPECT_EQ(buffer[40], 2);

  // Two calculated fields: 4 bytes at 0, 6 bytes at 5.
  const uint8_t four[] = {1, 2, 3, 4};
  view.SetCalcFieldData(0, 4, std::span<const uint8_t>(four));
  view.SetCalcFieldData(5, 6, std::nullopt);
  uint8_t out[6] = {};
  EXPECT_TRUE(view.GetCalcFieldData(0, 4, out));
  EXPECT_EQ(out[3], 4);
  EXPECT_FALSE(view.GetCalcFieldData(5, 6, out));
  EXPECT_EQ(buffer[44], 1);  // has-value byte right behind the 8-byte tail
  // The first slot starts at 44 with its flag, and its data fills 45 to 48, so the last data byte
  // is the 4 written.
  EXPECT_EQ(buffer[48], 4);

  // Offset 6 plus a 7-byte slot would end at 13, one past the 12-byte area.
  EXPECT_THROW(view.GetCalcFieldData(6, 6, out), Exception);
  EXPECT_THROW(view.SetCalcFieldData(-1, 1, std::nullopt), Exception);
  view.ClearCalcFields();
  EXPECT_FALSE(view.GetCalcFieldData(0, 4, {}));
  EXPECT_EQ(view.Bookmark(), 0x01020304);

  std::vector<uint8_t> short_buffer(layout.RecordBufferSize(12) - 1);
  EXPECT_THROW(TRecordBufferView(layout, short_buffer, 12), Exception);
}

TEST(ModifyCheckTest, WritableStates) {
  const TDataSetState writable[] = {dsEdit, dsInsert, dsCalcFields, dsFilter, dsNewValue,
                                    dsInternalCalc};
  const TDataSetState read_only[] = {dsInactive, dsBrowse,   dsSetKey,
                                     dsOldValue, dsCurValue, dsBlockRead};
  for (TDataSetState s : writable) EXPECT_NO_THROW(CheckCanModify(s)) << static_cast<int>(s);
  for (TDataSetState s : read_only) {
    try {
      CheckCanModify(s, "tblCustomers");
      ADD_FAILURE() << static_cast<int>(s);
    } catch (const FTblException& e) {
      EXPECT_EQ(e.NativeErrorCode(), 1085);
      // The expected message puts the component name first and pads the native code to five
      // digits.
      EXPECT_EQ(e.Message(),
                "tblCustomers: Dataset not in edit or insert mode - Native error: 01085");
    }
  }
}

}  // namespace
}  // namespace frim
