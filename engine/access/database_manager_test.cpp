/*
 * A stress test of the manager and store lists: four threads each run twelve rounds, switching
 * between one shared database file and a file of their own. Each round opens a database, writes a
 * file named by thread and round through its manager under the session lock, and closes only every
 * third database itself. After the join, the manager and store counts must equal their values
 * before the test, and reopening each file must read every tag back.
 */
#include "engine/access/database_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_session.h"
#include "engine/storage/abstract_file.h"

namespace frim {
namespace {

using testing::DatabaseManagerCount;

// Threads connect, use and release databases of one shared file and of a
// file of their own at the same time; the manager and store lists must end
// as they began, and every write must be found again.
TEST(DatabaseManagerThreadTest, ConcurrentConnectsKeepTheListsConsistent) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  testing::TempDir dir;
  const std::string shared = dir.File("Shared.edb");
  const size_t managers_before = DatabaseManagerCount();
  // Counts are compared with their values before the test, not with zero.
  const int stores_before = TPFSManager::Instance().StoreCount();
  std::atomic<int> failures{0};

  auto work = [&](int thread) {
    try {
      for (int round = 0; round < kRounds; ++round) {
        // Example: thread 2, round 5 gives tag "2_5" and file "T2_5.dat" in Own2.edb, since odd
        // rounds use the thread's own file.
        const std::string tag = std::to_string(thread) + "_" + std::to_string(round);
        // Destroyed at the end of each round; rounds 0, 3, 6 and 9 close it first, the others
        // leave the disconnect to the destructor.
        TFrimDatabase database;
        database.SetDatabaseName("Thread" + tag);
        database.SetDatabaseFileName(round % 2 == 0 ? shared
                                                    : dir.File("Own" + std::to_string(thread) + ".edb"));
        database.Open();
        TFrimSession& session = *database.Session();
        session.Lock();  // as a dataset operation does
        TFrimDatabaseManager& manager = *database.DatabaseManager();
        const std::string name = "T" + tag + ".dat";
        TAbstractFile* file = manager.OpenFile(name, TStoreMode::kNormal, true, false, false);
        file->WriteBuffer(tag.data(), static_cast<int64_t>(tag.size()));
        manager.CloseFile(file, TStoreMode::kNormal);
        session.Unlock();
        if (round % 3 == 0) database.Close();  // the others close as they go
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "thread " << thread << ": " << e.what();
      // Counted so the main thread stops before checking the lists.
      ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(failures.load(), 0);

  // Every round's database is destroyed by now, so each manager and store it made must have been
  // freed.
  EXPECT_EQ(DatabaseManagerCount(), managers_before);
  EXPECT_EQ(TPFSManager::Instance().StoreCount(), stores_before);

  for (int thread = 0; thread < kThreads; ++thread) {
    TFrimDatabase shared_db;
    shared_db.SetDatabaseName("CheckShared");
    shared_db.SetDatabaseFileName(shared);
    shared_db.Open();
    TFrimDatabase own_db;
    own_db.SetDatabaseName("CheckOwn");
    own_db.SetDatabaseFileName(dir.File("Own" + std::to_string(thread) + ".edb"));
    own_db.Open();
    // Even rounds wrote to the shared file and odd rounds to the thread's own, matching the choice
    // made in work.
    for (int round = 0; round < kRounds; ++round) {
      const std::string tag = std::to_string(thread) + "_" + std::to_string(round);
      TFrimDatabase& db = round % 2 == 0 ? shared_db : own_db;
      TFrimDatabaseManager& manager = *db.DatabaseManager();
      TAbstractFile* file =
          manager.OpenFile("T" + tag + ".dat", TStoreMode::kNormal, false, true, false);
      std::string text(tag.size(), '\0');
      // Each file holds exactly its tag, so reading tag.size() bytes from the start must return
      // it.
      file->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
      EXPECT_EQ(text, tag);
      manager.CloseFile(file, TStoreMode::kNormal);
    }
  }
  // Both check databases were destroyed at the end of each loop pass, so their managers must be
  // gone as well.
  EXPECT_EQ(DatabaseManagerCount(), managers_before);
}

}  // namespace
}  // namespace frim
