#pragma once
// Free space of a single-file container.
//
// Pages are grouped into extents of E pages from page 1 on. Three bitmaps,
// stored in system pages and held wholly in memory, tell which pages are free:
//   PFS  one bit per page, 1 = free;
//   GAM  one bit per extent, 1 = wholly free;
//   SGAM one bit per extent, 1 = shared by several owners with pages left.
// Small requests take single pages from mixed extents; uniform requests take
// wholly free extents. The container grows by whole extents when nothing
// suitable is left. Every change is written to the map pages at once.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/storage/storage_arrays.h"

namespace frim {

class TPageFileManager;
class TPageWriteBatch;

// How the maps of a container with page size P and E pages per extent are laid out.
struct TFreeSpaceGeometry {
  int32_t pfs_bytes_per_page = 0;
  int32_t extents_per_pfs_page = 0;  // 0: E too large for the page size
  int32_t gam_bytes_per_page = 0;
  int32_t extents_per_gam_page = 0;
  static TFreeSpaceGeometry Of(int32_t page_size, int32_t extent_pages);
};

class TFreeSpaceManager {
 public:
  // Loads the maps; raises frim::Exception when a map page cannot be read.
  explicit TFreeSpaceManager(TPageFileManager& page_file);

  // count pages, taken first from the extent of near_page, into pages (in the
  // order taken). False when the container could not grow.
  bool GetPages(int32_t count, int32_t near_page, bool uniform, TIntegerArray& pages);
  // Marks the pages free (numbers at or beyond the page count are ignored).
  void ReleasePages(const TIntegerArray& pages);

  void LoadPFS();
  void LoadGAM();
  void SavePFS(const std::vector<uint8_t>& dirty);
  void SaveGAM(const std::vector<uint8_t>& dirty);
  // Adds extents until at least missing pages are free for this kind of
  // request; returns the number of extents added.
  int32_t AddExtents(int32_t missing, bool uniform);

  // What the maps say (for checks and tests).
  bool PageIsFree(int32_t page) const;
  // A PFS, GAM or SGAM page by its place in the container.
  bool IsSystemPage(int32_t page) const;
  bool ExtentIsFree(int32_t extent) const { return Bit(gam_, extent); }
  bool ExtentIsMixed(int32_t extent) const { return Bit(sgam_, extent); }
  int32_t ExtentOfPage(int32_t page) const { return (page - first_extent_page_) / extent_pages_; }
  int32_t ExtentCount() const { return extent_count_; }
  int32_t FreeExtentCount() const { return free_extent_count_; }
  int32_t MixedExtentCount() const { return mixed_extent_count_; }
  int32_t ExtentPageCount() const { return extent_pages_; }
  int32_t FirstExtentPage() const { return first_extent_page_; }
  int32_t ExtentsPerPFSPage() const { return extents_per_pfs_page_; }
  int32_t ExtentsPerGAMPage() const { return extents_per_gam_page_; }
  const TIntegerArray& PFSPages() const { return pfs_pages_; }
  const TIntegerArray& GAMPages() const { return gam_pages_; }  // SGAM page = GAM page + 1

 private:
  static bool Bit(const std::vector<uint8_t>& map, int64_t n) {
    return (map[static_cast<size_t>(n >> 3)] >> (n & 7)) & 1;
  }
  static void SetBit(std::vector<uint8_t>& map, int64_t n, bool value) {
    uint8_t mask = static_cast<uint8_t>(1u << (n & 7));
    if (value) {
      map[static_cast<size_t>(n >> 3)] |= mask;
    } else {
      map[static_cast<size_t>(n >> 3)] &= static_cast<uint8_t>(~mask);
    }
  }
  struct GrowthMark {
    int32_t extent_count, free_extents, mixed_extents, pfs_page_count, gam_page_count;
    size_t pfs_pages, gam_pages, pfs_bytes, gam_bytes;
  };
  GrowthMark MarkGrowth() const;
  void UndoGrowth(const GrowthMark& mark);
  void ReconcileExtentBits();
  void CommitMaps(TPageWriteBatch& batch);
  void TakeFromExtent(int32_t extent, int32_t count, bool uniform, TIntegerArray& pages);
  bool ExtentIsCandidate(int32_t extent, bool uniform) const;
  void ScanExtents(int32_t& x, int32_t count, bool uniform, TIntegerArray& pages);
  bool GrowToPage(int32_t highest_page);

  TPageFileManager& page_file_;
  int32_t page_size_;
  int32_t data_size_;
  int32_t extent_pages_;
  int32_t first_extent_page_;
  int32_t pfs_bytes_per_page_;
  int32_t extents_per_pfs_page_;
  int32_t gam_bytes_per_page_;
  int32_t extents_per_gam_page_;
  int32_t extent_count_ = 0;
  int32_t free_extent_count_ = 0;
  int32_t mixed_extent_count_ = 0;
  std::vector<uint8_t> pfs_;
  std::vector<uint8_t> gam_;
  std::vector<uint8_t> sgam_;
  TIntegerArray pfs_pages_;
  TIntegerArray gam_pages_;
  std::vector<uint8_t> pfs_dirty_;
  std::vector<uint8_t> gam_dirty_;
  // No extent below these has its GAM (resp. SGAM) bit set, so scans start
  // there instead of at extent 0. Lowered whenever such a bit is set.
  int32_t free_hint_ = 0;
  int32_t mixed_hint_ = 0;
  void NoteFree(int32_t extent) { free_hint_ = std::min(free_hint_, extent); }
  void NoteMixed(int32_t extent) { mixed_hint_ = std::min(mixed_hint_, extent); }
};

}  // namespace frim
