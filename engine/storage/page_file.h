#pragma once
// The page file under a single-file container.
//
// The container is an array of pages of one size P (>= 544) on a
// TFSFSHugeFile stream. Page 0 holds the 256-byte container header; every
// other page is a 32-byte page header followed by D = P - 32 data bytes.
// TPageFileManager reads and writes pages with their checksums and ciphers,
// grows the container by whole pages and owns the header.
//
// Page I/O failures are reported by a false result and LastError():
//   -7 header not read in full, -8 header not written in full,
//   -9 data not read in full, -10 data not written in full,
//   -11 checksum mismatch, -12 deciphering failed (also: the page's cipher
//   is not the one its reader expects), -13 enciphering failed,
//   -14 the page is not of the type its reader expects.
//
// Write order. Page writes are collected in batches (BeginBatch/EndBatch) and
// leave in an order that keeps the file sound if the process dies between
// any two writes: first pages nothing on disk points at yet (those handed out
// since the last complete write-out, and pages past the page count the
// header on disk gives), then the free-space maps that mark them taken, the
// header's page counts, the other file pages (map and data pages in place),
// the directory, and the whole header last. A process killed in between leaves at worst pages
// that are marked taken and belong to nothing; the next write reclaims them.
// Releasing pages is the caller's reverse step: write the pointers away
// (FlushBatch) before the pages are marked free.
//
// Commits. Flush is the commit point of a container on disk: everything
// written since the last commit becomes durable at once. Until then the
// committed image of every page that is overwritten waits in the rollback
// journal beside the file (rollback_journal.h), synced before the page is
// overwritten; opening a container whose journal is hot puts those images
// back first. Containers kept in memory have no journal.
//
// Sharing. Several processes may open one container (exclusive opens aside):
// a TContainerLock (container_lock.h) lets many read or one write. The
// writer takes the exclusive level before its first write and keeps it until
// its commit or rollback. Every commit raises a commit counter in the header
// (in bytes the format leaves reserved), so a process that takes the lock
// again tells from the header on disk whether another one committed since:
// then CatchUp reloads the header and the stream and moves Generation(), and
// every cache above must go. A journal found valid under a shared lock
// belongs to a writer that died (a live writer would hold the lock): it is
// rolled back first, also by a read-only open when the file can be written;
// otherwise the open is refused with a message that says so.
//
// Failures. When a write, resize or sync of a change fails (no space, file
// too large, I/O error, busy, ...), the change is undone at once from the
// journal, back to the last commit; the header is read again, Generation()
// moves and Failed() holds the cause until ResetAfterFailure. Meanwhile
// every write is refused and Flush raises the failure. If the undoing itself
// fails, the journal stays for the next open and every later change fails.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/container_lock.h"
#include "engine/storage/password_block.h"
#include "engine/storage/store_errors.h"

namespace frim {

class TFSFSHugeFile;
class TRollbackJournal;

constexpr int32_t kMinPageSize = 544;
constexpr int32_t kPageHeaderSize = 32;
constexpr uint16_t kCreateMode = 0xFFFF;  // open mode that creates a new container
constexpr uint16_t kModeReadOnly = 0x00;
constexpr uint16_t kModeReadWrite = 0x02;
constexpr uint16_t kModeExclusive = 0x10;
// With read-only access: only the header is wanted (its encryption type and
// password block never change after creation), so an unfinished change in
// the journal is no reason to refuse the open.
constexpr uint16_t kModeHeaderOnly = 0x100;

enum TPageType : uint8_t {
  ptDirectory = 1,
  ptGAM = 2,
  ptSGAM = 3,
  ptPFS = 4,
  ptFileMap = 5,
  ptFileData = 6,
};

constexpr uint8_t kEncryptionNone = 0;
constexpr uint8_t kEncryptionRijndael = 1;
constexpr uint8_t kChecksumXor = 0;
constexpr uint8_t kChecksumCrc16 = 1;

enum TPageIOError : int {
  kErrHeaderRead = -7,
  kErrHeaderWrite = -8,
  kErrDataRead = -9,
  kErrDataWrite = -10,
  kErrChecksum = -11,
  kErrDecipher = -12,
  kErrEncipher = -13,
  kErrPageType = -14,
};

// What a page must be for the one who reads it. The type and cipher bytes of
// a page header lie outside its checksum, so a reader that knows what it
// reads compares them instead of trusting them.
struct TPageExpectation {
  uint8_t PageType = 0;
  uint8_t EncryptionType = kEncryptionNone;
};

// The checksum of data by checksum type: 0 word XOR, 1 CRC-16; other types
// have none (Verify always passes).
uint32_t PageChecksum(std::span<const uint8_t> data, uint8_t checksum_type);
bool VerifyPageChecksum(std::span<const uint8_t> data, uint8_t checksum_type, uint32_t stored);

// The 256-byte header of page 0, kept as bytes so that reserved fields survive.
class ContainerHeader {
 public:
  static constexpr size_t kSize = 256;
  static constexpr char kSignature[9] = "QZSFSSGN";
  static constexpr uint32_t kVersionBits = 0x40070A3D;  // 2.11 as a single

