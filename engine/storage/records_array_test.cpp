/*
 * Tests TqzRecordsArray together with TqzBufferLogArray over the fake data manager, driven the way
 * the data manager drives them: Append, Change and Delete update the cache, log the record in its
 * stored form, and move record_count in the order that the cache's header requires. The tests
 * cover the choice of mode, page size and page limit, the append page as a table grows and
 * shrinks, least-recently-used reuse with locks, the shared memory budget, and a random run
 * checked against a plain list.
 */
#include "engine/storage/records_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/storage/buffer_log.h"
#include "engine/storage/record_test_support.h"

namespace frim {
namespace {

using testing::RecordNumberIn;
using testing::TFakeRecordsDataManager;
using testing::TTestEnvironment;

using frim::testing::MessageOf;

// Drives the cache and the log the way the data manager does.
class RecordsArrayTest : public ::testing::Test {
 protected:
  // The log is made and handed to the data manager before the cache, because every page load asks
  // the data manager for it.
  void Open() {
    log_ = std::make_unique<TqzBufferLogArray>(dm_, env_.Get());
    dm_.log = log_.get();
    cache_ = std::make_unique<TqzRecordsArray>(dm_, env_.Get());
  }
  // The log holds records as stored, since pages decrypt what they take from it.
  std::vector<uint8_t> Stored(std::vector<uint8_t> plain) const {
    if (dm_.encrypted) TFakeRecordsDataManager::Scramble(plain);
    return plain;
  }
  void Append(uint8_t version = 0) {
    // The new record's number is the count before it grows, and the cache is told before the count
    // goes up.
    const std::vector<uint8_t> r = dm_.Record(dm_.record_count, version);
    cache_->AppendRecord(r.data());
    log_->AddRecord(dm_.record_count, Stored(r));
    ++dm_.record_count;
  }
  void Change(int32_t n, uint8_t version) {
    const std::vector<uint8_t> r = dm_.Record(n, version);
    // The change goes through the cached pointer and into the log, so a later reload of an evicted
    // page still sees it.
    std::copy(r.begin(), r.end(), cache_->RecordPtr(n));
    log_->AddRecord(n, Stored(r));
  }
  // The last record moves into n's place.
  void Delete(int32_t n) {
    const int32_t last = dm_.record_count - 1;
    if (n != last) {
      // The last record is read while the count still covers it; once the count drops, RecordPtr
      // refuses it unless its page is cached.
      const uint8_t* moved = cache_->RecordPtr(last);
      log_->AddRecord(n, Stored(std::vector<uint8_t>(moved, moved + dm_.record_size)));
    }
    // The count is lowered before DeleteRecord, which moves record number RecordCount(), the old
    // last record, into n's place.
    --dm_.record_count;
    cache_->DeleteRecord(n);
  }
  std::vector<uint8_t> Read(int32_t n) {
    const uint8_t* r = cache_->RecordPtr(n);
    return {r, r + dm_.record_size};
  }

