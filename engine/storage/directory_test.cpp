/*
 * Tests the container directory at three levels. The name helpers (SplitPath, MatchesMask,
 * CutName, CompareNames) are checked directly against tables of cases. DirectoryTest creates a
 * container through TFSingleFileSystem and drives path resolution, creation, renaming, searching
 * and slot reuse through the file system and its Directory(). The chain tests write real files
 * with 544-byte pages, reopen them, and corrupt directory page headers on disk to check that
 * opening raises.
 */
#include "engine/storage/directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::TempDir;

// The trailing separator in "a\\b\\" is skipped, so the split falls at the earlier one, giving "a"
// and "b". "\\x" has a folder part even though it is empty, while "a\\" has none because its only
// separator is the final character.
TEST(DirectoryNamesTest, SplitPath) {
  struct Case {
    const char* path;
    bool has_folder;
    const char* folder;
    const char* name;
  } cases[] = {
      {"a", false, "", "a"},          {"a\\b", true, "a", "b"},     {"a/b/c", true, "a/b", "c"},
      {"a\\b\\", true, "a", "b"},     {"\\x", true, "", "x"},       {"a\\", false, "", "a"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string folder, name;
    EXPECT_EQ(SplitPath(c.path, folder, name), c.has_folder) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// '?' needs exactly one character, so "a.dat" fails "a?.dat". "*.*" also matches a name without a
// dot, and brackets and braces count only as themselves.
TEST(DirectoryNamesTest, MatchesMask) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"orders.dat", "*.*", true},      {"orders", "*.*", true},         {"ORDERS.DAT", "*.dat", true},
      {"orders.idx", "*.dat", false},   {"a1.dat", "a?.dat", true},      {"a.dat", "a?.dat", false},
      {"abc", "ab", false},             {"ab", "abc", false},            {"abc", "a*c", true},
      {"ac", "a*c", true},              {"abxc", "a*c*", true},          {"file0", "fileP", false},
      {"x[1]", "X{1}", false},          {"anything", "*", true},         {"", "*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(DirectoryNamesTest, CutNameKeepsCharactersWhole) {
  EXPECT_EQ(CutName(std::string(300, 'n')).size(), 259u);
  std::string accented;
  // Each pair is a two-byte sequence. Cutting at 259 would split the 130th pair, so the cut falls
  // back to 258 bytes, which is 129 whole pairs.
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // 400 bytes
  const std::string cut = CutName(accented);
  EXPECT_EQ(cut.size(), 258u);
  EXPECT_EQ(CompareNames("Orders.DAT", "orders.dat"), 0);
  EXPECT_LT(CompareNames("a", "B"), 0);
}

class DirectoryTest : public ::testing::Test {
 protected:
  // Each test gets a fresh container in create mode, with 16-page extents and 8192-byte pages
  // unless a subclass passes other values.
  explicit DirectoryTest(int32_t extent_pages = 16, int32_t page_size = 8192)
      : fs_(std::make_unique<TFSingleFileSystem>("/nonexistent/dir.edb", -1, extent_pages, page_size, "",
                                                 "", "", true, kCreateMode)) {}
  TDIRManager& dir() { return fs_->Directory(); }
  // Collects names while FindFirst/FindNext return 0. FindClose runs even when FindFirst failed,
  // so a failed search simply yields an empty list.
  std::vector<std::string> Find(const std::string& path, uint32_t attributes) {
    std::vector<std::string> names;
    TFSFSSearchRec search;
    for (int32_t r = fs_->FindFirst(path, attributes, search); r == 0; r = fs_->FindNext(search)) {
      names.push_back(search.Name);
    }
    fs_->FindClose(search);
    return names;
  }
  std::unique_ptr<TFSingleFileSystem> fs_;
};

// The 300-byte name is stored cut to 259 bytes. Lookups cut the full name the same way, so both
// spellings find the one item, and the search reports the cut name.
TEST_F(DirectoryTest, LongNamesAreCutTheSameWayOnLookup) {
  const std::string name(300, 'x');
  ASSERT_GE(fs_->FileCreate(name), 0);
  EXPECT_TRUE(fs_->FileExists(name));
  EXPECT_TRUE(fs_->FileExists(name.substr(0, 259)));
  EXPECT_EQ(Find("*", 0), std::vector<std::string>{name.substr(0, 259)});
}

// Both separators work, letter case is ignored, a leading separator starts at the root and ".."
// climbs to the parent. An empty component (double separator) or an empty path is invalid. A
// trailing separator resolves to the folder itself.
TEST_F(DirectoryTest, ResolvesPaths) {
  ASSERT_TRUE(dir().CreateFolder("sub"));
  const int32_t file = fs_->FileCreate("sub\\data.dat");
  ASSERT_GE(file, 0);
  const int32_t root_file = fs_->FileCreate("top.dat");
  struct Case {
    const char* path;
    int32_t result;
  } cases[] = {
      {"sub\\data.dat", file},   {"SUB/DATA.DAT", file},   {"\\sub\\data.dat", file},
      {"..\\top.dat", root_file}, {"sub\\..\\top.dat", root_file}, {"sub\\\\data.dat", kPathInvalid},
      {"sub\\", dir().Resolve("sub")}, {"\\", kRootFolder},   {"", kPathInvalid},
      {"nope\\data.dat", kPathNotFound}, {"sub\\nope", kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(dir().Resolve(c.path), c.result) << c.path;
}

TEST_F(DirectoryTest, CreateNeedsTheFolderRenameMakesIt) {
  // Creating a file needs its folder to exist already, and the failure returns -1. Renaming, by
  // contrast, creates the missing folders x and x\\y.
  EXPECT_EQ(fs_->FileCreate("missing\\a.dat"), -1);
  ASSERT_GE(fs_->FileCreate("a.dat"), 0);
  EXPECT_TRUE(fs_->FileRename("a.dat", "x\\y\\b.dat"));
  EXPECT_TRUE(fs_->FileExists("x\\y\\b.dat"));
  EXPECT_FALSE(fs_->FileExists("a.dat"));
  EXPECT_TRUE(dir().FolderExists("x\\y"));
}

TEST_F(DirectoryTest, RenameRules) {
  ASSERT_GE(fs_->FileCreate("one.dat"), 0);
  ASSERT_GE(fs_->FileCreate("two.dat"), 0);
  // A change of letter case alone is allowed even though CompareNames treats the two names as
  // equal. Renaming onto another live name, or renaming an open file, is refused.
  EXPECT_TRUE(fs_->FileRename("one.dat", "ONE.dat"));  // letter case only
  EXPECT_EQ(Find("one.*", 0), std::vector<std::string>{"ONE.dat"});
  EXPECT_FALSE(fs_->FileRename("ONE.dat", "two.dat"));  // taken
  const int32_t h = fs_->FileOpen("two.dat", kModeReadWrite);
  EXPECT_FALSE(fs_->FileRename("two.dat", "three.dat"));  // open
  fs_->FileClose(h);
  EXPECT_TRUE(fs_->FileRename("two.dat", "three.dat"));
  // A folder cannot move below itself.
  ASSERT_TRUE(dir().ForceDirectories("f\\g"));
  // The target lies inside the folder being moved, so the rename is refused. Renaming to "h"
  // succeeds and its child g moves with it.
  EXPECT_FALSE(fs_->FileRename("f", "f\\g\\f2"));
  EXPECT_TRUE(fs_->FileRename("f", "h"));
  EXPECT_TRUE(dir().FolderExists("h\\g"));  // items move with their folder
}

TEST_F(DirectoryTest, SearchesByMaskAndAttributes) {
  ASSERT_TRUE(dir().CreateFolder("folder.dat"));
  for (const char* name : {"b.dat", "a.dat", "c.idx"}) ASSERT_GE(fs_->FileCreate(name), 0);
  // Matches are not sorted by name: b.dat comes before a.dat, in the order the files were created.
  // Folders appear only when kFolderAttribute is asked for.
  EXPECT_EQ(Find("*.dat", 0), (std::vector<std::string>{"b.dat", "a.dat"}));
  EXPECT_EQ(Find("*.dat", kFolderAttribute), (std::vector<std::string>{"folder.dat", "b.dat", "a.dat"}));
  EXPECT_EQ(Find("nothere\\*", 0), std::vector<std::string>{});
  TFSFSSearchRec search;
  // A missing folder gives kPathInvalid (-2), not kPathNotFound, while an existing folder with no
  // matches gives kSearchNoMore.
  EXPECT_EQ(fs_->FindFirst("nothere\\*", 0, search), kPathInvalid);
  EXPECT_EQ(fs_->FindFirst("*.zip", 0, search), kSearchNoMore);
  ASSERT_EQ(fs_->FindFirst("*.dat", 0, search), 0);
  fs_->FindClose(search);
  // After FindClose the same record is rejected with kSearchClosed.
  EXPECT_EQ(fs_->FindNext(search), kSearchClosed);
}

TEST_F(DirectoryTest, DeletedSlotsAreReused) {
  const int32_t a = fs_->FileCreate("a.dat");
  ASSERT_GE(fs_->FileCreate("b.dat"), 0);
  ASSERT_TRUE(fs_->FileDelete("a.dat"));
  EXPECT_FALSE(fs_->FileExists("a.dat"));
  // The deleted item's number is handed to the next new item, so c.dat gets a's number.
  EXPECT_EQ(fs_->FileCreate("c.dat"), a);
  // A folder with items cannot be deleted; an empty one can.
  ASSERT_TRUE(dir().ForceDirectories("d\\e"));
  // d still holds e, so deleting it fails until e is gone.
  EXPECT_FALSE(fs_->FileDelete("d"));
  EXPECT_TRUE(fs_->FileDelete("d\\e"));
  EXPECT_TRUE(fs_->FileDelete("d"));
}

TEST(DirectoryChainTest, ManyPagesSurviveReopening) {
  // Compact pages hold one item each, so 40 items make a 40-page chain.
  TempDir dir;
  const std::string path = dir.File("chain.edb");
  {
    TFSingleFileSystem fs(path, -1, 2, 544, "", "", "", false, kCreateMode);
    for (int i = 0; i < 40; ++i) ASSERT_GE(fs.FileCreate("f" + std::to_string(i)), 0);
    ASSERT_TRUE(fs.FileDelete("f7"));
    // Deleting f7 keeps its slot, so the chain still has 40 pages.
    EXPECT_EQ(fs.Directory().DirPages().size(), 40u);
  }
  TFSingleFileSystem fs(path, -1, 2, 544, "", "", "", false, kModeReadOnly);
  // The count includes deleted slots: f7 is still counted among the 40 items while it does not
  // exist as a file.
  EXPECT_EQ(fs.Directory().ItemCount(), 40);
  EXPECT_EQ(fs.PageFile().Header().DirPageCount(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fs.FileExists("f" + std::to_string(i)), i != 7) << i;
}

// A directory page damaged on disk: opening the container raises the
// engine's error, read-only and read-write, whatever the damage points at.
TEST(DirectoryChainTest, DamagedPageRaisesOnOpening) {
  TempDir dir;
  const std::string path = dir.File("chain.edb");
  std::vector<int32_t> dir_pages;
  int32_t page_count = 0;
  int32_t data_page = -1;
  {
    TFSingleFileSystem fs(path, -1, 2, 544, "", "", "", false, kCreateMode);
    for (int i = 0; i < 12; ++i) ASSERT_GE(fs.FileCreate("f" + std::to_string(i)), 0);
    const int32_t h = fs.FileOpen("data.dat", kCreateMode);
    const std::vector<uint8_t> bytes = testing::TestBytes(2000, 1);
    ASSERT_EQ(fs.FileWrite(h, bytes.data(), 2000), 2000);
    fs.FileClose(h);
    fs.Flush();
    dir_pages = fs.Directory().DirPages();
    page_count = fs.PageFile().Header().PageCount();
  }
  ASSERT_GE(dir_pages.size(), 6u);
  const std::vector<uint8_t> original = testing::ReadWholeFile(path);
  const size_t part = static_cast<size_t>(TFSFSHugeFile::kPartHeaderSize);
  // In the raw file, page p's header starts after the part header, at part + p * 544.
  auto header_at = [&](int32_t page) { return part + static_cast<size_t>(page) * 544; };
  for (int32_t p = 1; p < page_count && data_page < 0; ++p) {
    // Byte 8 of a page header is compared with ptFileData. The scan starts at page 1 and stops at
    // the first match, giving a page the chain must never link to.
    if (original[header_at(p) + 8] == ptFileData) data_page = p;
  }
  ASSERT_GT(data_page, 0);

  const int32_t damaged = dir_pages[3];  // inside the chain: its next page is read
  struct Case {
    const char* what;
    size_t offset;                // the byte changed,
    uint8_t mask;                 // by this mask,
    std::optional<int32_t> next;  // or the next-page field set to this
  };
  const Case cases[] = {
      {"checksum", 5, 0x01, std::nullopt},
      {"an item's name", kPageHeaderSize + 224, 0x20, std::nullopt},
      {"next: itself", 0, 0, damaged},
      {"next: an earlier page of the chain", 0, 0, dir_pages[1]},
      {"next: the container header", 0, 0, 0},
      {"next: a file's data page", 0, 0, data_page},
      {"next: beyond the end", 0, 0, page_count},
      {"next: none", 0, 0, -1},
      {"next: negative", 0, 0, -7},
      {"next: far away", 0, 0, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = original;
    uint8_t* header = bytes.data() + header_at(damaged);
    if (c.next) {
      // Writes the value into the header's first four bytes, low byte first, replacing the stored
      // next-page link.
      for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(static_cast<uint32_t>(*c.next) >> (8 * i));
    } else {
      // Otherwise flips the masked bits of a single byte at the given offset: in the header, or
      // inside the page's first item.
      header[c.offset] ^= c.mask;
    }
    // The damaged image is rewritten before each opening, so read-only and read-write both start
    // from the same bytes.
    for (uint16_t mode : {kModeReadOnly, kModeReadWrite}) {
      SCOPED_TRACE(std::string(c.what) + (mode == kModeReadOnly ? ", read-only" : ", read-write"));
      testing::WriteWholeFile(path, bytes);
      std::string message = "(no error)";
      try {
        TFSingleFileSystem fs(path, -1, 2, 544, "", "", "", false, mode);
      } catch (const Exception& e) {
        message = e.Message();
      }
      // The page named is the one that failed its check or that the chain
      // should not have led to.
      EXPECT_EQ(message,
                "TDIRManager.Load - can not load page, pageNo = " + std::to_string(c.next.value_or(damaged)));
    }
  }
  // Undamaged, the same file opens.
  testing::WriteWholeFile(path, original);
  // Once the original bytes are restored, the same container opens and its last file is found.
  TFSingleFileSystem fs(path, -1, 2, 544, "", "", "", false, kModeReadOnly);
  EXPECT_TRUE(fs.FileExists("f11"));
}

}  // namespace
}  // namespace frim
