#include "engine/storage/free_space.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "engine/platform/exception.h"
#include "engine/storage/page_file.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::TempDir;

// A new container in memory with its free-space manager.
struct Maps {
  Maps(int32_t extent_pages, int32_t page_size)
      : page_file(std::make_unique<TPageFileManager>("/nonexistent/maps.edb", -1, extent_pages, page_size,
                                                     true, "", "", "", kCreateMode)),
        free_space(std::make_unique<TFreeSpaceManager>(*page_file)) {}
  TIntegerArray Get(int32_t count, int32_t near, bool uniform) {
    TIntegerArray pages;
    EXPECT_TRUE(free_space->GetPages(count, near, uniform, pages));
    return pages;
  }
  std::unique_ptr<TPageFileManager> page_file;
  std::unique_ptr<TFreeSpaceManager> free_space;
};

TIntegerArray Range(int32_t from, int32_t count) {
  TIntegerArray v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(FreeSpaceTest, FirstMixedRequestStartsAfterTheSystemPages) {
  Maps m(16, 8192);
  EXPECT_EQ(m.Get(5, 1, false), Range(4, 5));
  EXPECT_EQ(m.page_file->Header().PageCount(), 17);
  EXPECT_EQ(m.page_file->Header().PFSPageCount(), 1);
  EXPECT_EQ(m.page_file->Header().GAMPageCount(), 1);
  EXPECT_EQ(m.free_space->PFSPages(), TIntegerArray{1});
  EXPECT_EQ(m.free_space->GAMPages(), TIntegerArray{2});
  EXPECT_TRUE(m.free_space->ExtentIsMixed(0));
  EXPECT_FALSE(m.free_space->ExtentIsFree(0));
  // The next request continues in the shared extent.
  EXPECT_EQ(m.Get(2, 1, false), Range(9, 2));
}

TEST(FreeSpaceTest, UniformRequestsTakeWholeFreeExtents) {
  Maps m(16, 8192);
  m.Get(1, 1, false);                        // extent 0 becomes mixed
  EXPECT_EQ(m.Get(4, 900, true), Range(17, 4));  // not from the mixed extent
  EXPECT_FALSE(m.free_space->ExtentIsMixed(1));
  EXPECT_FALSE(m.free_space->ExtentIsFree(1));
  // Near a page of a mixed extent, even a uniform request is served there.
  EXPECT_EQ(m.Get(1, 5, true), TIntegerArray{5});
}

TEST(FreeSpaceTest, ReleasingAWholeExtentFreesIt) {
  Maps m(16, 8192);
  m.Get(1, 1, false);
  const TIntegerArray extent1 = m.Get(16, 17, true);
  ASSERT_EQ(extent1, Range(17, 16));
  m.free_space->ReleasePages(TIntegerArray(extent1.begin(), extent1.begin() + 8));
  EXPECT_FALSE(m.free_space->ExtentIsFree(1));  // part of it: bits stay
  const int32_t free_before = m.free_space->FreeExtentCount();
  m.free_space->ReleasePages(TIntegerArray(extent1.begin() + 8, extent1.end()));
  EXPECT_TRUE(m.free_space->ExtentIsFree(1));
  EXPECT_FALSE(m.free_space->ExtentIsMixed(1));
  EXPECT_EQ(m.free_space->FreeExtentCount(), free_before + 1);
  // The extent with the system pages never becomes wholly free.
  m.free_space->ReleasePages(Range(4, 13));
  EXPECT_FALSE(m.free_space->ExtentIsFree(0));
  EXPECT_TRUE(m.free_space->PageIsFree(4));
  EXPECT_FALSE(m.free_space->PageIsFree(1));
  // Page numbers beyond the container are ignored.
  EXPECT_NO_THROW(m.free_space->ReleasePages(TIntegerArray{5000, 1 << 30}));
}

TEST(FreeSpaceTest, ReleasedExtentsAreFoundAgainFirst) {
  Maps m(16, 8192);
  m.Get(1, 1, false);
  const TIntegerArray first = m.Get(64, 900, true);  // extents 1 to 4
  ASSERT_EQ(first, Range(17, 64));
  m.Get(16, 900, true);  // extent 5: the scans have passed extents 1 to 4
  m.free_space->ReleasePages(Range(33, 16));  // extent 2 is free again
  EXPECT_EQ(m.Get(16, 900, true), Range(33, 16));
  m.free_space->ReleasePages(TIntegerArray{20});  // a page of extent 1: mixed use only through near
  EXPECT_EQ(m.Get(1, 900, false), Range(5, 1));    // the mixed extent 0 comes first
  EXPECT_EQ(m.Get(1, 20, false), TIntegerArray{20});
}

TEST(FreeSpaceTest, MapsSurviveReopening) {
  TempDir dir;
  const std::string path = dir.File("m.edb");
  int32_t free_extents = 0, mixed_extents = 0;
  {
    TPageFileManager pf(path, -1, 8, 4096, false, {}, {}, {}, kCreateMode);
    TFreeSpaceManager fs(pf);
    TIntegerArray pages;
    ASSERT_TRUE(fs.GetPages(3, 1, false, pages));
    ASSERT_TRUE(fs.GetPages(20, 1, true, pages));
    fs.ReleasePages(TIntegerArray{pages[0], pages[1]});
    free_extents = fs.FreeExtentCount();
    mixed_extents = fs.MixedExtentCount();
  }
  TPageFileManager pf(path, -1, 8, 4096, false, {}, {}, {}, kModeReadOnly);
  TFreeSpaceManager fs(pf);
  EXPECT_EQ(fs.FreeExtentCount(), free_extents);
  EXPECT_EQ(fs.MixedExtentCount(), mixed_extents);
  // The uniform request took 7 and 8 near page 1 (both released since), then 9 to 26.
  EXPECT_TRUE(fs.PageIsFree(7));
  EXPECT_FALSE(fs.PageIsFree(11));
  EXPECT_TRUE(fs.PageIsFree(27));
}

TEST(FreeSpaceTest, CompactExtentsHoldSpilledSystemPages) {
  // Two pages per extent: the SGAM page lies in extent 1.
  Maps m(2, 544);
  EXPECT_EQ(m.Get(1, 1, false), TIntegerArray{4});
  EXPECT_FALSE(m.free_space->PageIsFree(3));
  // A uniform request must not trip over the extent holding page 3.
  const TIntegerArray pages = m.Get(2, 1, true);
  ASSERT_EQ(pages.size(), 2u);
  for (int32_t p : pages) EXPECT_GE(p, 5);
  EXPECT_EQ(m.free_space->ExtentOfPage(pages[0]), m.free_space->ExtentOfPage(pages[1]));
}

TEST(FreeSpaceTest, CrossingMapCoverageAddsMapPages) {
  // Compact: a PFS page covers 2,048 extents, a GAM page 4,096.
  Maps m(2, 544);
  EXPECT_EQ(m.free_space->ExtentsPerPFSPage(), 2048);
  EXPECT_EQ(m.free_space->ExtentsPerGAMPage(), 4096);
  m.Get(2 * 4100, 1, true);
  EXPECT_EQ(m.free_space->PFSPages(), (TIntegerArray{1, 1 + 2048 * 2, 1 + 2 * 2048 * 2}));
  EXPECT_EQ(m.free_space->GAMPages(), (TIntegerArray{2, 2 + 4096 * 2}));
  for (int32_t system_page : {4097, 8193, 8194, 8195}) {
    EXPECT_FALSE(m.free_space->PageIsFree(system_page)) << system_page;
  }
}

TEST(FreeSpaceTest, FailedGrowthKeepsNothing) {
  TempDir dir;
  const std::string path = dir.File("full.edb");
  {
    TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kCreateMode);
    TFreeSpaceManager fs(pf);
    TIntegerArray pages;
    ASSERT_TRUE(fs.GetPages(13, 1, false, pages));  // extent 0 is now full
  }
  // Read-only: the container cannot grow.
  TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kModeReadOnly);
  TFreeSpaceManager fs(pf);
  TIntegerArray pages;
  EXPECT_FALSE(fs.GetPages(4, 1, false, pages));
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(fs.ExtentCount(), 1);
  EXPECT_EQ(pf.Header().PFSPageCount(), 1);
  EXPECT_EQ(pf.Header().PageCount(), 17);
}

}  // namespace
}  // namespace frim
