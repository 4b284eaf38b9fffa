/*
 * Tests the write-behind log against a fake data manager that keeps its data and BLOB files in
 * memory. A test environment supplies the clock and free memory, which the tests set. NewLog
 * builds a fresh log and hands it to the fake manager. The cases cover Lookup and flush order,
 * BLOB parts landing at their blocks, each flush limit, and failed writes that must keep the
 * unwritten entries for a retry.
 */
#include "engine/storage/buffer_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/storage/record_test_support.h"

namespace frim {
namespace {

using testing::TFakeRecordsDataManager;
using testing::TTestEnvironment;

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

using frim::testing::MessageOf;

class BufferLogTest : public ::testing::Test {
 protected:
  BufferLogTest() { dm_.FillFile(10); }
  TqzBufferLogArray& NewLog() {
    log_ = std::make_unique<TqzBufferLogArray>(dm_, env_.Get());
    // Points the fake manager at the new log before any test uses it.
    dm_.log = log_.get();
    return *log_;
  }
  TTestEnvironment env_;
  TFakeRecordsDataManager dm_;
  std::unique_ptr<TqzBufferLogArray> log_;
};

TEST_F(BufferLogTest, LookupGivesTheNewestCopyAndFlushWritesInLoggingOrder) {
  TqzBufferLogArray& log = NewLog();
  log.AddRecord(3, dm_.Record(3, 1));
  log.AddRecord(12, dm_.Record(12, 1));  // beyond the file's end: the file grows
  // A second copy of record 3 after record 12. Lookup must give this one, and the flush writes
  // both copies in order, so version 2 ends up in the file.
  log.AddRecord(3, dm_.Record(3, 2));
  EXPECT_EQ(Bytes(log.Lookup(3)), dm_.Record(3, 2));
  EXPECT_TRUE(log.Lookup(4).empty());
  log.FlushBuffers();
  EXPECT_EQ(log.Count(), 0);
  EXPECT_EQ(log.BufferedBytes(), 0);
  EXPECT_TRUE(log.Lookup(3).empty());
  EXPECT_EQ(dm_.StoredRecord(3), dm_.Record(3, 2));
  EXPECT_EQ(dm_.StoredRecord(12), dm_.Record(12, 1));
  EXPECT_EQ(dm_.StoredRecord(4), dm_.Record(4));
}

TEST_F(BufferLogTest, BLOBDataFillTheirPartsPieceByPiece) {
  TqzBufferLogArray& log = NewLog();
  std::vector<uint8_t> data(3 * 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  // Part {5, 2} takes the first 32 bytes at bytes 80 to 111, and part {1, 1} the last 16 at bytes
  // 16 to 31. The file therefore grows to seven 16-byte blocks.
  const TBLOBPart parts[] = {{5, 2}, {1, 1}};
  log.AddBLOB(data, parts);
  EXPECT_EQ(log.BufferedBytes(), 48);
  log.FlushBuffers();
  const std::vector<uint8_t>& file = dm_.blob_file.bytes;
  ASSERT_EQ(file.size(), 7u * 16);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 80, file.begin() + 112),
            std::vector<uint8_t>(data.begin(), data.begin() + 32));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 32),
            std::vector<uint8_t>(data.begin() + 32, data.end()));
}

TEST_F(BufferLogTest, NeedsFlushAtEachLimit) {
  struct Case {
    const char* name;
    uint64_t memory;
    int32_t entries;
    uint64_t age_ms;
    bool flushes;
  };
  const Case cases[] = {
      {"one entry, 1,000 ms old", uint64_t{1} << 32, 1, 1000, false},
      {"one entry, 1,001 ms old", uint64_t{1} << 32, 1, 1001, true},
      {"9,999 entries", uint64_t{1} << 32, 9999, 0, false},
      {"10,000 entries", uint64_t{1} << 32, 10000, 0, true},
      // memory 2,000: a budget of 101 bytes; records are 8 bytes
      {"96 bytes", 2000, 12, 0, false},
      {"104 bytes", 2000, 13, 0, true},
  };
  for (const Case& c : cases) {
    env_.memory = c.memory;
    dm_.FillFile(0);
    TqzBufferLogArray& log = NewLog();
    EXPECT_FALSE(log.NeedsFlush()) << c.name;  // empty
    // Record numbers wrap at 50, so the count limit is reached by entries, not distinct records.
    for (int32_t n = 0; n < c.entries; ++n) log.AddRecord(n % 50, dm_.Record(n % 50, 7));
    // The clock moves only after all entries are logged, so the oldest entry is exactly age_ms
    // old.
    env_.now += c.age_ms;
    EXPECT_EQ(log.NeedsFlush(), c.flushes) << c.name;
    EXPECT_EQ(log.Count(), c.flushes ? 0 : c.entries) << c.name;
    if (c.flushes) {
      EXPECT_EQ(dm_.StoredRecord(0), dm_.Record(0, 7)) << c.name;
    }
  }
}

