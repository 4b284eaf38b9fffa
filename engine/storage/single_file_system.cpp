/*
 * Provides a file system held in one container file. TFSingleFileSystem turns file calls such as
 * create, open, read, write, resize, delete, rename and search into work for the page file and the
 * free-space, directory and page-map managers built on it. Most calls run inside a Scope, which
 * takes the container lock, catches up with other processes, reloads the managers when the page
 * file's generation has moved, and at its end lets the lock go unless a change is pending. Page
 * writes gather in TPageWriteBatch objects, and Flush commits them, or only marks them due inside
 * a commit group. Plain images of the page last read (ahead_*) and last written (tail_*) are
 * shared between calls and dropped on every change that could make them stale.
 */
#include "engine/storage/single_file_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/free_space.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/page_map.h"

namespace frim {
namespace {

// Pages moved by one stream call.
constexpr int32_t kMaxRunPages = 256;


// Wraps text in double quotes and doubles each quote inside: a"b becomes "a""b".
std::string DoubleQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Guards g_input_box, which SetPasswordInputBox may replace while another thread reads it.
std::mutex g_input_box_mutex;
TPasswordInputBox g_input_box;

// The box is copied under the mutex and called outside it, so a waiting dialog holds no lock. With
// no box set the answer is false. The first %s of the title format is replaced by the file name.
bool AskInputBox(const std::string& file_name, std::string& password) {
  TPasswordInputBox box;
  {
    std::lock_guard<std::mutex> lock(g_input_box_mutex);
    box = g_input_box;
  }
  if (!box) return false;
  std::string title = kPasswordBoxTitleFormat;
  title.replace(title.find("%s"), 2, file_name);
  return box(title, kPasswordBoxPrompt, password);
}

}  // namespace

void SetPasswordInputBox(TPasswordInputBox box) {
  std::lock_guard<std::mutex> lock(g_input_box_mutex);
  g_input_box = std::move(box);
}

TFSingleFileSystem::TFSingleFileSystem(const std::string& file_name, int64_t part_size,
                                       int32_t extent_page_count, int32_t page_size,
                                       std::string_view answer, std::string_view question,
                                       std::string_view password, bool in_memory, uint16_t mode,
                                       int64_t busy_timeout_ms)
    : file_name_(file_name), mode_(mode), in_memory_(in_memory) {
  // Create mode over a file already on disk with in_memory set opens read-write instead.
  if (in_memory && mode == kCreateMode && ::frim::FileExists(file_name)) {
    mode_ = kModeReadWrite;  // the memory copy starts from the existing file
  }
  // The page file checks the password on the header alone; no page is read
  // before the check has passed.
  page_file_ = std::make_unique<TPageFileManager>(file_name, part_size, extent_page_count, page_size,
                                                  in_memory, answer, question, password, mode_, busy_timeout_ms);
  // Outside create mode, an encrypted container that gave no master key is rejected before any
  // manager reads a page.
  if (mode_ != kCreateMode && page_file_->Encrypted() && page_file_->MasterKey().empty()) {
    throw Exception("TFSingleFileSystem.Create - invalid password specified, file name = " +
                    DoubleQuoted(file_name));
  }
  // The directory and page-map managers both take the free-space manager, so it is built first.
  // ReloadManagers destroys them in the reverse order.
  free_space_ = std::make_unique<TFreeSpaceManager>(*page_file_);
  directory_ = std::make_unique<TDIRManager>(*page_file_, *free_space_);
  page_maps_ = std::make_unique<TUserFilePageMapManager>(*page_file_, *free_space_);
  read_only_ = page_file_->ReadOnly();
  exclusive_ = page_file_->Exclusive();
  // BeginOperation compares this value with the page file's generation to decide whether the
  // managers must be read again.
  managers_generation_ = page_file_->Generation();
  // The page file opened under a shared lock that covered the loading above.
  if (TContainerLock* lock = page_file_->Lock(); lock && !page_file_->ChangedSinceCommit()) lock->Unlock();
}

// Guards one operation: BeginOperation in the constructor, EndOperation in the destructor, so
// depths and the lock unwind on return and on exceptions. If BeginOperation throws, the destructor
// never runs, and BeginOperation undoes its own counts instead.
class TFSingleFileSystem::Scope {
 public:
  Scope(TFSingleFileSystem& container, bool write) : container_(container) {
    container_.BeginOperation(write);
    // Recorded after the lock is taken, so CheckOwnFailure raises only a failure that arose inside
    // this operation.
    failed_before_ = container_.page_file_->Failed();
  }
  ~Scope() { container_.EndOperation(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Reading may send collected pages out first: a failure there is this
  // operation's, even when what was asked for came back.
  void CheckOwnFailure() const {
    if (!failed_before_ && container_.page_file_->Failed()) container_.page_file_->ThrowFailure();
  }

 private:
  TFSingleFileSystem& container_;
  bool failed_before_ = false;
};

uint64_t TFSingleFileSystem::Generation() const { return page_file_->Generation(); }

// Reports the flag and clears it. A handle whose file is gone (ItemIndex below zero) reports true
// on every call, because that part is never cleared. An unknown handle gives false.
bool TFSingleFileSystem::TakeChangedElsewhere(int32_t handle) {
  TUserFileHandle* h = handles_.Find(handle);
  if (!h) return false;
  const bool changed = h->ChangedElsewhere || h->ItemIndex < 0;
  h->ChangedElsewhere = false;
  return changed;
}

int64_t TFSingleFileSystem::BusyTimeout() const {
  TContainerLock* lock = page_file_->Lock();
  return lock ? lock->BusyTimeout() : TContainerLock::kDefaultBusyTimeoutMs;
}

void TFSingleFileSystem::SetBusyTimeout(int64_t ms) {
  if (TContainerLock* lock = page_file_->Lock()) lock->SetBusyTimeout(ms);
}

// Without a container lock the answer is true; with one, only the reserved and exclusive levels
// count.
bool TFSingleFileSystem::HoldsWriter() const {
  TContainerLock* lock = page_file_->Lock();
  if (!lock) return true;
  const TContainerLock::Level level = lock->CurrentLevel();
  return level == TContainerLock::Level::kReserved || level == TContainerLock::Level::kExclusive;
}

void TFSingleFileSystem::ThrowIfFailed() const {
  if (page_file_->Failed() || page_file_->Poisoned()) page_file_->ThrowFailure();
}

// Must be called inside a catch block. The bare throw rethrows the exception being handled, unless
// ThrowIfFailed raised the page file's own failure first.
void TFSingleFileSystem::RethrowStoreFailure() const {
  // Whatever a manager made of a failed write, the caller learns its cause.
  ThrowIfFailed();
  throw;
}

void TFSingleFileSystem::BeginAccess(bool write) {
  if (page_file_->Poisoned()) page_file_->ThrowFailure();
  TContainerLock* lock = page_file_->Lock();
  // Only the outermost access that finds no lock held takes one: reserved for a write, shared for
  // a read.
  if (access_depth_ == 0 && lock && lock->CurrentLevel() == TContainerLock::Level::kNone) {
    for (;;) {
      if (write) {
        lock->LockReserved();
      } else {
        lock->LockShared();
      }
      bool recover = false;
      try {
        page_file_->CatchUp(recover);
      } catch (...) {
        // access_depth_ has not been raised yet, so no EndAccess will follow to let this lock go.
        lock->Unlock();
        throw;
      }
      if (!recover) break;
      // Recover lets the lock go, so the loop locks again and catches up once more before the
      // access goes on.
      page_file_->Recover();  // ends with the lock let go: take it again
    }
  } else if (write && lock) {
    lock->LockReserved();  // an outer scope or a pending change holds a lock already
  }
  ++access_depth_;
}

void TFSingleFileSystem::BeginOperation(bool write) {
  BeginAccess(write);
  // The managers are used only inside operations: between two of them they
  // can be read afresh, whatever scope the caller holds.
  if (operation_depth_++ > 0 || page_file_->Generation() == managers_generation_) return;
  try {
    ReloadManagers();
  } catch (...) {
    // EndOperation undoes both the operation count and the access count taken above before the
    // exception leaves.
    EndOperation();
    throw;
  }
}

void TFSingleFileSystem::EndOperation() {
  --operation_depth_;
  EndAccess();
}

void TFSingleFileSystem::EndAccess() {
  // Guarded so that an unmatched call cannot drive the depth below zero.
  if (access_depth_ > 0) --access_depth_;
  if (access_depth_ > 0) return;
  // A failed change keeps every later write of the scope failing (a batch
  // must not commit half of itself); the next scope starts afresh.
  if (page_file_->Failed()) {
    change_noted_ = false;  // the change was undone
    page_file_->ResetAfterFailure();
  }
  TContainerLock* lock = page_file_->Lock();
  if (!lock) return;
  // The lock stays while a change is noted or uncommitted, so no other process sees it half made;
  // a poisoned page file always lets it go.
  if (!page_file_->Poisoned() && (change_noted_ || page_file_->ChangedSinceCommit())) return;
  lock->Unlock();
}

// Opens a write scope only to take the reserved lock. change_noted_ then makes EndAccess keep that
// lock after the scope ends.
void TFSingleFileSystem::NoteChange() {
  if (read_only_ || !page_file_->Lock()) return;
  Scope scope(*this, true);
  change_noted_ = true;
}

// Undoes the uncommitted change and forgets a due commit. The lock is released here only with no
// access open; otherwise the outermost EndAccess decides.
void TFSingleFileSystem::RollBack() {
  if (read_only_ || in_memory_) return;
  page_file_->RollBackChange();
  change_noted_ = false;
  commit_due_ = false;
  TContainerLock* lock = page_file_->Lock();
  if (lock && access_depth_ == 0) lock->Unlock();
}

void TFSingleFileSystem::ReloadManagers() {
  // The page maps and the directory hold references to the free-space manager, so they go first.
  page_maps_.reset();
  directory_.reset();
  free_space_.reset();
  tail_page_ = -1;
  // Cached page images and the page list describe the old state and are dropped with it.
  DropReadAhead();
  pages_.clear();
  free_space_ = std::make_unique<TFreeSpaceManager>(*page_file_);
  directory_ = std::make_unique<TDIRManager>(*page_file_, *free_space_);
  page_maps_ = std::make_unique<TUserFilePageMapManager>(*page_file_, *free_space_);
  // Open files follow their names: another process may have replaced a
  // file (a new item) or removed it (the handle then finds nothing).
  for (size_t at = 0; at < static_cast<size_t>(handles_.ItemCount()); ++at) {
    // A handle stays on its item only when that item is not deleted and its name still resolves to
    // it. Otherwise the name is looked up again and the handle is flagged.
    TUserFileHandle& handle = *handles_.ValueAt(at);
    if (handle.ItemIndex < 0) continue;
    bool same = handle.ItemIndex < directory_->ItemCount();
    if (same) {
      const TDirItem& item = directory_->ReadItem(handle.ItemIndex);
      same = !item.IsDeleted && directory_->Resolve(handle.Name) == handle.ItemIndex;
    }
    if (!same) {
      handle.ItemIndex = directory_->Resolve(handle.Name);
      handle.ChangedElsewhere = true;
    }
    // A name that now resolves to a folder cannot be read as a file, so the handle is detached.
    if (handle.ItemIndex >= 0 && directory_->ReadItem(handle.ItemIndex).IsFolder) handle.ItemIndex = -1;
    if (handle.ItemIndex < 0) continue;
    // The new directory manager starts with no open counts; marking restores them, so
    // DeleteInScope still refuses this file.
    directory_->MarkOpen(handle.ItemIndex);
    const uint32_t stamp = directory_->ReadItem(handle.ItemIndex).ChangeStamp;
    // Another process's write gives the item a new ChangeStamp. This handle's own writes store
    // theirs in SeenStamp, so they do not trigger the flag.
    if (stamp != handle.SeenStamp) handle.ChangedElsewhere = true;
    handle.SeenStamp = stamp;
  }
  change_noted_ = false;
  managers_generation_ = page_file_->Generation();
}

TFSingleFileSystem::~TFSingleFileSystem() {
  handles_.Clear();
  try {
    // Handles are cleared first, then uncommitted pages are committed unless the container is
    // read-only.
    if (!read_only_) page_file_->Flush();
  } catch (const std::exception&) {
    // A destructor cannot report; the data were written already.
  }
}



// Opens only the header, read-only. An unencrypted file accepts any password; an encrypted one
// accepts the password when a master key comes out.
bool TFSingleFileSystem::CheckPassword(const std::string& file_name, std::string_view password) {
  TPageFileManager page_file(file_name, TFSFSHugeFile::kAutomaticPartSize, 8, 4096, false, {}, {},
                             password, kModeReadOnly | kModeHeaderOnly);
  return !page_file.Encrypted() || !page_file.MasterKey().empty();
}

// Header-only, read-only open with no password, done only to read the encryption type.
bool TFSingleFileSystem::IsEncrypted(const std::string& file_name) {
  TPageFileManager page_file(file_name, TFSFSHugeFile::kAutomaticPartSize, 8, 4096, false, {}, {},
                             {}, kModeReadOnly | kModeHeaderOnly);
  return page_file.Encrypted();
}

// Only kFsNoFreeSpace calls a handler; every code is kept in last_error_.
void TFSingleFileSystem::ReportFailure(int code) {
  last_error_ = code;
  if (code == kFsNoFreeSpace && OnNoFreeSpace) OnNoFreeSpace(*this);
}

std::string TFSingleFileSystem::PageKey(const TUserFileHandle& handle, const TDirItem& item) const {
  // A file with its own password uses the key that OpenItem returned into the handle.
  return item.HasOwnPassword ? handle.FileKey : std::string();  // empty: the container's key
}

// Files with their own password are always enciphered with Rijndael; the others follow the
// container's header.
uint8_t TFSingleFileSystem::PageEncryption(const TDirItem& item) const {
  return item.HasOwnPassword ? kEncryptionRijndael : page_file_->Header().EncryptionType();
}

int32_t TFSingleFileSystem::FileCreate(std::string_view name, std::string_view password,
                                       std::string_view question, std::string_view answer) {
  if (read_only_) return kFsNotFound;
  Scope scope(*this, true);
  try {
    PrepareWrite();
    // A file of the same name is deleted first; kFsFileIsOpen when that is refused, for instance
    // while the file is open.
    if (FileExists(name) && !FileDelete(name)) return kFsFileIsOpen;
    int32_t index = -1;
    {
      TPageWriteBatch batch(*page_file_);
      index = directory_->CreateFile(name, password, answer, question);
      if (index < 0) ReportFailure(directory_->LastError());
      if (!batch.Commit()) ReportFailure(page_file_->LastError());
    }
    ThrowIfFailed();
    return index < 0 ? kFsNotFound : index;
  } catch (...) {
    RethrowStoreFailure();
  }
}

int32_t TFSingleFileSystem::FileOpen(std::string_view name, uint16_t mode, std::string_view password,
                                     std::string_view question, std::string_view answer) {
  Scope scope(*this, mode == kCreateMode);
  try {
    std::string given(password);
    // In create mode the file is made first, replacing any old one, then opened like any other.
    if (mode == kCreateMode) {
      FileCreate(name, password, question, answer);
    } else {
      const int32_t index = directory_->Resolve(name);
      if (index >= 0 && directory_->ReadItem(index).HasOwnPassword) {
        // Asks again until the password checks out: OnPassword when set, else the installed input
        // box. A cancel, or no box at all, gives kFsNotFound.
        while (!directory_->CheckFilePassword(name, given)) {
          bool cancel = true;
          if (OnPassword) {
            OnPassword(*this, std::string(name), given, cancel);
          } else {
            cancel = !AskInputBox(std::string(name), given);
          }
          if (cancel) return kFsNotFound;
        }
      }
    }
    std::string key;
    // An access time is never worth a failed open: it waits while nothing may be written.
    const int32_t index = directory_->OpenItem(name, given, key, HoldsWriter() && !page_file_->Failed());
    ThrowIfFailed();
    if (index < 0) return kFsNotFound;
    auto handle = std::make_unique<TUserFileHandle>();
    handle->ItemIndex = index;
    handle->Name = std::string(name);
    handle->SeenStamp = directory_->ReadItem(index).ChangeStamp;
    handle->Mode = mode;
    handle->FileKey = std::move(key);
    // The caller gets a handle number, not the item index, so ReloadManagers can move a handle to
    // a new item.
    const int32_t number = handles_.NextNumber();
    handles_.Insert(number, std::move(handle));
    return number;
  } catch (...) {
    RethrowStoreFailure();
  }
}

// Runs without a Scope. Deferred page writes go out first, and a failure there is recorded in
// last_error_, not raised.
void TFSingleFileSystem::FileClose(int32_t handle) {
  TUserFileHandle* h = handles_.Find(handle);
  if (!h) return;
  if (!page_file_->FlushDeferred()) last_error_ = page_file_->LastError();
  directory_->CloseItem(h->ItemIndex);
  handles_.Delete(handle);
}

int64_t TFSingleFileSystem::FileRead(int32_t handle, void* buffer, int64_t count) {
  last_error_ = 0;
  TUserFileHandle* h = handles_.Find(handle);
  // The handle is looked up before the Scope, so a bad handle, a negative position or a count of
  // zero or less returns 0 without taking a lock.
  if (!h || h->Position < 0 || count <= 0) return 0;
  Scope scope(*this, false);
  if (h->ItemIndex < 0) return 0;  // another process removed the file
  const TDirItem& item = directory_->ReadItem(h->ItemIndex);
  // Clipped to the file's size: position 10 in a 25-byte file with count 100 reads 15 bytes.
  const int64_t n = std::min(count, item.Size - h->Position);
  if (n <= 0) return 0;
  // Ownership of pages is scanned once per object before the first read, so chains that claim the
  // same page are marked damaged before they are used.
  ScanPages(false);
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  if (item.FirstMapPageNo != -1) page_maps_->GetMaps(item, maps, data);
  const int64_t D = page_file_->PageDataSize();
  // Position 10000 with D 4000 starts in data page 2, 2000 bytes in.
  const int64_t first_index = h->Position / D;
  const uint8_t encryption = PageEncryption(item);
  if (!data || first_index >= static_cast<int64_t>(data->size())) {
    throw Exception("TFSingleFileSystem.FileRead - no pages were found by UFM.");
  }
  const std::string key = PageKey(*h, item);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  int64_t index = first_index;
  int64_t skip = h->Position % D;
  const int64_t page_count = static_cast<int64_t>(data->size());
  // A sequential read starts in the page the previous one ended in.
  if (ahead_count_ == 1 && (*data)[static_cast<size_t>(index)] == ahead_first_) {
    const int64_t bytes = std::min(D - skip, n);
    std::memcpy(out, ahead_plain_.data() + skip, static_cast<size_t>(bytes));
    done = bytes;
    skip = 0;
    ++index;
  }
  // Neighbouring entries with consecutive page numbers, up to the last page needed and at most
  // kMaxRunPages, are read in one call.
  while (done < n && index < page_count) {
    const int32_t page = (*data)[static_cast<size_t>(index)];
    const int64_t last_needed = (h->Position + n - 1) / D;
    int32_t run = 1;
    while (index + run <= last_needed && index + run < page_count && run < kMaxRunPages &&
           (*data)[static_cast<size_t>(index + run)] == page + run) {
      ++run;
    }
    const int64_t bytes = std::min(run * D - skip, n - done);
    // The page a read ends inside is kept for the next call.
    const bool ends_inside = (skip + bytes) % D != 0;
    if (ends_inside) ahead_plain_.resize(static_cast<size_t>(D));
    // Cleared before the read so that a failed read never leaves a stale image claimed.
    ahead_count_ = 0;
    int32_t good = 0;
    if (!page_file_->ReadPageRun(page, run, static_cast<size_t>(skip),
                                 std::span<uint8_t>(out + done, static_cast<size_t>(bytes)), encryption,
                                 key, good,
                                 ends_inside ? std::span<uint8_t>(ahead_plain_) : std::span<uint8_t>())) {
      last_error_ = page_file_->LastError();
      // Pages that came back whole before the failure still count: good 2, skip 100 and D 4000 add
      // 7900 bytes, capped at this run's bytes.
      if (good > 0) done += std::min(good * D - skip, bytes);
      break;
    }
    if (ends_inside) {
      ahead_first_ = page + run - 1;
      ahead_count_ = 1;
    }
    done += bytes;
    index += run;
    skip = 0;
  }
  if (last_error_ != 0) DropReadAhead();
  h->Position += done;
  scope.CheckOwnFailure();
  return done;
}

// A read-only container takes no lock: kErrDataWrite and 0.
int64_t TFSingleFileSystem::FileWrite(int32_t handle, const void* buffer, int64_t count) {
  last_error_ = 0;
  TUserFileHandle* h = handles_.Find(handle);
  if (count <= 0 || !h || h->Position < 0) return 0;
  if (read_only_) {
    last_error_ = kErrDataWrite;
    return 0;
  }
  Scope scope(*this, true);
  try {
    const int64_t written = WriteInScope(*h, buffer, count);
    ThrowIfFailed();
    return written;
  } catch (...) {
    RethrowStoreFailure();
  }
}

int64_t TFSingleFileSystem::WriteInScope(TUserFileHandle& handle, const void* buffer, int64_t count) {
  TUserFileHandle* h = &handle;
  if (h->ItemIndex < 0) {
    last_error_ = kErrDataWrite;
    return 0;
  }
  PrepareWrite();
  const int32_t index = h->ItemIndex;
  // A copy: sizes, times and stamp change on it, and it is written back once at the end.
  TDirItem item = directory_->ReadItem(index);
  const int64_t D = page_file_->PageDataSize();
  TPageWriteBatch batch(*page_file_);
  // The pages this write touches may be the one held for read-ahead.
  DropReadAhead();
  const int32_t pages_before = page_maps_->DataPageCount(item);
  // New pages are not zero-filled here: those the write covers are written
  // whole below, and only the gap in front of the write is zero-filled.
  if (!page_maps_->PagesForRange(item, true, count, h->Position, pages_, false)) {
    // pages_ then holds one page number per data page the write touches; entry i is data page
    // first_index + i.
    ReportFailure(page_maps_->LastError());
    return 0;
  }
  const int32_t first_index = static_cast<int32_t>(h->Position / D);
  // A write starting past the last page leaves whole new pages in between, from pages_before up to
  // first_index. With pages_before 2 and first_index 5, these are data pages 2, 3 and 4.
  if (first_index > pages_before && !page_maps_->InitialisePages(item, pages_before, first_index)) {
    last_error_ = page_file_->LastError();
  }
  if (pages_.empty() || last_error_ != 0) {
    directory_->WriteItem(index, item);  // keeps the pages the file was given
    return 0;
  }
  const std::string key = PageKey(*h, item);
  const uint8_t encryption = PageEncryption(item);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t offset = h->Position % D;
  int64_t done = 0;
  TPageRecord page;
  if (encryption == kEncryptionNone) {
    // Plain pages: each run of neighbouring pages leaves in one vectored call,
    // whole pages straight from the caller's buffer, the (at most two) pages
    // the write begins or ends inside from their plain images.
    for (size_t i = 0; i < pages_.size() && done < count;) {
      size_t run = 1;
      while (i + run < pages_.size() && run < kMaxRunPages &&
             pages_[i + run] == pages_[i] + static_cast<int32_t>(run)) {
        ++run;
      }
      run_pages_.clear();
      int64_t bytes = 0;
      int32_t last_cut = -1;
      std::vector<uint8_t>* last_image = nullptr;
      size_t edges = 0;
      for (size_t k = 0; k < run && done + bytes < count && last_error_ == 0; ++k) {
        const int32_t page_no = pages_[i + k];
        const int32_t page_index = first_index + static_cast<int32_t>(i + k);
        const int64_t take = std::min(D - offset, count - done - bytes);
        // A page covered whole is taken straight from the caller's buffer, and a cached tail image
        // of it becomes stale.
        if (take == D) {
          run_pages_.emplace_back(in + done + bytes, static_cast<size_t>(D));
          if (page_no == tail_page_) tail_page_ = -1;
        } else {
          std::vector<uint8_t>* image = nullptr;
          // A page the write only partly covers: an old page is patched from tail_plain_ when it
          // is the cached tail, otherwise read into a rotating edge_pages_ slot; a new page starts
          // as zeros.
          if (page_index < pages_before && page_no == tail_page_) {
            image = &tail_plain_;
          } else {
            TPageRecord& edge = edge_pages_[edges++ % edge_pages_.size()];
            edge.Data.assign(static_cast<size_t>(D), 0);
            if (page_index < pages_before &&
                !page_file_->ReadPageAs(edge, page_no, TPageExpectation{ptFileData, encryption}, key)) {
              last_error_ = page_file_->LastError();
              break;
            }
            image = &edge.Data;
          }
          std::memcpy(image->data() + offset, in + done + bytes, static_cast<size_t>(take));
          run_pages_.emplace_back(image->data(), static_cast<size_t>(D));
          last_cut = page_no;
          last_image = image;
        }
        bytes += take;
        offset = 0;
      }
      if (last_error_ != 0) {
        tail_page_ = -1;
        break;
      }
      if (!page_file_->WritePlainPages(pages_[i], run_pages_, ptFileData)) {
        last_error_ = page_file_->LastError();
        tail_page_ = -1;
        break;
      }
      done += bytes;
      // Moves by the pages actually queued, which is fewer than run when the bytes ran out.
      i += run_pages_.size();
      if (last_image) {
        // The last partial page becomes the tail cache. The swap moves its buffer into tail_plain_
        // without copying, and the slot gets the old buffer, which is refilled on its next use.
        if (last_image != &tail_plain_) std::swap(tail_plain_, *last_image);
        tail_page_ = last_cut;
      }
    }
  }
  // Enciphered pages: whole-page runs go out in one call, and each partial page is read, patched
  // and written alone.
  for (size_t i = 0; i < pages_.size() && done < count && encryption != kEncryptionNone;) {
    const int32_t page_index = first_index + static_cast<int32_t>(i);
    const int64_t take = std::min(D - offset, count - done);
    if (take == D) {
      // A run of whole pages goes out in one call without being read first.
      int32_t run = 1;
      // The run stops short of a page that the remaining bytes would not fill. With 10000 bytes
      // left and D 4000 the run is 2 pages, and the last 2000 bytes take the partial-page path.
      while (i + run < pages_.size() && run < kMaxRunPages && pages_[i + run] == pages_[i] + run &&
             count - done >= D * (run + 1)) {
        ++run;
      }
      // The cached tail lies inside this run and is about to be overwritten.
      if (tail_page_ >= pages_[i] && tail_page_ < pages_[i] + run) tail_page_ = -1;
      if (!page_file_->WritePageRun(pages_[i], run,
                                    std::span<const uint8_t>(in + done, static_cast<size_t>(D * run)),
                                    ptFileData, encryption, key)) {
        last_error_ = page_file_->LastError();
        break;
      }
      done += D * run;
      i += static_cast<size_t>(run);
      offset = 0;
      continue;
    }
    // An old page that is the cached tail needs no read; one that is not is read and deciphered; a
    // new page starts empty.
    if (page_index < pages_before && pages_[i] == tail_page_) {
      page = TPageRecord::New(static_cast<int32_t>(D), ptFileData);
      page.Data = tail_plain_;
    } else if (page_index < pages_before) {
      page.Data.resize(static_cast<size_t>(D));
      if (!page_file_->ReadPageAs(page, pages_[i], TPageExpectation{ptFileData, encryption}, key)) {
        last_error_ = page_file_->LastError();
        break;
      }
    } else {
      page = TPageRecord::New(static_cast<int32_t>(D), ptFileData);
    }
    std::memcpy(page.Data.data() + offset, in + done, static_cast<size_t>(take));
    page.Header.PageType = ptFileData;
    page.Header.EncryptionType = encryption;
    page.Header.ChecksumType = kChecksumXor;
    tail_plain_ = page.Data;  // WritePage enciphers the buffer in place
    tail_page_ = pages_[i];
    if (!page_file_->WritePage(page, pages_[i], key)) {
      last_error_ = page_file_->LastError();
      tail_page_ = -1;
      break;
    }
    done += take;
    offset = 0;
    ++i;
  }
  h->Position += done;
  // The size grows only when the write ends past it.
  if (h->Position > item.Size || item.Size == 0) item.Size = h->Position;
  item.ModificationTime = DirItemNow();
  // The handle keeps the stamp it wrote, so ReloadManagers does not report this handle's own write
  // as a change made elsewhere.
  item.ChangeStamp = h->SeenStamp = page_file_->NextCommitNumber();
  directory_->WriteItem(index, item);
  // The map, directory and free-space pages of a write wait for the next
  // operation that is not a write (or FileClose, Flush, or enough of them):
  // sequential writes rewrite the same few pages on every call.
  if (!batch.Commit(true)) {
    last_error_ = page_file_->LastError();
    tail_page_ = -1;
    return 0;
  }
  return done;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end; any other origin
// leaves the position as it is. A negative result is stored as it is, and FileRead and FileWrite
// then return 0.
int64_t TFSingleFileSystem::FileSeek(int32_t handle, int origin, int64_t offset) {
  TUserFileHandle* h = handles_.Find(handle);
  if (!h) return 0;
  switch (origin) {
    case 0: h->Position = offset; break;
    case 1: h->Position += offset; break;
    case 2: {
      Scope scope(*this, false);
      h->Position = (h->ItemIndex < 0 ? 0 : directory_->ReadItem(h->ItemIndex).Size) + offset;
      break;
    }
    default: break;
  }
  return h->Position;
}

// Nothing is cleared when the size ends on a page boundary or the file has no map. Otherwise the
// data page holding byte size is cleared from size % D to its end: size 10000 with D 4000 clears
// data page 2 from byte 2000 on.
bool TFSingleFileSystem::ZeroTail(const TUserFileHandle& handle, const TDirItem& item, int64_t size) {
  const int64_t D = page_file_->PageDataSize();
  if (size % D == 0 || item.FirstMapPageNo == -1) return true;
  TIntegerArray pages;
  TDirItem probe = item;
  // Works on a copy so that the lookup cannot change the caller's item.
  if (!page_maps_->PagesForRange(probe, false, 1, size, pages) || pages.empty()) return true;
  TPageRecord page = TPageRecord::New(static_cast<int32_t>(D), ptFileData);
  const std::string key = PageKey(handle, item);
  if (!page_file_->ReadPageAs(page, pages[0], TPageExpectation{ptFileData, PageEncryption(item)}, key)) {
    return false;
  }
  std::fill(page.Data.begin() + size % D, page.Data.end(), 0);
  page.Header.PageType = ptFileData;
  page.Header.EncryptionType = PageEncryption(item);
  page.Header.ChecksumType = kChecksumXor;
  return page_file_->WritePage(page, pages[0], key);
}

int64_t TFSingleFileSystem::FileSetSize(int32_t handle, int64_t size) {
  last_error_ = 0;
  TUserFileHandle* h = handles_.Find(handle);
  if (!h) return kFsUnknownHandle;
  if (size < 0) return kFsNotFound;
  if (read_only_) {
    last_error_ = kErrDataWrite;
    return kErrDataWrite;
  }
  Scope scope(*this, true);
  try {
    const int64_t result = SetSizeInScope(*h, size);
    ThrowIfFailed();
    return result;
  } catch (...) {
    RethrowStoreFailure();
  }
}

int64_t TFSingleFileSystem::SetSizeInScope(TUserFileHandle& handle, int64_t size) {
  TUserFileHandle* h = &handle;
  if (h->ItemIndex < 0) {
    last_error_ = kErrDataWrite;
    return kErrDataWrite;
  }
  PrepareWrite();
  TDirItem item = directory_->ReadItem(h->ItemIndex);
  const int64_t old_size = item.Size;
  // Resizing invalidates both cached page images.
  tail_page_ = -1;
  DropReadAhead();
  TPageWriteBatch batch(*page_file_);
  // keep is the number of data pages the new size needs, have the number the file holds now.
  const int32_t keep = page_maps_->PagesForSize(size);
  const int32_t have = page_maps_->DataPageCount(item);
  if (size < old_size && have > keep) {
    // Shrinking: the item stops naming the pages before the chain is cut,
    // and the chain is cut before the pages are marked free.
    TIntegerArray released;
    page_maps_->CutPages(item, have - keep, released);
    item.Size = size;
    item.ModificationTime = DirItemNow();
    item.ChangeStamp = h->SeenStamp = page_file_->NextCommitNumber();
    directory_->WriteItem(h->ItemIndex, item);
    // Each FlushBatch pushes out the step before it ahead of the next, giving the order the
    // comment above asks for. Pages are freed only when both flushes succeeded.
    if (!page_file_->FlushBatch()) last_error_ = page_file_->LastError();
    page_maps_->RewriteLastMapPage(item);
    if (!page_file_->FlushBatch()) last_error_ = page_file_->LastError();
    if (last_error_ == 0) free_space_->ReleasePages(released);
  } else if (!page_maps_->Resize(item, true, size)) {
    ReportFailure(page_maps_->LastError());
    return page_maps_->LastError();
  }
  item.Size = size;
  item.ModificationTime = DirItemNow();
  item.ChangeStamp = h->SeenStamp = page_file_->NextCommitNumber();
  directory_->WriteItem(h->ItemIndex, item);
  // Bytes cut off inside the last page are cleared, so that growing the file
  // again shows zeros rather than the old contents. The new size is written
  // first: the old one still covers these bytes.
  if (size < old_size) {
    if (!page_file_->FlushBatch()) last_error_ = page_file_->LastError();
    if (last_error_ == 0 && !ZeroTail(*h, item, size)) last_error_ = page_file_->LastError();
  }
  // The handle's position moves to the new end whether the file grew or shrank.
  h->Position = size;
  if (!batch.Commit()) last_error_ = page_file_->LastError();
  if (last_error_ != 0) return last_error_;
  return size;
}

bool TFSingleFileSystem::FileDelete(std::string_view name) {
  if (read_only_) return false;
  Scope scope(*this, true);
  try {
    const bool deleted = DeleteInScope(name);
    ThrowIfFailed();
    return deleted;
  } catch (...) {
    RethrowStoreFailure();
  }
}

bool TFSingleFileSystem::DeleteInScope(std::string_view name) {
  const int32_t index = directory_->Resolve(name);
  // Unknown names and files that are open are refused.
  if (index < 0 || directory_->OpenCount(index) > 0) return false;
  TDirItem item = directory_->ReadItem(index);
  // A folder goes only when empty; its items would be lost otherwise.
  if (item.IsFolder && !directory_->ItemsInFolder(index).empty()) return false;
  PrepareWrite();
  tail_page_ = -1;
  DropReadAhead();
  TPageWriteBatch batch(*page_file_);
  // The item is written away before its pages are marked free: a process
  // killed in between leaves pages that belong to nothing, never a file
  // whose pages another file is given.
  TIntegerArray released;
  if (item.FirstMapPageNo != -1) page_maps_->CutPages(item, page_maps_->DataPageCount(item), released);
  item.IsDeleted = true;
  item.ModificationTime = item.AccessTime = DirItemNow();
  item.FirstMapPageNo = -1;
  item.Size = 0;
  directory_->WriteItem(index, item);
  // If this flush fails the pages stay marked as taken, and a later reclaiming ScanPages finds
  // them owned by nothing.
  if (!page_file_->FlushBatch()) return false;
  if (!released.empty()) free_space_->ReleasePages(released);
  return batch.Commit();
}

bool TFSingleFileSystem::FileRename(std::string_view old_name, std::string_view new_name) {
  if (read_only_) return false;
  Scope scope(*this, true);
  try {
    PrepareWrite();
    bool done = false;
    {
      TPageWriteBatch batch(*page_file_);
      const bool renamed = directory_->Rename(old_name, new_name);
      // True only when both the rename and the batch commit succeeded.
      done = batch.Commit() && renamed;
    }
    ThrowIfFailed();
    return done;
  } catch (...) {
    RethrowStoreFailure();
  }
}

bool TFSingleFileSystem::FileExists(std::string_view name) const {
  // The scope needs a mutable object: it may take the lock and reload the managers.
  auto& self = const_cast<TFSingleFileSystem&>(*this);
  Scope scope(self, false);
  return directory_->Resolve(name) >= 0;
}

bool TFSingleFileSystem::ForceDirectories(std::string_view path) {
  if (read_only_) return false;
  Scope scope(*this, true);
  try {
    PrepareWrite();
    bool done = false;
    {
      TPageWriteBatch batch(*page_file_);
      const bool made = directory_->ForceDirectories(path);
      done = batch.Commit() && made;
    }
    ThrowIfFailed();
    return done;
  } catch (...) {
    RethrowStoreFailure();
  }
}

// Orphaned pages are reclaimed once, before the first page this object takes. The flag is set
// first, so a scan that throws is not repeated.
void TFSingleFileSystem::PrepareWrite() {
  if (!reclaimed_) {
    reclaimed_ = true;
    ScanPages(true);
  }
}

void TFSingleFileSystem::ScanPages(bool reclaim) {
  // Without reclaim the scan runs at most once per object; with reclaim it always runs.
  if (scanned_ && !reclaim) return;
  scanned_ = true;
  // Which file owns each page, read from the chains on disk. A page claimed
  // twice means a damaged chain (a next-page field lies outside the page
  // checksum); both files then fail to read rather than share pages.
  const int32_t page_count = page_file_->Header().PageCount();
  // Sized at least 1, so an empty container still gets a valid table.
  std::vector<int32_t> owner(static_cast<size_t>(std::max(page_count, 1)), -1);
  std::vector<int32_t> first_map_of;  // by owner number
  bool damaged = false;
  TIntegerArray maps;
  TIntegerArray data;
  for (int32_t i = 0; i < directory_->ItemCount(); ++i) {
    const TDirItem& item = directory_->ReadItem(i);
    if (item.IsDeleted || item.IsFolder || item.FirstMapPageNo == -1) continue;
    try {
      page_maps_->ReadChain(item, maps, data);
    } catch (const Exception&) {
      page_maps_->MarkDamaged(item.FirstMapPageNo);
      damaged = true;
      continue;
    }
    // Owner numbers index first_map_of, so when a page clashes, the chain that claimed it first
    // can be marked damaged too.
    const int32_t me = static_cast<int32_t>(first_map_of.size());
    first_map_of.push_back(item.FirstMapPageNo);
    for (const TIntegerArray* list : {&maps, &data}) {
      for (int32_t page : *list) {
        int32_t& slot = owner[static_cast<size_t>(page)];
        // A page listed twice by the same chain is not counted as a clash.
        if (slot >= 0 && slot != me) {
          page_maps_->MarkDamaged(first_map_of[static_cast<size_t>(slot)]);
          page_maps_->MarkDamaged(item.FirstMapPageNo);
          damaged = true;
        }
        slot = me;
      }
    }
  }
  // A damaged chain's pages are missing from the table, so freeing unowned pages could then free
  // pages that are in use.
  if (!reclaim || damaged || read_only_) return;
  // Pages marked taken that nothing owns were left by a process killed
  // between taking them and linking them: they go back.
  for (int32_t page : directory_->DirPages()) {
    // Directory pages belong to no file chain; marking them owned keeps them out of the orphans.
    if (page >= 0 && page < page_count) owner[static_cast<size_t>(page)] = 0;
  }
  TIntegerArray orphans;
  // Page 0 is never a candidate; system pages and pages already free are skipped.
  for (int32_t page = 1; page < page_count; ++page) {
    if (owner[static_cast<size_t>(page)] < 0 && !free_space_->PageIsFree(page) &&
        !free_space_->IsSystemPage(page)) {
      orphans.push_back(page);
    }
  }
  if (!orphans.empty()) free_space_->ReleasePages(orphans);
}

int32_t TFSingleFileSystem::FindFirst(std::string_view path, uint32_t attributes,
                                      TFSFSSearchRec& search) {
  Scope scope(*this, false);
  const int32_t found = directory_->FindFirst(path, attributes, search);
  // A read may send collected pages out first; a failure there is raised as this search's.
  scope.CheckOwnFailure();
  return found;
}

int32_t TFSingleFileSystem::FindNext(TFSFSSearchRec& search) {
  Scope scope(*this, false);
  const int32_t found = directory_->FindNext(search);
  scope.CheckOwnFailure();
  return found;
}

// Runs without a Scope; only the directory manager's search state is released.
void TFSingleFileSystem::FindClose(TFSFSSearchRec& search) { directory_->FindClose(search); }

void TFSingleFileSystem::Flush() {
  // Inside a commit group the commit is only marked due; EndCommitGroup runs it when the outermost
  // group ends.
  if (commit_group_depth_ > 0) {
    commit_due_ = true;
    return;
  }
  TContainerLock* lock = page_file_->Lock();
  if (page_file_->Failed() || page_file_->Poisoned()) {
    // The change was undone: there is nothing to commit, and the caller must know.
    commit_due_ = false;
    change_noted_ = false;
    if (access_depth_ == 0 && lock) lock->Unlock();
    page_file_->ThrowFailure();
  }
  commit_due_ = true;  // stays due when the commit fails
  try {
    // Access times that waited go with a commit that writes anyway.
    if (page_file_->ChangedSinceCommit() && HoldsWriter()) {
      TPageWriteBatch batch(*page_file_);
      directory_->WritePendingAccessTimes();
      // The access-time batch commits into the change that page_file_->Flush then makes durable.
      batch.Commit();
    }
    page_file_->Flush();
  } catch (...) {
    // Only a failure that undid the change clears the flags and lets the lock go. Any other error
    // leaves the commit due for a later Flush.
    if (page_file_->Failed()) {
      commit_due_ = false;
      change_noted_ = false;
      if (access_depth_ == 0 && lock) lock->Unlock();
    }
    throw;
  }
  commit_due_ = false;
  change_noted_ = false;
  // The commit is complete: other processes may go on.
  if (lock) {
    // With no access open the lock goes entirely; inside a scope only the exclusive level is
    // dropped.
    if (access_depth_ == 0) {
      lock->Unlock();
    } else {
      lock->ReleaseExclusive();  // the scope may write on
    }
  }
}

void TFSingleFileSystem::EndCommitGroup(bool commit) {
  if (commit_group_depth_ > 0) --commit_group_depth_;
  // Ending the outermost group with commit false leaves commit_due_ set, so the next Flush or
  // committing EndCommitGroup still runs the commit.
  if (commit_group_depth_ == 0 && commit && commit_due_) Flush();
}

}  // namespace frim
