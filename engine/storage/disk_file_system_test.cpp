/*
 * Tests the disk store and the temporary store against real files in a per-test temporary folder.
 * DiskStoreTest builds a store over a fresh TempDir. It checks the open-once rule, error texts,
 * the read-only fallback, exclusive sharing, reopening on flag changes, truncation by zero-byte
 * writes, 64-bit positions, folder operations and listing. TemporaryStoreTest points the temporary
 * root into its own TempDir, then checks permissions, object reuse, deletion, renaming and that
 * folders are distinct. Helpers read whole files through the store interface and turn raised
 * Exceptions into their message text for comparison.
 */
#include "engine/storage/disk_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/disk_file.h"
#include "engine/storage/temporary_folder.h"

namespace frim {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
  // Creates or truncates the file and writes the text byte for byte; the stream closes at the end
  // of the statement.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(TAbstractFile& file) {
  // Sized from GetSize and then rewound, so the whole file is read whatever the current position
  // was.
  std::string text(static_cast<size_t>(file.GetSize()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

int Mode(const std::string& path) {
  struct stat st;
  // Returns only the permission bits, or -1 for a missing path, which then fails any mode check.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::string ExceptionText(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  // Returned when the call completes without raising, so a missing exception shows up as a text
  // mismatch.
  return "(nothing raised)";
}

class DiskStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Declared after dir_, so the folder exists before the store is built and the store is destroyed
  // before the folder.
  TDiskPlainFileSystem store_{dir_.Path()};
};

TEST_F(DiskStoreTest, FilesLiveInTheFolderAndAreOpenOnceAtATime) {
  TAbstractFile* file = store_.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("abc", 3);
  // A name that differs only in case counts as already open; the message joins the store folder
  // and the name as it was asked.
  EXPECT_EQ(ExceptionText([&] { store_.OpenFile("t.DAT", false, false, false); }),
            "TDiskPlainFileSystem.OpenFile - File \"" + dir_.Path() + "/t.DAT\" is already open.");
  store_.CloseFile(file);
  EXPECT_EQ(store_.OpenFileCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("T.dat")));
  // Opening again after CloseFile is allowed and sees the bytes written before.
  EXPECT_EQ(ReadAll(*store_.OpenFile("T.dat", false, false, false)), "abc");
}

TEST_F(DiskStoreTest, OpeningAMissingFileRaisesAndLeavesTheFlagClear) {
  const std::string path = dir_.Path() + "/Missing.dat";
  EXPECT_EQ(ExceptionText([&] { store_.OpenFile("Missing.dat", false, false, false); }),
            "Cannot open file \"" + path + "\"");
  // With read_only set there is no fallback, and the same text is raised.
  EXPECT_EQ(ExceptionText([&] { store_.OpenFile("Missing.dat", false, true, false); }),
            "Cannot open file \"" + path + "\"");
  TDiskPlainFileSystem nowhere(dir_.File("no_such_folder"));
  EXPECT_EQ(ExceptionText([&] { nowhere.OpenFile("T.dat", true, false, false); }),
            "Cannot create file \"" + dir_.File("no_such_folder") + "/T.dat\"");
  // Failed opens register no object.
  EXPECT_EQ(store_.OpenFileCount(), 0);
  EXPECT_EQ(nowhere.OpenFileCount(), 0);
}

// A file that cannot be opened for writing: as an ordinary user a file
// without write permission; as root, who may write any file, the running
// test program itself, which the system will not open for writing while it
// runs. Empty when neither is to be had.
struct UnwritableFile {
  std::string folder;
  std::string name;
};

UnwritableFile FindUnwritableFile(const testing::TempDir& dir) {
  // An ordinary user cannot open a file of mode 0444 for reading and writing.
  if (::geteuid() != 0) {
    WriteFile(dir.File("ReadOnly.dat"), "data");
    ::chmod(dir.File("ReadOnly.dat").c_str(), 0444);
    return {dir.Path(), "ReadOnly.dat"};
  }
  std::error_code ec;
  // Reads the path of the running program; if the link cannot be read, there is no candidate.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  PlatformFile probe;
  // If the program can be opened for writing anyway, there is no candidate and the test is
  // skipped.
  if (probe.Open(self.string(), FileAccess::kReadWrite, FileShare::kShared,
                 FileCreation::kOpenExisting)) {
    return {};
  }
  return {self.parent_path().string(), self.filename().string()};
}

TEST_F(DiskStoreTest, AFileThatCannotBeWrittenOpensReadOnly) {
  const UnwritableFile target = FindUnwritableFile(dir_);
  if (target.name.empty()) GTEST_SKIP() << "no file here refuses writing to this user";
  TDiskPlainFileSystem store(target.folder);
  // Without create, the refused write access falls back to read-only and sets the flag.
  TAbstractFile* file = store.OpenFile(target.name, false, false, false);
  EXPECT_TRUE(file->ReadOnly());
  uint8_t byte = 0;
  EXPECT_EQ(file->Read(&byte, 1), 1);
  // A write on a read-only handle comes back as 0 bytes instead of raising.
  EXPECT_EQ(file->Write(&byte, 1), 0);
  store.CloseFile(file);
}

TEST_F(DiskStoreTest, AnExclusiveFileCannotBeOpenedAgain) {
  TAbstractFile* file = store_.OpenFile("T.dat", true, false, true);
  TDiskPlainFileSystem other(dir_.Path());
  // The exclusive handle makes another store's open fail, including the read-only retry.
  EXPECT_EQ(ExceptionText([&] { other.OpenFile("T.dat", false, false, false); }),
            "Cannot open file \"" + dir_.Path() + "/T.dat\"");
  // Reopens the first handle shared, after which the other store gets read-write access.
  file->SetExclusive(false);
  TAbstractFile* shared = other.OpenFile("T.dat", false, false, false);
  EXPECT_FALSE(shared->ReadOnly());
}

TEST_F(DiskStoreTest, ChangingTheReadOnlyFlagReopensAtTheSamePosition) {
  TAbstractFile* file = store_.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("0123456789", 10);
  file->SetPosition(6);
  // Reopening for reading keeps position 6.
  file->SetReadOnly(true);
  EXPECT_TRUE(file->ReadOnly());
  EXPECT_EQ(file->GetPosition(), 6);
  EXPECT_EQ(file->Write("x", 1), 0);
  char c = 0;
  file->ReadBuffer(&c, 1);
  EXPECT_EQ(c, '6');
  file->SetReadOnly(false);
  // Reading one byte moved the position to 7, and the second reopen keeps it there, so "x"
  // replaces byte 7.
  EXPECT_EQ(file->GetPosition(), 7);
  file->WriteBuffer("x", 1);
  EXPECT_EQ(ReadAll(*file), "0123456x89");
}

TEST_F(DiskStoreTest, AWriteOfNoBytesEndsTheFileAtThePosition) {
  TAbstractFile* file = store_.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("0123456789", 10);
  file->SetPosition(4);
  // Cuts the file at position 4 and leaves the position at 4.
  EXPECT_EQ(file->Write("", 0), 0);
  EXPECT_EQ(file->GetSize(), 4);
  EXPECT_EQ(file->GetPosition(), 4);
  file->SetSize(6);
  // Growing again through SetSize fills the new bytes with zeros.
  EXPECT_EQ(ReadAll(*file), std::string("0123\0\0", 6));
}

TEST_F(DiskStoreTest, PositionsAndSizesPassTwoGigabytes) {
  TAbstractFile* file = store_.OpenFile("Big.dat", true, false, false);
  // 2^32 + 5 = 4294967301, which is beyond any 32-bit offset.
  const int64_t far = (int64_t{1} << 32) + 5;
  EXPECT_EQ(file->Seek(far, 0), far);
  file->WriteBuffer("z", 1);
  EXPECT_EQ(file->GetSize(), far + 1);
  file->SetPosition(far);
  char c = 0;
  file->ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'z');
}

