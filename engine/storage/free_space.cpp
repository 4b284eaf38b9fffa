/*
 * Keeps track of free pages of a page container in three bitmaps held in memory and on map pages.
 * PFS has one bit per page (set means free), GAM one bit per extent (set means wholly free), and
 * SGAM one bit per extent (set means shared with pages still free). TFreeSpaceGeometry fixes how
 * many bytes of each map page are used and how many extents one page covers. The constructor loads
 * every map, makes the extent bits agree with the page bits and counts the free and mixed extents.
 * GetPages takes pages from the hinted extent, then by scanning, then by appending extents and
 * growing the file; ReleasePages sets bits back. Both write the dirty map pages through one
 * TPageWriteBatch.
 */
#include "engine/storage/free_space.h"

#include <algorithm>
#include <string>

#include "engine/platform/exception.h"
#include "engine/storage/page_file.h"

namespace frim {

TFreeSpaceGeometry TFreeSpaceGeometry::Of(int32_t page_size, int32_t extent_pages) {
  TFreeSpaceGeometry g;
  // With no pages per extent the default geometry is returned, and the constructor rejects it.
  if (extent_pages < 1) return g;
  // PFS bits are rounded down to whole extents, and GAM bits to whole PFS groups, so every GAM
  // group starts where a PFS group starts. Example: with 32000 data bits and 8 pages per extent, a
  // PFS page covers 4000 extents and a GAM page covers 32000 extents, which is eight PFS groups.
  const int64_t bits = 8LL * (page_size - kPageHeaderSize);
  g.pfs_bytes_per_page = static_cast<int32_t>((bits - bits % extent_pages) / 8);
  g.extents_per_pfs_page = g.pfs_bytes_per_page * 8 / extent_pages;
  if (g.extents_per_pfs_page < 1) return g;
  g.gam_bytes_per_page = static_cast<int32_t>((bits - bits % g.extents_per_pfs_page) / 8);
  g.extents_per_gam_page = g.gam_bytes_per_page * 8;
  return g;
}

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& page_file) : page_file_(page_file) {
  const ContainerHeader& h = page_file_.Header();
  page_size_ = h.PageSize();
  data_size_ = page_size_ - kPageHeaderSize;
  extent_pages_ = h.ExtentPageCount();
  first_extent_page_ = h.FirstExtentPage();
  const TFreeSpaceGeometry geometry = TFreeSpaceGeometry::Of(page_size_, extent_pages_);
  if (geometry.extents_per_pfs_page < 1) {
    throw Exception("TFreeSpaceManager.Create - extent page count is too large for the page size.");
  }
  pfs_bytes_per_page_ = geometry.pfs_bytes_per_page;
  extents_per_pfs_page_ = geometry.extents_per_pfs_page;
  gam_bytes_per_page_ = geometry.gam_bytes_per_page;
  extents_per_gam_page_ = geometry.extents_per_gam_page;
  // Counts only whole extents after the first extent page: with 100 pages, the first extent page
  // at 4 and 8 pages per extent, that is 12; a short tail is ignored.
  extent_count_ = std::max(0, (h.PageCount() - first_extent_page_) / extent_pages_);
  // The map pages on disk must cover every counted extent.
  if (static_cast<int64_t>(h.PFSPageCount()) * extents_per_pfs_page_ < extent_count_) {
    throw Exception("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  }
  if (static_cast<int64_t>(h.GAMPageCount()) * extents_per_gam_page_ < extent_count_) {
    throw Exception("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  }
  // All three maps must be loaded before reconciling reads them, and the counts are taken
  // afterwards so they match the corrected bits.
  LoadPFS();
  LoadGAM();
  ReconcileExtentBits();
  for (int32_t x = 0; x < extent_count_; ++x) {
    if (Bit(gam_, x)) ++free_extent_count_;
    if (Bit(sgam_, x)) ++mixed_extent_count_;
  }
}

void TFreeSpaceManager::ReconcileExtentBits() {
  // The page bits are the truth; an extent's bits follow them. A process
  // killed between writing a PFS page and its GAM/SGAM pair (they are
  // neighbours only in the first group) leaves the two apart; the pair is
  // written right again with the next change of its extents.
  for (int32_t x = 0; x < extent_count_; ++x) {
    int32_t free_pages = 0;
    for (int32_t r = 0; r < extent_pages_; ++r) {
      free_pages += Bit(pfs_, static_cast<int64_t>(x) * extent_pages_ + r) ? 1 : 0;
    }
    const bool wholly_free = free_pages == extent_pages_;
    if (Bit(gam_, x) != wholly_free) SetBit(gam_, x, wholly_free);
    if (Bit(sgam_, x) && (wholly_free || free_pages == 0)) SetBit(sgam_, x, false);
  }
}

// System pages are the PFS page at the start of each PFS group, plus the GAM and SGAM pages at
// offsets 1 and 2 of each GAM group. With 4000 extents per PFS page and 8 pages per extent,
// offsets 0, 32000 and 64000 are PFS pages, and offsets 1, 2, 256001 and 256002 are GAM/SGAM
// pages.
bool TFreeSpaceManager::IsSystemPage(int32_t page) const {
  const int64_t offset = static_cast<int64_t>(page) - first_extent_page_;
  if (offset < 0) return false;
  const int64_t pfs_span = static_cast<int64_t>(extents_per_pfs_page_) * extent_pages_;
  const int64_t gam_span = static_cast<int64_t>(extents_per_gam_page_) * extent_pages_;
  if (offset % pfs_span == 0) return true;
  const int64_t in_gam_group = (offset - 1) % gam_span;
  return offset >= 1 && (in_gam_group == 0 || in_gam_group == 1);
}

void TFreeSpaceManager::LoadPFS() {
  const int32_t count = page_file_.Header().PFSPageCount();
  // Grown page by page, so that a damaged count fails at the first missing page.
  pfs_.clear();
  pfs_pages_.clear();
  TPageRecord page = TPageRecord::New(pfs_bytes_per_page_, ptPFS);
  for (int32_t k = 0; k < count; ++k) {
    // PFS page k heads its group, at the offsets IsSystemPage treats as PFS pages.
    const int32_t page_no = first_extent_page_ + k * extents_per_pfs_page_ * extent_pages_;
    if (!page_file_.ReadPageAs(page, page_no, TPageExpectation{ptPFS}, {}, pfs_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " +
                      std::to_string(page_no));
    }
    // Only the used bytes are appended, so bit b of pfs_ stands for page first_extent_page_ + b.
    pfs_.insert(pfs_.end(), page.Data.begin(), page.Data.begin() + pfs_bytes_per_page_);
    pfs_pages_.push_back(page_no);
  }
}

void TFreeSpaceManager::LoadGAM() {
  const int32_t count = page_file_.Header().GAMPageCount();
  gam_.clear();
  sgam_.clear();
  gam_pages_.clear();
  TPageRecord page = TPageRecord::New(gam_bytes_per_page_, ptGAM);
  for (int32_t k = 0; k < count; ++k) {
    // The GAM page of group k is one page after the group's start, and its SGAM page follows it.
    const int32_t page_no = first_extent_page_ + 1 + k * extents_per_gam_page_ * extent_pages_;
    if (!page_file_.ReadPageAs(page, page_no, TPageExpectation{ptGAM}, {}, gam_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " +
                      std::to_string(page_no));
    }
    gam_.insert(gam_.end(), page.Data.begin(), page.Data.begin() + gam_bytes_per_page_);
    // The same buffer is reused, since the GAM bytes were already copied out.
    if (!page_file_.ReadPageAs(page, page_no + 1, TPageExpectation{ptSGAM}, {}, gam_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " +
                      std::to_string(page_no + 1));
    }
    sgam_.insert(sgam_.end(), page.Data.begin(), page.Data.begin() + gam_bytes_per_page_);
    gam_pages_.push_back(page_no);
  }
}

void TFreeSpaceManager::SavePFS(const std::vector<uint8_t>& dirty) {
  // dirty must hold one flag per PFS page of the current map.
  if (dirty.size() != pfs_pages_.size()) {
    throw Exception("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  }
  TPageRecord page = TPageRecord::New(pfs_bytes_per_page_, ptPFS);
  for (size_t k = 0; k < dirty.size(); ++k) {
    if (!dirty[k]) continue;
    auto from = pfs_.begin() + static_cast<std::ptrdiff_t>(k) * pfs_bytes_per_page_;
    std::copy_n(from, pfs_bytes_per_page_, page.Data.begin());
    // A fresh header for each page, with only the type set.
    page.Header = TPageHeader{};
    page.Header.PageType = ptPFS;
    if (!page_file_.WritePage(page, pfs_pages_[k], {}, pfs_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                      std::to_string(pfs_pages_[k]));
    }
  }
}

void TFreeSpaceManager::SaveGAM(const std::vector<uint8_t>& dirty) {
  if (dirty.size() != gam_pages_.size()) {
    throw Exception("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  }
  TPageRecord page = TPageRecord::New(gam_bytes_per_page_, ptGAM);
  for (size_t k = 0; k < dirty.size(); ++k) {
    if (!dirty[k]) continue;
    const auto at = static_cast<std::ptrdiff_t>(k) * gam_bytes_per_page_;
    std::copy_n(gam_.begin() + at, gam_bytes_per_page_, page.Data.begin());
    page.Header = TPageHeader{};
    page.Header.PageType = ptGAM;
    if (!page_file_.WritePage(page, gam_pages_[k], {}, gam_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " +
                      std::to_string(gam_pages_[k]));
    }
    // The SGAM page shares the GAM page's dirty flag and byte range and is written right after it.
    std::copy_n(sgam_.begin() + at, gam_bytes_per_page_, page.Data.begin());
    page.Header = TPageHeader{};
    page.Header.PageType = ptSGAM;
    if (!page_file_.WritePage(page, gam_pages_[k] + 1, {}, gam_bytes_per_page_)) {
      throw Exception("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      std::to_string(gam_pages_[k] + 1));
    }
  }
}

bool TFreeSpaceManager::PageIsFree(int32_t page) const {
  const int64_t bit = static_cast<int64_t>(page) - first_extent_page_;
  // Pages before the extents or beyond the loaded PFS bits count as used.
  if (bit < 0 || bit >= static_cast<int64_t>(pfs_.size()) * 8) return false;
  return Bit(pfs_, bit);
}

// Takes free pages of extent x in order until pages holds count entries. The first page taken from
// a wholly free extent clears its GAM bit. A mixed request then marks the extent shared and counts
// it as mixed, while a uniform request leaves it unshared.
void TFreeSpaceManager::TakeFromExtent(int32_t x, int32_t count, bool uniform,
                                       TIntegerArray& pages) {
  const int64_t first_bit = static_cast<int64_t>(x) * extent_pages_;
  for (int32_t r = 0; r < extent_pages_ && static_cast<int32_t>(pages.size()) < count; ++r) {
    const int64_t bit = first_bit + r;
    if (!Bit(pfs_, bit)) continue;
    SetBit(pfs_, bit, false);
    pfs_dirty_[static_cast<size_t>(x / extents_per_pfs_page_)] = 1;
    pages.push_back(static_cast<int32_t>(first_extent_page_ + bit));
    const size_t gam_page = static_cast<size_t>(x / extents_per_gam_page_);
    if (Bit(gam_, x)) {
      SetBit(gam_, x, false);
      --free_extent_count_;
      gam_dirty_[gam_page] = 1;
      if (uniform) {
        SetBit(sgam_, x, false);
      } else {
        SetBit(sgam_, x, true);
        NoteMixed(x);
        ++mixed_extent_count_;
      }
    }
    if (r == extent_pages_ - 1) {  // every page before it was taken: the extent is full
      // A shared extent leaves the mixed count once it fills up.
      if (Bit(sgam_, x)) --mixed_extent_count_;
      SetBit(gam_, x, false);
      SetBit(sgam_, x, false);
      gam_dirty_[gam_page] = 1;
    }
  }
}

bool TFreeSpaceManager::ExtentIsCandidate(int32_t x, bool uniform) const {
  // Uniform requests use only wholly free extents; mixed requests also use shared ones.
  return Bit(gam_, x) || (!uniform && Bit(sgam_, x));
}

void TFreeSpaceManager::ScanExtents(int32_t& x, int32_t count, bool uniform,
                                    TIntegerArray& pages) {
  // Extents below the hints are no candidates; skipping them keeps the order.
  x = std::max(x, uniform ? free_hint_ : std::min(free_hint_, mixed_hint_));
  for (; x < extent_count_ && static_cast<int32_t>(pages.size()) < count; ++x) {
    // The hints move forward only over extents the scan finds without the matching bit.
    if (x == free_hint_ && !Bit(gam_, x)) ++free_hint_;
    if (x == mixed_hint_ && !Bit(sgam_, x)) ++mixed_hint_;
    if (ExtentIsCandidate(x, uniform)) TakeFromExtent(x, count, uniform, pages);
  }
}

bool TFreeSpaceManager::GrowToPage(int32_t highest_page) {
  const int32_t page_count = page_file_.Header().PageCount();
  // With 100 pages and highest_page 105, six pages are added.
  if (highest_page < page_count) return true;
  return page_file_.AddPages(highest_page + 1 - page_count);
}

bool TFreeSpaceManager::GetPages(int32_t count, int32_t near_page, bool uniform,
                                 TIntegerArray& pages) {
  TPageWriteBatch batch(page_file_);
  pages.clear();
  // One dirty flag per known map page, all cleared for this call.
  pfs_dirty_.assign(pfs_pages_.size(), 0);
  gam_dirty_.assign(gam_pages_.size(), 0);
  // A count of zero or less succeeds with pages left empty.
  if (count <= 0) return true;
  auto short_of = [&] { return static_cast<int32_t>(pages.size()) < count; };

  // The extent holding near_page is tried first: with the first extent page at 4 and 8 pages per
  // extent, near_page 21 gives extent 2. Pages before the extents give -1, which is skipped.
  int32_t x = near_page >= first_extent_page_ ? (near_page - first_extent_page_) / extent_pages_ : -1;
  if (x >= 0 && x < extent_count_) TakeFromExtent(x, count, uniform, pages);
  x = 0;
  bool scanned = false;
  // Scans only when the counts show that a candidate extent exists.
  if (short_of() && ((uniform && free_extent_count_ > 0) ||
                     (!uniform && (mixed_extent_count_ > 0 || free_extent_count_ > 0)))) {
    ScanExtents(x, count, uniform, pages);
    scanned = true;
  }
  auto give_back = [&] {
    // A failed request keeps nothing: the pages it took go back.
    TIntegerArray taken;
    taken.swap(pages);
    ReleasePages(taken);
  };
  if (short_of()) {
    // Records the counts and map sizes so that a file that fails to grow can be rolled back.
    const GrowthMark mark = MarkGrowth();
    // Appends extents for the pages still missing, growing the in-memory maps and the header's map
    // page counts.
    const int32_t added = AddExtents(count - static_cast<int32_t>(pages.size()), uniform);
    if (added == 0) {
      throw Exception("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
    }
    if (!page_file_.AddPages(added * extent_pages_)) {
      // The file did not grow: forget the extents, or map pages that were never
      // written would be counted in the header.
      UndoGrowth(mark);
      give_back();
      return false;
    }
    // A scan that ran stopped short at the old extent count, so continuing from x visits only the
    // new extents.
    if (!scanned) x = 0;
    ScanExtents(x, count, uniform, pages);
    if (short_of()) {
      throw Exception("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
    }
  }
  // pages is not empty here, because count is positive and every short path has returned or
  // raised.
  const int32_t highest = *std::max_element(pages.begin(), pages.end());
  if (!GrowToPage(highest)) {
    give_back();
    return false;
  }
  // The GAM/SGAM pair of a changed PFS page's extents goes out with it: in
  // the first group the three pages are neighbours and make one write.
  for (size_t k = 0; k < pfs_dirty_.size(); ++k) {
    // PFS page k belongs to the GAM page covering its first extent: with 4000 and 32000 extents
    // per page, PFS pages 0 to 7 map to GAM page 0.
    const size_t g = k * static_cast<size_t>(extents_per_pfs_page_) / static_cast<size_t>(extents_per_gam_page_);
    if (pfs_dirty_[k] && g < gam_dirty_.size()) gam_dirty_[g] = 1;
  }
  // The new pages are reported before the maps are saved, GAM/SGAM before PFS, and the batch then
  // commits them.
  page_file_.NoteFreshPages(pages);
  SaveGAM(gam_dirty_);
  SavePFS(pfs_dirty_);
  CommitMaps(batch);
  return true;
}

void TFreeSpaceManager::CommitMaps(TPageWriteBatch& batch) {
  if (!batch.Commit()) {
    // Reports the first PFS page, or 0 when there is none.
    throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " +
                    std::to_string(pfs_pages_.empty() ? 0 : pfs_pages_.front()));
  }
}

// Appends extents after the last one until enough free pages are gained, and returns how many were
// added. Uniform requests gain only from wholly free extents; mixed requests also gain from
// extents that hold system pages but still have free pages.
int32_t TFreeSpaceManager::AddExtents(int32_t missing, bool uniform) {
  ContainerHeader& h = page_file_.Header();
  const int32_t X = extent_count_;
  int32_t k = 0;
  int64_t gained = 0;
  while (gained < missing) {
    const int32_t e = X + k;
    // Extent e needs a new PFS page when it is the first extent past the current coverage, for
    // example extent 4000 with one PFS page of 4000 extents.
    if (static_cast<int64_t>(e) == static_cast<int64_t>(extents_per_pfs_page_) * h.PFSPageCount()) {
      h.SetPFSPageCount(h.PFSPageCount() + 1);
      // New bytes start as all free, and the map page's own bit is then cleared.
      pfs_.resize(pfs_.size() + static_cast<size_t>(pfs_bytes_per_page_), 0xFF);
      const int32_t page_no = pfs_pages_.empty()
                                  ? first_extent_page_
                                  : pfs_pages_.back() + extents_per_pfs_page_ * extent_pages_;
      pfs_pages_.push_back(page_no);
      pfs_dirty_.push_back(1);
      SetBit(pfs_, page_no - first_extent_page_, false);
    }
    if (static_cast<int64_t>(e) == static_cast<int64_t>(extents_per_gam_page_) * h.GAMPageCount()) {
      h.SetGAMPageCount(h.GAMPageCount() + 1);
      gam_.resize(gam_.size() + static_cast<size_t>(gam_bytes_per_page_), 0xFF);
      sgam_.resize(sgam_.size() + static_cast<size_t>(gam_bytes_per_page_), 0x00);
      const int32_t page_no = gam_pages_.empty()
                                  ? first_extent_page_ + 1
                                  : gam_pages_.back() + extents_per_gam_page_ * extent_pages_;
      SetBit(pfs_, page_no - first_extent_page_, false);
      SetBit(pfs_, page_no + 1 - first_extent_page_, false);
      gam_pages_.push_back(page_no);
      gam_dirty_.push_back(1);
    }
    // System pages may lie in this extent, or (with fewer than three pages per
    // extent) spill into the next ones; such an extent is never wholly free.
    // Every other page starts free, whatever the map page says: a process
    // killed while growing the container may have marked pages of extents
    // that the header on disk never counted.
    int32_t system_pages = 0;
    for (int32_t r = 0; r < extent_pages_; ++r) {
      const int64_t bit = static_cast<int64_t>(e) * extent_pages_ + r;
      const bool system = IsSystemPage(static_cast<int32_t>(first_extent_page_ + bit));
      // Any bit that disagrees with the rule (system pages used, all others free) is rewritten and
      // its page marked dirty.
      if (Bit(pfs_, bit) == system) {
        SetBit(pfs_, bit, !system);
        pfs_dirty_[static_cast<size_t>(e / extents_per_pfs_page_)] = 1;
      }
      if (system) ++system_pages;
    }
    const size_t gam_page = static_cast<size_t>(e / extents_per_gam_page_);
    if (system_pages > 0) {
      SetBit(gam_, e, false);
      const bool has_free = system_pages < extent_pages_;
      SetBit(sgam_, e, has_free);
      if (has_free) NoteMixed(e);
      gam_dirty_[gam_page] = 1;
      if (has_free) {
        ++mixed_extent_count_;
        // Only mixed requests may use the free pages of an extent that holds system pages.
        if (!uniform) gained += extent_pages_ - system_pages;
      }
    } else {
      if (!Bit(gam_, e) || Bit(sgam_, e)) {
        SetBit(gam_, e, true);
        SetBit(sgam_, e, false);
        gam_dirty_[gam_page] = 1;
      }
      NoteFree(e);
      ++free_extent_count_;
      gained += extent_pages_;
    }
    ++k;
  }
  extent_count_ = X + k;
  return k;
}

TFreeSpaceManager::GrowthMark TFreeSpaceManager::MarkGrowth() const {
  const ContainerHeader& h = page_file_.Header();
  return GrowthMark{extent_count_,      free_extent_count_, mixed_extent_count_,
                    h.PFSPageCount(),   h.GAMPageCount(),   pfs_pages_.size(),
                    gam_pages_.size(),  pfs_.size(),        gam_.size()};
}

void TFreeSpaceManager::UndoGrowth(const GrowthMark& mark) {
  // Extents beyond the old count go back to the state a new map page gives
  // them: pages free, extent wholly free and not shared.
  for (int32_t e = mark.extent_count; e < extent_count_; ++e) {
    const int64_t first_bit = static_cast<int64_t>(e) * extent_pages_;
    for (int32_t r = 0; r < extent_pages_; ++r) {
      // Only bits inside the old map size are reset; bytes added by the growth are cut off below.
      if (first_bit + r < static_cast<int64_t>(mark.pfs_bytes) * 8) SetBit(pfs_, first_bit + r, true);
    }
    if (e < static_cast<int64_t>(mark.gam_bytes) * 8) {
      SetBit(gam_, e, true);
      SetBit(sgam_, e, false);
    }
    NoteFree(e);
  }
  pfs_.resize(mark.pfs_bytes);
  gam_.resize(mark.gam_bytes);
  sgam_.resize(mark.gam_bytes);
  pfs_pages_.resize(mark.pfs_pages);
  gam_pages_.resize(mark.gam_pages);
  pfs_dirty_.resize(mark.pfs_pages);
  gam_dirty_.resize(mark.gam_pages);
  extent_count_ = mark.extent_count;
  free_extent_count_ = mark.free_extents;
  mixed_extent_count_ = mark.mixed_extents;
  // Undoes AddExtents' increments of the header's map page counts.
  page_file_.Header().SetPFSPageCount(mark.pfs_page_count);
  page_file_.Header().SetGAMPageCount(mark.gam_page_count);
}

// Marks the given pages free again and turns any extent that becomes wholly free back into a free,
// unshared extent. The changed maps are then written through one batch.
void TFreeSpaceManager::ReleasePages(const TIntegerArray& pages) {
  TPageWriteBatch batch(page_file_);
  pfs_dirty_.assign(pfs_pages_.size(), 0);
  gam_dirty_.assign(gam_pages_.size(), 0);
  const int32_t page_count = page_file_.Header().PageCount();
  const int64_t bit_limit = std::min<int64_t>(static_cast<int64_t>(pfs_.size()) * 8,
                                              static_cast<int64_t>(extent_count_) * extent_pages_);
  std::vector<int32_t> touched;
  for (int32_t p : pages) {
    // Pages beyond the file, before the extents or past the known extents are skipped.
    if (p >= page_count || p < first_extent_page_) continue;
    const int64_t bit = static_cast<int64_t>(p) - first_extent_page_;
    if (bit >= bit_limit) continue;
    SetBit(pfs_, bit, true);
    const int32_t x = static_cast<int32_t>(bit / extent_pages_);
    touched.push_back(x);
    pfs_dirty_[static_cast<size_t>(x / extents_per_pfs_page_)] = 1;
  }
  std::sort(touched.begin(), touched.end());
  // A page listed twice, or several pages of one extent, leave the extent in touched only once.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (int32_t x : touched) {
    bool all_free = true;
    for (int32_t r = 0; r < extent_pages_ && all_free; ++r) {
      all_free = Bit(pfs_, static_cast<int64_t>(x) * extent_pages_ + r);
    }
    if (!all_free) continue;
    // Keeps the counts in step: a shared extent stops being mixed, and an extent becomes free only
    // if it was not free already.
    if (Bit(sgam_, x)) --mixed_extent_count_;
    if (!Bit(gam_, x)) ++free_extent_count_;
    SetBit(gam_, x, true);
    NoteFree(x);
    SetBit(sgam_, x, false);
    gam_dirty_[static_cast<size_t>(x / extents_per_gam_page_)] = 1;
  }
  SaveGAM(gam_dirty_);
  SavePFS(pfs_dirty_);
  CommitMaps(batch);
}

}  // namespace frim
