#pragma once
// Page maps of the files inside a single-file container.
//
// A file is a list of data pages: byte k lies in data page k / D at offset
// k % D. The list is kept in a chain of map pages from the file's
// FirstMapPageNo, M = D / 4 page numbers each. TUserFilePageMapManager turns
// byte ranges into pages, grows files by appending pages and shrinks them from
// the end. Each file's lists are read once and then served from a cache that
// every change updates in place.
//
// Allocation failures return false with LastError() -17; a failed growth keeps
// nothing it allocated. Map chain damage raises frim::Exception: a chain must
// consist of map pages in use, visit no page twice, and name data pages in
// use; a file marked damaged (its pages claimed by another file as well)
// fails every lookup.

#include <cstdint>
#include <set>

#include "engine/storage/directory.h"
#include "engine/storage/storage_arrays.h"

namespace frim {

class TPageFileManager;
class TFreeSpaceManager;

class TUserFilePageMapManager {
 public:
  static constexpr int32_t kMaxCachedFiles = 100;

  TUserFilePageMapManager(TPageFileManager& page_file, TFreeSpaceManager& free_space);

  // The file's map pages and data pages. The lists stay valid until the next
  // call of this manager.
  void GetMaps(const TDirItem& file, TIntegerArray*& map_pages, TIntegerArray*& data_pages);
  bool AppendPages(TDirItem& file, int32_t page_count, bool initialise);
  // Cuts page_count pages from the end and releases them. The caller writes
  // the file's new size before (the pages must not be named by it).
  void DeletePagesFromEOF(TDirItem& file, int32_t page_count);
  // The same in steps, so that the caller can write its pointers first:
  // CutPages shortens the lists in memory and hands out the pages to release
  // (FirstMapPageNo becomes -1 when nothing is left); RewriteLastMapPage
  // then ends the chain at the last page that stays.
  void CutPages(TDirItem& file, int32_t page_count, TIntegerArray& released);
  void RewriteLastMapPage(const TDirItem& file);
  // The map and data pages of a file as its pages say, without the caches.
  void ReadChain(const TDirItem& file, TIntegerArray& map_pages, TIntegerArray& data_pages);
  void MarkDamaged(int32_t first_map_page) { damaged_.insert(first_map_page); }
  // Gives the file the pages for size bytes; the caller stores the size.
  bool Resize(TDirItem& file, bool initialise, int64_t size);
  // The data pages holding bytes position .. position + count - 1; with extend
  // the file first grows to cover them (new pages zero-filled when initialise).
  bool PagesForRange(TDirItem& file, bool extend, int64_t count, int64_t position,
                     TIntegerArray& pages, bool initialise = true);
  int32_t PagesForSize(int64_t size) const;
  // Writes zero-filled pages at data page indexes [from, to) of the file.
  bool InitialisePages(const TDirItem& file, int32_t from, int32_t to);
  // Number of data pages the file has now.
  int32_t DataPageCount(const TDirItem& file);

  int32_t EntriesPerMapPage() const { return entries_per_page_; }
  int LastError() const { return last_error_; }

 private:
  void WriteMapPages(const TIntegerArray& map_pages, const TIntegerArray& data_pages, size_t from);
  bool WriteZeroPages(const TIntegerArray& data_pages, size_t from);
  void DropCaches(int32_t key);
  void TrimCaches(int32_t keep);

  TPageFileManager& page_file_;
  TFreeSpaceManager& free_space_;
  int32_t data_size_;
  int32_t entries_per_page_;
  TSortedPtrArray<TIntegerArray> map_cache_;
  TSortedPtrArray<TIntegerArray> data_cache_;
  TIntegerArray scratch_;
  int last_error_ = 0;
  std::set<int32_t> damaged_;  // by FirstMapPageNo
};

}  // namespace frim
