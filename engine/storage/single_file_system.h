#pragma once
// TFSingleFileSystem: named files inside one container file.
//
// The container owns its page file, free-space maps, directory and page maps
// (created in that order) and a table of open files. Files are read and
// written through handles; names are paths inside the container ('\' or '/'
// separated, case-insensitive). Operations report failures by negative codes:
//   -1 not found, cancelled or not permitted   -2, -3 path errors
//   -4, -5 search results                      -6 unknown handle (FileSetSize)
//   -7 .. -13 page I/O (see page_file.h)       -16 file to replace is open
//   -17 no pages could be allocated
// LastError() keeps the code of the last failed read, write or resize.
// Format errors (bad header, wrong container password, missing file) raise
// frim::Exception. One object is used by one thread at a time.
//
// Other processes may use the file at the same time (see page_file.h and
// container_lock.h). Every operation runs in an access scope; callers hold
// one around several operations that must see one committed state. When
// another process committed since this one last looked, the outermost scope
// drops the free-space maps, directory and page maps it kept (Generation()
// moves, telling the layers above to drop theirs) and finds the open files
// again by name. A change that failed to be written raises
// EContainerWriteError (or EDatabaseBusy) after it was undone.
//
// I/O: neighbouring pages move in one stream call; the page a read ends in is
// kept for the next read, the page a write ends in for the next write. The
// map, directory and free-space pages that FileWrite changes are written with
// the next operation that is not a FileWrite (or by FileClose, Flush, the
// destructor, or once 256 KB of them wait): sequential writes change the same
// few pages on every call. Every other operation writes all its pages before
// it returns. Nothing reaches the disk itself before Flush.
//
// Every operation orders its writes so that a process killed between any two
// of them leaves a sound container (see page_file.h): a file is created empty,
// renamed in one write, deleted before its pages are freed, and a series of
// writes publishes its new size when the series ends. Pages a killed process
// took but never linked are reclaimed by the next writer.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/directory.h"
#include "engine/storage/page_file.h"
#include "engine/storage/storage_arrays.h"

namespace frim {

class TPageFileManager;
class TFreeSpaceManager;
class TUserFilePageMapManager;

enum TFSFSCode : int32_t {
  kFsNotFound = -1,
  kFsUnknownHandle = -6,
  kFsFileIsOpen = -16,
  kFsNoFreeSpace = -17,
};

// The input box that asks for the password of a protected file when a
// container has no OnPassword handler: its title (formatted with the file
// name) and prompt. The box itself belongs to the user interface, which
// installs it with SetPasswordInputBox; without one, the request is cancelled.
inline constexpr const char* kPasswordBoxTitleFormat = "Password for \"%s\"";
inline constexpr const char* kPasswordBoxPrompt = "Enter password: ";
// Shows the box; false when the user did not confirm it.
using TPasswordInputBox =
    std::function<bool(const std::string& title, const std::string& prompt, std::string& password)>;
void SetPasswordInputBox(TPasswordInputBox box);

// One open file.
struct TUserFileHandle {
  int32_t ItemIndex = -1;
  std::string Name;  // as opened: found again when another process changed the directory
  uint32_t SeenStamp = 0;         // the file's change stamp as this handle last knew it
  bool ChangedElsewhere = false;  // another process changed the file since
  int64_t Position = 0;
  uint16_t Mode = 0;
  std::string FileKey;  // the file's own master key, empty otherwise
};

class TFSingleFileSystem {
 public:
  // mode 0xFFFF creates the container; otherwise bits 0-1 are the access
  // (0 read-only, 2 read-write) and 0x10 asks for exclusive use. Raises
  // "TFSingleFileSystem.Create - invalid password specified, file name = "..."
  // for a wrong container password, before any page is read.
  TFSingleFileSystem(const std::string& file_name, int64_t part_size, int32_t extent_page_count,
                     int32_t page_size, std::string_view answer, std::string_view question,
                     std::string_view password, bool in_memory, uint16_t mode,
                     int64_t busy_timeout_ms = TContainerLock::kDefaultBusyTimeoutMs);
  ~TFSingleFileSystem();
  TFSingleFileSystem(const TFSingleFileSystem&) = delete;
  TFSingleFileSystem& operator=(const TFSingleFileSystem&) = delete;

  // A file of that name is replaced (-16 when it is open). Item number or -1.
  int32_t FileCreate(std::string_view name, std::string_view password = {},
                     std::string_view question = {}, std::string_view answer = {});
  // Handle >= 0, or -1. Mode 0xFFFF creates the file first. A file with its
  // own password asks OnPassword until the password passes or it cancels.
  int32_t FileOpen(std::string_view name, uint16_t mode, std::string_view password = {},
                   std::string_view question = {}, std::string_view answer = {});
  void FileClose(int32_t handle);
  int64_t FileRead(int32_t handle, void* buffer, int64_t count);
  int64_t FileWrite(int32_t handle, const void* buffer, int64_t count);
  // origin 0 start, 1 current, 2 end; no range check. 0 for an unknown handle.
  int64_t FileSeek(int32_t handle, int origin, int64_t offset);
  int64_t FileSetSize(int32_t handle, int64_t size);
  bool FileDelete(std::string_view name);
  bool FileRename(std::string_view old_name, std::string_view new_name);
  bool FileExists(std::string_view name) const;
  bool ForceDirectories(std::string_view path);
  int32_t FindFirst(std::string_view path, uint32_t attributes, TFSFSSearchRec& search);
  int32_t FindNext(TFSFSSearchRec& search);
  void FindClose(TFSFSSearchRec& search);
  // Commits: every change since the last commit becomes durable at once
  // (see TPageFileManager::Flush). Inside a commit group it only notes that
  // a commit is due; the group's end makes it.
  void Flush();
  // Commit groups nest. Ending the outermost group with commit set makes the
  // commit its members asked for; ending it without (an operation that
  // failed) leaves the changes to the next commit, so a half-done operation
  // never becomes a commit of its own.
  void BeginCommitGroup() { ++commit_group_depth_; }
  void EndCommitGroup(bool commit);
  bool CommitDue() const { return commit_due_; }

