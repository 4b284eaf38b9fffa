/*
 * Keeps a container's directory: one fixed-size record per file or folder, packed into a chain of
 * directory pages that Load reads whole at open and WriteDirPage rewrites one page at a time.
 * TDIRArray holds the records in memory with two sorted index vectors (by case-folded name and by
 * parent) and a sorted list of deleted slots, and every change goes through UpdateItem or AddItem
 * so that those lists stay in step. TDIRManager builds paths, opening, renaming and searching on
 * top of it, tracks open counts per record, and grows the page chain through the free-space
 * manager inside one page-write batch. Deleted records keep their slot and are reused by the next
 * AddItem before any page is added.
 */
#include "engine/storage/directory.h"

#include <algorithm>
#include <set>
#include <atomic>
#include <cstring>

#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"
#include "engine/storage/free_space.h"
#include "engine/storage/page_file.h"

namespace frim {
namespace {

// Shared by every TDIRManager in the process: once a directory has more pages than this, new
// directory pages are requested with the uniform flag set.
std::atomic<int32_t> g_dir_page_threshold{8};

// Little-endian, byte by byte, so the on-disk layout does not depend on the host's byte order;
// Get32 and Get64 undo these exactly.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}
uint64_t Get64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// ASCII-only case folding: bytes of multi-byte characters are compared as they are, so only A to Z
// match their lower-case forms.
unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

// ---- items and names ----

void TDirItem::Store(uint8_t* out) const {
  // Zeroing first pads the name with NULs, which Load relies on through strnlen; a name of exactly
  // kMaxNameLength bytes needs no terminator.
  std::memset(out, 0, kDirItemSize);
  Put32(out, static_cast<uint32_t>(FirstMapPageNo));
  Put64(out + 4, static_cast<uint64_t>(Size));
  Put64(out + 12, CreationTime);
  Put64(out + 20, ModificationTime);
  Put64(out + 28, AccessTime);
  Put32(out + 36, Attributes);
  Put32(out + 40, static_cast<uint32_t>(Parent));
  std::memcpy(out + 48, PasswordBlock.data(), PasswordBlock.size());
  out[220] = IsFolder ? 1 : 0;
  out[221] = IsDeleted ? 1 : 0;
  out[222] = HasOwnPassword ? 1 : 0;
  // Cut again here so that a Name set directly on the item can never overrun the name field into
  // the change stamp at offset 484.
  std::string stored = CutName(Name);
  std::memcpy(out + 224, stored.data(), stored.size());
  Put32(out + 484, ChangeStamp);
}

TDirItem TDirItem::Load(const uint8_t* in) {
  TDirItem item;
  item.FirstMapPageNo = static_cast<int32_t>(Get32(in));
  item.Size = static_cast<int64_t>(Get64(in + 4));
  item.CreationTime = Get64(in + 12);
  item.ModificationTime = Get64(in + 20);
  item.AccessTime = Get64(in + 28);
  item.Attributes = Get32(in + 36);
  item.Parent = static_cast<int32_t>(Get32(in + 40));
  std::memcpy(item.PasswordBlock.data(), in + 48, item.PasswordBlock.size());
  item.IsFolder = in[220] != 0;
  item.IsDeleted = in[221] != 0;
  item.HasOwnPassword = in[222] != 0;
  const char* name = reinterpret_cast<const char*>(in + 224);
  // strnlen stops at the first NUL or after kMaxNameLength bytes, whichever comes first.
  item.Name.assign(name, strnlen(name, kMaxNameLength));
  item.ChangeStamp = Get32(in + 484);
  return item;
}

// Names are cut at an embedded NUL, since the stored form could not hold anything after it.
std::string CutName(std::string_view name) {
  size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  if (name.size() <= kMaxNameLength) return std::string(name);
  size_t cut = kMaxNameLength;
  // Step back over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  // name[cut] is the first byte left out; if it continues a multi-byte character, cut moves back
  // to that character's lead byte. With a limit of 4, "abc" followed by a two-byte character C3 A9
  // gives name[4] = A9, so cut becomes 3 and "abc" is kept.
  return std::string(name.substr(0, cut));
}

// Orders names byte by byte after ASCII folding, and a shorter name before a longer one it
// prefixes: "ABC" against "abd" gives -1, "ab" against "AB" gives 0. The name index, lookups and
// Rename all use this same order.
int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SplitPath(std::string_view path, std::string& folder, std::string& name) {
  folder.clear();
  if (path.empty()) {
    name.clear();
    return false;
  }
  // The last character is left out of the search so that a trailing separator is not taken as the
  // split point: "f\\d.dat" gives folder "f" and name "d.dat" (true), "f\\" gives name "f"
  // (false), "\\x" gives an empty folder and "x" (true), and "\\" alone stays the name "\\".
  std::string_view body = path.substr(0, path.size() - 1);
  size_t sep = body.find_last_of("\\/");
  std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (!last.empty() && IsSeparator(last.back()) && last.size() > 1) last.remove_suffix(1);
  name.assign(last);
  if (sep == std::string_view::npos) return false;
  folder.assign(path.substr(0, sep));
  return true;
}

// Wildcard match with backtracking to the last star: on a mismatch the star takes one more name
// byte and matching resumes after it. "a*c" against "abxc" first fails at b, then retries with the
// star covering "b" and "bx" until c meets c. "*.*" matches every name, with or without a dot.
bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || Fold(static_cast<unsigned char>(mask[m])) ==
                                      Fold(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

uint64_t DirItemNow() {
  // Times are kept to 2 seconds, as DOS date/time values of the clock. Time
  // zones differ from UTC by whole minutes, so cutting the UTC time gives the
  // same value as cutting the local time, without asking for the zone on
  // every write.
  const uint64_t now = CurrentFileTime();
  return now - now % (2 * kFileTimeTicksPerSecond);
}

// ---- TDIRArray ----

void TDIRArray::SetSize(int32_t n) {
  // Only reserves room; items are still added one by one with AddItem, which keeps the indexes and
  // the deleted list in step.
  if (n < ItemCount()) {
    throw Exception("TDIRArray.SetSize - newSize < itemCount error.  newSize = " + std::to_string(n) +
                    " itemCount = " + std::to_string(ItemCount()));
  }
  items_.reserve(static_cast<size_t>(n));
}

int32_t TDIRArray::AddItem(const TDirItem& item) {
  items_.push_back(item);
  const int32_t index = ItemCount() - 1;
  if (item.IsDeleted) {
    // Deleted records are kept out of the name and parent indexes, so lookups and listings never
    // see them.
    deleted_.push_back(index);  // the highest number so far: stays sorted
  } else {
    IndexInsert(index);
  }
  return index;
}

const TDirItem& TDIRArray::ReadItem(int32_t index) const {
  if (index < 0 || index >= ItemCount()) {
    throw Exception("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(index));
  }
  return items_[static_cast<size_t>(index)];
}

void TDIRArray::UpdateItem(int32_t index, const TDirItem& item) {
  if (index < 0 || index >= ItemCount()) {
    throw Exception("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(index));
  }
  TDirItem& slot = items_[static_cast<size_t>(index)];
  const bool was_live = !slot.IsDeleted;
  // The old entry must be taken out of the indexes before the slot is overwritten, because
  // NamePosition and ParentPosition find it by its old name and parent.
  if (was_live) IndexRemove(index);
  slot = item;
  slot.Name = CutName(item.Name);
  // The deleted list is kept sorted so that FirstDeleted returns the lowest free slot; a live
  // record that was listed is taken off it here.
  auto del = std::lower_bound(deleted_.begin(), deleted_.end(), index);
  const bool listed = del != deleted_.end() && *del == index;
  if (slot.IsDeleted) {
    if (!listed) deleted_.insert(del, index);
  } else {
    if (listed) deleted_.erase(del);
    IndexInsert(index);
  }
}

// Several records may share a name in different folders, so the search walks the run of equal
// names to find this exact index; reaching the end of the run means the index and the records
// disagree.
size_t TDIRArray::NamePosition(int32_t index) const {
  const std::string& name = items_[static_cast<size_t>(index)].Name;
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [&](int32_t e, const std::string& n) {
    return CompareNames(items_[static_cast<size_t>(e)].Name, n) < 0;
  });
  for (; it != by_name_.end() && CompareNames(items_[static_cast<size_t>(*it)].Name, name) == 0; ++it) {
    if (*it == index) return static_cast<size_t>(it - by_name_.begin());
  }
  throw Exception("TDIRArray.UpdateItem - old name position not found. Position = " +
                  std::to_string(index) + ", ItemCount = " + std::to_string(ItemCount()) +
                  ", FileName = \"" + name + "\"");
}

size_t TDIRArray::ParentPosition(int32_t index) const {
  const int32_t parent = items_[static_cast<size_t>(index)].Parent;
  auto it = std::lower_bound(by_parent_.begin(), by_parent_.end(), parent, [&](int32_t e, int32_t p) {
    return items_[static_cast<size_t>(e)].Parent < p;
  });
  for (; it != by_parent_.end() && items_[static_cast<size_t>(*it)].Parent == parent; ++it) {
    if (*it == index) return static_cast<size_t>(it - by_parent_.begin());
  }
  throw Exception("TDIRArray.UpdateItem - old parentID position not found. Position = " +
                  std::to_string(index) + ", ItemCount = " + std::to_string(ItemCount()) +
                  ", ParentID = " + std::to_string(parent));
}

void TDIRArray::IndexInsert(int32_t index) {
  const TDirItem& item = items_[static_cast<size_t>(index)];
  // upper_bound places the new entry after all equal keys, so items with the same name or parent
  // keep the order in which they entered the index.
  auto n = std::upper_bound(by_name_.begin(), by_name_.end(), item.Name, [&](const std::string& name, int32_t e) {
    return CompareNames(name, items_[static_cast<size_t>(e)].Name) < 0;
  });
  by_name_.insert(n, index);
  auto p = std::upper_bound(by_parent_.begin(), by_parent_.end(), item.Parent, [&](int32_t parent, int32_t e) {
    return parent < items_[static_cast<size_t>(e)].Parent;
  });
  by_parent_.insert(p, index);
}

void TDIRArray::IndexRemove(int32_t index) {
  by_name_.erase(by_name_.begin() + static_cast<std::ptrdiff_t>(NamePosition(index)));
  by_parent_.erase(by_parent_.begin() + static_cast<std::ptrdiff_t>(ParentPosition(index)));
}

// Finds the name run first and then filters by parent, so the cost grows with how many folders
// hold an item of that name, not with the folder's size.
int32_t TDIRArray::FindChild(int32_t folder, std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [&](int32_t e, std::string_view n) {
    return CompareNames(items_[static_cast<size_t>(e)].Name, n) < 0;
  });
  for (; it != by_name_.end() && CompareNames(items_[static_cast<size_t>(*it)].Name, name) == 0; ++it) {
    if (items_[static_cast<size_t>(*it)].Parent == folder) return *it;
  }
  return -1;
}

// The result follows the parent index, that is, the order in which the children entered it.
std::vector<int32_t> TDIRArray::Children(int32_t folder) const {
  std::vector<int32_t> out;
  auto it = std::lower_bound(by_parent_.begin(), by_parent_.end(), folder, [&](int32_t e, int32_t p) {
    return items_[static_cast<size_t>(e)].Parent < p;
  });
  for (; it != by_parent_.end() && items_[static_cast<size_t>(*it)].Parent == folder; ++it) out.push_back(*it);
  return out;
}

int32_t TDIRArray::FirstDeleted() const { return deleted_.empty() ? -1 : deleted_.front(); }

// Walks the path one component at a time from start_folder. A leading separator restarts at the
// root, ".." goes to the parent (staying put at the root), and a single trailing separator is
// accepted: "a\\b\\" returns b's index. An empty component in the middle, as in "\\\\x", gives
// kPathInvalid; a missing name gives kPathNotFound.
int32_t TDIRArray::Resolve(std::string_view path, int32_t start_folder) const {
  if (path.empty() || start_folder < kRootFolder || start_folder >= ItemCount()) return kPathInvalid;
  if (path == "\\" || path == "/") return kRootFolder;
  int32_t current = start_folder;
  size_t begin = 0;
  bool first = true;
  while (true) {
    size_t end = begin;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view component = path.substr(begin, end - begin);
    const bool last = end >= path.size();
    const bool trailing = !last && end + 1 == path.size();
    if (component.empty()) {
      if (first) {
        current = kRootFolder;
      } else if (!last) {
        return kPathInvalid;
      }
    } else if (component == "..") {
      if (current >= ItemCount()) return kPathNotFound;
      if (current != kRootFolder) current = items_[static_cast<size_t>(current)].Parent;
    } else {
      // Components are cut the same way stored names are, so an over-long component still finds
      // the item it was stored as.
      current = FindChild(current, CutName(component));
      if (current < 0) return kPathNotFound;
    }
    if (last || trailing) break;
    begin = end + 1;
    first = false;
  }
  return current;
}

// ---- TDIRManager ----

void TDIRManager::SetDirectoryPageThreshold(int32_t pages) { g_dir_page_threshold = pages; }
int32_t TDIRManager::DirectoryPageThreshold() { return g_dir_page_threshold; }

TDIRManager::TDIRManager(TPageFileManager& page_file, TFreeSpaceManager& free_space)
    : page_file_(page_file),
      free_space_(free_space),
      items_per_page_(page_file.PageDataSize() / kDirItemSize) {
  // The records are read at construction; the manager throws if the directory pages cannot be
  // loaded.
  Load();
}

void TDIRManager::Load() {
  const ContainerHeader& h = page_file_.Header();
  const int32_t page_count = h.DirPageCount();
  const int32_t item_count = h.DirItemCount();
  // The multiplication is done in 64 bits so that a damaged page count cannot overflow and slip
  // past the check that the pages can hold all the records.
  if (page_count < 0 || item_count < 0 ||
      static_cast<int64_t>(page_count) * items_per_page_ < item_count) {
    throw Exception("TDIRManager.Load - directory counts in the header are corrupted.");
  }
  dir_pages_.clear();
  dir_next_.clear();
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(page_count) * items_per_page_ * kDirItemSize);
  TPageRecord page = TPageRecord::New(items_per_page_ * kDirItemSize, ptDirectory);
  int32_t page_no = h.FirstDirPage();
  const TPageExpectation expect{ptDirectory, h.EncryptionType()};
  std::set<int32_t> visited;
  // Exactly DirPageCount pages are followed from FirstDirPage; the next-page value of the last
  // page is kept but not followed.
  for (int32_t i = 0; i < page_count; ++i) {
    // A next-page field is outside the checksum: a chain that leaves the
    // pages in use or comes back to itself is damage, not a directory.
    if (page_no < 1 || page_no >= h.PageCount() || free_space_.PageIsFree(page_no) ||
        !visited.insert(page_no).second ||
        !page_file_.ReadPageAs(page, page_no, expect, {}, items_per_page_ * kDirItemSize)) {
      throw Exception("TDIRManager.Load - can not load page, pageNo = " + std::to_string(page_no));
    }
    dir_pages_.push_back(page_no);
    dir_next_.push_back(page.Header.NextPage);
    // Only the first item_count records are parsed; slots left over on the last page are ignored.
    data.insert(data.end(), page.Data.begin(), page.Data.begin() + items_per_page_ * kDirItemSize);
    page_no = page.Header.NextPage;
  }
  items_ = TDIRArray();
  items_.SetSize(item_count);
  for (int32_t i = 0; i < item_count; ++i) {
    TDirItem item = TDirItem::Load(data.data() + static_cast<size_t>(i) * kDirItemSize);
    items_.AddItem(item);
  }
  // Open counts are per process and never stored, so a fresh load starts every record at zero.
  open_counts_.assign(static_cast<size_t>(item_count), 0);
}

// Rebuilds the whole page from the in-memory records and the next-page value remembered since
// Load, without reading the page first. Slots past the last record are written as zeros.
void TDIRManager::WriteDirPage(size_t page_index, const char* load_error, const char* save_error) {
  (void)load_error;  // the page headers are kept in memory since Load
  TPageRecord page;
  page.Header.NextPage = dir_next_[page_index];
  page.Header.PageType = ptDirectory;
  page.Header.EncryptionType = page_file_.Header().EncryptionType();
  page.Header.ChecksumType = kChecksumXor;
  page.Data.assign(static_cast<size_t>(items_per_page_) * kDirItemSize, 0);
  const int32_t first = static_cast<int32_t>(page_index) * items_per_page_;
  // Record index first + s lives at slot s of page page_index: with three records per page, record
  // 7 is slot 1 of page 2.
  for (int32_t s = 0; s < items_per_page_ && first + s < items_.ItemCount(); ++s) {
    items_.ReadItem(first + s).Store(page.Data.data() + static_cast<size_t>(s) * kDirItemSize);
  }
  const int32_t page_no = dir_pages_[page_index];
  if (!page_file_.WritePage(page, page_no, {}, items_per_page_ * kDirItemSize)) {
    throw Exception(std::string(save_error) + std::to_string(page_no));
  }
}

bool TDIRManager::AddItem(const TDirItem& item, int32_t* index) {
  last_error_ = 0;
  // The lowest deleted slot is reused first, so reuse rewrites one existing page and never grows
  // the chain or touches the header counts.
  const int32_t reuse = items_.FirstDeleted();
  if (reuse >= 0) {
    WriteItem(reuse, item);
    if (index) *index = reuse;
    return true;
  }
  // The batch gathers the page writes and the header save below, which are handed on together at
  // Commit.
  TPageWriteBatch batch(page_file_);
  ContainerHeader& h = page_file_.Header();
  const int32_t count = items_.ItemCount();
  // A new page is needed only when every slot of every page is taken; the search for it starts
  // next to the current last directory page, or at the first extent page for an empty directory.
  if (static_cast<int64_t>(dir_pages_.size()) * items_per_page_ == count) {
    const int32_t near = dir_pages_.empty() ? h.FirstExtentPage() : dir_pages_.back();
    const bool uniform = static_cast<int32_t>(dir_pages_.size()) > DirectoryPageThreshold();
    TIntegerArray got;
    if (!free_space_.GetPages(1, near, uniform, got)) {
      last_error_ = -17;
      return false;
    }
    if (!dir_pages_.empty()) {
      const int32_t last = dir_pages_.back();
      TPageRecord header_only;
      // Only the header of the last page is read and written back (data size 0), to point its
      // next-page field at the new page; dir_next_ is updated too so that later WriteDirPage calls
      // keep the link.
      if (!page_file_.ReadPage(header_only, last, false, {}, 0)) {
        throw Exception("TDIRManager.AddItem - can not load last page, pageNo = " + std::to_string(last));
      }
      header_only.Header.NextPage = got[0];
      if (!page_file_.WritePage(header_only, last, {}, 0)) {
        throw Exception("TDIRManager.AddItem - can not save last page, pageNo = " + std::to_string(last));
      }
      dir_next_.back() = got[0];
    } else {
      h.SetFirstDirPage(got[0]);
    }
    dir_pages_.push_back(got[0]);
    dir_next_.push_back(-1);
    h.SetDirPageCount(static_cast<int32_t>(dir_pages_.size()));
  }
  TDirItem stored = item;
  stored.Name = CutName(item.Name);
  const int32_t added = items_.AddItem(stored);
  // open_counts_ grows alongside the records so that every index has a count.
  open_counts_.push_back(0);
  h.SetDirItemCount(items_.ItemCount());
  WriteDirPage(static_cast<size_t>(added / items_per_page_), "TDIRManager.AddItem - can not load  page, pageNo = ",
               "TDIRManager.AddItem - can not save page, pageNo = ");
  page_file_.SaveHeader();
  if (!batch.Commit()) {
    throw Exception("TDIRManager.AddItem - can not save page, pageNo = " +
                    std::to_string(dir_pages_[static_cast<size_t>(added / items_per_page_)]));
  }
  if (index) *index = added;
  return true;
}

void TDIRManager::WriteItem(int32_t index, const TDirItem& item) {
  items_.UpdateItem(index, item);
  // A deleted record cannot stay open: its count is cleared so that a reused slot starts at zero.
  if (item.IsDeleted) open_counts_[static_cast<size_t>(index)] = 0;
  WriteDirPage(static_cast<size_t>(index / items_per_page_), "TDIRManager.WriteItem - can not load  page, pageNo = ",
               "TDIRManager.WriteItem - can not save page, pageNo = ");
}

bool TDIRManager::IsFolderOrRoot(int32_t index) const {
  // Indexes past the record count make ReadItem throw rather than return false.
  return index == kRootFolder || (index >= 0 && items_.ReadItem(index).IsFolder);
}

int32_t TDIRManager::CreateFile(std::string_view name, std::string_view password,
                                std::string_view answer, std::string_view question) {
  if (name.empty() || name == "\\" || name == "/") return -1;
  TDirItem item;
  std::string folder, last;
  if (SplitPath(name, folder, last)) {
    // The folder part is resolved from the current folder; an empty folder part keeps the current
    // folder.
    item.Parent = folder.empty() ? current_folder_ : items_.Resolve(folder, current_folder_);
  } else {
    item.Parent = current_folder_;
  }
  if (item.Parent < kRootFolder || last.empty() || !IsFolderOrRoot(item.Parent)) return -1;
  item.Name = CutName(last);
  if (!password.empty()) {
    item.HasOwnPassword = true;
    item.PasswordBlock = BuildPasswordBlock(password, question, answer);
  }
  const uint64_t now = DirItemNow();
  // All three times share one value, so a new file's creation, change and access times compare
  // equal.
  item.CreationTime = item.ModificationTime = item.AccessTime = now;
  int32_t index = -1;
  return AddItem(item, &index) ? index : -1;
}

bool TDIRManager::CreateFolder(std::string_view path) {
  // An existing folder of the same path is refused, so creating twice returns false the second
  // time.
  if (path.empty() || path == "\\" || path == "/" || FolderExists(path)) return false;
  TDirItem item;
  std::string folder, last;
  if (SplitPath(path, folder, last)) {
    item.Parent = folder.empty() ? current_folder_ : items_.Resolve(folder, current_folder_);
  } else {
    item.Parent = current_folder_;
  }
  if (item.Parent < kRootFolder || last.empty() || !IsFolderOrRoot(item.Parent)) return false;
  item.Name = CutName(last);
  item.Attributes = kFolderAttribute;
  item.IsFolder = true;
  const uint64_t now = DirItemNow();
  item.CreationTime = item.ModificationTime = item.AccessTime = now;
  return AddItem(item);
}

bool TDIRManager::FolderExists(std::string_view path) {
  // "." and the root always exist; everything else is looked up by a search that asks for folders.
  if (path == "\\" || path == "/" || path == ".") return true;
  if (path.empty()) return false;
  TFSFSSearchRec search;
  const bool found = FindFirst(path, kFolderAttribute, search) == 0;
  FindClose(search);
  return found;
}

// Recursive: the parent path is made first, then the last component. A single component is checked
// or created in the current folder; a failure to make any parent throws instead of returning
// false.
bool TDIRManager::ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::string folder, last;
  if (!SplitPath(path, folder, last) || folder.empty()) {
    return FolderExists(last) || CreateFolder(last);
  }
  if (!FolderExists(folder) && !ForceDirectories(folder)) {
    throw Exception("TDIRManager.ForceDirectories - ForceDirectories error!");
  }
  // Parts are joined with a backslash, which SplitPath and Resolve accept as they accept a slash.
  const std::string full = folder + "\\" + last;
  return FolderExists(full) || CreateFolder(full);
}

int32_t TDIRManager::OpenItem(std::string_view name, std::string_view password, std::string& file_key,
                              bool may_write) {
  file_key.clear();
  const int32_t index = Resolve(name);
  if (index < 0) return -1;
  TDirItem item = items_.ReadItem(index);
  if (item.IsFolder) return -1;
  // file_key is filled only by a successful password check; for items without their own password
  // it stays empty.
  if (item.HasOwnPassword && !CheckPasswordBlock(item.PasswordBlock, password, file_key)) return -1;
  // The count goes up before the access time is written, so even a read-only container tracks that
  // the item is open.
  ++open_counts_[static_cast<size_t>(index)];
  if (!page_file_.ReadOnly()) {
    item.AccessTime = DirItemNow();
    if (may_write) {
      WriteItem(index, item);
    } else {
      // At most one pending time per record: a later open replaces the earlier entry.
      std::erase_if(pending_access_, [index](const auto& entry) { return entry.first == index; });
      pending_access_.emplace_back(index, item.AccessTime);
    }
  }
  return index;
}

void TDIRManager::MarkOpen(int32_t index) {
  if (index >= 0 && index < items_.ItemCount()) ++open_counts_[static_cast<size_t>(index)];
}

void TDIRManager::WritePendingAccessTimes() {
  std::vector<std::pair<int32_t, uint64_t>> pending;
  // The list is taken out before any write, so each pending entry is written at most once and a
  // write that throws does not leave it queued.
  pending.swap(pending_access_);
  for (const auto& [index, time] : pending) {
    if (index >= items_.ItemCount()) continue;
    TDirItem item = items_.ReadItem(index);
    // Records deleted since, or already holding an equal or later access time, are left alone.
    if (item.IsDeleted || item.AccessTime >= time) continue;
    item.AccessTime = time;
    WriteItem(index, item);
  }
}

void TDIRManager::CloseItem(int32_t index) {
  if (index < 0 || index >= items_.ItemCount()) return;
  int32_t& count = open_counts_[static_cast<size_t>(index)];
  // Never goes below zero, so an extra close has no effect.
  if (count > 0) --count;
}

int32_t TDIRManager::OpenCount(int32_t index) const {
  if (index < 0 || index >= items_.ItemCount()) return -1;
  return open_counts_[static_cast<size_t>(index)];
}

bool TDIRManager::CheckFilePassword(std::string_view name, std::string_view password) {
  const int32_t index = Resolve(name);
  if (index < 0) return false;
  const TDirItem& item = items_.ReadItem(index);
  // Items without their own password accept any password.
  if (!item.HasOwnPassword) return true;
  std::string key;
  return CheckPasswordBlock(item.PasswordBlock, password, key);
}

// Only the record is marked; its slot becomes the first choice of the next AddItem.
void TDIRManager::DeleteItem(int32_t index) {
  TDirItem item = items_.ReadItem(index);
  item.IsDeleted = true;
  WriteItem(index, item);
}

bool TDIRManager::Rename(std::string_view old_name, std::string_view new_name) {
  const int32_t target = Resolve(new_name);
  // An existing target blocks the rename unless the two paths differ only in ASCII case, which
  // allows renaming "A.dat" to "a.dat".
  if (target >= 0 && CompareNames(old_name, new_name) != 0) return false;
  const int32_t index = Resolve(old_name);
  // Open items cannot be renamed, so handles never see their record move under them.
  if (index < 0 || OpenCount(index) > 0) return false;
  std::string folder, last;
  int32_t parent = current_folder_;
  if (SplitPath(new_name, folder, last)) {
    if (!folder.empty()) {
      parent = items_.Resolve(folder, current_folder_);
      if (parent < kRootFolder) {
        if (!ForceDirectories(folder)) return false;
        parent = items_.Resolve(folder, current_folder_);
        if (parent < kRootFolder) return false;
        // The new folders are counted on disk before an item names one.
        if (!page_file_.FlushBatch()) {
          throw Exception("TDIRManager.WriteItem - can not save page, pageNo = " +
                          std::to_string(dir_pages_.empty() ? 0 : dir_pages_.back()));
        }
      }
    }
  }
  if (last.empty() || last == ".." || !IsFolderOrRoot(parent)) return false;
  // A folder moved into itself or below itself would leave the tree.
  for (int32_t up = parent; up != kRootFolder; up = items_.ReadItem(up).Parent) {
    if (up == index) return false;
  }
  // One write moves the item: a process killed in between must find the
  // file under its old name or its new one.
  TDirItem item = items_.ReadItem(index);
  item.Parent = parent;
  // Clearing the deleted flag lets the same write move a record whatever state it was in, keeping
  // it on a single page write.
  item.IsDeleted = false;
  item.Name = CutName(last);
  item.ModificationTime = item.AccessTime = DirItemNow();
  WriteItem(index, item);
  return true;
}

void TDIRManager::FillSearch(TFSFSSearchRec& search, int32_t index) const {
  const TDirItem& item = items_.ReadItem(index);
  search.Time = 0;
  // A time the date conversion rejects leaves Time at 0 instead of failing the search.
  try {
    search.Time = static_cast<int32_t>(
        DateTimeToFileDate(FileTimeToDateTime(FileTimeToLocalFileTime(item.ModificationTime))));
  } catch (const Exception&) {
  }
  // Size holds only the low 32 bits; the full size is split across SizeHigh and SizeLow. A size of
  // 5,000,000,000 gives SizeHigh 1 and SizeLow 705,032,704.
  search.Size = static_cast<int32_t>(static_cast<uint32_t>(item.Size));
  search.Attr = item.Attributes;
  search.Name = item.Name;
  search.FindData.Attributes = item.Attributes;
  search.FindData.CreationTime = item.CreationTime;
  search.FindData.AccessTime = item.AccessTime;
  search.FindData.ModificationTime = item.ModificationTime;
  search.FindData.SizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(item.Size) >> 32);
  search.FindData.SizeLow = static_cast<uint32_t>(static_cast<uint64_t>(item.Size));
  search.FindData.Name = item.Name;
}

