/*
 * Maps a file's bytes to container pages through a chain of map pages, each holding up to
 * PageDataSize()/4 data page numbers as little-endian 32-bit values and linking to the next
 * through its header's NextPage. GetMaps checks the chain and caches two parallel lists per file,
 * keyed by FirstMapPageNo. AppendPages, CutPages and the write helpers change those cached lists
 * in place, then write back only the map pages from the first one affected. Pages come from the
 * free-space manager and all page I/O goes through the page-file manager. Chain damage throws
 * Exception; a shortage of free pages returns false with last_error_ set.
 */
#include "engine/storage/page_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/free_space.h"
#include "engine/storage/page_file.h"

namespace frim {
namespace {

// Stored in last_error_ whenever free_space_.GetPages cannot supply the requested pages.
constexpr int kNoFreeSpace = -17;

// Rounds up, e.g. CeilDiv(2041, 2040) = 2; b must be positive, and the result is narrowed to
// int32_t.
int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

// Writes v little-endian on any host, so bytes match what Get32 reads back and what the memcpy
// path in WriteMapPages produces on little-endian hosts.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The assembled unsigned value is reinterpreted as signed, so FF FF FF FF reads as -1, which
// in_use in ReadChain rejects.
int32_t Get32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

// Both sizes are fixed here; with 8160 data bytes a map page holds 8160 / 4 = 2040 entries.
TUserFilePageMapManager::TUserFilePageMapManager(TPageFileManager& page_file,
                                                 TFreeSpaceManager& free_space)
    : page_file_(page_file),
      free_space_(free_space),
      data_size_(page_file.PageDataSize()),
      entries_per_page_(page_file.PageDataSize() / 4) {}

// Zero or negative sizes need no pages; with 8160-byte pages, 8160 gives 1 and 8161 gives 2.
int32_t TUserFilePageMapManager::PagesForSize(int64_t size) const {
  return size <= 0 ? 0 : CeilDiv(size, data_size_);
}

// Each Delete is guarded by its own Find, so a key present in only one cache, or in neither, is
// accepted.
void TUserFilePageMapManager::DropCaches(int32_t key) {
  if (map_cache_.Find(key)) map_cache_.Delete(key);
  if (data_cache_.Find(key)) data_cache_.Delete(key);
}

// The kept list is moved into a fresh array before Clear and reinserted, so even the kept file's
// list ends up in a new object and every earlier pointer from GetMaps is stale.
void TUserFilePageMapManager::TrimCaches(int32_t keep) {
  for (auto* cache : {&map_cache_, &data_cache_}) {
    std::unique_ptr<TIntegerArray> kept;
    if (TIntegerArray* list = cache->Find(keep)) kept = std::make_unique<TIntegerArray>(std::move(*list));
    cache->Clear();
    if (kept) cache->Insert(keep, std::move(kept));
  }
}

// Looks up both lists by FirstMapPageNo. If either one is missing, both are rebuilt from disk by
// ReadChain and inserted. The final checks require the first map page in the list to equal the
// key.
void TUserFilePageMapManager::GetMaps(const TDirItem& file, TIntegerArray*& map_pages,
                                      TIntegerArray*& data_pages) {
  const int32_t first = file.FirstMapPageNo;
  if (first == -1) {
    throw Exception("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  }
  // Past the limit the caches are emptied, but never of this file's lists:
  // while a file grows they are newer than its stored size.
  if (map_cache_.ItemCount() > kMaxCachedFiles || data_cache_.ItemCount() > kMaxCachedFiles) {
    TrimCaches(first);
  }
  // Checked after any trim and before the cache lookup, so a file marked damaged is refused even
  // when its lists are still cached.
  if (damaged_.count(first) > 0) {
    throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
  }
  map_pages = map_cache_.Find(first);
  data_pages = data_cache_.Find(first);
  if (!map_pages || !data_pages) {
    auto maps = std::make_unique<TIntegerArray>();
    auto data = std::make_unique<TIntegerArray>();
    ReadChain(file, *maps, *data);
    map_pages = map_cache_.Insert(first, std::move(maps));
    data_pages = data_cache_.Insert(first, std::move(data));
  }
  if (!map_pages) throw Exception("TUserFilePageMapManager.GetMaps - Cannot find UFPM page map");
  if (!data_pages) throw Exception("TUserFilePageMapManager.GetMaps - Cannot find user file page map");
  if (map_pages->empty() || (*map_pages)[0] != first) {
    throw Exception("TUserFilePageMapManager.GetMaps - UFPMMap.Items[0] <> FirstMapPageNo");
  }
}

// n data entries are spread over m map pages. For a size of 2041 * 8160 bytes, n = 2041 and m = 2:
// the first page supplies 2040 entries and the second supplies 1.
void TUserFilePageMapManager::ReadChain(const TDirItem& file, TIntegerArray& maps, TIntegerArray& data) {
  const int32_t first = file.FirstMapPageNo;
  const int32_t n = PagesForSize(file.Size);
  const int32_t m = CeilDiv(n, entries_per_page_);
  const int32_t page_count = page_file_.Header().PageCount();
  auto invalid = [] {
    throw Exception("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
  };
  // A page number that no page in use has, read from a next-page field or
  // an entry, is damage: it would hand out another file's or a free page.
  auto in_use = [&](int32_t page_no) {
    return page_no >= 1 && page_no < page_count && !free_space_.PageIsFree(page_no) &&
           !free_space_.IsSystemPage(page_no);
  };
  maps.clear();
  data.clear();
  if (!in_use(first)) invalid();
  // A map page with a zero size holds no entries and is not read; the lists are just that page and
  // no data.
  if (m == 0) {
    maps.push_back(first);
    return;
  }
  // Catches a NextPage cycle that would otherwise repeat pages before the m steps run out.
  std::set<int32_t> visited;
  TPageRecord page = TPageRecord::New(data_size_, ptFileMap);
  int32_t page_no = first;
  for (int32_t j = 0; j < m; ++j) {
    if (!in_use(page_no) || !visited.insert(page_no).second) invalid();
    if (!page_file_.ReadPageAs(page, page_no, TPageExpectation{ptFileMap}, {}, -1)) {
      throw Exception("TUserFilePageMapManager.GetMaps - Error on reading map page.");
    }
    maps.push_back(page_no);
    // The last map page supplies only the remainder (n - entries so far); any entries beyond that
    // are ignored.
    const int32_t take = std::min<int32_t>(entries_per_page_, n - static_cast<int32_t>(data.size()));
    for (int32_t i = 0; i < take; ++i) {
      const int32_t entry = Get32(page.Data.data() + 4 * i);
      if (!in_use(entry)) invalid();
      data.push_back(entry);
    }
    page_no = page.Header.NextPage;
    // A chain that ends while entries are still owed is damage. After the m-th page, NextPage is
    // not followed.
    if (static_cast<int32_t>(data.size()) < n && page_no == -1) invalid();
  }
}

// Counts from the cached lists, not from file.Size, so a file whose lists have grown past its
// stored size reports the larger count.
int32_t TUserFilePageMapManager::DataPageCount(const TDirItem& file) {
  if (file.FirstMapPageNo == -1) return 0;
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  GetMaps(file, maps, data);
  return static_cast<int32_t>(data->size());
}

// Clamps to the pages the file has, e.g. from = 3, to = 10 with 5 data pages zeroes indexes 3 and
// 4 only.
bool TUserFilePageMapManager::InitialisePages(const TDirItem& file, int32_t from, int32_t to) {
  if (file.FirstMapPageNo == -1 || from >= to) return true;
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  GetMaps(file, maps, data);
  to = std::min<int32_t>(to, static_cast<int32_t>(data->size()));
  if (from >= to) return true;
  TIntegerArray range(data->begin() + from, data->begin() + to);
  return WriteZeroPages(range, 0);
}

// Rewrites map pages from index from to the end. Each page links to the next one, or to -1 at the
// last, and holds entries j*M up to min(j*M + M, total). For j = 1, M = 2040 and 2041 data pages,
// that is one entry followed by zeros.
void TUserFilePageMapManager::WriteMapPages(const TIntegerArray& map_pages,
                                            const TIntegerArray& data_pages, size_t from) {
  TPageRecord page = TPageRecord::New(data_size_, ptFileMap);
  for (size_t j = from; j < map_pages.size(); ++j) {
    page.Header = TPageHeader{};
    page.Header.PageType = ptFileMap;
    page.Header.NextPage = j + 1 < map_pages.size() ? map_pages[j + 1] : -1;
    const size_t begin = j * static_cast<size_t>(entries_per_page_);
    const size_t end = std::min(data_pages.size(), begin + static_cast<size_t>(entries_per_page_));
    // On little-endian hosts the int32 array already has the on-disk byte order, so one copy
    // replaces the Put32 loop.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(page.Data.data(), data_pages.data() + begin, 4 * (end - begin));
    } else {
      for (size_t i = begin; i < end; ++i) {
        Put32(page.Data.data() + 4 * (i - begin), static_cast<uint32_t>(data_pages[i]));
      }
    }
    // Clears the rest of the page so that entries left over from an earlier, longer list do not
    // survive.
    std::fill(page.Data.begin() + static_cast<std::ptrdiff_t>(4 * (end - begin)), page.Data.end(), 0);
    if (!page_file_.WritePage(page, map_pages[j], {}, -1)) {
      throw Exception("TUserFilePageMapManager.AppendPages - can not save map page, pageNo = " +
                      std::to_string(map_pages[j]));
    }
  }
}

// Groups consecutive page numbers into runs of up to kMaxRun and writes each run in one call:
// pages 10, 11, 12, 20 become (10, 3) and (20, 1). On failure it returns false with earlier runs
// already written.
bool TUserFilePageMapManager::WriteZeroPages(const TIntegerArray& data_pages, size_t from) {
  constexpr size_t kMaxRun = 64;
  std::vector<uint8_t> zeros;
  size_t i = from;
  while (i < data_pages.size()) {
    size_t run = 1;
    while (i + run < data_pages.size() && run < kMaxRun && data_pages[i + run] == data_pages[i] + static_cast<int32_t>(run)) {
      ++run;
    }
    zeros.assign(run * static_cast<size_t>(data_size_), 0);
    if (!page_file_.WritePageRun(data_pages[i], static_cast<int32_t>(run), zeros, ptFileData,
                                 kEncryptionNone, {})) {
      return false;
    }
    i += run;
  }
  return true;
}

// A file without a map gets CeilDiv(page_count, M) map pages, sought from page 1. An existing file
// gets only the map pages its new total needs: with 2040 data pages and 1 appended, CeilDiv(2041,
// 2040) - 1 = 1 extra. write_from is the old last map page, since its NextPage and entries change.
bool TUserFilePageMapManager::AppendPages(TDirItem& file, int32_t page_count, bool initialise) {
  last_error_ = 0;
  if (page_count <= 0) throw Exception("TUserFilePageMapManager.AppendPages - PageCount <= 0.");
  const int32_t M = entries_per_page_;
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  size_t write_from = 0;
  size_t old_map_count = 0;
  bool created = false;
  if (file.FirstMapPageNo == -1) {
    if (!free_space_.GetPages(CeilDiv(page_count, M), 1, false, scratch_)) {
      last_error_ = kNoFreeSpace;
      return false;
    }
    // FirstMapPageNo is set before the data pages are secured; the failure path below resets it.
    file.FirstMapPageNo = scratch_[0];
    maps = map_cache_.Insert(file.FirstMapPageNo, std::make_unique<TIntegerArray>(scratch_));
    data = data_cache_.Insert(file.FirstMapPageNo, std::make_unique<TIntegerArray>());
    created = true;
  } else {
    GetMaps(file, maps, data);
    old_map_count = maps->size();
    const int32_t extra = CeilDiv(static_cast<int64_t>(data->size()) + page_count, M) -
                          static_cast<int32_t>(maps->size());
    write_from = maps->size() - 1;
    if (extra > 0) {
      if (!free_space_.GetPages(extra, maps->back() + 1, false, scratch_)) {
        last_error_ = kNoFreeSpace;
        return false;
      }
      maps->insert(maps->end(), scratch_.begin(), scratch_.end());
    }
  }
  // Data pages are sought right after the file's last data page, or from page 1 for an empty file.
  const int32_t near = data->empty() ? 1 : data->back() + 1;
  const bool uniform = page_file_.Header().ExtentPageCount() < static_cast<int64_t>(data->size()) + page_count;
  if (!free_space_.GetPages(page_count, near, uniform, scratch_)) {
    // Map pages taken for this growth go back, or the chain would name pages
    // that were never linked or written.
    TIntegerArray unused(maps->begin() + static_cast<std::ptrdiff_t>(old_map_count), maps->end());
    // For a new file, old_map_count is 0, so every map page just taken is released and the file
    // returns to having no map.
    if (created) {
      DropCaches(file.FirstMapPageNo);
      file.FirstMapPageNo = -1;
    } else {
      maps->resize(old_map_count);
    }
    free_space_.ReleasePages(unused);
    last_error_ = kNoFreeSpace;
    return false;
  }
  const size_t first_new = data->size();
  data->insert(data->end(), scratch_.begin(), scratch_.end());
  // Zeroing runs before the map pages are written. A failure throws before the map names the new
  // pages on disk.
  if (initialise && !WriteZeroPages(*data, first_new)) {
    throw Exception("TUserFilePageMapManager.AppendPages - can not initialise page, pageNo = " +
                    std::to_string((*data)[first_new]));
  }
  WriteMapPages(*maps, *data, write_from);
  return true;
}

// Clamps page_count to the pages present and only edits the cached lists. With 2041 data pages and
// 1 cut, 2040 remain on one map page, and released holds the second map page followed by the last
// data page. Cutting every page leaves no map page, so the cache entries and FirstMapPageNo are
// cleared.
void TUserFilePageMapManager::CutPages(TDirItem& file, int32_t page_count, TIntegerArray& released) {
  if (file.FirstMapPageNo == -1) {
    throw Exception("TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
  }
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  GetMaps(file, maps, data);
  page_count = std::clamp<int32_t>(page_count, 0, static_cast<int32_t>(data->size()));
  const int32_t remaining = static_cast<int32_t>(data->size()) - page_count;
  const int32_t remaining_maps = CeilDiv(remaining, entries_per_page_);
  released.assign(maps->begin() + remaining_maps, maps->end());
  released.insert(released.end(), data->begin() + remaining, data->end());
  maps->resize(static_cast<size_t>(remaining_maps));
  data->resize(static_cast<size_t>(remaining));
  if (remaining_maps == 0) {
    DropCaches(file.FirstMapPageNo);
    file.FirstMapPageNo = -1;
  }
}

// Rewriting only the last remaining map page sets its NextPage to -1 and zeroes entries that were
// cut from it.
void TUserFilePageMapManager::RewriteLastMapPage(const TDirItem& file) {
  if (file.FirstMapPageNo == -1) return;
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  GetMaps(file, maps, data);
  if (!maps->empty()) WriteMapPages(*maps, *data, maps->size() - 1);
}

void TUserFilePageMapManager::DeletePagesFromEOF(TDirItem& file, int32_t page_count) {
  TIntegerArray released;
  CutPages(file, page_count, released);
  // Does nothing when CutPages left no map, since FirstMapPageNo is then -1.
  RewriteLastMapPage(file);
  // The chain ends before its cut pages are marked free.
  if (!page_file_.FlushBatch()) {
    throw Exception("TUserFilePageMapManager.AppendPages - can not save map page, pageNo = " +
                    std::to_string(file.FirstMapPageNo));
  }
  free_space_.ReleasePages(released);
}

// Leaves file.Size unchanged. Growth is measured against DataPageCount rather than
// PagesForSize(file.Size), so pages added by an earlier growth are not added twice. Shrinking
// frees pages only when whole pages drop: 40 pages cut to 40 * 8160 - 10 bytes still need 40.
bool TUserFilePageMapManager::Resize(TDirItem& file, bool initialise, int64_t size) {
  last_error_ = 0;
  const int32_t wanted = PagesForSize(size);
  if (file.FirstMapPageNo == -1) {
    return wanted == 0 || AppendPages(file, wanted, initialise);
  }
  if (size == file.Size) return true;
  const int32_t have = DataPageCount(file);
  if (size < file.Size) {
    if (have - wanted > 0) DeletePagesFromEOF(file, have - wanted);
  } else if (wanted - have > 0) {
    return AppendPages(file, wanted - have, initialise);
  }
  return true;
}

// With 8160-byte pages, position 8000 and count 500 give end 8500 and pages at indexes 0 through
// 1. last is clamped to the list, so a range past the end yields only the pages that exist.
bool TUserFilePageMapManager::PagesForRange(TDirItem& file, bool extend, int64_t count,
                                            int64_t position, TIntegerArray& pages, bool initialise) {
  last_error_ = 0;
  const int64_t end = position + count;
  if (extend && (file.FirstMapPageNo == -1 || file.Size < end)) {
    if (!Resize(file, initialise, end)) return false;
  }
  pages.clear();
  // Without a map, with a non-positive count or with a negative position, the result is an empty
  // list and success.
  if (file.FirstMapPageNo == -1 || count <= 0 || position < 0) return true;
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  GetMaps(file, maps, data);
  const int64_t first = position / data_size_;
  const int64_t last = std::min<int64_t>((end - 1) / data_size_, static_cast<int64_t>(data->size()) - 1);
  for (int64_t i = first; i <= last; ++i) pages.push_back((*data)[static_cast<size_t>(i)]);
  return true;
}

}  // namespace frim