  // Access scopes nest. The outermost takes the container lock, shared or
  // (write) the writer's level, waiting up to the busy timeout (then
  // EDatabaseBusy), and catches up with other processes' commits; an inner
  // write scope raises a shared lock to the writer's. Leaving the outermost
  // lets the lock go unless a change is pending: a writer keeps it until its
  // commit. A failed change is undone at once; the operations after it work
  // on the state of the last commit.
  void BeginAccess(bool write);
  void EndAccess();
  // Something above will be written before the next commit: the writer's
  // lock is taken (and kept until the commit).
  void NoteChange();
  // Drops every change since the last commit: the file is put back from the
  // journal, Generation() moves and the writer's lock goes (outside scopes).
  void RollBack();
  // Raises a failed change's error that is still pending in this scope.
  void ThrowPendingFailure() const { ThrowIfFailed(); }
  uint64_t Generation() const;
  // Whether another process changed the file of handle since the last call
  // (or its open): what was read of it may be stale.
  bool TakeChangedElsewhere(int32_t handle);
  int64_t BusyTimeout() const;
  void SetBusyTimeout(int64_t ms);

  // True when the container is not encrypted or password opens it.
  static bool CheckPassword(const std::string& file_name, std::string_view password);
  static bool IsEncrypted(const std::string& file_name);

  // Raised when a request finds no page to allocate.
  std::function<void(TFSingleFileSystem& sender)> OnNoFreeSpace;
  // Asked for the password of a protected file; set cancel to give up.
  std::function<void(TFSingleFileSystem& sender, const std::string& file_name,
                     std::string& password, bool& cancel)>
      OnPassword;

  int LastError() const { return last_error_; }
  bool ReadOnly() const { return read_only_; }
  bool Exclusive() const { return exclusive_; }
  bool InMemory() const { return in_memory_; }
  const std::string& FileName() const { return file_name_; }
  uint16_t Mode() const { return mode_; }

  TPageFileManager& PageFile() { return *page_file_; }
  TFreeSpaceManager& FreeSpace() { return *free_space_; }
  TDIRManager& Directory() { return *directory_; }
  TUserFilePageMapManager& PageMaps() { return *page_maps_; }

 private:
  std::string PageKey(const TUserFileHandle& handle, const TDirItem& item) const;
  uint8_t PageEncryption(const TDirItem& item) const;
  void ReportFailure(int code);
  bool ZeroTail(const TUserFileHandle& handle, const TDirItem& item, int64_t size);
  // Once per container object, before its first write: pages left taken but
  // unlinked by a killed process are reclaimed.
  void PrepareWrite();
  // The managers read afresh after another process committed or a change was
  // undone; open handles follow their files by name.
  void ReloadManagers();
  // Raises the pending failure of a change (it was undone) or of the file.
  void ThrowIfFailed() const;
  // Inside a catch: raises the pending failure instead of the exception
  // handled (what a manager made of it), else that exception again.
  [[noreturn]] void RethrowStoreFailure() const;
  bool HoldsWriter() const;
  // The bodies of the writing operations, inside their access scope.
  int64_t WriteInScope(TUserFileHandle& handle, const void* buffer, int64_t count);
  int64_t SetSizeInScope(TUserFileHandle& handle, int64_t size);
  bool DeleteInScope(std::string_view name);
  // Every public operation runs between these: an access scope, and the
  // managers read afresh first when they may be stale.
  void BeginOperation(bool write);
  void EndOperation();
  class Scope;
  // Finds chains that share pages (marking both files damaged) and, with
  // reclaim, releases pages in use that no file, map or directory owns.
  void ScanPages(bool reclaim);

  std::string file_name_;
  uint16_t mode_;
  bool in_memory_;
  bool read_only_ = false;
  bool exclusive_ = false;
  std::unique_ptr<TPageFileManager> page_file_;
  std::unique_ptr<TFreeSpaceManager> free_space_;
  std::unique_ptr<TDIRManager> directory_;
  std::unique_ptr<TUserFilePageMapManager> page_maps_;
  TSortedPtrArray<TUserFileHandle> handles_;
  int last_error_ = 0;
  int commit_group_depth_ = 0;
  bool commit_due_ = false;
  int access_depth_ = 0;
  int operation_depth_ = 0;
  bool change_noted_ = false;
  uint64_t managers_generation_ = 0;
  bool scanned_ = false;
  bool reclaimed_ = false;
  TIntegerArray pages_;
  // The last partly written data page as plain bytes: sequential writes
  // continue in it without reading it back. Dropped whenever pages are released.
  int32_t tail_page_ = -1;
  std::vector<uint8_t> tail_plain_;
  // Pieces of one plain write and the images of pages it begins or ends inside.
  std::vector<std::span<const uint8_t>> run_pages_;
  std::array<TPageRecord, 2> edge_pages_;
  // The page the last read ended inside, deciphered and checked (count 0 or
  // 1). Dropped by every operation that writes.
  int32_t ahead_first_ = -1;
  int32_t ahead_count_ = 0;
  std::vector<uint8_t> ahead_plain_;
  void DropReadAhead() { ahead_count_ = 0; }
};

}  // namespace frim