  TTestEnvironment env_;
  TFakeRecordsDataManager dm_;
  std::unique_ptr<TqzBufferLogArray> log_;
  std::unique_ptr<TqzRecordsArray> cache_;
};

TEST_F(RecordsArrayTest, ModeAndPageLimitAreChosenFromCacheSizeAndMemory) {
  struct Case {
    const char* name;
    int32_t records, record_size, cache_size;
    bool cache_disabled;
    uint64_t memory;
    bool large;
    int32_t per_page, slots;
  };
  // With 2^34 bytes of memory, a third holds far more pages than kMaxLargeModeSlots, so those
  // cases stop at the most.
  const uint64_t plenty = uint64_t{1} << 34;
  const int32_t most = TqzRecordsArray::kMaxLargeModeSlots;
  // Cache size 1000 gives 1000 / 3 + 1 = 334 records a page; with 100-byte records a page is
  // 33,400 bytes, so a third of 3 * 60 * 33400 + 2 bytes holds 60 pages, while 300,000 bytes give
  // 2 pages, raised to 50. Cache size 0 gives one record a page, and -5 gives -5 / 3 + 1 = 0,
  // which rules out large mode.
  const Case cases[] = {
      {"empty table", 0, 8, 1000, false, plenty, true, 334, most},
      {"fits 50 pages", 16700, 8, 1000, false, plenty, true, 334, most},
      {"outgrows 50 pages", 16701, 8, 1000, false, plenty, true, 334, most},
      {"cache size -1", 50001, 8, -1, false, plenty, true, 1000, most},
      {"cache disabled", 0, 8, 1000, true, plenty, false, 1, 25},
      {"a third of memory holds 60 pages", 1000, 100, 1000, false, 3 * 60 * 33400 + 2, true, 334, 60},
      {"a third of memory holds fewer than 50", 100000, 100, 1000, false, 300000, true, 334, 50},
      {"cache size 0", 50, 8, 0, false, plenty, true, 1, most},
      {"no record per page", 0, 8, -5, false, plenty, false, 1, 25},
  };
  for (const Case& c : cases) {
    dm_.record_count = c.records;
    dm_.record_size = c.record_size;
    dm_.cache_size = c.cache_size;
    dm_.cache_disabled = c.cache_disabled;
    env_.memory = c.memory;
    TqzRecordsArray cache(dm_, env_.Get());
    EXPECT_EQ(cache.LargeMode(), c.large) << c.name;
    EXPECT_EQ(cache.RecordsPerPage(), c.per_page) << c.name;
    EXPECT_EQ(cache.SlotCount(), c.slots) << c.name;
    EXPECT_EQ(cache.CacheDisabled(), c.cache_disabled) << c.name;
    EXPECT_EQ(cache.PagesMade(), 0) << c.name;  // pages are made as they are needed
  }
}

TEST_F(RecordsArrayTest, AnEmptyTablesFirstAppendChoosesPageZero) {
  // With no records, the append page is taken for page 0 without loading anything, so the file is
  // never read.
  dm_.FillFile(0);
  Open();
  EXPECT_EQ(cache_->AppendPageNumber(), -1);
  Append();
  EXPECT_EQ(cache_->AppendPageNumber(), 0);
  EXPECT_EQ(Read(0), dm_.Record(0));
  EXPECT_EQ(dm_.data_file.reads, 0);
}

// Record 334 is the first of page 1; appending it finds page 0 full and takes a new slot for page
// 1.
TEST_F(RecordsArrayTest, The335thRecordOpensPageOne) {
  dm_.FillFile(0);
  Open();
  ASSERT_EQ(cache_->RecordsPerPage(), 334);
  for (int i = 0; i < 334; ++i) Append();
  EXPECT_EQ(cache_->AppendPageNumber(), 0);
  Append();
  EXPECT_EQ(cache_->AppendPageNumber(), 1);
  EXPECT_TRUE(cache_->PageCached(0));
  EXPECT_EQ(Read(333), dm_.Record(333));
  EXPECT_EQ(Read(334), dm_.Record(334));
}

TEST_F(RecordsArrayTest, AnOpenedTablesAppendPageIsItsLastPage) {
  // 668 records fill pages 0 and 1, so the loaded append page, page 1, is full and the append
  // moves on to page 2.
  dm_.FillFile(668);
  Open();
  Append();
  EXPECT_EQ(cache_->AppendPageNumber(), 2);
  EXPECT_EQ(Read(667), dm_.Record(667));
  EXPECT_EQ(Read(668), dm_.Record(668));
}

TEST_F(RecordsArrayTest, DeletingTheOnlyRecordOfTheLastPageMovesTheAppendPageBack) {
  struct Case {
    const char* name;
    bool cache_disabled;
    int32_t records;
  };
  // Large mode keeps page 0 cached; small mode has to load the page before.
  const Case cases[] = {{"large mode", false, 335}, {"small mode", true, 40}};
  for (const Case& c : cases) {
    dm_.cache_disabled = c.cache_disabled;
    dm_.FillFile(c.records);
    Open();
    // For 335 records of 334 a page the last page is 1, holding only record 334; with one-record
    // pages it is page 39.
    const int32_t last_page = (c.records - 1) / cache_->RecordsPerPage();
    EXPECT_EQ(Read(c.records - 1), dm_.Record(c.records - 1)) << c.name;
    EXPECT_EQ(cache_->AppendPageNumber(), last_page) << c.name;
    Delete(c.records - 1);
    EXPECT_EQ(cache_->AppendPageNumber(), last_page - 1) << c.name;
    // The emptied page is taken out of the index, and the page before becomes the append page.
    EXPECT_FALSE(cache_->PageCached(last_page)) << c.name;
    EXPECT_EQ(Read(c.records - 2), dm_.Record(c.records - 2)) << c.name;
    // The append page is full again, so appending takes the last page's number once more.
    Append(4);
    EXPECT_EQ(cache_->AppendPageNumber(), last_page) << c.name;
    EXPECT_EQ(Read(c.records - 1), dm_.Record(c.records - 1, 4)) << c.name;
  }
}

TEST_F(RecordsArrayTest, DeletingARecordMovesTheLastOneIntoItsCachedPlace) {
  dm_.FillFile(10);
  Open();
  // All ten records are on page 0, which is also the append page.
  EXPECT_EQ(Read(3), dm_.Record(3));
  Delete(3);
  EXPECT_EQ(RecordNumberIn(cache_->RecordPtr(3)), 9);
  // Page 0 is still cached but now holds only records 0 to 8, so the page itself raises.
  EXPECT_EQ(MessageOf([&] { cache_->RecordPtr(9); }), "TRecordsPage.GetRecordPtr - Cannot find record");
}

TEST_F(RecordsArrayTest, NoFreePagesWhenAllButTheAppendPageAreLocked) {
  dm_.cache_disabled = true;
  dm_.FillFile(30);
  Open();
  // The first lock loads page 29 as the append page, and the 24 locked pages fill the remaining
  // slots of the 25.
  for (int32_t n = 0; n < 24; ++n) cache_->LockRecordPage(n);  // 24 slots + the append page
  EXPECT_EQ(cache_->AppendPageNumber(), 29);
  // No slot is unused, no page may be added, and every other page is locked or the append page, so
  // page 25 finds no slot.
  EXPECT_EQ(MessageOf([&] { cache_->RecordPtr(25); }), "TqzRecordsArray.GetPageToUse - There are no free pages.");
  EXPECT_EQ(Read(29), dm_.Record(29));  // cached pages are still there
  // Unlocking page 7 makes its slot the only one that can be taken.
  cache_->UnlockRecordPage(7);
  EXPECT_EQ(Read(25), dm_.Record(25));
  EXPECT_FALSE(cache_->PageCached(7));
  EXPECT_EQ(MessageOf([&] { cache_->UnlockRecordPage(7); }),
            "TqzRecordsArray.UnlockRecordPage - Page is already unloaded.");
  // Every other locked page still holds its own record, and page 7's slot now holds record 25.
  for (int32_t n = 0; n < 24; ++n) EXPECT_EQ(RecordNumberIn(cache_->RecordPtr(n == 7 ? 25 : n)), n == 7 ? 25 : n);
}

TEST_F(RecordsArrayTest, TheLeastRecentlyUsedUnlockedPageGoesWhateverTheClockSays) {
  dm_.cache_disabled = true;
  dm_.FillFile(30);
  Open();
  // The first read loads the append page, page 29, before page 0.
  for (int32_t n = 0; n < 24; ++n) Read(n);  // page 29 appends; the other 24 slots in use
  // All within one tick: the order of use alone decides.
  for (int32_t n : {0, 1, 2}) Read(n);
  // Pages 0 to 2 were used again, so page 3 is the oldest unlocked page that is not the append
  // page.
  Read(24);  // page 3 is the least recently used
  EXPECT_FALSE(cache_->PageCached(3));
  for (int32_t n : {0, 1, 2, 4, 24}) EXPECT_TRUE(cache_->PageCached(n)) << n;

  // Locking goes through RecordPtr, so it is also a use of page 4; the reads after it make every
  // other page newer.
  cache_->LockRecordPage(4);
  for (int32_t n : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2, 24}) Read(n);
  Read(25);  // page 4 is the least recently used, but locked
  EXPECT_TRUE(cache_->PageCached(4));
  EXPECT_FALSE(cache_->PageCached(5));