TEST_F(DiskStoreTest, FileOperationsActOnTheFolder) {
  WriteFile(dir_.File("A.dat"), "a");
  EXPECT_TRUE(store_.FileExists("A.dat"));
  EXPECT_FALSE(store_.FileExists("B.dat"));
  EXPECT_TRUE(store_.RenameFile("A.dat", "B.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("B.dat")));
  WriteFile(dir_.File("C.dat"), "c");
  // Renaming onto an existing file fails and leaves B.dat in place for the delete below.
  EXPECT_FALSE(store_.RenameFile("B.dat", "C.dat")) << "renaming never replaces";
  EXPECT_TRUE(store_.DeleteFile("B.dat"));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(store_.DeleteFile("B.dat"));
}

TEST_F(DiskStoreTest, ListFilesGivesTableNamesWithoutExtension) {
  for (const char* name : {"Customers.dat", "Goods.DAT", "Customers.idx", "Invoices.data"}) {
    WriteFile(dir_.File(name), "x");
  }
  std::filesystem::create_directory(dir_.File("Folder.dat"));
  std::vector<std::string> names;
  store_.ListFiles(".dat", names);
  // Matching ignores case here, so Goods.DAT is listed; Customers.idx and Invoices.data do not
  // match, and the folder Folder.dat is skipped.
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "Goods"}));
}

