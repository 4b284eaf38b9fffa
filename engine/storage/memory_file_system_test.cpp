/*
 * Exercises the in-memory store and its files only through the abstract interfaces, checking
 * object identity on reopen, case-blind names, refusal of an uncreated file, rename and delete
 * results, extension filtering and zero-filled gaps.
 */
#include "engine/storage/memory_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// Rewinds and reads the whole current size, leaving the cursor at the end.
std::string ReadAll(TAbstractFile& file) {
  std::string text(static_cast<size_t>(file.GetSize()), '\0');
  file.SetPosition(0);
  file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

TEST(MemoryFileSystemTest, DataStayAcrossCloseAndOpen) {
  TMemoryPlainFileSystem store("mem");
  TAbstractFile* file = store.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("records", 7);
  store.CloseFile(file);
  // A differently cased name and no create still reach the same object, because CloseFile keeps it
  // and names compare regardless of case.
  TAbstractFile* again = store.OpenFile("t.DAT", false, false, false);
  EXPECT_EQ(again, file);
  EXPECT_EQ(again->GetPosition(), 0);
  EXPECT_EQ(ReadAll(*again), "records");
}

TEST(MemoryFileSystemTest, OpeningAgainGivesTheSameObjectEmptiedOnCreate) {
  TMemoryPlainFileSystem store("mem");
  TAbstractFile* file = store.OpenFile("T.dat", true, false, false);
  file->WriteBuffer("records", 7);
  TAbstractFile* again = store.OpenFile("T.dat", false, true, false);
  EXPECT_EQ(again, file);
  EXPECT_TRUE(again->ReadOnly());
  EXPECT_EQ(again->GetSize(), 7);
  // Create on a held name empties that object and takes read-only from the argument; no second
  // file is added.
  TAbstractFile* created = store.OpenFile("T.dat", true, false, false);
  EXPECT_EQ(created, file);
  EXPECT_EQ(created->GetSize(), 0);
  EXPECT_FALSE(created->ReadOnly());
  EXPECT_EQ(store.OpenFileCount(), 1);
}

TEST(MemoryFileSystemTest, AFileThatWasNeverCreatedCannotBeOpened) {
  TMemoryPlainFileSystem store("mem");
  try {
    store.OpenFile("T.dat", false, false, false);
    FAIL() << "opening must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TMemoryFile.Open - File cannot be open, only creation is available.");
  }
  EXPECT_FALSE(store.FileExists("T.dat"));
  EXPECT_EQ(store.OpenFileCount(), 0);
}

TEST(MemoryFileSystemTest, DeleteRenameAndExists) {
  TMemoryPlainFileSystem store("mem");
  store.OpenFile("A.dat", true, false, false)->WriteBuffer("a", 1);
  store.OpenFile("B.dat", true, false, false);
  // "b.dat" collides with "B.dat", so the rename is refused and "A.dat" keeps its name.
  EXPECT_FALSE(store.RenameFile("A.dat", "b.dat")) << "the new name is taken";
  EXPECT_TRUE(store.RenameFile("a.dat", "C.dat"));
  EXPECT_FALSE(store.FileExists("A.dat"));
  EXPECT_TRUE(store.FileExists("c.dat"));
  EXPECT_EQ(ReadAll(*store.OpenFile("C.dat", false, false, false)), "a");
  EXPECT_TRUE(store.DeleteFile("C.DAT"));
  EXPECT_FALSE(store.DeleteFile("C.dat"));
  EXPECT_FALSE(store.RenameFile("C.dat", "D.dat"));
  EXPECT_FALSE(store.FileExists("C.dat"));
}

TEST(MemoryFileSystemTest, ListFilesKeepsTheExtension) {
  TMemoryPlainFileSystem store("mem");
  for (const char* name : {"Customers.dat", "Customers.idx", "Goods.DAT", "dat", "Invoices.data"}) {
    // The extension is taken from the last dot and compared case-blind: "dat" has none and
    // "Invoices.data" ends in ".data", so only two names match.
    store.OpenFile(name, true, false, false);
  }
  std::vector<std::string> names;
  store.ListFiles(".dat", names);
  EXPECT_EQ(names, (std::vector<std::string>{"Customers.dat", "Goods.DAT"}));
}

TEST(MemoryFileTest, WritesPastTheEndFillTheGapWithZeros) {
  TMemoryPlainFileSystem store("mem");
  TAbstractFile* file = store.OpenFile("T.dat", true, false, false);
  EXPECT_EQ(file->Seek(3, 0), 3);
  file->WriteBuffer("x", 1);
  EXPECT_EQ(ReadAll(*file), std::string("\0\0\0x", 4));
  // From position 4 an offset of -10 targets -6, so Seek returns -1 and the cursor stays at 4.
  EXPECT_EQ(file->Seek(-10, 1), -1);
  EXPECT_EQ(file->GetPosition(), 4);
  file->SetSize(2);
  EXPECT_EQ(file->GetSize(), 2);
  uint8_t byte;
  // After the cut to 2 bytes, position 5 lies past the end and reads nothing.
  file->SetPosition(5);
  EXPECT_EQ(file->Read(&byte, 1), 0);
}

}  // namespace
}  // namespace frim
