/*
 * Tests for TFrimBlobStorage, run against TBlobRig, which keeps T.bif and T.bdf in memory behind a
 * write-behind log over a fake data manager. Each test makes a storage with Make and adds records
 * before writing values. It then writes, deletes, removes records, saves, and loads a second
 * object over the same files to see what those files hold. Writes wait in the log until a read or
 * an explicit FlushBuffers, so tests that look at bdf() bytes flush first. Block placement is
 * checked through Parts, FreeParts and EndBlock.
 */
#include "engine/tables/blob_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/stream.h"
#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/storage/compression.h"
#include "engine/tables/blob_test_support.h"

namespace frim {
namespace {

using testing::BlobField;
using testing::TBlobRig;
using testing::TextValue;

using frim::testing::MessageOf;

// Values can only go to record numbers below RecordCount (Messages shows record 1 refused with one
// record), so tests add records before any write.
void AddRecords(TFrimBlobStorage& s, int32_t count) {
  for (int32_t i = 0; i < count; ++i) s.qzAddBLOBRecord();
}

// With the default 512-byte blocks, a 1000-byte value takes one part of 2 blocks. Deleting it
// through an empty stream returns that part, {0, 2}, to the free list.
TEST(BlobStorageTest, EmptyStreamDeletesTheValue) {
  TBlobRig rig;
  auto s = rig.Make();
  AddRecords(*s, 1);
  s->WriteBLOBValue(TextValue(1000, 1), BlobField(0), 0);
  EXPECT_EQ(s->Header(0, 0).PartsCount, 1);

  TMemoryStream empty;
  s->WriteBLOBValue(&empty, BlobField(0), 0);
  EXPECT_EQ(s->Header(0, 0).PartsCount, 0);
  EXPECT_EQ(s->Header(0, 0).StoredSize, 0);
  ASSERT_EQ(s->FreeParts().size(), 1u);
  EXPECT_EQ(s->FreeParts()[0], (TBLOBPart{0, 2}));

  // The stream starts non-empty to show that reading a missing value clears it rather than leaving
  // old content.
  TMemoryStream out("left over");
  s->ReadBLOBValue(&out, BlobField(0), 0);
  EXPECT_EQ(out.Size(), 0);
}

TEST(BlobStorageTest, BlocksComeFromTheEndOfTheFreeList) {
  TBlobRig rig(512);
  auto s = rig.Make();
  AddRecords(*s, 4);
  // 513 bytes need ceil(513 / 512) = 2 blocks, so the value is part {0, 2} and EndBlock becomes 2.
  // Without compression or encryption, StoredSize equals the value's size.
  const std::vector<uint8_t> v513 = TextValue(513, 2);
  s->WriteBLOBValue(v513, BlobField(0), 0);
  ASSERT_EQ(s->Parts(0, 0).size(), 1u);
  EXPECT_EQ(s->Parts(0, 0)[0], (TBLOBPart{0, 2}));
  EXPECT_EQ(s->Header(0, 0).StoredSize, 513);
  EXPECT_EQ(s->EndBlock(), 2);

  s->WriteBLOBValue(TextValue(5 * 512, 3), BlobField(0), 1);  // blocks 2..6
  s->WriteBLOBValue(TextValue(10, 4), BlobField(0), 2);       // block 7
  // Deleting record 0, then record 1, appends {0, 2} and then {2, 5}, so the 5-block part ends up
  // at the end of the list.
  s->DeleteBLOBValue(BlobField(0), 0);
  s->DeleteBLOBValue(BlobField(0), 1);
  ASSERT_EQ(s->FreeParts().size(), 2u);
  EXPECT_EQ(s->FreeParts()[1], (TBLOBPart{2, 5}));

  // The 5-block part at the end of the list gives its first 2 blocks.
  s->WriteBLOBValue(v513, BlobField(0), 3);
  // Two blocks are cut from the front of {2, 5}, leaving {4, 3}. Nothing is appended, so EndBlock
  // stays at 8 (2 + 5 + 1).
  ASSERT_EQ(s->Parts(3, 0).size(), 1u);
  EXPECT_EQ(s->Parts(3, 0)[0], (TBLOBPart{2, 2}));
  ASSERT_EQ(s->FreeParts().size(), 2u);
  EXPECT_EQ(s->FreeParts()[0], (TBLOBPart{0, 2}));
  EXPECT_EQ(s->FreeParts()[1], (TBLOBPart{4, 3}));
  EXPECT_EQ(s->EndBlock(), 8);

  // 6 blocks: the 3 at the end, the 2 before them, then 1 appended.
  s->WriteBLOBValue(TextValue(6 * 512, 5), BlobField(0), 0);
  // The parts are listed in the order they were taken. Record 0 has no value at this point, so
  // nothing is freed before the allocation.
  const std::vector<TBLOBPart> expected = {{4, 3}, {0, 2}, {8, 1}};
  EXPECT_EQ(std::vector<TBLOBPart>(s->Parts(0, 0).begin(), s->Parts(0, 0).end()), expected);
  EXPECT_TRUE(s->FreeParts().empty());
  EXPECT_EQ(s->EndBlock(), 9);
  // A read joins the parts in list order, so the value comes back whole even though its blocks are
  // out of file order.
  EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 0), TextValue(6 * 512, 5));
  EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 3), v513);
}