  std::array<uint8_t, kSize> bytes{};

  bool HasSignature() const;
  uint32_t StoredChecksum() const { return U32(8); }
  uint32_t ComputeChecksum() const;  // XOR of the words at 12..255
  void UpdateChecksum();

  int32_t PageSize() const { return I32(16); }
  int32_t ExtentPageCount() const { return I32(20); }
  int32_t FirstExtentPage() const { return I32(24); }
  int32_t GAMPageCount() const { return I32(28); }
  int32_t PFSPageCount() const { return I32(32); }
  int32_t DirPageCount() const { return I32(36); }
  int32_t FirstDirPage() const { return I32(40); }
  int32_t DirItemCount() const { return I32(44); }
  int32_t PageCount() const { return I32(48); }
  uint8_t EncryptionType() const { return bytes[224]; }
  // Raised by every commit that changed the file (reserved bytes 228-231).
  uint32_t CommitCounter() const { return U32(228); }
  TPasswordBlock PasswordBlock() const;

  void SetPageSize(int32_t v) { SetI32(16, v); }
  void SetExtentPageCount(int32_t v) { SetI32(20, v); }
  void SetFirstExtentPage(int32_t v) { SetI32(24, v); }
  void SetGAMPageCount(int32_t v) { SetI32(28, v); }
  void SetPFSPageCount(int32_t v) { SetI32(32, v); }
  void SetDirPageCount(int32_t v) { SetI32(36, v); }
  void SetFirstDirPage(int32_t v) { SetI32(40, v); }
  void SetDirItemCount(int32_t v) { SetI32(44, v); }
  void SetPageCount(int32_t v) { SetI32(48, v); }
  void SetEncryptionType(uint8_t v) { bytes[224] = v; }
  void SetCommitCounter(uint32_t v) { SetI32(228, static_cast<int32_t>(v)); }
  void SetPasswordBlock(const TPasswordBlock& block);
  void InitNew(int32_t page_size, int32_t extent_page_count);

 private:
  uint32_t U32(size_t at) const;
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  void SetI32(size_t at, int32_t v);
};

// The 32-byte header of every page but page 0.
struct TPageHeader {
  int32_t NextPage = -1;
  uint32_t Checksum = 0;
  uint8_t PageType = 0;
  uint8_t EncryptionType = kEncryptionNone;
  uint8_t ChecksumType = kChecksumXor;

  void Store(uint8_t* out) const;  // 32 bytes, reserved bytes zero
  static TPageHeader Load(const uint8_t* in);
};

// A page in memory: its header and a data buffer. An empty buffer stands for
// "no data pointer" (only the header can be read or written).
struct TPageRecord {
  TPageHeader Header;
  std::vector<uint8_t> Data;

  // A new page record: next page -1, no cipher, XOR checksum, zeroed D bytes.
  static TPageRecord New(int32_t data_size, uint8_t page_type);
};

class TPageFileManager {
 public:
  // mode 0xFFFF creates a new container; otherwise bits 0-1 give the access
  // (0 read-only, 2 read-write) and 0x10 asks for exclusive use. Raises
  // frim::Exception on bad sizes, a missing or corrupt file or an over-long
  // password or question.
  // busy_timeout_ms: how long opening waits for another process's lock.
  TPageFileManager(const std::string& file_name, int64_t part_size, int32_t extent_page_count,
                   int32_t page_size, bool in_memory, std::string_view answer,
                   std::string_view question, std::string_view password, uint16_t mode,
                   int64_t busy_timeout_ms = TContainerLock::kDefaultBusyTimeoutMs);
  ~TPageFileManager();
  TPageFileManager(const TPageFileManager&) = delete;
  TPageFileManager& operator=(const TPageFileManager&) = delete;

