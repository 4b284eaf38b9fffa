/*
 * Tests the process-wide store registry: creating containers in each page-size mode, case-folded
 * sharing of stores by name and type, failure causes, passwords, read-only fallback and reporting,
 * in-memory containers, replacement by re-creation, and re-entrant locking. All tests share the
 * singleton. The fixture therefore points temporary folders into a per-test directory, releases
 * the test's container afterwards and restores the directory page threshold that creating a
 * container changes. Each test works on one container path, opened through a helper that calls
 * GetPFSHandle in normal mode and on disk.
 */
#include "engine/storage/pfs_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/storage/directory.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary_folder.h"

namespace frim {
namespace {

class PFSManagerTest : public ::testing::Test {
 protected:
  // Temporary stores made during the test go under the test's own directory rather than the real
  // temporary root.
  PFSManagerTest() { SetTemporaryRootForTesting(dir_.File("tmp")); }
  ~PFSManagerTest() override {
    // The singleton outlives the fixture, so without this release the next test would find this
    // test's container already open under the same path.
    manager_.ReleaseContainerStore(path_);
    SetTemporaryRootForTesting("");
    TDIRManager::SetDirectoryPageThreshold(threshold_);
  }
  TAbstractPlainFileSystem* Get(const std::string& name, int32_t type, bool& read_only,
                                std::string_view password = {}, std::string* cause = nullptr) {
    // Always normal mode and not in memory, and the default busy timeout.
    return manager_.GetPFSHandle(name, password, dfmNormal, false, read_only, type, cause);
  }

  // Stores set this process-wide value; other tests expect it as it was.
  const int32_t threshold_ = TDIRManager::DirectoryPageThreshold();
  testing::TempDir dir_;
  // Each test reuses this one file name, so a store left open would leak into the next test.
  std::string path_ = dir_.File("Brellum.edb");
  TPFSManager& manager_ = TPFSManager::Instance();
};

TEST_F(PFSManagerTest, ACreatedFileHasThePageSizeOfItsClass) {
  struct Case {
    TDatabaseFileMode mode;
    int32_t page_size;
    int32_t extent_pages;
  };
  // Expected page size and extent page count for each of the three named modes.
  const Case cases[] = {{dfmCompact, 544, 2}, {dfmNormal, 4096, 8}, {dfmLarge, 8192, 16}};
  for (const Case& c : cases) {
    const int stores = manager_.StoreCount();
    ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", c.mode, false));
    EXPECT_EQ(manager_.StoreCount(), stores) << "a file on disk is closed once created";
    bool read_only = false;
    // Creation closed the file on disk, so this reopens it and yields a fresh store.
    auto* store = static_cast<TFSFSPlainFileSystem*>(Get(path_, kStoreContainer, read_only));
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(read_only);
    EXPECT_EQ(store->Container().PageFile().PageSize(), c.page_size);
    EXPECT_EQ(store->Container().PageFile().Header().ExtentPageCount(), c.extent_pages);
    // Released before the next case, whose creation would otherwise release it anyway.
    manager_.ReleaseContainerStore(path_);
  }
  std::string cause;
  // A mode value outside the three above must fail and fill in the cause.
  EXPECT_FALSE(manager_.CreateDatabaseFile(path_, "", static_cast<TDatabaseFileMode>(7), false,
                                           &cause));
  EXPECT_FALSE(cause.empty());
}

TEST_F(PFSManagerTest, CreatingSetsTheDirectoryThresholdToTheExtentPageCount) {
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmLarge, false));
  // Large mode has 16 extent pages, so the threshold becomes 16; the compact creation that follows
  // overwrites it with 2.
  EXPECT_EQ(TDIRManager::DirectoryPageThreshold(), 16);
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  EXPECT_EQ(TDIRManager::DirectoryPageThreshold(), 2);
}

TEST_F(PFSManagerTest, StoresAreSharedByNameWithoutRegardToCase) {
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  bool read_only = false;
  TAbstractPlainFileSystem* store = Get(path_, kStoreContainer, read_only);
  ASSERT_NE(store, nullptr);
  std::string upper = path_;
  // The last 11 characters are the file name "Brellum.edb", so only its letter case differs from
  // path_.
  upper.replace(upper.size() - 11, 11, "BRELLUM.EDB");
  EXPECT_EQ(Get(upper, kStoreContainer, read_only), store);
  EXPECT_EQ(manager_.Find(upper, kStoreContainer), store);
  // Same path under the disk type finds nothing, because the type is part of the lookup key.
  EXPECT_EQ(manager_.Find(path_, kStoreDisk), nullptr);

  TAbstractPlainFileSystem* memory = Get("MemoryStoreTest", kStoreMemory, read_only);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(Get("memorystoretest", kStoreMemory, read_only), memory);
  TAbstractPlainFileSystem* folder = Get(dir_.Path(), kStoreDisk, read_only);
  TAbstractPlainFileSystem* temporary = Get(dir_.Path(), kStoreTemporary, read_only);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(temporary, nullptr);
  // One path can be listed as both a disk store and a temporary store, and the two stay distinct.
  EXPECT_NE(folder, temporary);
  EXPECT_EQ(folder->StoreType(), kStoreDisk);
  EXPECT_EQ(temporary->StoreType(), kStoreTemporary);

  // The upper-case name releases the store that was opened under the original spelling.
  manager_.ReleaseContainerStore(upper);
  EXPECT_EQ(manager_.Find(path_, kStoreContainer), nullptr);
}

