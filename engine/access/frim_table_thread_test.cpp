// Several threads, each with its own session and table component, change one
// table at once; the engine lock keeps the table whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/frim_session.h"
#include "engine/access/frim_table.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/table_indexes.h"

namespace frim {
namespace {

constexpr int kThreads = 4;
constexpr int kRecordsPerThread = 60;

struct ThreadResult {
  int added = 0;
  int deleted = 0;
  std::string error;
};

void Work(const std::string& path, int thread, ThreadResult& result) {
  try {
    TFrimSession session;
    session.SetSessionName("Worker" + std::to_string(thread));
    TFrimTable table;
    table.SetName("tblWorker" + std::to_string(thread));
    table.SetSessionName(session.SessionName());
    table.SetDatabaseFileName(path);
    table.SetTableName("Shared");
    table.Open();
    for (int i = 0; i < kRecordsPerThread; ++i) {
      const int64_t key = thread * 1000 + i;
      table.Append();
      table.FieldByName("Key").SetAsLargeInt(key);
      table.FieldByName("Owner").SetAsInteger(thread);
      if (i % 4 == 0) table.FieldByName("Notes").SetAsString(std::string(100 + i, char('a' + thread)));
      table.Post();
      ++result.added;
      if (i % 3 == 2 && table.Locate("Key", key - 1, {})) {
        table.Edit();
        table.FieldByName("Owner").SetAsInteger(thread + 100);
        table.Post();
      }
      if (i % 5 == 4 && table.Locate("Key", key - 2, {})) {
        table.Delete();
        ++result.deleted;
      }
      // Walk a little through everyone's records.
      table.First();
      for (int step = 0; step < 3 && !table.Eof(); ++step) table.Next();
    }
    table.Close();
  } catch (const std::exception& e) {
    result.error = e.what();
  }
}

TEST(FrimTableThreadTest, ThreadsChangingOneTableLeaveItWhole) {
  TFrimDataManager::SetPasswordCheckTime(0);
  testing::TempDir dir;
  const std::string path = dir.File("Shared.edb");
  {
    TFrimTable table;
    table.SetDatabaseFileName(path);
    table.SetTableName("Shared");
    table.FieldDefs().Add("Key", ftLargeint);
    table.FieldDefs().Add("Owner", ftInteger);
    table.FieldDefs().Add("Notes", ftMemo);
    table.IndexDefs().Add("ByKey", "Key", TIndexOptions{ixUnique});
    table.CreateTable();
  }
  std::vector<ThreadResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, path, t, std::ref(results[static_cast<size_t>(t)]));
  for (std::thread& t : threads) t.join();
  int expected = 0;
  for (const ThreadResult& r : results) {
    EXPECT_EQ(r.error, "");
    expected += r.added - r.deleted;
  }

  TFrimTable table;
  table.SetDatabaseFileName(path);
  table.SetTableName("Shared");
  table.Open();
  EXPECT_EQ(table.RecordCount(), expected);
  TFrimDataManager& dm = *table.DataManager();
  EXPECT_EQ(dm.RecordCount(), expected);
  // The record-ID index holds every record once, in ID order.
  auto& indexes = static_cast<TTableIndexes&>(dm.Indexes());
  indexes.BuildIndex(0);
  const std::span<const int32_t> body = indexes.Body(0);
  ASSERT_EQ(static_cast<int>(body.size()), expected);
  std::set<int32_t> numbers(body.begin(), body.end());
  EXPECT_EQ(static_cast<int>(numbers.size()), expected);
  std::set<int64_t> keys;
  int32_t last_id = -1;
  for (table.First(); !table.Eof(); table.Next()) {
    keys.insert(table.FieldByName("Key").AsLargeInt());
    const TBookmark bookmark = table.GetBookmark();
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    EXPECT_GT(id, last_id);
    last_id = id;
  }
  EXPECT_EQ(static_cast<int>(keys.size()), expected);
  dm.FlushBuffers();
  ASSERT_NE(dm.BlobStorage(), nullptr);
  EXPECT_EQ(dm.BlobStorage()->Check(), std::vector<std::string>{});
  table.Close();
  TPFSManager::Instance().ReleaseContainerStore(path);
}

}  // namespace
}  // namespace frim