  // Raises "TFSingleFileSystem.LoadHeader - Invalid FSFS file, header is corrupted."
  void LoadHeader();
  void SaveHeader();  // nothing when read-only

  // size -1 is D; size 0 touches the header alone. An empty key is the master key.
  bool ReadPage(TPageRecord& page, int32_t page_no, bool leave_enciphered, std::string_view key,
                int32_t size = -1);
  // ReadPage that also fails when the header is not what the reader expects
  // (-14 for the type, -12 for the cipher).
  bool ReadPageAs(TPageRecord& page, int32_t page_no, const TPageExpectation& expect,
                  std::string_view key, int32_t size = -1, bool leave_enciphered = false);
  // The checks ReadPageAs makes on a header: 0 or the error code.
  static int CheckHeader(const TPageHeader& header, const TPageExpectation& expect);
  // Enciphers page.Data in place (by page.Header.EncryptionType) and stores the
  // checksum of the enciphered bytes in page.Header.
  bool WritePage(TPageRecord& page, int32_t page_no, std::string_view key, int32_t size = -1);

  // Runs of consecutive pages in one stream call (for file data).
  // ReadPageRun verifies and deciphers count file data pages from
  // first_page, as ReadPageAs does for pages of that cipher, and copies out.size() bytes of their data, starting skip
  // bytes into the first page's data; on a failure pages_done tells how many
  // leading pages were good. WritePageRun stores count whole pages from data
  // (count x D bytes) with the given type and cipher, no next page and the
  // XOR checksum; data itself is not changed.
  // When last_plain is given (D bytes), it receives the whole plain data of
  // the run's last page.
  bool ReadPageRun(int32_t first_page, int32_t count, size_t skip, std::span<uint8_t> out,
                   uint8_t encryption_type, std::string_view key, int32_t& pages_done,
                   std::span<uint8_t> last_plain = {});
  bool WritePageRun(int32_t first_page, int32_t count, std::span<const uint8_t> data,
                    uint8_t page_type, uint8_t encryption_type, std::string_view key);
  // Stores neighbouring plain pages (no cipher, XOR checksum, no next page)
  // from first_page, one span of D bytes each, wherever they lie: unless
  // collected images cover them, they are written at once, headers and data
  // in one vectored call, without a copy (inside a batch: staged, see below).
  using PlainPages = std::span<const std::span<const uint8_t>>;
  bool WritePlainPages(int32_t first_page, PlainPages pages, uint8_t page_type);

  // Inside a batch, plain pages with nothing collected over them go to a
  // data staging area instead (at most kDataStageBytes of pages, wherever
  // they lie), which leaves once full, before any read or write that touches
  // one of its pages, and at every flush of the collected pages but the
  // deferring EndBatch: neighbouring pages in one call, in page order, after
  // one journal sync for all of them. Scattered small writes (records
  // changed here and there) so cost one sync per write-out, not one each.
  static constexpr size_t kDataStageBytes = 8u << 20;

  // Page writes between BeginBatch and EndBatch are collected and stored at
  // EndBatch in the write order above, neighbouring pages of one step in one
  // stream call (pages written while batching are padded to whole pages; the
  // padding lies in bytes that are never read). Reads see collected pages.
  // Batches nest; the outermost EndBatch writes. With defer_system_pages only
  // file data pages leave; the others stay collected until a later EndBatch
  // without it, a direct write, FlushDeferred or Flush. Once more than
  // kMaxDeferredBytes wait, all but the directory and the header leave, so
  // that a long series of writes publishes its new size only at its end.
  // False (LastError -8 or -10) when a run could not be written.
  static constexpr size_t kMaxDeferredBytes = 256u << 10;
  void BeginBatch() { ++batch_depth_; }
  bool EndBatch(bool defer_system_pages = false);
  bool Batching() const { return batch_depth_ > 0; }
  bool FlushDeferred();
  // Writes everything collected so far, also inside a batch: the pointers a
  // release removes must be on disk before the pages are marked free.
  bool FlushBatch();
  // Pages just handed out by the free-space maps: nothing on disk points at
  // them until the batch that links them is written.
  void NoteFreshPages(std::span<const int32_t> pages);

  bool EncodeBuffer(std::span<uint8_t> buffer, std::string_view key, uint8_t encryption_type);
  bool DecodeBuffer(std::span<uint8_t> buffer, std::string_view key, uint8_t encryption_type);