  // However often the append page is used, it is never given away.
  for (int i = 0; i < 40; ++i) Read(29);
  // The append page is left out of the choice however recent its uses are, so page 6, the oldest,
  // goes.
  Read(26);
  EXPECT_TRUE(cache_->PageCached(29));
  EXPECT_FALSE(cache_->PageCached(6));

  // Time passing changes nothing: page 7 was used least recently.
  env_.now += 5000;
  for (int32_t n = 8; n <= 26; ++n) Read(n);
  // Page 7 was last used before pages 0, 1 and 2 were read again, so it goes; page 4 is older but
  // still locked.
  Read(27);
  EXPECT_FALSE(cache_->PageCached(7));
  EXPECT_TRUE(cache_->PageCached(0));

  cache_->UnlockRecordPage(4);  // unlocked, it is the oldest again
  // Page 4's last use was its lock, older than any other page's, so once unlocked it goes first.
  Read(28);
  EXPECT_FALSE(cache_->PageCached(4));
  EXPECT_TRUE(cache_->PageCached(0));
  for (int32_t n : {0, 1, 2, 8, 28, 29}) EXPECT_EQ(Read(n), dm_.Record(n)) << n;
}

TEST_F(RecordsArrayTest, ARecordChangedTwiceBeforeAFlushReadsBackItsSecondVersion) {
  for (bool encrypted : {false, true}) {
    dm_.encrypted = encrypted;
    // With 25 one-record slots, reading records 10 to 39 pushes page 5 out.
    dm_.cache_disabled = true;  // one-record pages, so record 5 is read again
    dm_.FillFile(40);
    Open();
    Change(5, 1);
    Change(5, 2);
    for (int32_t n = 10; n < 40; ++n) Read(n);
    ASSERT_FALSE(cache_->PageCached(5));
    // The reload takes the log's copy, which holds the second change; when encrypted, it is
    // decrypted once.
    EXPECT_EQ(Read(5), dm_.Record(5, 2)) << encrypted;
    log_->FlushBuffers();
    EXPECT_EQ(dm_.StoredRecord(5), dm_.Record(5, 2)) << encrypted;
  }
}

TEST_F(RecordsArrayTest, ATableLargerThanFiftyPagesIsHeldWholeInLargePages) {
  // Cache size 1000 gives 334 records a page: 20,000 records fill 60 pages, and after 700 appends
  // 20,700 records fill 62.
  dm_.FillFile(20000);  // 60 pages of 334
  Open();
  for (int32_t n = 0; n < 20000; ++n) ASSERT_EQ(RecordNumberIn(cache_->RecordPtr(n)), n);
  for (int i = 0; i < 700; ++i) Append();
  EXPECT_TRUE(cache_->LargeMode());
  EXPECT_EQ(cache_->RecordsPerPage(), 334);
  const int32_t reads = dm_.data_file.reads;
  std::mt19937 random(3);
  for (int i = 0; i < 5000; ++i) {
    const int32_t n = static_cast<int32_t>(random() % dm_.record_count);
    ASSERT_EQ(RecordNumberIn(cache_->RecordPtr(n)), n);
  }
  // Every page fits under the page limit, so no random read reloads one from the file.
  EXPECT_EQ(dm_.data_file.reads, reads);  // nothing read twice
  EXPECT_EQ(cache_->PagesMade(), 62);
}

TEST_F(RecordsArrayTest, AGrownTableKeepsLargePagesAndReusesTheLeastRecentlyUsed) {
  // 3 / 3 + 1 = 2 records a page, and memory 0 leaves the floor of 50 pages.
  dm_.cache_size = 3;  // 2 records a page, 100 records in 50 pages
  env_.memory = 0;     // no more than the 50 pages large mode always may hold
  dm_.FillFile(100);
  Open();
  ASSERT_EQ(cache_->SlotCount(), 50);
  for (int32_t n = 0; n < 100; ++n) Read(n);
  // All 50 slots are in use, and page 49, holding records 98 and 99, is the full append page.
  cache_->LockRecordPage(0);
  Append();  // page 50 takes page 1's slot: page 0 is older but locked
  EXPECT_FALSE(cache_->PageCached(1));
  EXPECT_TRUE(cache_->PageCached(0));
  cache_->UnlockRecordPage(0);
  // Record 101 fits into page 50; the next append opens page 51.
  Append();
  Append();  // page 51 takes page 2's slot: the lock was a use of page 0
  EXPECT_FALSE(cache_->PageCached(2));
  EXPECT_TRUE(cache_->LargeMode());
  EXPECT_EQ(cache_->RecordsPerPage(), 2);
  EXPECT_EQ(cache_->PagesMade(), 50);
  // Pages given away are loaded again, and all 103 records read back.
  for (int32_t n = 0; n < 103; ++n) ASSERT_EQ(Read(n), dm_.Record(n)) << n;
}

TEST_F(RecordsArrayTest, PagesStayWithinTheSharedBudgetAndGiveItBack) {
  // 256 KB / 4096 = 64 records a page, fewer than the 334 that cache size 1000 would give.
  dm_.record_size = 4096;  // 64 records a page, 256 KB
  dm_.FillFile(64 * 40);
  TRecordCacheBudget budget(10 * (uint64_t{256} << 10));
  env_.budget = &budget;
  Open();
  ASSERT_EQ(cache_->RecordsPerPage(), 64);
  for (int round = 0; round < 2; ++round) {
    for (int32_t n = 0; n < dm_.record_count; ++n) ASSERT_EQ(RecordNumberIn(cache_->RecordPtr(n)), n);
  }
  // The first pages are always there; the budget gave ten more.
  EXPECT_EQ(cache_->PagesMade(), TqzRecordsArray::kBudgetFloorPages + 10);
  EXPECT_EQ(budget.Used(), budget.Limit());
  {
    TqzRecordsArray second(dm_, env_.Get());  // another table finds the budget spent
    for (int32_t n = 0; n < dm_.record_count; ++n) second.RecordPtr(n);
    EXPECT_EQ(second.PagesMade(), TqzRecordsArray::kBudgetFloorPages);
    // Locked pages (and the append page) are never taken away: past them the
    // budget gives way.
    for (int32_t page = 0; page + 1 < TqzRecordsArray::kBudgetFloorPages; ++page) second.LockRecordPage(page * 64);
    EXPECT_EQ(RecordNumberIn(second.RecordPtr(64 * 30)), 64 * 30);
    EXPECT_EQ(budget.Used(), budget.Limit() + (uint64_t{256} << 10));
  }
  // The second cache gave its bytes back when it went out of scope; dropping the first returns the
  // rest.
  cache_.reset();
  EXPECT_EQ(budget.Used(), 0u);
}

// Random appends, changes and deletes through the cache and the log, with
// flushes and clock moves, against a plain list of what the table holds.
TEST_F(RecordsArrayTest, RandomWorkAgreesWithAPlainList) {
  struct Case {
    const char* name;
    int32_t cache_size;
    bool cache_disabled, encrypted;
    int32_t initial;
  };
  const Case cases[] = {
      {"large", 1000, false, false, 100},
      {"small", 1000, true, true, 60},
      {"large, outgrown", 9, false, false, 140},  // 4 a page: 200 records fit in 50 pages
  };
  for (const Case& c : cases) {
    dm_.cache_size = c.cache_size;
    dm_.cache_disabled = c.cache_disabled;
    dm_.encrypted = c.encrypted;
    // The outgrown case may hold no more than 50 pages.
    env_.memory = std::string(c.name) == "large, outgrown" ? 0 : uint64_t{1} << 32;
    dm_.FillFile(c.initial);
    Open();
    std::vector<std::vector<uint8_t>> table;
    for (int32_t n = 0; n < c.initial; ++n) table.push_back(dm_.Record(n));
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
      const int32_t count = dm_.record_count;
      const int op = static_cast<int>(random() % 10);
      // An empty table always appends, so the modulo below never divides by zero.
      if (op < 4 || count == 0) {
        Append(static_cast<uint8_t>(step));
        table.push_back(dm_.Record(count, static_cast<uint8_t>(step)));
      } else if (op < 7) {
        const int32_t n = static_cast<int32_t>(random() % count);
        Change(n, static_cast<uint8_t>(step));
        table[n] = dm_.Record(n, static_cast<uint8_t>(step));
      } else if (op < 9) {
        const int32_t n = static_cast<int32_t>(random() % count);
        // The list mirrors the delete: the last record moves into n's place unless n was the last.
        std::vector<uint8_t> moved = table.back();
        table.pop_back();
        Delete(n);
        if (n < count - 1) table[n] = moved;
      } else {
        const int32_t n = static_cast<int32_t>(random() % count);
        ASSERT_EQ(Read(n), table[n]) << c.name << " step " << step;
      }
      // Moving the tick count must not change what is read, and the log is asked each step whether
      // it needs a flush.
      env_.now += random() % 40;
      log_->NeedsFlush();
    }
    for (int32_t n = 0; n < dm_.record_count; ++n) ASSERT_EQ(Read(n), table[n]) << c.name << " record " << n;
    // After the flush the file itself must hold the same records as the list.
    log_->FlushBuffers();
    for (int32_t n = 0; n < dm_.record_count; ++n) {
      ASSERT_EQ(dm_.StoredRecord(n), table[n]) << c.name << " stored record " << n;
    }
    if (std::string(c.name) == "large, outgrown") {
      EXPECT_TRUE(cache_->LargeMode());
      EXPECT_GT(dm_.record_count, 200);  // the cache really had to give pages away
    }
  }
}

}  // namespace
}  // namespace frim
