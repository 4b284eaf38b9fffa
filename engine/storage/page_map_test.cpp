/*
 * Tests the page map manager through a fresh container that TFSingleFileSystem creates for each
 * test. Files are grown and shrunk with the file calls, and the resulting map and data lists are
 * inspected via GetMaps. Expected sizes follow from an 8160-byte page data size, which gives 2040
 * entries per map page.
 */
#include "engine/storage/page_map.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/exception.h"
#include "engine/storage/free_space.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

class PageMapTest : public ::testing::Test {
 protected:
  PageMapTest()
      : fs_(std::make_unique<TFSingleFileSystem>("/nonexistent/map.edb", -1, 16, 8192, "", "", "", true,
                                                 kCreateMode)) {}
  TUserFilePageMapManager& maps() { return fs_->PageMaps(); }
  TDirItem Item(const std::string& name) { return fs_->Directory().ReadItem(fs_->Directory().Resolve(name)); }
  // Copies the lists because GetMaps pointers stay valid only until the manager's next call.
  void Lists(const TDirItem& item, TIntegerArray& map_pages, TIntegerArray& data_pages) {
    TIntegerArray *m = nullptr, *d = nullptr;
    maps().GetMaps(item, m, d);
    map_pages = *m;
    data_pages = *d;
  }
  std::unique_ptr<TFSingleFileSystem> fs_;
};

// A new file's map page is allocated before its data page, both from page 1 on, so they take the
// first two free pages after the directory.
TEST_F(PageMapTest, OneByteTakesOneMapAndOneDataPageNearTheStart) {
  const int32_t h = fs_->FileOpen("a.dat", kCreateMode);  // the directory takes page 4
  ASSERT_EQ(fs_->FileWrite(h, "x", 1), 1);
  TIntegerArray map_pages, data_pages;
  Lists(Item("a.dat"), map_pages, data_pages);
  EXPECT_EQ(map_pages, TIntegerArray{5});
  EXPECT_EQ(data_pages, TIntegerArray{6});
}

// 2040 * D bytes fill exactly one map page. One more byte needs 2041 data pages, so a second map
// page is chained from the first by NextPage.
TEST_F(PageMapTest, SecondMapPageAfter2040DataPages) {
  ASSERT_EQ(maps().EntriesPerMapPage(), 2040);
  const int32_t h = fs_->FileOpen("big.dat", kCreateMode);
  const int64_t D = fs_->PageFile().PageDataSize();
  ASSERT_EQ(fs_->FileSetSize(h, 2040 * D), 2040 * D);
  TIntegerArray map_pages, data_pages;
  Lists(Item("big.dat"), map_pages, data_pages);
  ASSERT_EQ(map_pages.size(), 1u);
  EXPECT_EQ(data_pages.size(), 2040u);
  ASSERT_EQ(fs_->FileSetSize(h, 2040 * D + 1), 2040 * D + 1);
  Lists(Item("big.dat"), map_pages, data_pages);
  ASSERT_EQ(map_pages.size(), 2u);
  EXPECT_EQ(data_pages.size(), 2041u);
  // Reads the first map page back from the page file to check the chain's NextPage link and page
  // type.
  fs_->PageFile().FlushDeferred();
  TPageRecord first = TPageRecord::New(static_cast<int32_t>(D), 0);
  ASSERT_TRUE(fs_->PageFile().ReadPage(first, map_pages[0], false, {}, 0));
  EXPECT_EQ(first.Header.NextPage, map_pages[1]);
  EXPECT_EQ(first.Header.PageType, ptFileMap);
}

// Cutting 10 bytes keeps PagesForSize at 40, so no page is freed. Size 0 cuts every page, which
// also frees the map page and clears FirstMapPageNo.
TEST_F(PageMapTest, ShrinkingReleasesPagesFromTheEnd) {
  const int32_t h = fs_->FileOpen("s.dat", kCreateMode);
  const int64_t D = fs_->PageFile().PageDataSize();
  ASSERT_EQ(fs_->FileSetSize(h, 40 * D), 40 * D);
  TIntegerArray map_pages, data_pages;
  Lists(Item("s.dat"), map_pages, data_pages);
  // Less than a page: nothing goes.
  ASSERT_EQ(fs_->FileSetSize(h, 40 * D - 10), 40 * D - 10);
  EXPECT_FALSE(fs_->FreeSpace().PageIsFree(data_pages.back()));
  ASSERT_EQ(fs_->FileSetSize(h, 0), 0);
  EXPECT_EQ(Item("s.dat").FirstMapPageNo, -1);
  for (int32_t p : data_pages) EXPECT_TRUE(fs_->FreeSpace().PageIsFree(p)) << p;
  EXPECT_TRUE(fs_->FreeSpace().PageIsFree(map_pages[0]));
}

// A default TDirItem has no map page, so GetMaps must throw. The PagesForSize checks sit on either
// side of the 8160-byte page boundary.
TEST_F(PageMapTest, RecordWithoutMapIsRefused) {
  TDirItem item;
  TIntegerArray *m = nullptr, *d = nullptr;
  try {
    maps().GetMaps(item, m, d);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  }
  EXPECT_EQ(maps().PagesForSize(0), 0);
  EXPECT_EQ(maps().PagesForSize(1), 1);
  EXPECT_EQ(maps().PagesForSize(8160), 1);
  EXPECT_EQ(maps().PagesForSize(8161), 2);
}

// Each file of 9000 + i bytes needs two data pages. With more files than kMaxCachedFiles, GetMaps
// trims the caches, so earlier files must be rebuilt by ReadChain and still return their exact
// bytes.
TEST_F(PageMapTest, ListsAreRebuiltWhenTheCacheOverflows) {
  // More files than the cache keeps: the lists come back from the map pages.
  const int files = TUserFilePageMapManager::kMaxCachedFiles + 20;
  for (int i = 0; i < files; ++i) {
    const int32_t h = fs_->FileOpen("f" + std::to_string(i), kCreateMode);
    const auto bytes = testing::TestBytes(9000 + i, static_cast<uint32_t>(i));
    ASSERT_EQ(fs_->FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
    fs_->FileClose(h);
  }
  for (int i = 0; i < files; ++i) {
    const int32_t h = fs_->FileOpen("f" + std::to_string(i), kModeReadWrite);
    std::vector<uint8_t> back(9000 + i);
    ASSERT_EQ(fs_->FileRead(h, back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, testing::TestBytes(9000 + i, static_cast<uint32_t>(i))) << i;
    fs_->FileClose(h);
  }
}

}  // namespace
}  // namespace frim
