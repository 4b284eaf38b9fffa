#pragma once
// The rollback journal of a container file: what makes a commit all or
// nothing against a killed process or a power cut.
//
// Before a page of the committed file is overwritten for the first time since
// the last commit, its image as stored (enciphered pages stay enciphered)
// goes to "<container>-journal", and the journal reaches the disk before the
// page is overwritten. A commit syncs the container and then invalidates the
// journal. A journal that is still valid when the container is opened ("hot")
// belongs to a change that never committed: its images go back, the file is
// cut to its committed size, and the journal is invalidated.
//
// Journal layout (little-endian):
//   header, 32 bytes: "FRIMJRNL", format version 1 (4), page size (4),
//     committed stream size (8), salt (4), CRC-32 of the 28 bytes before (4)
//   records, one after another: page number (4), image length (4), the
//     image, CRC-32 of salt, page number, length and image (4)
// A fresh random salt per change keeps records of an earlier change, left
// behind in the file, from being taken for this one's; reading stops at the
// first record that does not check out (a torn tail never names a page that
// was overwritten, since records are synced before their pages are written).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/file.h"

namespace frim {

class TRollbackJournal {
 public:
  static constexpr size_t kHeaderSize = 32;

  explicit TRollbackJournal(std::string container_path);
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  static std::string PathFor(const std::string& container_path) { return container_path + "-journal"; }

  // A journal of an unfinished change lies beside the container. Whether its
  // writer still works on it is the container lock's to tell.
  static bool IsHot(const std::string& container_path);

  // Puts the pages of an unfinished change back through write, then cuts the
  // stream to the committed size through resize and makes it durable through
  // sync; finally invalidates and removes the journal. False when nothing
  // was to be done. Raises frim::Exception when the journal cannot be used.
  using WriteFn = std::function<bool(int64_t offset, std::span<const uint8_t> image)>;
  using ResizeFn = std::function<bool(int64_t size)>;
  using SyncFn = std::function<bool()>;
  static bool RollBack(const std::string& container_path, const WriteFn& write, const ResizeFn& resize,
                       const SyncFn& sync);
  // Removes a journal left beside a container that is being created anew.
  static void Discard(const std::string& container_path) { DeleteFile(PathFor(container_path)); }

  // Starts a change over a committed stream of committed_size bytes: the
  // journal file is opened (kept open between changes, opened anew when
  // another process removed it) and gets a new header. Nothing is synced
  // yet. On failure LastError() is the errno and FailedToCreate() whether the
  // file itself could not be made.
  bool Begin(int64_t committed_size, int32_t page_size);
  int LastError() const { return last_error_; }
  bool FailedToCreate() const { return failed_to_create_; }
  const std::string& Path() const { return path_; }
  // Forgets the change (after it was undone from the file): nothing pending.
  void Abandon();
  // Makes the journal of the change under way valid on disk again (its
  // header may have been cleared by a commit that then failed), so that the
  // change can be rolled back from it. False when that cannot be written.
  bool Revalidate();
  bool Active() const { return active_; }
  // Adds a page's committed image (written with the next Sync).
  bool Record(int32_t page_no, std::span<const uint8_t> image);
  // Writes the new records and makes them durable; needed before the
  // recorded pages are overwritten.
  bool Sync();
  bool Unsynced() const { return unsynced_; }
  // Ends the change after the container was synced: the header is cleared
  // and synced, so the journal is no longer hot.
  bool Commit();
  // Removes the journal file (after Commit, when the container closes).
  void Remove();

  int64_t CommittedSize() const { return committed_size_; }

 private:
  std::string path_;
  PlatformFile file_;
  bool active_ = false;
  bool unsynced_ = false;
  int64_t committed_size_ = 0;
  int32_t page_size_ = 0;
  int64_t end_ = 0;  // where the next record goes
  uint32_t salt_ = 0;
  std::vector<uint8_t> pending_;
  int last_error_ = 0;
  bool failed_to_create_ = false;
};

}  // namespace frim
