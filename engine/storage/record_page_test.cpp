/*
 * Checks TRecordsPage against the fake data manager from record_test_support.h, with ten records
 * in the data file and pages of four, so page 2 holds only records 8 and 9. The tests cover
 * reading from the file and from the buffer log, decryption, opening and closing kept-closed
 * files, and each error message.
 */
#include "engine/storage/record_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/storage/record_test_support.h"

namespace frim {
namespace {

using testing::RecordNumberIn;
using testing::TFakeRecordsDataManager;
using testing::TTestEnvironment;

using frim::testing::MessageOf;

class RecordsPageTest : public ::testing::Test {
 protected:
  // The page reads only the record size when it is built, so it can be made before the body fills
  // the file.
  RecordsPageTest() : page_(dm_, env_value_) {
    dm_.FillFile(10);
    page_.SetMaxRecordCount(4);
  }
  TTestEnvironment env_;
  // env_value_ follows env_ and comes before page_, which keeps a reference to it, so both exist
  // before the page is built.
  TRecordsEnvironment env_value_ = env_.Get();
  TFakeRecordsDataManager dm_;
  TRecordsPage page_;
};

TEST_F(RecordsPageTest, LoadPageReadsAsManyRecordsAsTheTableHas) {
  page_.LoadPage(2);
  EXPECT_EQ(page_.FirstRecord(), 8);
  EXPECT_EQ(page_.RecordCount(), 2);
  EXPECT_EQ(RecordNumberIn(page_.GetRecordPtr(9)), 9);
  // LoadPage resets the use count, and the one GetRecordPtr call counts.
  EXPECT_EQ(page_.UseCount(), 1);
}

TEST_F(RecordsPageTest, ReadsPreferPendingCopiesAndDecrypt) {
  dm_.encrypted = true;
  // The file is filled again after encryption is switched on, so that it holds scrambled bytes.
  dm_.FillFile(10);
  TqzBufferLogArray log(dm_, env_.Get());
  dm_.log = &log;
  std::vector<uint8_t> newer = dm_.Record(5, 9);
  TFakeRecordsDataManager::Scramble(newer);  // logged as stored
  log.AddRecord(5, newer);
  page_.LoadPage(1);
  for (int32_t n = 4; n < 8; ++n) {
    const uint8_t* r = page_.GetRecordPtr(n);
    // The logged version 9 of record 5 comes back decrypted like the records read from the file.
    EXPECT_EQ(std::vector<uint8_t>(r, r + dm_.record_size), dm_.Record(n, n == 5 ? 9 : 0)) << n;
  }
  // Records 4, and 6 to 7, are two reads around the pending one.
  EXPECT_EQ(dm_.data_file.reads, 2);
}

TEST_F(RecordsPageTest, ClosedFilesAreOpenedForAReadAndClosedEvenWhenItFails) {
  dm_.keeps_files_closed = true;
  page_.LoadPage(0);
  EXPECT_EQ(dm_.opens, 1);
  EXPECT_EQ(dm_.closes, 1);
  dm_.data_file.bytes.resize(dm_.data_file.bytes.size() - 1);  // record 9 cut short
  // Page 2 reads records 8 and 9 in one run, which falls a byte short.
  EXPECT_EQ(MessageOf([&] { page_.LoadPage(2); }), "TAbstractFile.ReadBuffer - Stream read error");
  EXPECT_EQ(dm_.closes, 2);
  EXPECT_EQ(page_.RecordCount(), 0);  // no half-read records
}

TEST_F(RecordsPageTest, Messages) {
  page_.LoadPage(0);  // records 0 to 3, full
  std::vector<uint8_t> out(64);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { page_.GetRecordPtr(4); }, "TRecordsPage.GetRecordPtr - Cannot find record"},
      {[&] { page_.AppendRecord(nullptr); }, "TRecordsPage.AppendRecord - Page overflow."},
      {[&] { page_.CopyRecords(4, out.data(), 1); }, "TRecordsPage.CopyRecords - StartRecNo is not in this page."},
      {[&] { page_.CopyRecords(2, out.data(), 3); }, "TRecordsPage.CopyRecords - Copy more records than available."},
      {[&] { page_.ReadRecords(0, 5); }, "TRecordsPage.ReadRecords - Cannot read so many records."},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.call), c.message);

  // Records 2 and 3 are copied, so the second record in the output is record 3.
  page_.CopyRecords(2, out.data(), 2);
  EXPECT_EQ(RecordNumberIn(out.data() + dm_.record_size), 3);

  // Page 5 with capacity 4 starts at record 20 and holds none, so the record appended next is
  // record 20.
  page_.ResetPage(5);
  EXPECT_EQ(MessageOf([&] { page_.DeleteLastRecord(); }), "TRecordsPage.DeleteLastRecord - Page is already empty.");
  const std::vector<uint8_t> r = dm_.Record(20);
  EXPECT_EQ(RecordNumberIn(page_.AppendRecord(r.data())), 20);
  EXPECT_EQ(RecordNumberIn(page_.GetRecordPtr(20)), 20);
}

}  // namespace
}  // namespace frim
