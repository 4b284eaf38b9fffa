/*
 * Tests TFSFSPlainFileSystem against a real container file in a temporary folder. The fixture
 * builds stores on one path, either creating the file in compact mode or reopening it in normal
 * mode, and puts back the process-wide directory page threshold that each store changes. The tests
 * check that written data survive closing and reopening the store, that a name can be open only
 * once, how open, exists, rename, delete and list treat letter case and extensions, and that a
 * read-only store refuses writes.
 */
#include "engine/storage/fsfs_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/directory.h"
#include "engine/storage/fsfs_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

// Rewinds and reads exactly GetSize() bytes; a short read raises through ReadBuffer, so a failed
// read fails the test rather than returning partial text.
std::string ReadAll(TAbstractFile& file) {
  std::string text(static_cast<size_t>(file.GetSize()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

// Gives the message of the Exception raised by the call, or a fixed marker when nothing is raised,
// so a test can compare exact error texts.
std::string ExceptionText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Each test gets its own temporary folder, so a container created in one test is never seen by
// another.
class ContainerStoreTest : public ::testing::Test {
 protected:
  // Stores set this process-wide value; other tests expect it as it was.
  ~ContainerStoreTest() override { TDIRManager::SetDirectoryPageThreshold(threshold_); }
  // Read when the fixture is built, before any store exists, so this is the value from before the
  // test.
  const int32_t threshold_ = TDIRManager::DirectoryPageThreshold();

  std::unique_ptr<TFSFSPlainFileSystem> Create() {
    // The arguments are create, not in memory, not read-only, compact mode and an empty password;
    // Open below reopens the existing file in normal mode.
    return std::make_unique<TFSFSPlainFileSystem>(path_, true, false, false, dfmCompact, "");
  }
  std::unique_ptr<TFSFSPlainFileSystem> Open(bool read_only) {
    return std::make_unique<TFSFSPlainFileSystem>(path_, false, false, read_only, dfmNormal, "");
  }
  testing::TempDir dir_;
  std::string path_ = dir_.File("Brellum.edb");
};

TEST_F(ContainerStoreTest, FilesOutliveTheStoreAndAreOpenOnceAtATime) {
  {
    auto store = Create();
    // A container-backed store reports the container store type.
    EXPECT_EQ(store->StoreType(), kStoreContainer);
    TAbstractFile* file = store->OpenFile("Customers.dat", true, false, false);
    const auto bytes = testing::TestBytes(5000, 9);
    file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Opening the same name in other letter case counts as the same file, so the second open is
    // refused while the first is still open.
    EXPECT_EQ(ExceptionText([&] { store->OpenFile("CUSTOMERS.dat", false, false, false); }),
              "TFSFSPlainFileSystem.OpenFile - File \"CUSTOMERS.dat\" is already open.");
    store->CloseFile(file);
    EXPECT_EQ(store->OpenFileCount(), 0);
    // Goods.dat is never closed here, yet the reopened store below still reads its byte back.
    store->OpenFile("Goods.dat", true, false, false)->WriteBuffer("g", 1);
    // Goods.dat stays open: the store's end closes it.
  }
  auto store = Open(false);
  // The file was created in compact mode and is reopened in normal mode, but the page size stored
  // in the file stays in force.
  EXPECT_EQ(store->Container().PageFile().PageSize(), 544) << "the file keeps its own page size";
  TAbstractFile* file = store->OpenFile("Customers.dat", false, false, false);
  EXPECT_EQ(ReadAll(*file), std::string(reinterpret_cast<const char*>(
                                            testing::TestBytes(5000, 9).data()),
                                        5000));
  EXPECT_EQ(ReadAll(*store->OpenFile("Goods.dat", false, false, false)), "g");
}

TEST_F(ContainerStoreTest, OpeningAMissingFileRaises) {
  auto store = Create();
  EXPECT_EQ(ExceptionText([&] { store->OpenFile("Missing.dat", false, false, false); }),
            "Cannot open file \"Missing.dat\"");
  EXPECT_EQ(store->OpenFileCount(), 0);
}

TEST_F(ContainerStoreTest, ChangingTheReadOnlyFlagReopensAtTheSamePosition) {
  auto store = Create();
  TAbstractFile* file = store->OpenFile("T.dat", true, false, false);
  file->WriteBuffer("0123456789", 10);
  file->SetPosition(3);
  // Changing the flag on an open file reopens it: it stays open (Handle is not negative) and stays
  // at position 3, so the next read gives '3'.
  file->SetReadOnly(true);
  EXPECT_TRUE(file->ReadOnly());
  EXPECT_GE(static_cast<TFSFSFile*>(file)->Handle(), 0);
  EXPECT_EQ(file->GetPosition(), 3);
  file->SetExclusive(true);
  EXPECT_EQ(file->GetPosition(), 3);
  char c = 0;
  file->ReadBuffer(&c, 1);
  EXPECT_EQ(c, '3');
}

TEST_F(ContainerStoreTest, AReadOnlyStoreRefusesWrites) {
  // The temporary store dies at the end of this statement, which closes T.dat and the container
  // before the read-only reopen.
  Create()->OpenFile("T.dat", true, false, false)->WriteBuffer("abc", 3);
  auto store = Open(true);
  EXPECT_TRUE(store->ReadOnly());
  TAbstractFile* file = store->OpenFile("T.dat", false, true, false);
  // A write on a read-only store reports zero bytes instead of raising, while SetSize raises; the
  // data stay "abc".
  EXPECT_EQ(file->Write("x", 1), 0);
  EXPECT_THROW(file->SetSize(1), Exception);
  EXPECT_EQ(ReadAll(*file), "abc");
}

TEST_F(ContainerStoreTest, FileOperationsActOnTheContainer) {
  auto store = Create();
  store->CloseFile(store->OpenFile("A.dat", true, false, false));
  // FileExists matches names regardless of letter case.
  EXPECT_TRUE(store->FileExists("a.DAT"));
  EXPECT_TRUE(store->RenameFile("A.dat", "B.dat"));
  EXPECT_FALSE(store->FileExists("A.dat"));
  EXPECT_TRUE(store->DeleteFile("B.dat"));
  EXPECT_FALSE(store->FileExists("B.dat"));
  // Deleting a name that is already gone reports false rather than raising.
  EXPECT_FALSE(store->DeleteFile("B.dat"));
}

TEST_F(ContainerStoreTest, ListFilesGivesTableNamesWithoutExtension) {
  auto store = Create();
  for (const char* name : {"Customers.dat", "Customers.idx", "Goods.DAT", "Invoices.bif"}) {
    store->CloseFile(store->OpenFile(name, true, false, false));
  }
  // A folder whose name ends in .dat must not be listed as a table.
  store->Container().ForceDirectories("Folder.dat");
  std::vector<std::string> names;
  store->ListFiles(".dat", names);
  std::sort(names.begin(), names.end());
  // "Goods.DAT" matches ".dat" regardless of case, while the .idx and .bif files and the folder
  // are left out; each name is given once, without extension.
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "Goods"}));
}

}  // namespace
}  // namespace frim
