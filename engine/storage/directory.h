#pragma once
// The directory of a single-file container.
//
// Items (files and folders) are numbered from 0 in the order they were first
// added; a number never changes and parents refer to it (the root is -1).
// Item i lives in directory page i / items-per-page, slot i % items-per-page,
// the pages chained from the header's first directory page. A deleted item
// keeps its slot until a new item reuses it.
//
// TDIRArray holds every item in memory with two sorted indexes (live items by
// name, case-insensitively, and by parent). TDIRManager loads the directory
// once, writes every change through to its page at once, resolves paths and
// runs wildcard searches.
//
// Path results: -1 the root, -2 invalid path, -3 a component not found.
// Search results: 0 found, -2 folder not found, -4 search closed, -5 no (more) matches.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/password_block.h"
#include "engine/storage/storage_arrays.h"

namespace frim {

class TPageFileManager;
class TFreeSpaceManager;

constexpr int32_t kDirItemSize = 512;
constexpr size_t kMaxNameLength = 259;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr int32_t kRootFolder = -1;

enum TPathResult : int32_t {
  kPathInvalid = -2,
  kPathNotFound = -3,
  kSearchClosed = -4,
  kSearchNoMore = -5,
};

struct TDirItem {
  int32_t FirstMapPageNo = -1;  // first page-map page, -1 without pages
  int64_t Size = 0;
  uint64_t CreationTime = 0;  // UTC file times
  uint64_t ModificationTime = 0;
  uint64_t AccessTime = 0;
  uint32_t Attributes = 0;
  int32_t Parent = kRootFolder;
  TPasswordBlock PasswordBlock{};
  bool IsFolder = false;
  bool IsDeleted = false;
  bool HasOwnPassword = false;
  std::string Name;  // one path component, at most 259 bytes
  // The number of the commit that last changed the file's contents (kept in
  // reserved bytes, 0 in files from before): another process tells from it
  // whether what it read of the file is stale.
  uint32_t ChangeStamp = 0;

  void Store(uint8_t* out) const;  // 512 bytes
  static TDirItem Load(const uint8_t* in);
};

// The shape of the operating system's search record.
struct TFSFSSearchRec {
  int32_t Time = 0;    // DOS date/time of the modification time, local time
  int32_t Size = 0;    // low 32 bits of the size
  uint32_t Attr = 0;
  std::string Name;
  int32_t FindHandle = -1;
  uint32_t ExcludeAttr = 0;
  struct {
    uint32_t Attributes = 0;
    uint64_t CreationTime = 0;
    uint64_t AccessTime = 0;
    uint64_t ModificationTime = 0;
    uint32_t SizeHigh = 0;
    uint32_t SizeLow = 0;
    std::string Name;
  } FindData;
};

// A name as stored: cut to 259 bytes, never inside a UTF-8 sequence.
std::string CutName(std::string_view name);
// Case-insensitive order of names (ASCII letters fold; other bytes as they are).
int CompareNames(std::string_view a, std::string_view b);
// Splits into folder part and last name at the last '\' or '/' that is not the
// final character; false when there is no folder part (name is then the path
// without a trailing separator).
bool SplitPath(std::string_view path, std::string& folder, std::string& name);
// Wildcard match, case-insensitive: '?' one character, '*' any run, "*.*" all.
bool MatchesMask(std::string_view name, std::string_view mask);
// "Now" as stored in items: the local clock to 2 seconds, as a UTC file time.
uint64_t DirItemNow();

class TDIRArray {
 public:
  // Room for n items; raises when n is below the item count.
  void SetSize(int32_t n);
  int32_t AddItem(const TDirItem& item);  // the new item's number
  void UpdateItem(int32_t index, const TDirItem& item);
  const TDirItem& ReadItem(int32_t index) const;
  int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }

  // The live child of folder with this name (already cut), or -1.
  int32_t FindChild(int32_t folder, std::string_view name) const;
  // Live children of folder, in parent-index order.
  std::vector<int32_t> Children(int32_t folder) const;
  // The lowest deleted item number, or -1.
  int32_t FirstDeleted() const;
  int32_t Resolve(std::string_view path, int32_t start_folder) const;