// Each edit frees the value's old blocks before taking new ones. Thirty compressed rewrites should
// therefore keep reusing the same blocks instead of growing T.bdf.
TEST(BlobStorageTest, RewritingReusesTheValuesBlocks) {
  TBlobRig rig(256);
  auto s = rig.Make(clFastest);
  AddRecords(*s, 2);
  s->WriteBLOBValue(TextValue(4000, 0), BlobField(0), 0);
  s->WriteBLOBValue(TextValue(300, 0), BlobField(0), 1);
  // The flush comes before the measurement so that bdf().size() already counts both first values.
  rig.log->FlushBuffers();
  const int32_t end = s->EndBlock();
  const size_t file_size = rig.bdf().size();
  for (uint32_t edit = 1; edit <= 30; ++edit) {
    s->WriteBLOBValue(TextValue(4000, edit), BlobField(0), 0);
    rig.log->FlushBuffers();
    EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 0), TextValue(4000, edit));
  }
  EXPECT_LE(s->EndBlock(), end + 1);  // a slightly larger compressed edit may need one more
  // The file may grow by at most one more 256-byte block.
  EXPECT_LE(rig.bdf().size(), file_size + 256);
  EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 1), TextValue(300, 0));
}

TEST(BlobStorageTest, GraphicHeaderIsDropped) {
  TBlobRig rig;
  auto s = rig.Make();
  AddRecords(*s, 1);
  // The stream carries an 8-byte prefix ahead of these 12 bytes. Only the 12 bytes are kept, and
  // PlainSize counts only them.
  std::vector<uint8_t> bitmap = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0};
  std::vector<uint8_t> with_header = {1, 0, 0, 1, 0x0C, 0, 0, 0};
  with_header.insert(with_header.end(), bitmap.begin(), bitmap.end());
  TMemoryStream in(std::string(with_header.begin(), with_header.end()));
  s->WriteBLOBValue(&in, BlobField(0), 0);
  EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 0), bitmap);
  EXPECT_EQ(s->Header(0, 0).PlainSize, 12);
}