  // Grows the container by count pages (the stream may run ahead of them
  // until the next Flush).
  bool AddPages(int32_t count);
  // Commits: writes what waits, cuts the stream to the pages, makes every
  // part durable, then retires the journal. Raises frim::Exception when the
  // container cannot be made durable (the change then stays undoable).
  void Flush();

  // ---- Sharing with other processes ----
  // Null in memory and for an exclusive open (no one else can open the file).
  TContainerLock* Lock() { return lock_.get(); }
  // Right after the lock went from none to shared or reserved: false when a
  // journal left by a dead writer must be rolled back first (Recover); else
  // reloads the header and the stream when another process committed since
  // this object last saw the file (then true, and Generation() moved).
  bool CatchUp(bool& needs_recovery);
  // Rolls back a dead writer's journal, waiting for the writer's lock; ends
  // with the lock released. Raises the unfinished-change message when the
  // file or its folder cannot be written, EDatabaseBusy when the wait times out.
  void Recover();
  // Moves whenever what this object read before may be stale.
  uint64_t Generation() const { return generation_; }
  // The commit counter the next commit will write.
  uint32_t NextCommitNumber() const { return disk_header_.CommitCounter() + 1; }
  // Whether anything was written or waits to be written since the last commit.
  bool ChangedSinceCommit() const;
  bool Failed() const { return failed_; }
  bool Poisoned() const { return poisoned_; }
  [[noreturn]] void ThrowFailure() const;
  // Undoes the change since the last commit on purpose (no failure is kept).
  void RollBackChange();
  // The caller dropped what it had cached: writes may go on (not after a
  // failed undo).
  void ResetAfterFailure();

  int32_t PageSize() const { return header_.PageSize(); }
  int32_t PageDataSize() const { return header_.PageSize() - kPageHeaderSize; }
  int64_t PageOffset(int32_t page_no) const {
    return static_cast<int64_t>(page_no) * header_.PageSize();
  }
  ContainerHeader& Header() { return header_; }
  const ContainerHeader& Header() const { return header_; }

  const std::string& FileName() const { return file_name_; }
  bool ReadOnly() const { return read_only_; }
  bool Exclusive() const { return exclusive_; }
  bool InMemory() const { return in_memory_; }
  bool Encrypted() const { return header_.EncryptionType() != kEncryptionNone; }
  const std::string& MasterKey() const { return master_key_; }
  int LastError() const { return last_error_; }
  TFSFSHugeFile& Stream() { return *stream_; }

 private:
  std::string_view EffectiveKey(std::string_view key) const {
    return key.empty() ? std::string_view(master_key_) : key;
  }
  int64_t ReadAt(int64_t offset, uint8_t* buffer, int64_t count);
  // The collected image of a page (P bytes), created zero-filled when missing.
  uint8_t* StagePage(int32_t page_no);
  // The collected images of count neighbouring pages, made contiguous in one
  // run (contents of pages that were not collected yet are undefined).
  uint8_t* StageRange(int32_t first_page, int32_t count);
  const uint8_t* FindStaged(int32_t page_no) const;
  bool WriteStaged(bool keep_system_runs = false);
  // The step of the write order a collected page belongs to (0 first).
  int WriteStep(int32_t page_no, const uint8_t* image) const;
  bool WriteImages(int32_t first_page, const uint8_t* images, int32_t count);
  void TrimStream();
  bool StagedOverlaps(int32_t first_page, int32_t count) const;
  int64_t WriteAt(int64_t offset, const uint8_t* buffer, int64_t count);
  int64_t ReadVAt(int64_t offset, ReadPieces pieces);
  // The data staging area (see kDataStageBytes).
  bool StageDataPages(int32_t first_page, PlainPages pages, uint8_t page_type);
  bool FlushDataStage();
  // Writes the data stage first when it holds bytes in [offset, offset + count).
  bool FlushDataStageOver(int64_t offset, int64_t count);
  int64_t WriteVAt(int64_t offset, WritePieces pieces);
  // Before bytes [offset, offset + count) of the stream are overwritten: the
  // committed images of the pages there go to the journal, synced.
  bool Protect(int64_t offset, int64_t count);
  // Protect without the sync: for a write-out that journals all its pages
  // first and syncs once.
  bool JournalRange(int64_t offset, int64_t count);
  // One committed page into the journal (once per change).
  bool JournalPage(int64_t page);
  bool SyncJournal();
  void OpenJournal();
  // Before the first write of a change: the exclusive lock. False (and the
  // change failed) when it cannot be had or a failure is pending.
  bool BeforeWrite();
  void OpenLock(int64_t busy_timeout_ms);
  // Puts back the pages of a dead writer's journal (no lock taken here).
  void RecoverInPlace();
  std::string UnfinishedChangeMessage() const;
  std::string DatabaseFileText() const;
  // Records a failed write, resize or sync (errno error) of what and undoes
  // the change. Always false.
  bool Fail(int error, const std::string& what);
  void FailWith(std::string message, bool busy);
  void UndoChange();
  void DropCollected();
  int write_out_depth_ = 0;
  bool drop_collected_ = false;
  bool ReadDiskHeader(ContainerHeader& out);