TEST_F(PFSManagerTest, FailuresGiveNoStoreAndTellWhy) {
  testing::QuickPasswordChecks quick;
  bool read_only = false;
  std::string cause;
  EXPECT_EQ(Get(dir_.File("Missing.edb"), kStoreContainer, read_only, {}, &cause), nullptr);
  EXPECT_NE(cause.find("Missing.edb"), std::string::npos) << cause;

  // Type 5 falls into the switch's default branch, and the exception message becomes the cause
  // unchanged.
  EXPECT_EQ(Get("x", 5, read_only, {}, &cause), nullptr);
  EXPECT_EQ(cause, "TPFSManager.GetPFSHandle - Unsuuported file store mode.");

  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "secret", dfmCompact, false));
  const int stores = manager_.StoreCount();
  EXPECT_EQ(Get(path_, kStoreContainer, read_only, "wrong", &cause), nullptr);
  EXPECT_NE(cause.find("invalid password"), std::string::npos) << cause;
  // A failed open must not add a store to the list.
  EXPECT_EQ(manager_.StoreCount(), stores);

  // Cutting the container to 10 bytes damages it; no store for this path is open, so the damaged
  // file itself is read.
  std::filesystem::resize_file(path_, 10);
  EXPECT_EQ(Get(path_, kStoreContainer, read_only, "secret", &cause), nullptr);
  EXPECT_FALSE(cause.empty());
}

TEST_F(PFSManagerTest, TheRightPasswordOpensAnEncryptedFile) {
  testing::QuickPasswordChecks quick;
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "secret", dfmCompact, false));
  bool read_only = false;
  auto* store = static_cast<TFSFSPlainFileSystem*>(Get(path_, kStoreContainer, read_only, "secret"));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->Encrypted());
}

TEST_F(PFSManagerTest, AReadOnlyRequestIsReportedToLaterCallers) {
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  // The first caller asks for read-only, and the store is built that way.
  bool read_only = true;
  ASSERT_NE(Get(path_, kStoreContainer, read_only), nullptr);
  bool later = false;
  // A later caller asking for writing still gets read_only set, from the store that is already
  // open.
  auto* store = static_cast<TFSFSPlainFileSystem*>(Get(path_, kStoreContainer, later));
  EXPECT_TRUE(later);
  EXPECT_TRUE(store->ReadOnly());
}

TEST_F(PFSManagerTest, AFileThatCannotBeWrittenOpensReadOnly) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any file; the retry itself is tested on disk files";
  }
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  ::chmod(path_.c_str(), 0444);
  bool read_only = false;
  auto* store = static_cast<TFSFSPlainFileSystem*>(Get(path_, kStoreContainer, read_only));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(read_only);
  EXPECT_TRUE(store->ReadOnly());
}

TEST_F(PFSManagerTest, AnInMemoryFileStaysListedUntilReleased) {
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, true));
  // An in-memory creation writes nothing to disk.
  EXPECT_FALSE(std::filesystem::exists(path_));
  bool read_only = false;
  TAbstractPlainFileSystem* store = Get(path_, kStoreContainer, read_only);
  ASSERT_NE(store, nullptr);
  store->OpenFile("T.dat", true, false, false)->WriteBuffer("abc", 3);
  EXPECT_EQ(Get(path_, kStoreContainer, read_only), store);
  manager_.ReleaseContainerStore(path_);
  // With the store released and no file on disk, the container can no longer be had.
  EXPECT_EQ(Get(path_, kStoreContainer, read_only), nullptr);
}

TEST_F(PFSManagerTest, CreatingReplacesAnOpenStore) {
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  bool read_only = false;
  TAbstractPlainFileSystem* store = Get(path_, kStoreContainer, read_only);
  ASSERT_NE(store, nullptr);
  // Leaves a file inside the old container, so the test can tell whether re-creation emptied it.
  store->CloseFile(store->OpenFile("T.dat", true, false, false));
  ASSERT_TRUE(manager_.CreateDatabaseFile(path_, "", dfmCompact, false));
  // Re-creation on disk releases the store it made, so nothing stays listed.
  EXPECT_EQ(manager_.Find(path_, kStoreContainer), nullptr);
  store = Get(path_, kStoreContainer, read_only);
  ASSERT_NE(store, nullptr);
  // The reopened container is the new, empty one.
  EXPECT_FALSE(store->FileExists("T.dat"));
}

TEST_F(PFSManagerTest, TheLockMayBeTakenAgainByItsHolder) {
  // Taken twice by this thread, and Get takes it a third time; only a re-entrant lock lets this
  // finish without deadlock.
  manager_.Lock();
  manager_.Lock();
  bool read_only = false;
  EXPECT_NE(Get("LockTest", kStoreMemory, read_only), nullptr);
  manager_.Unlock();
  manager_.Unlock();
}

}  // namespace
}  // namespace frim