// Values of every compression level, with and without encryption, survive
// the log, a save and a load by another object; damage to their bytes in
// T.bdf then fails the read and shows in the check.
TEST(BlobStorageTest, SaveLoadRoundTripAndDamage) {
  // Every compression level from clNone to clMax is tried with and without a password, using
  // 128-byte blocks and 2 BLOB fields.
  for (int level = clNone; level <= clMax; ++level) {
    for (const std::string password : {"", "pa55"}) {
      SCOPED_TRACE(std::to_string(level) + " '" + password + "'");
      TBlobRig rig(128);
      auto s = rig.Make(static_cast<TCompressionLevel>(level), password, 2);
      AddRecords(*s, 5);
      // Sizes grow by 700 bytes per record, so most values span several blocks. For example,
      // value(4, 1) is 150 + 2800 + 37 = 2987 bytes.
      auto value = [](int32_t r, int32_t k) { return TextValue(static_cast<size_t>(150 + 700 * r + 37 * k), r * 10 + k); };
      for (int32_t r = 0; r < 5; ++r) {
        for (int32_t k = 0; k < 2; ++k) {
          // Pairs with (r + k) % 3 == 2 are skipped and stay empty: (2, 0), (1, 1) and (4, 1).
          if ((r + k) % 3 != 2) s->WriteBLOBValue(value(r, k), BlobField(k), r);
        }
      }
      s->DeleteBLOBValue(BlobField(0), 1);
      s->WriteBLOBValue(value(4, 0), BlobField(0), 3);  // splits freed runs: several parts
      // A read first writes what the log holds.
      EXPECT_EQ(s->ReadBLOBValue(BlobField(0), 4), value(4, 0));
      // Count 0 shows the read drained the log before returning.
      EXPECT_EQ(rig.log->Count(), 0);
      s->SaveBLOBInfo();

      // This second object starts with no records; LoadBLOBInfo replaces that state with the
      // file's.
      auto loaded = rig.Make(static_cast<TCompressionLevel>(level), password, 2);
      loaded->LoadBLOBInfo();
      EXPECT_EQ(loaded->RecordCount(), 5);
      EXPECT_EQ(loaded->EndBlock(), s->EndBlock());
      EXPECT_EQ(std::vector<TBLOBPart>(loaded->FreeParts().begin(), loaded->FreeParts().end()),
                std::vector<TBLOBPart>(s->FreeParts().begin(), s->FreeParts().end()));
      for (int32_t r = 0; r < 5; ++r) {
        for (int32_t k = 0; k < 2; ++k) {
          std::vector<uint8_t> expected;
          // The expected values mirror the writes above: record 3, field 0 was overwritten with
          // value(4, 0), and record 1, field 0 was deleted.
          if (r == 3 && k == 0) expected = value(4, 0);
          else if ((r + k) % 3 != 2 && !(r == 1 && k == 0)) expected = value(r, k);
          EXPECT_EQ(loaded->ReadBLOBValue(BlobField(k), r), expected) << r << " " << k;
        }
      }
      EXPECT_TRUE(loaded->Check().empty());

      // One byte of record 3's first value altered in T.bdf.
      const TBLOBPart first = loaded->Parts(3, 0)[0];
      // The offset uses the same 128-byte block size as Make, so it lands on byte 20 of the first
      // block of that value.
      rig.bdf()[static_cast<size_t>(first.FirstBlock) * 128 + 20] ^= 0x10;
      const std::string message = MessageOf([&] { loaded->ReadBLOBValue(BlobField(0), 3); });
      // Depending on the coding, the altered byte shows either as a CRC mismatch or as a
      // decompression failure.
      EXPECT_TRUE(message == "Error in TFrimDataManager.qzReadBLOBValue - crc error" ||
                  message.find("decompressing error") != std::string::npos)
          << message;
      const std::vector<std::string> problems = loaded->Check();
      ASSERT_EQ(problems.size(), 1u);
      // Check prefixes the read's own error text with the record and the BLOB field ordinal.
      EXPECT_EQ(problems[0], "record 3, BLOB field 0: " + message);
    }
  }
}

