// Byte images of the table header and field headers in both layouts, and
// which version a file is read as.

#include "engine/tables/table_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace frim {
namespace {

void PutDouble(std::vector<uint8_t>& bytes, size_t at, double value) { std::memcpy(bytes.data() + at, &value, 8); }

TEST(TableHeaderImage, CurrentLayoutIsPinnedByteForByte) {
  TTableHeader h;
  h.LastAutoIncValue = 7;
  h.AutoIncFieldName = "ID";
  h.FieldCount = 2;
  h.RecordCount = 0x0103;
  h.Version = 4.5;
  h.RecordIdVisibility = 240;
  h.BLOBCompression = 1;
  h.Encrypted = 1;
  h.ChangeCounter = 0x00010205;

  std::vector<uint8_t> expected(284, 0);
  expected[0] = 7;
  expected[4] = 2;
  expected[5] = 'I';
  expected[6] = 'D';
  expected[260] = 2;
  expected[264] = 0x03;
  expected[265] = 0x01;
  // 4.5 as an IEEE double, little-endian.
  const uint8_t version[8] = {0, 0, 0, 0, 0, 0, 0x12, 0x40};
  std::memcpy(expected.data() + 268, version, 8);
  expected[276] = 0xF0;
  expected[277] = 1;
  expected[278] = 1;
  expected[279] = 0x05;  // the change counter's low byte
  expected[280] = 0x05;
  expected[281] = 0x02;
  expected[282] = 0x01;
  expected[283] = 0x00;

  const std::vector<uint8_t> image = EncodeTableHeader(h);
  EXPECT_EQ(image, expected);

  const TTableHeader back = DecodeTableHeader(image, 4.5);
  EXPECT_EQ(back.LastAutoIncValue, 7);
  EXPECT_EQ(back.AutoIncFieldName, "ID");
  EXPECT_EQ(back.FieldCount, 2);
  EXPECT_EQ(back.RecordCount, 0x0103);
  EXPECT_EQ(back.Version, 4.5);
  EXPECT_EQ(back.RecordIdVisibility, 240);
  EXPECT_EQ(back.BLOBCompression, 1);
  EXPECT_EQ(back.Encrypted, 1);
  EXPECT_EQ(back.ChangeCounter, 0x00010205);
}

TEST(TableHeaderImage, FieldHeaderIsPinnedByteForByte) {
  const TFieldHeader field{"Name", ftString, 41, true};
  std::vector<uint8_t> expected(267, 0);
  expected[0] = 4;
  std::memcpy(expected.data() + 1, "Name", 4);
  expected[256] = 1;  // ftString
  expected[259] = 41;
  expected[263] = 1;
  const std::vector<uint8_t> image = EncodeFieldHeader(field, 4.5);
  EXPECT_EQ(image, expected);

  const TFieldHeader back = DecodeFieldHeader(image, 4.5);
  EXPECT_EQ(back.Name, "Name");
  EXPECT_EQ(back.Type, ftString);
  EXPECT_EQ(back.Size, 41);
  EXPECT_TRUE(back.Required);
}

TEST(TableHeaderImage, OldLayoutKeepsItemsInOrderInNarrowSlots) {
  TTableHeader h;
  h.LastAutoIncValue = 9;
  h.AutoIncFieldName = "RecNo";
  h.FieldCount = 3;
  h.RecordCount = 4;
  h.Version = 2.1;
  h.RecordIdVisibility = 252;
  h.ChangeCounter = 300;
  const std::vector<uint8_t> image = EncodeTableHeader(h);
  ASSERT_EQ(image.size(), 56u);
  EXPECT_EQ(image[4], 5);
  EXPECT_EQ(image[28], 3);  // field count behind the 24-byte name slot
  EXPECT_EQ(image[32], 4);  // record count, then 4 reserved bytes
  double version;
  std::memcpy(&version, image.data() + 40, 8);
  EXPECT_EQ(version, 2.1);
  EXPECT_EQ(image[48], 252);
  EXPECT_EQ(image[52] | (image[53] << 8), 300);
  const TTableHeader back = DecodeTableHeader(image, 2.1);
  EXPECT_EQ(back.AutoIncFieldName, "RecNo");
  EXPECT_EQ(back.FieldCount, 3);
  EXPECT_EQ(back.RecordCount, 4);
  EXPECT_EQ(back.ChangeCounter, 300);

  const std::vector<uint8_t> field = EncodeFieldHeader({"Amount", ftFloat, 8, false}, 2.1);
  ASSERT_EQ(field.size(), 32u);
  EXPECT_EQ(field[0], 6);
  EXPECT_EQ(field[21], 6);  // ftFloat
  EXPECT_EQ(field[24], 8);
  EXPECT_EQ(field[28], 0);
  EXPECT_EQ(DecodeFieldHeader(field, 2.1).Name, "Amount");
}

TEST(TableHeaderImage, NamesAreBoundedByTheirSlot) {
  // Too long to store: cut at the slot. A length byte beyond the slot (a
  // damaged file) reads no further than the slot.
  const std::string long_name(40, 'x');
  const std::vector<uint8_t> old_field = EncodeFieldHeader({long_name, ftInteger, 4, false}, 2.1);
  EXPECT_EQ(DecodeFieldHeader(old_field, 2.1).Name, std::string(20, 'x'));

  std::vector<uint8_t> damaged = EncodeFieldHeader({"A", ftInteger, 4, false}, 2.1);
  damaged[0] = 255;
  EXPECT_EQ(DecodeFieldHeader(damaged, 2.1).Name.size(), 20u);
  EXPECT_EQ(DecodeFieldHeader(damaged, 2.1).Type, ftInteger);
}

TEST(TableVersion, DetectedFromTheOldSlotThenTheCurrentOne) {
  struct Case {
    double at40;
    bool has268;
    double at268;
    double expected;
  };
  const Case cases[] = {
      {1.0, false, 0, 2.1},    // neither plausible: provisional 2.1
      {1.0, true, 0.0, 2.1},   // no valid version at 268 either
      {1.0, true, 4.5, 4.5},   // a current header
      {0.0, true, 4.5, 4.5},   // name bytes at 40
      {3.0, true, 4.5, 3.0},   // a plausible old version wins
      {1.11, false, 0, 2.1},   // the lower bound is exclusive
      {1.2, false, 0, 1.2},
      {4.5, false, 0, 4.5},
      {0.0, true, 4.499, 2.1},  // so is the bound at 268
      {0.0, false, 4.5, 2.1},   // a file too short to hold 268
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectTableVersion(c.at40, c.has268, c.at268), c.expected) << c.at40 << " / " << c.at268;
  }
}

TEST(TableVersion, WrittenWithTwoDecimalsAndAPoint) {
  EXPECT_EQ(FormatVersion(4.5), "4.50");
  EXPECT_EQ(FormatVersion(1.0), "1.00");
  EXPECT_EQ(FormatVersion(4.5005), "4.50");
}

TEST(TableVersion, LayoutSizes) {
  EXPECT_EQ(TableHeaderSize(4.5), 284);
  EXPECT_EQ(TableHeaderSize(4.48), 56);
  EXPECT_EQ(FieldHeaderSize(4.5), 267);
  EXPECT_EQ(FieldHeaderSize(2.1), 32);
  std::vector<uint8_t> image = EncodeTableHeader(TTableHeader{});
  PutDouble(image, 268, 4.5);
  EXPECT_EQ(DecodeTableHeader(image, 4.5).Version, 4.5);
}

}  // namespace
}  // namespace frim