class TemporaryStoreTest : public ::testing::Test {
 protected:
  // Every temporary folder of the test lands under root_/frimtable, and the root is reset when the
  // fixture ends.
  TemporaryStoreTest() { SetTemporaryRootForTesting(root_.File("frimtable")); }
  ~TemporaryStoreTest() override { SetTemporaryRootForTesting(""); }
  testing::TempDir root_;
};

TEST_F(TemporaryStoreTest, FilesArePrivateAndGoWithTheirStore) {
  std::string folder;
  std::string path;
  {
    // The store keeps this name, but its folder is a private one under the test root.
    TTemporaryPlainFileSystem store("/some/database/folder");
    EXPECT_EQ(store.Name(), "/some/database/folder");
    EXPECT_EQ(store.StoreType(), kStoreTemporary);
    folder = store.Folder();
    EXPECT_EQ(folder.rfind(root_.File("frimtable") + "/", 0), 0u) << folder;
    TAbstractFile* file = store.OpenFile("Result.dat", true, false, false);
    file->WriteBuffer("rows", 4);
    path = folder + "Result.dat";
    // Both folders are 0700, and the file is 0600 from the chmod that Open applies to temporary
    // files.
    EXPECT_EQ(Mode(root_.File("frimtable")), 0700);
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(path), 0600);
    store.CloseFile(file);
    // CloseFile does nothing on a temporary store.
    EXPECT_TRUE(std::filesystem::exists(path)) << "closing keeps a temporary file";
  }
  // Destroying the store at the end of the scope removes both the file and its folder.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TemporaryStoreTest, OpeningAgainGivesTheSameObjectEmptiedOnCreate) {
  TTemporaryPlainFileSystem store("tmp");
  TAbstractFile* file = store.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("rows", 4);
  // Opening without create returns the same object rewound to 0, with its data intact; the name
  // matches regardless of case.
  TAbstractFile* again = store.OpenFile("t.dat", false, false, false);
  EXPECT_EQ(again, file);
  EXPECT_EQ(again->GetPosition(), 0);
  EXPECT_EQ(ReadAll(*again), "rows");
  EXPECT_EQ(store.OpenFile("T.dat", true, false, false), file);
  // With create, the same object comes back emptied.
  EXPECT_EQ(file->GetSize(), 0);
}

TEST_F(TemporaryStoreTest, DeletingFreesTheObjectAndTheFile) {
  TTemporaryPlainFileSystem store("tmp");
  store.OpenFile("T.dat", true, false, false)->WriteBuffer("rows", 4);
  const std::string path = store.Folder() + "T.dat";
  EXPECT_TRUE(store.DeleteFile("T.dat"));
  EXPECT_EQ(store.OpenFileCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The second delete finds neither an object nor a file.
  EXPECT_FALSE(store.DeleteFile("T.dat"));
}

TEST_F(TemporaryStoreTest, RenamingAnOpenFileKeepsItsData) {
  TTemporaryPlainFileSystem store("tmp");
  store.OpenFile("Old.dat", true, false, false)->WriteBuffer("rows", 4);
  EXPECT_TRUE(store.RenameFile("Old.dat", "New.dat"));
  // The rename frees the open object; the new name then opens the data in a fresh object.
  EXPECT_EQ(store.OpenFileCount(), 0);
  EXPECT_EQ(ReadAll(*store.OpenFile("New.dat", false, false, false)), "rows");
}

TEST_F(TemporaryStoreTest, TwoStoresNeverShareAFolder) {
  TTemporaryPlainFileSystem a("same");
  TTemporaryPlainFileSystem b("same");
  EXPECT_NE(a.Folder(), b.Folder());
}

}  // namespace
}  // namespace frim