// T.bif is rewritten only when what it would hold changed; what it holds is
// always what a fresh load needs, also after it shrank.
TEST(BlobStorageTest, SavingRewritesTheInfoFileOnlyWhenItChanged) {
  for (int level : {int{clNone}, int{clFastest}}) {
    SCOPED_TRACE(level);
    TBlobRig rig(64);
    auto s = rig.Make(static_cast<TCompressionLevel>(level));
    AddRecords(*s, 3);
    s->WriteBLOBValue(TextValue(300, 1), BlobField(0), 0);
    s->WriteBLOBValue(TextValue(200, 2), BlobField(0), 2);
    s->SaveBLOBInfo();
    // bif.writes counts writes to T.bif. A second save with nothing changed must leave the count
    // as it was.
    const int32_t writes = rig.bif.writes;
    s->SaveBLOBInfo();
    EXPECT_EQ(rig.bif.writes, writes) << "nothing changed";

    struct Step {
      const char* name;
      std::function<void()> change;
      std::vector<size_t> sizes;  // the values' sizes by record afterwards, 0: none
    };
    // The steps build on each other, so each sizes list reflects every earlier step. After
    // removing record 1, record 2, already emptied, takes number 1, leaving {300, 0}.
    const Step steps[] = {
        {"a value rewritten", [&] { s->WriteBLOBValue(TextValue(300, 9), BlobField(0), 0); }, {300, 0, 200}},
        {"a value deleted", [&] { s->DeleteBLOBValue(BlobField(0), 2); }, {300, 0, 0}},
        {"a record removed", [&] { s->RemoveBLOBRecord(1); }, {300, 0}},
    };
    for (const Step& step : steps) {
      step.change();
      const int32_t before = rig.bif.writes;
      s->SaveBLOBInfo();
      EXPECT_GT(rig.bif.writes, before) << step.name;
      // The flush makes T.bdf hold the rewritten value before a fresh object reads the files.
      rig.log->FlushBuffers();
      auto loaded = rig.Make(static_cast<TCompressionLevel>(level));
      loaded->LoadBLOBInfo();
      ASSERT_EQ(loaded->RecordCount(), static_cast<int32_t>(step.sizes.size())) << step.name;
      for (size_t r = 0; r < step.sizes.size(); ++r) {
        EXPECT_EQ(loaded->ReadBLOBValue(BlobField(0), static_cast<int32_t>(r)).size(), step.sizes[r])
            << step.name << " " << r;
      }
    }
  }
}

TEST(BlobStorageTest, RemovingARecordMovesTheLastIntoItsPlace) {
  TBlobRig rig(64);
  auto s = rig.Make(clNone, "", 2);
  AddRecords(*s, 3);
  for (int32_t r = 0; r < 3; ++r) s->WriteBLOBValue(TextValue(100, r), BlobField(1), r);
  // Record 0's 100-byte value, two 64-byte blocks in one part, goes to the free list. Record 2's
  // entry takes number 0 and record 1 keeps its number.
  s->RemoveBLOBRecord(0);
  EXPECT_EQ(s->RecordCount(), 2);
  EXPECT_EQ(s->FreeParts().size(), 1u);  // record 0's value
  EXPECT_EQ(s->ReadBLOBValue(BlobField(1), 0), TextValue(100, 2));
  EXPECT_EQ(s->ReadBLOBValue(BlobField(1), 1), TextValue(100, 1));
  // Field 0 was never written, so the moved entry holds no value for it.
  EXPECT_TRUE(s->ReadBLOBValue(BlobField(0), 0).empty());

  s->SaveBLOBInfo();
  auto loaded = rig.Make(clNone, "", 2);
  loaded->LoadBLOBInfo();
  EXPECT_EQ(loaded->RecordCount(), 2);
  EXPECT_EQ(loaded->ReadBLOBValue(BlobField(1), 0), TextValue(100, 2));
  EXPECT_EQ(loaded->ReadBLOBValue(BlobField(1), 1), TextValue(100, 1));

  // The new record's headers are empty.
  loaded->qzAddBLOBRecord();
  EXPECT_EQ(loaded->RecordCount(), 3);
  EXPECT_EQ(loaded->Header(2, 1).PartsCount, 0);
  EXPECT_TRUE(loaded->ReadBLOBValue(BlobField(1), 2).empty());
}

TEST(BlobStorageTest, SavingWithoutRecordsEmptiesBothFiles) {
  TBlobRig rig(64);
  auto s = rig.Make(clFastest);
  AddRecords(*s, 1);
  s->WriteBLOBValue(TextValue(1000, 1), BlobField(0), 0);
  rig.log->FlushBuffers();
  // Removing the only record frees its blocks but does not touch the files until the save.
  s->RemoveBLOBRecord(0);
  EXPECT_FALSE(s->FreeParts().empty());
  // A save with no records truncates T.bdf, drops the free list and resets EndBlock to 0.
  s->SaveBLOBInfo();
  EXPECT_TRUE(rig.bdf().empty());
  EXPECT_TRUE(s->FreeParts().empty());
  EXPECT_EQ(s->EndBlock(), 0);
  const std::vector<uint8_t> payload = ReadBLOBInfoFile(rig.bif, 4.5);
  EXPECT_EQ(payload.size(), 24u);
  EXPECT_EQ(rig.bif.bytes[0], 24);

  // Reading a table without BLOB records does nothing, not even empty the stream.
  TMemoryStream out("kept");
  s->ReadBLOBValue(&out, BlobField(0), 0);
  EXPECT_EQ(out.Size(), 4);
}