 private:
  size_t NamePosition(int32_t index) const;    // of a live item in the name index
  size_t ParentPosition(int32_t index) const;  // of a live item in the parent index
  void IndexInsert(int32_t index);
  void IndexRemove(int32_t index);

  std::vector<TDirItem> items_;
  std::vector<int32_t> by_name_;
  std::vector<int32_t> by_parent_;
  std::vector<int32_t> deleted_;  // sorted
};

class TDIRManager {
 public:
  // Loads the directory; raises frim::Exception when a page cannot be read.
  TDIRManager(TPageFileManager& page_file, TFreeSpaceManager& free_space);

  // Directories with more pages than this take their pages uniformly. Process-wide;
  // file stores set it to the extent page count of the page-size class they use.
  static void SetDirectoryPageThreshold(int32_t pages);
  static int32_t DirectoryPageThreshold();

  void Load();
  // False (LastError -17) when no page could be allocated; index receives the number.
  bool AddItem(const TDirItem& item, int32_t* index = nullptr);
  void WriteItem(int32_t index, const TDirItem& item);
  const TDirItem& ReadItem(int32_t index) const { return items_.ReadItem(index); }
  int32_t ItemCount() const { return items_.ItemCount(); }
  // Live items whose parent is folder.
  std::vector<int32_t> ItemsInFolder(int32_t folder) const { return items_.Children(folder); }

  int32_t Resolve(std::string_view path) const { return items_.Resolve(path, current_folder_); }
  int32_t CreateFile(std::string_view name, std::string_view password, std::string_view answer,
                     std::string_view question);
  bool CreateFolder(std::string_view path);
  bool ForceDirectories(std::string_view path);
  bool FolderExists(std::string_view path);

  // -1 when not found, a folder, or the file's own password does not pass.
  // The access time is written at once only when may_write is set (the
  // container holds the writer's lock); otherwise it waits in memory for
  // the next commit that writes anyway, so that reading never writes.
  int32_t OpenItem(std::string_view name, std::string_view password, std::string& file_key,
                   bool may_write = true);
  void CloseItem(int32_t index);
  int32_t OpenCount(int32_t index) const;
  // A reloaded directory learns of the handles that are open on its items.
  void MarkOpen(int32_t index);
  // Writes the access times that wait (see OpenItem).
  void WritePendingAccessTimes();

  bool Rename(std::string_view old_name, std::string_view new_name);
  bool CheckFilePassword(std::string_view name, std::string_view password);
  // Marks a closed item deleted (its slot stays until reused).
  void DeleteItem(int32_t index);

  int32_t FindFirst(std::string_view path, uint32_t attributes, TFSFSSearchRec& search);
  int32_t FindNext(TFSFSSearchRec& search);
  void FindClose(TFSFSSearchRec& search);

  int LastError() const { return last_error_; }
  const TIntegerArray& DirPages() const { return dir_pages_; }
  int32_t ItemsPerPage() const { return items_per_page_; }

 private:
  struct Search {
    bool open = false;
    std::vector<int32_t> matches;
    size_t cursor = 0;
  };
  void WriteDirPage(size_t page_index, const char* load_error, const char* save_error);
  void FillSearch(TFSFSSearchRec& search, int32_t index) const;
  bool IsFolderOrRoot(int32_t index) const;

  TPageFileManager& page_file_;
  TFreeSpaceManager& free_space_;
  int32_t items_per_page_;
  TDIRArray items_;
  TIntegerArray dir_pages_;
  std::vector<int32_t> dir_next_;  // next-page field of each directory page as stored
  std::vector<int32_t> open_counts_;
  std::vector<std::pair<int32_t, uint64_t>> pending_access_;  // item, access time
  std::vector<Search> searches_;
  int32_t current_folder_ = kRootFolder;
  int last_error_ = 0;
};

}  // namespace frim
