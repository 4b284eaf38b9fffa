/*
 * Tests T.bif end to end through TBlobRig: the exact bytes for a one-value table, refusal of
 * damaged payloads and framing, and Check naming parts past the end of T.bdf. The damage tests
 * start from a known good payload, patch one int32 or the framing, write it back and expect
 * LoadBLOBInfo to fail naming Notes.bif, with the storage keeping what it loaded before.
 */
#include "engine/tables/blob_info_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/compression.h"
#include "engine/tables/blob_test_support.h"

namespace frim {
namespace {

using testing::BlobField;
using testing::TBlobRig;
using testing::TextValue;

// A table with one BLOB field and one record whose value is "Hi".
TEST(BlobInfoFileTest, PayloadLayoutOfATinyTable) {
  // 512-byte blocks, as the expected file header states.
  TBlobRig rig(512);
  auto s = rig.Make();
  s->qzAddBLOBRecord();
  const std::vector<uint8_t> hi = {'H', 'i'};
  s->WriteBLOBValue(hi, BlobField(0), 0);
  // The log must be flushed so that the value's block is in T.bdf before the information is saved.
  rig.log->FlushBuffers();
  s->SaveBLOBInfo();

  const std::vector<uint8_t> expected = {
      // file header: block size, free parts, BLOB fields, records, version 4.5
      0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x40,  //
      // BLOB header: 1 part at 56, stored 2, plain 2, CRC text "Dg4XTQ==", reserved
      0x01, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  //
      0x02, 0x00, 0x00, 0x00, 0x08, 'D', 'g', '4', 'X', 'T', 'Q', '=', '=',   //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                //
      // its part: block 0, 1 block
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  // The length prefix 64 is 24 for the file header, 32 for one BLOB header and 8 for its one part.
  ASSERT_GE(rig.bif.bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(rig.bif.bytes.begin(), rig.bif.bytes.begin() + 4),
            (std::vector<uint8_t>{64, 0, 0, 0}));
  std::vector<uint8_t> payload;
  // Compression type 1 with the expected length of 64.
  ASSERT_TRUE(qzDecompressBuffer(rig.bif.bytes.data() + 4, rig.bif.bytes.size() - 4, payload, 1, 64));
  EXPECT_EQ(payload, expected);

  // The value fills the start of one whole block, and the rest of the block is zero.
  std::vector<uint8_t> block(512, 0);
  block[0] = 'H';
  block[1] = 'i';
  EXPECT_EQ(rig.bdf(), block);
}

class DamagedBlobInfoTest : public ::testing::Test {
 protected:
  // Block size 16, three records: record 0 in blocks 0-2, record 2 in
  // blocks 4-5, record 1's block 3 free. Payload: headers at 24, 56, 88;
  // record 0's part at 120, record 2's at 128; the free part at 136.
  void SetUp() override {
    storage_ = rig_.Make();
    for (int i = 0; i < 3; ++i) storage_->qzAddBLOBRecord();
    storage_->WriteBLOBValue(TextValue(40, 0), BlobField(0), 0);
    storage_->WriteBLOBValue(TextValue(10, 1), BlobField(0), 1);
    storage_->WriteBLOBValue(TextValue(20, 2), BlobField(0), 2);
    storage_->DeleteBLOBValue(BlobField(0), 1);
    rig_.log->FlushBuffers();
    storage_->SaveBLOBInfo();
    // Read back with the 4.5 layout, which is compressed, to get the bare 144 bytes: 24 + 3 × 32 +
    // two 8-byte lists + one free part.
    payload_ = ReadBLOBInfoFile(rig_.bif, 4.5);
    ASSERT_EQ(payload_.size(), 144u);
    // A good load first, so that every failing load below has a state it must leave untouched.
    storage_->LoadBLOBInfo();
  }

  void Put(size_t at, int32_t value) { std::memcpy(payload_.data() + at, &value, 4); }

  std::string LoadMessage() {
    try {
      storage_->LoadBLOBInfo();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }

  TBlobRig rig_{16};
  std::unique_ptr<TFrimBlobStorage> storage_;
  std::vector<uint8_t> payload_;
};

TEST_F(DamagedBlobInfoTest, RefusedNamingTheFileAndStateKept) {
  struct Case {
    size_t at;
    int32_t value;
    const char* what;
  };
  // Offsets in the payload: 24, 28, 32 and 36 are record 0's parts count, list offset, stored size
  // and plain size; 92 is record 2's list offset; 120/124 and 128 are part fields; 136/140 is the
  // free part. A free part at block 5 lands on record 2's blocks 4 to 5.
  const Case cases[] = {
      {12, 0x7FFFFFFF, "records and"},          // would allocate gigabytes of headers
      {4, 0x10000000, "free parts do not fit"},  // likewise free parts
      {8, 2, "2 BLOB fields per record"},
      {0, 0, "block size 0"},
      {0, kMaxBLOBBlockSize + 1, "block size 16777217"},  // one write would allocate that much
      {24, -1, "negative part count"},
      {24, 100000000, "outside the part lists"},
      {28, 5000, "outside the part lists"},
      {28, 30, "outside the part lists"},        // inside the headers
      {88 + 4, 136, "outside the part lists"},   // into the free parts
      {120, 1000, "past the end of Notes.bdf"},
      {124, 0, "invalid part"},
      {120, -2, "invalid part"},
      {128, 1, "overlaps record 0"},
      {136, 5, "overlaps"},                      // free part on record 2's blocks
      {32, 49, "sizes that do not fit"},         // stored size above 3 blocks
      {32, 0, "sizes that do not fit"},
      {36, -1, "sizes that do not fit"},
      {140, 0, "free part 0 is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so cases never add up.
    std::vector<uint8_t> saved = payload_;
    Put(c.at, c.value);
    // Written in the compressed layout so that only the payload check can fail, not the framing.
    WriteBLOBInfoFile(rig_.bif, payload_, 4.5);
    const std::string message = LoadMessage();
    EXPECT_TRUE(message.starts_with("Error in TFrimDataManager.LoadBLOBInfo - Notes.bif is damaged: ")) << message;
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
    payload_ = saved;
    // The table stays as it was loaded.
    EXPECT_EQ(storage_->RecordCount(), 3);
    EXPECT_EQ(storage_->ReadBLOBValue(BlobField(0), 2), TextValue(20, 2));
  }
}

TEST_F(DamagedBlobInfoTest, DamagedFramingRefused) {
  const std::vector<uint8_t> good = rig_.bif.bytes;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // With a payload of 144 bytes only the first length byte is non-zero: 10 is below the 24-byte
  // header, 145 does not match what decompresses, and 0x7F in the top byte is beyond any deflate
  // ratio.
  const Case cases[] = {
      {"no bytes", [](std::vector<uint8_t>& f) { f.clear(); }},
      {"length only", [](std::vector<uint8_t>& f) { f.resize(4); }},
      {"cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 3); }},
      {"huge length", [](std::vector<uint8_t>& f) { f[3] = 0x7F; }},
      {"length too small", [](std::vector<uint8_t>& f) { f[0] = 10; }},
      {"length one more", [](std::vector<uint8_t>& f) { f[0] += 1; }},
      {"garbage data", [](std::vector<uint8_t>& f) { std::memset(f.data() + 4, 0x55, f.size() - 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig_.bif.bytes = good;
    c.damage(rig_.bif.bytes);
    EXPECT_TRUE(LoadMessage().starts_with("Error in TFrimDataManager.LoadBLOBInfo - Notes.bif is damaged: "));
  }
  rig_.bif.bytes = good;
  // With the good bytes back, loading succeeds, so the failures came from the damage alone.
  EXPECT_EQ(LoadMessage(), "(no error)");
}

TEST_F(DamagedBlobInfoTest, CheckNamesPartsPastTheEndOfTheDataFile) {
  EXPECT_TRUE(storage_->Check().empty());
  // Five blocks of 16 bytes remain, so record 2's blocks 4 to 5 end at 96, past the 80-byte file.
  rig_.bdf().resize(16 * 5);  // record 2's second block is gone
  const std::vector<std::string> problems = storage_->Check();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "record 2, BLOB field 0 part 0 (blocks 4 to 5) lies past the end of Notes.bdf");
  // The same finding stops a load, since LoadBLOBInfo also runs FindBLOBPartProblems.
  EXPECT_NE(LoadMessage().find("lies past the end of Notes.bdf"), std::string::npos);
}

}  // namespace
}  // namespace frim