TEST(BlobStorageTest, OldTablesKeepTheirLayout) {
  TBlobRig rig(32);
  // Version 1.0 selects the layout in which T.bif holds the payload with nothing in front of it.
  auto s = rig.Make(clNone, "", 1, 1.0);
  AddRecords(*s, 2);
  s->WriteBLOBValue(TextValue(70, 1), BlobField(0), 1);
  rig.log->FlushBuffers();
  s->SaveBLOBInfo();
  // Below 1.249 the payload lies bare: it starts with the block size.
  ASSERT_GE(rig.bif.bytes.size(), 24u);
  EXPECT_EQ(rig.bif.bytes[0], 32);
  EXPECT_EQ(rig.bif.bytes.size(), 24u + 2 * 32 + 8);
  auto loaded = rig.Make(clNone, "", 1, 1.0);
  loaded->LoadBLOBInfo();
  EXPECT_EQ(loaded->ReadBLOBValue(BlobField(0), 1), TextValue(70, 1));

  // Between 1.249 and 2.199 a compressed file cannot be read.
  auto middle = rig.Make(clNone, "", 1, 2.0);
  EXPECT_EQ(MessageOf([&] { middle->LoadBLOBInfo(); }),
            "Unsupported table format. Contact us at support@brellum.com to convert this table to a new format.");
}

TEST(BlobStorageTest, Messages) {
  TBlobRig rig;
  auto s = rig.Make();
  // The encrypted storage writes its value with "pw". The password is then cleared so that both
  // its read and its write cases have no password.
  auto encrypted = rig.Make(clNone, "pw");
  AddRecords(*s, 1);
  AddRecords(*encrypted, 1);
  encrypted->WriteBLOBValue(TextValue(10, 1), BlobField(0), 0);
  encrypted->SetPassword("");
  TMemoryStream stream("abc");
  TMemoryStream to_write("abc");
  struct Case {
    std::function<void()> action;
    std::string message;
  };
  // Field number 4 is not among the rig's BLOB field numbers (3, 5, …), so the ordinal lookup
  // fails and the message names the field number.
  const Case cases[] = {
      {[&] { s->ReadBLOBValue(&stream, 4, 0); },
       "Error in TFrimDataManager.ReadBLOBValue - 0 pointer to pFieldHeader, fieldNum = .4"},
      {[&] { s->ReadBLOBValue(nullptr, BlobField(0), 0); },
       "Error in TFrimDataManager.qzReadBLOBValue - stream is not opened."},
      {[&] { s->WriteBLOBValue(&to_write, 4, 0); },
       "Error in TFrimDataManager.WriteBLOBValue - 0 pointer to pFieldHeader, fieldNum = .4"},
      {[&] { s->WriteBLOBValue(nullptr, BlobField(0), 0); },
       "Error in TFrimDataManager.qzWriteBLOBValue - stream is not opened."},
      {[&] { encrypted->ReadBLOBValue(&stream, BlobField(0), 0); },
       "Error in TFrimDataManager.qzReadBLOBValue - no password specified."},
      {[&] { encrypted->WriteBLOBValue(&to_write, BlobField(0), 0); },
       "Error in TFrimDataManager.qzWriteBLOBValue - no password specified."},
      {[&] { s->ReadBLOBValue(&stream, BlobField(0), 1); },
       "Error in TFrimDataManager.qzReadBLOBValue - record number out of range, recordNum = 1."},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.action), c.message);
  // A failed write leaves the old value in place.
  encrypted->SetPassword("pw");
  EXPECT_EQ(encrypted->ReadBLOBValue(BlobField(0), 0), TextValue(10, 1));
}

}  // namespace
}  // namespace frim