TEST_F(BufferLogTest, AFailedRecordWriteRaisesAndKeepsTheUnwrittenRecords) {
  struct Case {
    const char* name;
    int64_t allowance;  // bytes the file takes before it falls short
  };
  // With 8-byte records, an allowance of 8 takes record 0 exactly and refuses record 1 outright.
  // An allowance of 12 lets 4 bytes of record 1 through; both count as a short write.
  const Case cases[] = {{"refused", 8}, {"shortened", 12}};  // record 0 fits; record 1 does not
  for (const Case& c : cases) {
    dm_.FillFile(10);
    TqzBufferLogArray& log = NewLog();
    for (int32_t n : {0, 1, 2}) log.AddRecord(n, dm_.Record(n, 5));
    dm_.data_file.write_allowance = c.allowance;
    EXPECT_EQ(MessageOf([&] { log.FlushBuffers(); }), "TAbstractFile.WriteBuffer - Stream write error") << c.name;
    EXPECT_EQ(log.Count(), 2) << c.name;
    // Record 0 was written, so it left the log and Lookup no longer finds it.
    EXPECT_TRUE(log.Lookup(0).empty()) << c.name;
    EXPECT_EQ(Bytes(log.Lookup(1)), dm_.Record(1, 5)) << c.name;
    EXPECT_EQ(Bytes(log.Lookup(2)), dm_.Record(2, 5)) << c.name;
    EXPECT_EQ(dm_.StoredRecord(0), dm_.Record(0, 5)) << c.name;
    // Record 2 follows the failing entry and was never attempted, so the file keeps its original
    // bytes.
    EXPECT_EQ(dm_.StoredRecord(2), dm_.Record(2)) << c.name;

    dm_.data_file.Accept();
    // The retry starts at record 1; record 0 was dropped and is not written again.
    log.FlushBuffers();
    EXPECT_EQ(log.Count(), 0) << c.name;
    for (int32_t n : {0, 1, 2}) EXPECT_EQ(dm_.StoredRecord(n), dm_.Record(n, 5)) << c.name;
  }
}

TEST_F(BufferLogTest, AFailedBLOBWriteKeepsTheWholeEntryAndWhatFollows) {
  TqzBufferLogArray& log = NewLog();
  log.AddRecord(1, dm_.Record(1, 3));
  const TBLOBPart parts[] = {{0, 1}, {4, 1}};
  log.AddBLOB(std::vector<uint8_t>(32, 0xAB), parts);
  log.AddRecord(2, dm_.Record(2, 3));
  dm_.blob_file.write_allowance = 21;  // the first piece and 5 bytes of the second
  EXPECT_EQ(MessageOf([&] { log.FlushBuffers(); }),
            "TqzBufferLogArray.FlushBuffers - error writing data to blob file, xx = 5, bc = 16");
  // Record 1 was written and dropped. The BLOB entry failed part-way and stays whole, with record
  // 2 behind it, so 32 + 8 bytes remain buffered.
  EXPECT_EQ(log.Count(), 2);
  EXPECT_EQ(log.BufferedBytes(), 32 + 8);
  EXPECT_EQ(dm_.StoredRecord(1), dm_.Record(1, 3));
  EXPECT_EQ(dm_.StoredRecord(2), dm_.Record(2));
  EXPECT_EQ(Bytes(log.Lookup(2)), dm_.Record(2, 3));

  dm_.blob_file.Accept();
  log.FlushBuffers();
  EXPECT_EQ(log.Count(), 0);
  // The retry writes both parts again; the second part, at block 4, ends the file at 5 * 16 = 80
  // bytes.
  ASSERT_EQ(dm_.blob_file.bytes.size(), 80u);
  EXPECT_EQ(std::vector<uint8_t>(dm_.blob_file.bytes.begin() + 64, dm_.blob_file.bytes.end()),
            std::vector<uint8_t>(16, 0xAB));
  EXPECT_EQ(dm_.StoredRecord(2), dm_.Record(2, 3));
}

TEST_F(BufferLogTest, BLOBDataShorterThanTheirPartsAreAShortWrite) {
  TqzBufferLogArray& log = NewLog();
  const TBLOBPart parts[] = {{0, 1}, {1, 1}};
  log.AddBLOB(std::vector<uint8_t>(20, 1), parts);
  // 20 bytes fill the first 16-byte part but only 4 bytes of the second, so the flush raises with
  // xx = 4 although the file took every byte offered.
  EXPECT_EQ(MessageOf([&] { log.FlushBuffers(); }),
            "TqzBufferLogArray.FlushBuffers - error writing data to blob file, xx = 4, bc = 16");
  EXPECT_EQ(log.Count(), 1);
}

}  // namespace
}  // namespace frim