int32_t TDIRManager::FindFirst(std::string_view path, uint32_t attributes, TFSFSSearchRec& search) {
  // The first closed slot is reused, so handle numbers stay small and a closed handle's number can
  // come back for a later search.
  size_t slot = 0;
  while (slot < searches_.size() && searches_[slot].open) ++slot;
  if (slot == searches_.size()) searches_.emplace_back();
  Search& s = searches_[slot];
  s.open = true;
  s.matches.clear();
  s.cursor = 0;
  search.FindHandle = static_cast<int32_t>(slot);
  // Of the attribute bits in 0x1E, those not asked for are excluded: asking for none of them
  // excludes any item carrying one of them.
  search.ExcludeAttr = (attributes & 0x1E) ^ 0x1E;

  const int32_t start = !path.empty() && IsSeparator(path.front()) ? kRootFolder : current_folder_;
  std::string folder_part, mask;
  int32_t folder = start;
  if (SplitPath(path, folder_part, mask) && !folder_part.empty()) {
    folder = items_.Resolve(folder_part, start);
  }
  if (folder < kRootFolder) {
    s.open = false;
    return kPathInvalid;
  }
  // All matches are gathered now, so records added, renamed or deleted during the search do not
  // change what FindNext returns.
  for (int32_t child : items_.Children(folder)) {
    const TDirItem& item = items_.ReadItem(child);
    if (item.Attributes & search.ExcludeAttr) continue;
    if (MatchesMask(item.Name, mask)) s.matches.push_back(child);
  }
  // A search with no match is closed at once; the caller need not call FindClose, though doing so
  // does no harm.
  if (s.matches.empty()) {
    s.open = false;
    return kSearchNoMore;
  }
  FillSearch(search, s.matches[0]);
  return 0;
}

int32_t TDIRManager::FindNext(TFSFSSearchRec& search) {
  if (search.FindHandle < 0 || static_cast<size_t>(search.FindHandle) >= searches_.size()) {
    return kSearchNoMore;
  }
  Search& s = searches_[static_cast<size_t>(search.FindHandle)];
  if (!s.open) return kSearchClosed;
  // The first match was handed out by FindFirst, so the cursor steps on from index 0.
  if (s.cursor + 1 >= s.matches.size()) return kSearchNoMore;
  ++s.cursor;
  FillSearch(search, s.matches[s.cursor]);
  return 0;
}

void TDIRManager::FindClose(TFSFSSearchRec& search) {
  // An out-of-range handle is ignored; the slot is freed of its matches and left for the next
  // FindFirst.
  if (search.FindHandle < 0 || static_cast<size_t>(search.FindHandle) >= searches_.size()) return;
  Search& s = searches_[static_cast<size_t>(search.FindHandle)];
  s.open = false;
  s.matches.clear();
  s.matches.shrink_to_fit();
}

}  // namespace frim