  std::string file_name_;
  std::unique_ptr<TFSFSHugeFile> stream_;
  bool in_memory_ = false;
  bool read_only_ = false;
  bool exclusive_ = false;
  ContainerHeader header_;
  std::string master_key_;
  int last_error_ = 0;
  std::vector<uint8_t> scratch_;
  // Page headers of a run moved by one vectored call, and its piece lists.
  std::vector<uint8_t> run_headers_;
  std::vector<std::span<uint8_t>> read_pieces_;
  std::vector<std::span<const uint8_t>> write_pieces_;
  std::vector<uint8_t*> run_targets_;
  std::vector<std::span<const uint8_t>> page_spans_;
  int batch_depth_ = 0;
  // Page images of neighbouring pages. Not zeroed when allocated: staged
  // images are always filled whole by their writers.
  struct Run {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t capacity = 0;
    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    void Resize(size_t n);
    void Append(const Run& other);
  };
  std::map<int32_t, Run> staged_;  // runs of page images by first page
  size_t staged_bytes_ = 0;
  std::vector<Run> spare_runs_;  // buffers kept for the next batch
  // Collected plain pages whose checksum is computed only when they are
  // written out (page -> checksummed size): rewritten map pages then cost
  // one checksum per write-out, not one per change.
  std::map<int32_t, int32_t> pending_checksums_;
  std::set<int32_t> fresh_pages_;
  // The header as it is on disk.
  ContainerHeader disk_header_;
  std::unique_ptr<TRollbackJournal> journal_;  // none in memory or read-only
  int64_t committed_size_ = 0;                 // stream bytes at the last commit
  bool changed_since_commit_ = true;           // a write or resize since the last commit
  std::vector<bool> journaled_;                // committed pages already in the journal
  std::vector<uint8_t> journal_image_;
  static constexpr int kCountsStep = 2;  // the header's page counts alone
  static constexpr int kHeaderStep = 5;  // the whole header, last
  bool WriteHeaderCounts(const std::function<bool(int32_t, const uint8_t*)>& leaves);
  std::unique_ptr<uint8_t[]> data_stage_;
  std::map<int32_t, int32_t> data_stage_pages_;  // page -> its slot in data_stage_
  int32_t data_stage_count_ = 0;                 // slots in use
  int32_t data_stage_capacity_ = 0;              // slots
  std::vector<std::span<const uint8_t>> data_stage_pieces_;
  // A failed write of the data stage outside any caller's call, reported by
  // the next EndBatch or flush.
  int data_stage_error_ = 0;
  void FinishChecksum(int32_t page_no, uint8_t* image);

  std::unique_ptr<TContainerLock> lock_;
  uint64_t generation_ = 0;
  bool failed_ = false;
  bool failed_busy_ = false;  // the failure was a lock wait that timed out
  bool poisoned_ = false;     // undoing a failed change failed too
  std::string failure_;
};

// Collects the page writes of one operation (see TPageFileManager::BeginBatch).
class TPageWriteBatch {
 public:
  explicit TPageWriteBatch(TPageFileManager& page_file) : page_file_(page_file) {
    page_file_.BeginBatch();
  }
  ~TPageWriteBatch() {
    if (active_) page_file_.EndBatch();
  }
  TPageWriteBatch(const TPageWriteBatch&) = delete;
  TPageWriteBatch& operator=(const TPageWriteBatch&) = delete;
  bool Commit(bool defer_system_pages = false) {
    active_ = false;
    return page_file_.EndBatch(defer_system_pages);
  }

 private:
  TPageFileManager& page_file_;
  bool active_ = true;
};

}  // namespace frim
