/*
 * Manages a paged container on top of a multi-part stream: it checks and rewrites the checksummed
 * container header, reads and writes page images with their header, checksum and optional cipher,
 * and makes each change undoable through a rollback journal that saves a page's committed image
 * before its first overwrite. Writes go straight to the stream, into collected page runs while a
 * batch is open, or, for plain file-data pages, into a data stage flushed in runs of neighbours.
 * Flush commits in a fixed order; a failed write undoes the change, and later calls throw until
 * ResetAfterFailure.
 */
#include "engine/storage/page_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/checksums.h"
#include "engine/storage/cipher.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/rollback_journal.h"

namespace frim {
namespace {

// A batch is written early once it holds this much, to bound its memory.
constexpr size_t kMaxStagedBytes = 8u << 20;
// How far the stream may grow ahead of the pages.
constexpr int64_t kMaxGrowAhead = 4 << 20;

// Reads four bytes as a little-endian number whatever the host order: bytes 01 02 03 04 give
// 0x04030201; StoreU32 writes the same layout back.
uint32_t LoadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void StoreU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The cause of a failed system call, as a message names it.
std::string DescribeError(int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case EDQUOT: return "disk quota exceeded";
    // Code 0 means the caller had no system error to report.
    case 0: return "unknown error";
    default: {
      std::string text = std::strerror(error);
      // Lowering the first letter lets the system text read inside a sentence, as the fixed texts
      // above do.
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

std::string BaseName(const std::string& path) {
  // Keeps what follows the last slash or backslash: "data/a.dat" gives "a.dat", and a path with
  // neither comes back whole.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies n bytes and returns the word XOR of them (as WordXorChecksum), in one
// pass over the data: the hot path of whole-page reads and writes.
uint32_t CopyWithWordXor(uint8_t* dst, const uint8_t* src, size_t n) {
  typedef uint64_t Lanes __attribute__((vector_size(16)));
  // Four two-lane accumulators take one 64-byte block per round; XOR is order-free, so folding
  // them and then the two halves of the 64-bit result gives, on a little-endian host, the XOR of
  // the 32-bit words, which the tail loop continues.
  Lanes a = {0, 0}, b = {0, 0}, c = {0, 0}, d = {0, 0};
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    Lanes w0, w1, w2, w3;
    std::memcpy(&w0, src + i, 16);
    std::memcpy(&w1, src + i + 16, 16);
    std::memcpy(&w2, src + i + 32, 16);
    std::memcpy(&w3, src + i + 48, 16);
    std::memcpy(dst + i, &w0, 16);
    std::memcpy(dst + i + 16, &w1, 16);
    std::memcpy(dst + i + 32, &w2, 16);
    std::memcpy(dst + i + 48, &w3, 16);
    a ^= w0;
    b ^= w1;
    c ^= w2;
    d ^= w3;
  }
  const Lanes x = a ^ b ^ c ^ d;
  const uint64_t y = x[0] ^ x[1];
  uint32_t sum = static_cast<uint32_t>(y) ^ static_cast<uint32_t>(y >> 32);
  // Fewer than 64 bytes remain; all are copied, but only whole 4-byte words are summed: n = 70
  // copies bytes 64..69 and adds only the word at 64.
  std::memcpy(dst + i, src + i, n - i);
  for (; i + 4 <= n; i += 4) sum ^= LoadU32(src + i);
  return sum;
}

// The word XOR of n bytes (as WordXorChecksum) without copying them: pages
// read into or written from the caller's buffer are checked where they lie.
uint32_t WordXor(const uint8_t* src, size_t n) {
  typedef uint64_t Lanes __attribute__((vector_size(16)));
  Lanes a = {0, 0}, b = {0, 0}, c = {0, 0}, d = {0, 0};
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    Lanes w0, w1, w2, w3;
    std::memcpy(&w0, src + i, 16);
    std::memcpy(&w1, src + i + 16, 16);
    std::memcpy(&w2, src + i + 32, 16);
    std::memcpy(&w3, src + i + 48, 16);
    a ^= w0;
    b ^= w1;
    c ^= w2;
    d ^= w3;
  }
  const Lanes x = a ^ b ^ c ^ d;
  const uint64_t y = x[0] ^ x[1];
  uint32_t sum = static_cast<uint32_t>(y) ^ static_cast<uint32_t>(y >> 32);
  for (; i + 4 <= n; i += 4) sum ^= LoadU32(src + i);
  return sum;
}

// Values a damaged or foreign header could hold that no page arithmetic survives.
bool HeaderFieldsUsable(const ContainerHeader& h) {
  // Every count must lie between 0 and the page count, the extent map must start at page 1, and a
  // directory, when present, must start inside the file past page 0.
  const int32_t pages = h.PageCount();
  return h.PageSize() >= kMinPageSize && h.ExtentPageCount() >= 1 && h.FirstExtentPage() == 1 &&
         pages >= 1 && h.GAMPageCount() >= 0 && h.GAMPageCount() <= pages &&
         h.PFSPageCount() >= 0 && h.PFSPageCount() <= pages && h.DirPageCount() >= 0 &&
         h.DirPageCount() <= pages && h.DirItemCount() >= 0 &&
         (h.DirPageCount() == 0 || (h.FirstDirPage() >= 1 && h.FirstDirPage() < pages));
}

}  // namespace

uint32_t PageChecksum(std::span<const uint8_t> data, uint8_t checksum_type) {
  switch (checksum_type) {
    case kChecksumXor: return WordXorChecksum(data);
    case kChecksumCrc16: return Crc16(data);
    // An unknown checksum type yields 0; VerifyPageChecksum below lets any page with such a type
    // pass unchecked.
    default: return 0;
  }
}

bool VerifyPageChecksum(std::span<const uint8_t> data, uint8_t checksum_type, uint32_t stored) {
  if (checksum_type != kChecksumXor && checksum_type != kChecksumCrc16) return true;
  return PageChecksum(data, checksum_type) == stored;
}

// ---- ContainerHeader ----

bool ContainerHeader::HasSignature() const {
  return std::memcmp(bytes.data(), kSignature, 8) == 0;
}

uint32_t ContainerHeader::ComputeChecksum() const {
  // The sum covers the header from byte 12 on, leaving out the signature and the stored sum in
  // bytes 0..11, so storing the sum does not change it.
  return WordXorChecksum(std::span<const uint8_t>(bytes.data() + 12, kSize - 12));
}

void ContainerHeader::UpdateChecksum() { StoreU32(&bytes[8], ComputeChecksum()); }

TPasswordBlock ContainerHeader::PasswordBlock() const {
  TPasswordBlock block;
  // The password block lies at byte 52 of the header.
  std::memcpy(block.data(), &bytes[52], block.size());
  return block;
}

void ContainerHeader::SetPasswordBlock(const TPasswordBlock& block) {
  std::memcpy(&bytes[52], block.data(), block.size());
}

void ContainerHeader::InitNew(int32_t page_size, int32_t extent_page_count) {
  // Every field not set below starts at zero; the page count of 1 is the header's own page.
  bytes.fill(0);
  std::memcpy(bytes.data(), kSignature, 8);
  StoreU32(&bytes[12], kVersionBits);
  SetPageSize(page_size);
  SetExtentPageCount(extent_page_count);
  SetFirstExtentPage(1);
  SetPageCount(1);
  SetEncryptionType(kEncryptionNone);
}

uint32_t ContainerHeader::U32(size_t at) const { return LoadU32(&bytes[at]); }

void ContainerHeader::SetI32(size_t at, int32_t v) { StoreU32(&bytes[at], static_cast<uint32_t>(v)); }

// ---- TPageHeader / TPageRecord ----

void TPageHeader::Store(uint8_t* out) const {
  // The whole header area is cleared first, so bytes past byte 10 are zero. Byte 8 holds the page
  // type and byte 10 the checksum type, which WriteStep and FinishChecksum read straight from
  // collected images.
  std::memset(out, 0, kPageHeaderSize);
  StoreU32(out, static_cast<uint32_t>(NextPage));
  StoreU32(out + 4, Checksum);
  out[8] = PageType;
  out[9] = EncryptionType;
  out[10] = ChecksumType;
}

TPageHeader TPageHeader::Load(const uint8_t* in) {
  TPageHeader h;
  h.NextPage = static_cast<int32_t>(LoadU32(in));
  h.Checksum = LoadU32(in + 4);
  h.PageType = in[8];
  h.EncryptionType = in[9];
  h.ChecksumType = in[10];
  return h;
}

TPageRecord TPageRecord::New(int32_t data_size, uint8_t page_type) {
  TPageRecord page;
  page.Header.PageType = page_type;
  page.Data.assign(static_cast<size_t>(data_size), 0);
  return page;
}

// ---- TPageFileManager ----

TPageFileManager::TPageFileManager(const std::string& file_name, int64_t part_size,
                                   int32_t extent_page_count, int32_t page_size, bool in_memory,
                                   std::string_view answer, std::string_view question,
                                   std::string_view password, uint16_t mode, int64_t busy_timeout_ms)
    : file_name_(file_name), in_memory_(in_memory) {
  if (page_size < kMinPageSize) {
    throw Exception("TPageFileManager.Create - page size should be >= " +
                    std::to_string(kMinPageSize) + "bytes .");
  }
  if (extent_page_count <= 0) {
    throw Exception("TPageFileManager.Create - extent page count should be >= 1 Page.");
  }
  // The low two bits of mode select access, both clear meaning read-only; only mode equal to
  // kCreateMode creates a file, any other opens an existing one.
  read_only_ = (mode & 3) == 0;
  exclusive_ = (mode & kModeExclusive) != 0;
  if (mode == kCreateMode) {
    stream_ = std::make_unique<TFSFSHugeFile>(file_name, part_size, in_memory, exclusive_,
                                              read_only_);
    if (!stream_->InternalOpen(true, true)) {
      throw Exception("Cannot create file \"" + file_name + "\"");
    }
    // A journal of an earlier file of this name must never reach this one.
    if (!in_memory) TRollbackJournal::Discard(file_name);
    OpenLock(busy_timeout_ms);
    header_.InitNew(page_size, extent_page_count);
    if (!password.empty()) {
      header_.SetEncryptionType(kEncryptionRijndael);
      header_.SetPasswordBlock(BuildPasswordBlock(password, question, answer, &master_key_));
    }
    // No journal is open yet, so this header write is not journaled; it still takes the writer's
    // lock and sets changed_since_commit_, so the first Flush or the destructor commits and syncs
    // the new file.
    SaveHeader();
    disk_header_ = header_;
    OpenJournal();
    return;
  }
  if (!FileExists(file_name)) throw Exception("File '" + file_name + "' not found");
  bool opened = false;
  try {
    stream_ = std::make_unique<TFSFSHugeFile>(file_name, TFSFSHugeFile::kAutomaticPartSize,
                                              in_memory, exclusive_, read_only_);
    // Any exception while opening counts as a failed open; the stream's OpenError then tells a
    // refused open from a file that opened but was not usable.
    opened = stream_->InternalOpen(false, true);
  } catch (const Exception&) {
    opened = false;
  }
  // A file the system would not open is not damaged: say why instead.
  const int error = !opened && stream_ ? stream_->OpenError() : 0;
  if (error != 0) {
    const std::string& part = stream_->OpenErrorPart();
    if (error == EBUSY || error == EWOULDBLOCK) {
      throw EOSError("File " + BaseName(part) + " is in use by another program and cannot be opened.",
                     error);
    }
    if (error == ENOENT) throw EOSError("File '" + part + "' not found", error);
    if (error == EACCES || error == EPERM) {
      throw EOSError("File " + BaseName(part) + " cannot be opened: permission denied.", error);
    }
    throw EOSError("File " + BaseName(part) + " cannot be opened: " + std::strerror(error) + ".",
                   error);
  }
  // The stream rejected the file without a system error, so the header is named as the cause.
  if (!opened) throw Exception("File " + BaseName(file_name) + " has corrupted header.");
  // The header and password block never change after creation: reading
  // them alone needs no rollback of an unfinished change.
  const bool header_only = read_only_ && (mode & kModeHeaderOnly) != 0;
  if (!in_memory) OpenLock(busy_timeout_ms);
  if (lock_) {
    // The open reads under a shared lock, which the container lets go once
    // it has loaded what it keeps.
    for (;;) {
      lock_->LockShared();
      if (header_only || !TRollbackJournal::IsHot(file_name)) break;
      Recover();
    }
  } else if (!in_memory && !header_only && TRollbackJournal::IsHot(file_name)) {
    RecoverInPlace();
  }
  // Loaded only after any rollback, so header_ and disk_header_ hold the committed state.
  LoadHeader();
  disk_header_ = header_;
  OpenJournal();
  // What lies on disk was committed (a dead writer's change is rolled back).
  changed_since_commit_ = false;
  if (Encrypted()) CheckPasswordBlock(header_.PasswordBlock(), password, master_key_);
}

TPageFileManager::~TPageFileManager() {
  // Closing commits, as Flush does.
  try {
    // A reader cannot commit: it only pushes out anything still collected or staged, with no
    // commit counter.
    if (read_only_) {
      FlushDeferred();
    } else {
      Flush();
    }
  } catch (const std::exception&) {
    // Nothing can be reported from here; Flush reports the same failure.
  }
  // A journal of an uncommitted change stays: the next open rolls it back.
  // Another process may be writing through the journal: it goes only when
  // this one can have the file to itself at once.
  if (journal_ && !poisoned_ && (!lock_ || lock_->TryExclusiveNow())) journal_->Remove();
  if (lock_) lock_->Unlock();
}

void TPageFileManager::OpenLock(int64_t busy_timeout_ms) {
  // An exclusive open keeps every other process out already.
  if (exclusive_ || in_memory_) return;
  lock_ = std::make_unique<TContainerLock>(file_name_);
  // When the lock file cannot be opened the manager runs without one, and BeforeWrite then lets
  // every write through.
  if (!lock_->Open(file_name_, true)) {
    lock_.reset();
    return;
  }
  lock_->SetBusyTimeout(busy_timeout_ms);
}

std::string TPageFileManager::UnfinishedChangeMessage() const {
  return "File " + BaseName(file_name_) +
         " holds an unfinished change (its journal is beside it); open it for writing once "
         "to roll the change back.";
}

void TPageFileManager::RecoverInPlace() {
  TFSFSHugeFile* target = stream_.get();
  std::unique_ptr<TFSFSHugeFile> writable;
  if (read_only_) {
    // A reader puts the pages back through a writable stream of its own.
    writable = std::make_unique<TFSFSHugeFile>(file_name_, TFSFSHugeFile::kAutomaticPartSize, false, false, false);
    bool opened = false;
    try {
      opened = writable->InternalOpen(false, true);
    } catch (const Exception&) {
    }
    if (!opened) {
      Exception refused(UnfinishedChangeMessage());
      const int error = writable->OpenError();
      // The system error, when there is one, goes into the detail so the reader learns why it
      // could not write.
      if (error != 0) refused.SetDetail(BaseName(file_name_) + ": " + DescribeError(error));
      throw refused;
    }
    target = writable.get();
  }
  try {
    // RollBack calls back to write each saved image at its offset, to set the committed size and
    // to flush at the end; each callback reports success as a bool.
    TRollbackJournal::RollBack(
        file_name_,
        [target](int64_t offset, std::span<const uint8_t> image) {
          target->Seek(SeekOrigin::kBegin, offset);
          return target->Write(image.data(), static_cast<int64_t>(image.size())) ==
                 static_cast<int64_t>(image.size());
        },
        [target](int64_t size) {
          target->SetSize(size);
          return target->Size() == size;
        },
        [target] {
          target->Flush();
          return true;
        });
  } catch (const Exception& e) {
    Exception refused(UnfinishedChangeMessage());
    refused.SetDetail(e.what());
    throw refused;
  }
  if (writable) {
    writable->Flush();
    writable.reset();
    // The reader's own stream reloads so it sees the restored pages and size.
    if (stream_->IsOpen()) stream_->Reload();
  }
  // generation_ goes up whenever the file's content changes under this manager: rollback, catch-up
  // and undo.
  ++generation_;
}

void TPageFileManager::Recover() {
  if (!lock_) {
    RecoverInPlace();
    return;
  }
  // A lock that cannot be taken for writing cannot guard a rollback: the shared lock is dropped
  // and the open refused with a permission error.
  if (!lock_->Writable()) {
    lock_->Unlock();
    Exception refused(UnfinishedChangeMessage());
    refused.SetDetail(BaseName(file_name_) + ": " + DescribeError(EACCES));
    throw refused;
  }
  // The dead writer's pages go back under the writer's lock, so that two
  // readers never roll back at once.
  lock_->Unlock();
  try {
    lock_->LockExclusive();
    if (TRollbackJournal::IsHot(file_name_)) RecoverInPlace();
  } catch (...) {
    lock_->Unlock();
    throw;
  }
  // Leaves the file unlocked; the opening loop takes the shared lock again.
  lock_->Unlock();
}

bool TPageFileManager::ReadDiskHeader(ContainerHeader& out) {
  // Raw bytes only, with no signature or checksum check: CatchUp just compares them.
  try {
    stream_->Seek(SeekOrigin::kBegin, 0);
    return stream_->Read(out.bytes.data(), ContainerHeader::kSize) == static_cast<int64_t>(ContainerHeader::kSize);
  } catch (const Exception&) {
    return false;
  }
}

// Returns true only when another process has committed since this manager last saw the file, after
// reloading its state; a hot journal sets needs_recovery and changes nothing, and without a lock
// the result is always false.
bool TPageFileManager::CatchUp(bool& needs_recovery) {
  needs_recovery = false;
  if (!lock_) return false;
  if (TRollbackJournal::IsHot(file_name_)) {
    needs_recovery = true;
    return false;
  }
  ContainerHeader on_disk;
  // Every commit that changes the file writes a higher commit counter, so equal header bytes mean
  // no commit happened since.
  if (ReadDiskHeader(on_disk) && on_disk.bytes == disk_header_.bytes) return false;
  // Another process committed: its header, counts and size replace ours.
  if (!stream_->Reload()) {
    throw Exception("File " + BaseName(file_name_) + " cannot be read again: " +
                    DescribeError(stream_->OpenError()) + ".");
  }
  LoadHeader();
  disk_header_ = header_;
  // The committed size and the set of journaled pages belong to the other process's commit, so
  // both start over.
  committed_size_ = stream_->Size();
  journaled_.clear();
  ++generation_;
  return true;
}

bool TPageFileManager::ChangedSinceCommit() const {
  // Collected pages and staged data count as a change even before anything reaches the file.
  return changed_since_commit_ || !staged_.empty() || data_stage_count_ > 0;
}

void TPageFileManager::ThrowFailure() const {
  // The class of exception follows what failed: a busy lock gives EDatabaseBusy, anything else
  // EContainerWriteError, both with the stored message.
  if (failed_busy_) throw EDatabaseBusy(failure_);
  throw EContainerWriteError(failure_);
}

void TPageFileManager::ResetAfterFailure() {
  // A poisoned manager stays failed: its message says the file is restored only when next opened.
  if (poisoned_) return;
  failed_ = false;
  failed_busy_ = false;
  failure_.clear();
}

bool TPageFileManager::BeforeWrite() {
  if (failed_ || poisoned_) return false;
  // Without a lock, or with the exclusive lock already held from an earlier write, writing goes
  // on; otherwise the first write of a change takes it.
  if (!lock_ || lock_->CurrentLevel() == TContainerLock::Level::kExclusive) return true;
  try {
    lock_->LockExclusive();
  } catch (const EDatabaseBusy& e) {
    // Waiting out the busy timeout without the lock fails the change with a busy error.
    FailWith(e.what(), true);
    return false;
  }
  return true;
}

bool TPageFileManager::Fail(int error, const std::string& what) {
  FailWith("Cannot write " + what + ": " + DescribeError(error) + ". The change since the last commit was undone.",
           false);
  return false;
}

void TPageFileManager::FailWith(std::string message, bool busy) {
  // Only the first failure's message is kept, and the change is undone once.
  if (failed_) return;  // the change is undone already
  failed_ = true;
  failed_busy_ = busy;
  failure_ = std::move(message);
  UndoChange();
}

// Undoes the change without marking the manager failed, so later writes go on normally.
void TPageFileManager::RollBackChange() {
  if (failed_) return;  // undone already
  UndoChange();
}

void TPageFileManager::DropCollected() {
  // Clears every collected page, pending checksum, fresh-page mark and the data stage, including a
  // stored data-stage error.
  drop_collected_ = false;
  staged_.clear();
  staged_bytes_ = 0;
  pending_checksums_.clear();
  fresh_pages_.clear();
  data_stage_pages_.clear();
  data_stage_count_ = 0;
  data_stage_error_ = 0;
}

void TPageFileManager::UndoChange() {
  // What waits in memory belongs to the failed change; a write-out going
  // over it drops it when done.
  if (write_out_depth_ > 0) {
    drop_collected_ = true;
  } else {
    DropCollected();
  }
  // Only a manager holding the exclusive lock, or having none, can have written pages since the
  // commit, so only it writes the saved images back.
  const bool holds_file = !lock_ || lock_->CurrentLevel() == TContainerLock::Level::kExclusive;
  if (!in_memory_ && !read_only_ && holds_file && changed_since_commit_) {
    try {
      // A commit that failed after clearing the journal's header left the
      // records behind it: the header is written again first.
      if (journal_ && journal_->Active() && !journal_->Revalidate()) {
        throw Exception("the journal \"" + journal_->Path() + "\" cannot be written");
      }
      // The same three callbacks as in RecoverInPlace, on this manager's own stream.
      const bool rolled_back = TRollbackJournal::RollBack(
          file_name_,
          [this](int64_t offset, std::span<const uint8_t> image) {
            stream_->Seek(SeekOrigin::kBegin, offset);
            return stream_->Write(image.data(), static_cast<int64_t>(image.size())) ==
                   static_cast<int64_t>(image.size());
          },
          [this](int64_t size) {
            stream_->SetSize(size);
            return stream_->Size() == size;
          },
          [this] {
            stream_->Flush();
            return true;
          });
      // Without journal records only pages past the committed end were written.
      if (!rolled_back && stream_->Size() != committed_size_) stream_->SetSize(committed_size_);
    } catch (const std::exception& e) {
      // A failed restore leaves the file mid-change: the manager turns poisoned, so every later
      // write and Flush throws.
      poisoned_ = true;
      failure_ += " The file could not be restored (" + std::string(e.what()) +
                  "); it is restored when it is next opened.";
    }
  }
  if (journal_) journal_->Abandon();
  journaled_.clear();
  changed_since_commit_ = false;
  // The header is read back from disk, dropping changes made to header_ in memory; a read that
  // fails poisons the manager too.
  if (!poisoned_) {
    try {
      LoadHeader();
      disk_header_ = header_;
      committed_size_ = stream_->Size();
    } catch (const std::exception&) {
      poisoned_ = true;
    }
  }
  ++generation_;
}

void TPageFileManager::OpenJournal() {
  // A read-only or in-memory manager keeps no journal, so Protect and JournalRange only take the
  // lock and mark the change.
  if (in_memory_ || read_only_) return;
  journal_ = std::make_unique<TRollbackJournal>(file_name_);
  committed_size_ = stream_->Size();
  journaled_.clear();
}

bool TPageFileManager::Protect(int64_t offset, int64_t count) {
  // The journal is synced after recording, so the saved images are durable before the caller
  // overwrites the pages.
  return JournalRange(offset, count) && SyncJournal();
}

bool TPageFileManager::SyncJournal() {
  if (failed_) return false;
  if (!journal_ || journal_->Sync()) return true;
  return Fail(journal_->LastError(), "the journal \"" + journal_->Path() + "\"");
}

bool TPageFileManager::JournalRange(int64_t offset, int64_t count) {
  if (count <= 0) return true;
  if (!BeforeWrite()) return false;
  changed_since_commit_ = true;
  // Bytes at or past the committed end need no image, since rollback restores the committed size.
  // Example: 4096-byte pages, committed size 10000, a write of 5000 bytes at 8000 saves pages 1
  // and 2 only.
  if (!journal_ || offset >= committed_size_) return true;
  const int64_t P = PageSize();
  const int64_t end = std::min(offset + count, committed_size_);
  for (int64_t page = offset / P; page * P < end; ++page) {
    if (!JournalPage(page)) return false;
  }
  return true;
}

bool TPageFileManager::JournalPage(int64_t page) {
  const size_t slot = static_cast<size_t>(page);
  // Each page is saved at most once per change, so the journal keeps the image the last commit
  // left, however often the page is rewritten.
  if (slot < journaled_.size() && journaled_[slot]) return true;
  const int64_t P = PageSize();
  if (!journal_->Active()) {
    if (!journal_->Begin(committed_size_, PageSize())) {
      // Failing to create the journal is told apart from a later failure to write it.
      if (journal_->FailedToCreate()) {
        FailWith("Cannot create the journal \"" + journal_->Path() + "\": " + DescribeError(journal_->LastError()) +
                     ". Nothing was changed.",
                 false);
        return false;
      }
      return Fail(journal_->LastError(), "the journal \"" + journal_->Path() + "\"");
    }
    // The commit rewrites the header (its commit counter): its page goes
    // into the journal with the change's first records, not in a sync of its own.
    if (page != 0 && committed_size_ >= P && !JournalPage(0)) return false;
  }
  // The image as it is on disk: the data stage and the collected pages
  // have not reached this page since the last commit.
  const int64_t length = std::min(P, committed_size_ - page * P);
  journal_image_.resize(static_cast<size_t>(length));
  try {
    stream_->Seek(SeekOrigin::kBegin, page * P);
    if (stream_->Read(journal_image_.data(), length) != length) {
      return Fail(stream_->LastError() != 0 ? stream_->LastError() : EIO, DatabaseFileText());
    }
  } catch (const Exception&) {
    return Fail(EIO, DatabaseFileText());
  }
  if (!journal_->Record(static_cast<int32_t>(page), journal_image_)) return false;
  if (slot >= journaled_.size()) journaled_.resize(slot + 1, false);
  journaled_[slot] = true;
  return true;
}

void TPageFileManager::LoadHeader() {
  ContainerHeader loaded;
  // Read through ReadAt, so a staged data image over the header is served or flushed first; a
  // short read, a wrong signature, a checksum mismatch or unusable fields all throw.
  int64_t n = ReadAt(0, loaded.bytes.data(), ContainerHeader::kSize);
  if (n != static_cast<int64_t>(ContainerHeader::kSize) || !loaded.HasSignature() ||
      loaded.StoredChecksum() != loaded.ComputeChecksum() || !HeaderFieldsUsable(loaded)) {
    throw Exception("TFSingleFileSystem.LoadHeader - Invalid FSFS file, header is corrupted.");
  }
  header_ = loaded;
}

void TPageFileManager::SaveHeader() {
  if (read_only_) return;
  header_.UpdateChecksum();
  // While collecting, the new header goes into the collected image of page 0, zero-padded to a
  // whole page, and WriteStaged writes it at the last step; this needs the stream to hold page 0
  // already.
  if ((Batching() || !staged_.empty()) && stream_->Size() >= PageSize()) {
    uint8_t* image = StagePage(0);
    std::memcpy(image, header_.bytes.data(), ContainerHeader::kSize);
    std::memset(image + ContainerHeader::kSize, 0, static_cast<size_t>(PageSize()) - ContainerHeader::kSize);
    return;
  }
  // Outside a batch, pages still collected go out before the header is written directly.
  if (!staged_.empty() && !Batching()) WriteStaged();
  FlushDataStageOver(0, ContainerHeader::kSize);
  if (!Protect(0, ContainerHeader::kSize)) {
    if (failed_) ThrowFailure();
    throw Exception("TPageFileManager.SaveHeader - cannot keep the committed header in the journal.");
  }
  stream_->Seek(SeekOrigin::kBegin, 0);
  if (stream_->Write(header_.bytes.data(), ContainerHeader::kSize) != static_cast<int64_t>(ContainerHeader::kSize)) {
    Fail(stream_->LastError(), DatabaseFileText());
    ThrowFailure();
  }
  // disk_header_ mirrors the bytes on disk, which CatchUp and WriteHeaderCounts compare against.
  disk_header_ = header_;
}

void TPageFileManager::Run::Resize(size_t n) {
  // Growth at least doubles the capacity and keeps the old bytes; new bytes are left uninitialised
  // and capacity never shrinks. Example: from capacity 4096, Resize(12288) allocates max(12288,
  // 8192) = 12288; from 8192 it allocates 16384.
  if (n > capacity) {
    const size_t grown = std::max(n, capacity * 2);
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(grown);
    if (size > 0) std::memcpy(fresh.get(), bytes.get(), size);
    bytes = std::move(fresh);
    capacity = grown;
  }
  size = n;
}

void TPageFileManager::Run::Append(const Run& other) {
  const size_t old = size;
  Resize(size + other.size);
  std::memcpy(bytes.get() + old, other.bytes.get(), other.size);
}

// staged_ maps a run's first page to the images of that page and the ones right after it, runs
// never overlapping. The pointer returned lives only until the next staging call, which may
// reallocate the run, and a new page's bytes are not cleared, so the caller fills the whole page.
// Example: runs at 5 (pages 5-6) and 8 (page 8); staging page 7 extends the first run and absorbs
// the second, giving one run of pages 5-8.
uint8_t* TPageFileManager::StagePage(int32_t page_no) {
  const size_t P = static_cast<size_t>(PageSize());
  // The staged data image must reach the file before this one replaces it.
  FlushDataStageOver(PageOffset(page_no), static_cast<int64_t>(P));
  auto bytes = [](Run& run) { return run.data(); };
  auto next = staged_.upper_bound(page_no);
  if (next != staged_.begin()) {
    auto prev = std::prev(next);
    const int32_t pages = static_cast<int32_t>(prev->second.size / P);
    if (page_no < prev->first + pages) {
      return bytes(prev->second) + static_cast<size_t>(page_no - prev->first) * P;
    }
    if (page_no == prev->first + pages) {
      prev->second.Resize(prev->second.size + P);
      staged_bytes_ += P;
      if (next != staged_.end() && next->first == page_no + 1) {
        prev->second.Append(next->second);
        spare_runs_.push_back(std::move(next->second));
        staged_.erase(next);
      }
      return bytes(prev->second) + static_cast<size_t>(page_no - prev->first) * P;
    }
  }
  Run run;
  if (!spare_runs_.empty()) {
    run = std::move(spare_runs_.back());
    spare_runs_.pop_back();
  }
  // A reused buffer's old size is cleared first so Resize copies none of its stale bytes.
  run.size = 0;
  run.Resize(P);
  staged_bytes_ += P;
  if (next != staged_.end() && next->first == page_no + 1) {
    run.Append(next->second);
    spare_runs_.push_back(std::move(next->second));
    staged_.erase(next);
  }
  return bytes(staged_.emplace(page_no, std::move(run)).first->second);
}

// Makes pages first_page .. first_page + count - 1 one run and returns its first image; the caller
// writes all of them, so images of absorbed pages inside the range are not kept. Example: runs at
// 5 (pages 5-6) and 8 (pages 8-9); StageRange(5, 4) grows the first run to 5-8, drops page 8 of
// the second and appends its page 9, giving 5-9.
uint8_t* TPageFileManager::StageRange(int32_t first_page, int32_t count) {
  const size_t P = static_cast<size_t>(PageSize());
  FlushDataStageOver(PageOffset(first_page), static_cast<int64_t>(P) * count);
  StagePage(first_page);
  auto run = std::prev(staged_.upper_bound(first_page));
  const int32_t end = first_page + count;
  const size_t needed = static_cast<size_t>(end - run->first) * P;
  if (run->second.size < needed) {
    const size_t old = run->second.size;
    run->second.Resize(needed);
    staged_bytes_ += needed - old;
    // Later runs inside the range or right behind it join this one; their
    // pages past the range keep their images.
    for (auto next = std::next(run); next != staged_.end() && next->first <= end;) {
      const size_t next_pages = next->second.size / P;
      const int32_t next_end = next->first + static_cast<int32_t>(next_pages);
      // Pages of the absorbed run inside the range were already counted by the growth above, so
      // they are taken off here once.
      staged_bytes_ -= std::min(next->second.size, static_cast<size_t>(std::max(0, end - next->first)) * P);
      if (next_end > end) {
        const size_t keep_from = static_cast<size_t>(end - next->first) * P;
        const size_t tail = next->second.size - keep_from;
        const size_t at = run->second.size;
        run->second.Resize(at + tail);
        std::memcpy(run->second.data() + at, next->second.data() + keep_from, tail);
      }
      // Spare buffers are kept only while fewer than 8 wait.
      if (spare_runs_.size() < 8) spare_runs_.push_back(std::move(next->second));
      next = staged_.erase(next);
    }
  }
  return run->second.data() + static_cast<size_t>(first_page - run->first) * P;
}

const uint8_t* TPageFileManager::FindStaged(int32_t page_no) const {
  if (staged_.empty()) return nullptr;
  const size_t P = static_cast<size_t>(PageSize());
  auto next = staged_.upper_bound(page_no);
  if (next == staged_.begin()) return nullptr;
  auto prev = std::prev(next);
  // prev starts at or before page_no, so the difference is not negative; a page past the run's
  // last one is not collected.
  if (static_cast<size_t>(page_no - prev->first) >= prev->second.size / P) return nullptr;
  return prev->second.data() + static_cast<size_t>(page_no - prev->first) * P;
}

bool TPageFileManager::StagedOverlaps(int32_t first_page, int32_t count) const {
  if (staged_.empty()) return false;
  const size_t P = static_cast<size_t>(PageSize());
  // Runs are ordered and disjoint, so only the last run starting before the range's end can reach
  // into it. Example: a run of pages 3-4 overlaps (4, 1) but not (5, 2).
  auto next = staged_.lower_bound(first_page + count);
  if (next == staged_.begin()) return false;
  auto prev = std::prev(next);
  return prev->first + static_cast<int64_t>(prev->second.size / P) > first_page;
}

// Orders the write-out: pages new to this commit (past the committed page count or noted fresh)
// first, then map pages, then other pages, then the directory, and the header last, so pages reach
// the disk before those pointing at them; WriteStaged writes the header's page counts at
// kCountsStep.
int TPageFileManager::WriteStep(int32_t page_no, const uint8_t* image) const {
  if (page_no == 0) return kHeaderStep;
  if (page_no >= disk_header_.PageCount() || fresh_pages_.count(page_no) > 0) return 0;
  switch (image[8]) {
    case ptPFS:
    case ptGAM:
    case ptSGAM: return 1;
    case ptDirectory: return 4;
    default: return 3;
  }
}

bool TPageFileManager::WriteImages(int32_t first_page, const uint8_t* images, int32_t count) {
  // count -1: the container header alone.
  const int64_t size = count < 0 ? static_cast<int64_t>(ContainerHeader::kSize)
                                 : static_cast<int64_t>(PageSize()) * count;
  const int64_t n = WriteAt(PageOffset(first_page), images, size);
  if (n < size) {
    // A short write is classed by where it stopped: with 4096-byte pages, n = 4100 stops 4 bytes
    // into the second page, inside its header, and n = -1 counts as no bytes.
    const int64_t in_page = n < 0 ? 0 : n % PageSize();
    last_error_ = in_page < kPageHeaderSize ? kErrHeaderWrite : kErrDataWrite;
    return false;
  }
  // Keeps disk_header_ equal to what page 0 now holds on disk.
  if (first_page == 0) std::memcpy(disk_header_.bytes.data(), images, ContainerHeader::kSize);
  return true;
}

// Journals every page that leaves with one sync, then writes them in step order. With
// keep_system_runs false everything goes, the data stage included; with it true mostly file-data
// pages leave and the rest are collected again into new runs. Returns false after any journal,
// stage or write failure.
bool TPageFileManager::WriteStaged(bool keep_system_runs) {
  // A failure met below undoes the change; what is collected goes once the
  // loops over it are done.
  struct WriteOut {
    TPageFileManager& pf;
    // The depth counter makes UndoChange, reached through a failure inside, leave staged_ alone
    // while the loops below iterate over it; the last guard to leave then drops it.
    explicit WriteOut(TPageFileManager& p) : pf(p) { ++pf.write_out_depth_; }
    ~WriteOut() {
      if (--pf.write_out_depth_ == 0 && pf.drop_collected_) pf.DropCollected();
    }
  } write_out(*this);
  const size_t P = static_cast<size_t>(PageSize());
  // Which collected pages leave now: all of them, or when deferring only file
  // data pages, and past the deferral limit all but the directory and header.
  const bool keep_pointers = keep_system_runs && staged_bytes_ > kMaxDeferredBytes;
  auto leaves = [&](int32_t page_no, const uint8_t* image) {
    if (!keep_system_runs) return true;
    if (page_no == 0) return false;
    if (keep_pointers) return image[8] != ptDirectory;
    return image[8] == ptFileData;
  };
  if (journal_) {
    // Every page that leaves now is journaled before the first of them is
    // written, with one sync; a failure here shows again at the write.
    bool journaled = true;
    if (!keep_system_runs) {
      for (const auto& [page_no, slot] : data_stage_pages_) {
        // The call comes before && so every page is journaled even after one fails.
        journaled = JournalRange(PageOffset(page_no), static_cast<int64_t>(P)) && journaled;
      }
    }
    for (const auto& [first, run] : staged_) {
      for (size_t at = 0; at < run.size; at += P) {
        const int32_t page_no = first + static_cast<int32_t>(at / P);
        if (leaves(page_no, run.data() + at)) {
          journaled = JournalRange(PageOffset(page_no), static_cast<int64_t>(P)) && journaled;
        }
      }
    }
    if (journaled) SyncJournal();
  }
  // A deferring write-out leaves the data stage in memory; a stage error stored by an earlier
  // flush surfaces here and clears.
  bool ok = keep_system_runs || FlushDataStage();
  if (data_stage_error_ != 0) {
    last_error_ = data_stage_error_;
    data_stage_error_ = 0;
    ok = false;
  }
  if (keep_system_runs) {
    // Sequential writes stage their data elsewhere: usually nothing here leaves.
    bool any_leaves = false;
    for (auto& [first, run] : staged_) {
      for (size_t at = 0; at < run.size && !any_leaves; at += P) {
        any_leaves = leaves(first + static_cast<int32_t>(at / P), run.data() + at);
      }
      if (any_leaves) break;
    }
    // Nothing leaves: staged_ stays as it is and no step runs.
    if (!any_leaves) return ok;
  }
  bool kept_any = false;
  // Each step passes over every run and writes that step's pages, joining neighbours of the same
  // step into one call; a page of another step between them splits the call.
  for (int step = 0; step <= kHeaderStep; ++step) {
    if (step == kCountsStep && ok) ok = WriteHeaderCounts(leaves);
    for (auto& [first, run] : staged_) {
      const int32_t pages = static_cast<int32_t>(run.size / P);
      for (int32_t i = 0; i < pages;) {
        const uint8_t* image = run.data() + P * static_cast<size_t>(i);
        if (WriteStep(first + i, image) != step || !leaves(first + i, image)) {
          // Kept pages are noted at step 0 alone, since every step sees the same pages.
          if (step == 0 && !leaves(first + i, image)) kept_any = true;
          ++i;
          continue;
        }
        int32_t count = 1;
        while (i + count < pages) {
          const uint8_t* next = run.data() + P * static_cast<size_t>(i + count);
          if (WriteStep(first + i + count, next) != step || !leaves(first + i + count, next)) break;
          ++count;
        }
        for (int32_t k = 0; k < count; ++k) {
          // Deferred checksums are filled into the images before they leave; after a failure the
          // images are still finished though no longer written.
          FinishChecksum(first + i + k, run.data() + P * static_cast<size_t>(i + k));
        }
        if (ok && !WriteImages(first + i, image, count)) ok = false;
        i += count;
      }
    }
  }
  if (!kept_any) {
    // Every collected page left, so the runs' buffers go to the spare pool while it holds fewer
    // than 8.
    for (auto& [first, run] : staged_) {
      if (spare_runs_.size() < 8) spare_runs_.push_back(std::move(run));
    }
    staged_.clear();
    staged_bytes_ = 0;
    pending_checksums_.clear();
    fresh_pages_.clear();
    return ok;
  }
  // Collect the pages that stay into fresh runs.
  std::map<int32_t, Run> old;
  old.swap(staged_);
  staged_bytes_ = 0;
  for (auto& [first, run] : old) {
    const int32_t pages = static_cast<int32_t>(run.size / P);
    for (int32_t i = 0; i < pages; ++i) {
      const uint8_t* image = run.data() + P * static_cast<size_t>(i);
      if (leaves(first + i, image)) continue;
      // Re-staging through StagePage rebuilds runs of the kept pages only; their pending checksums
      // stay for the later write-out.
      std::memcpy(StagePage(first + i), image, P);
    }
  }
  return ok;
}

bool TPageFileManager::WriteHeaderCounts(const std::function<bool(int32_t, const uint8_t*)>& leaves) {
  // The header holds both the page counts (the container's size and its
  // maps) and the directory counts. The page counts must reach the disk
  // before any pointer to the new pages, the directory counts after the
  // items they count: so the page counts go out first on their own.
  const uint8_t* staged = FindStaged(0);
  if (!staged || !leaves(0, staged)) return true;
  ContainerHeader counts = disk_header_;
  // Only the fields at bytes 28, 32 and 48 come from the collected header; the rest, directory
  // counts included, keeps its value on disk until the header is written at the last step.
  for (size_t at : {size_t{28}, size_t{32}, size_t{48}}) std::memcpy(&counts.bytes[at], staged + at, 4);
  counts.UpdateChecksum();
  if (counts.bytes == disk_header_.bytes) return true;
  // count -1 writes only the header's bytes, not a whole page.
  return WriteImages(0, counts.bytes.data(), -1);
}

bool TPageFileManager::FlushBatch() {
  // Writes out everything collected or staged, even inside a batch.
  if (staged_.empty() && data_stage_count_ == 0 && data_stage_error_ == 0) return true;
  return WriteStaged(false);
}

void TPageFileManager::NoteFreshPages(std::span<const int32_t> pages) {
  fresh_pages_.insert(pages.begin(), pages.end());
}

void TPageFileManager::FinishChecksum(int32_t page_no, uint8_t* image) {
  auto it = pending_checksums_.find(page_no);
  if (it == pending_checksums_.end()) return;
  // The data length was noted when the page was collected; the checksum type comes from byte 10
  // and the sum goes to bytes 4..7.
  const std::span<const uint8_t> data(image + kPageHeaderSize, static_cast<size_t>(it->second));
  StoreU32(image + 4, PageChecksum(data, image[10]));
  pending_checksums_.erase(it);
}

bool TPageFileManager::EndBatch(bool defer_system_pages) {
  // Batches nest: only the outermost end writes out, and an unmatched end is taken as the
  // outermost.
  if (batch_depth_ > 0) --batch_depth_;
  if (batch_depth_ > 0) return true;
  return WriteStaged(defer_system_pages);
}

bool TPageFileManager::FlushDeferred() {
  // Inside a batch nothing is forced out; the batch's end writes it.
  if (Batching()) return true;
  if (staged_.empty() && data_stage_count_ == 0 && data_stage_error_ == 0) return true;
  return WriteStaged(false);
}

bool TPageFileManager::StageDataPages(int32_t first_page, PlainPages pages, uint8_t page_type) {
  const size_t P = static_cast<size_t>(PageSize());
  const size_t D = static_cast<size_t>(PageDataSize());
  // The stage is allocated on first use, with room for kDataStageBytes of whole pages and at least
  // one page.
  if (!data_stage_) {
    data_stage_capacity_ = static_cast<int32_t>(std::max<size_t>(1, kDataStageBytes / P));
    data_stage_ = std::make_unique_for_overwrite<uint8_t[]>(P * static_cast<size_t>(data_stage_capacity_));
  }
  bool ok = true;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t page_no = first_page + static_cast<int32_t>(i);
    // A page already staged is replaced in place (sequential writes rewrite
    // the page the previous one ended inside).
    auto it = data_stage_pages_.find(page_no);
    if (it == data_stage_pages_.end()) {
      // A full stage is written out and emptied before another page takes a slot; the flush comes
      // first in the expression so it runs even after an earlier failure.
      if (data_stage_count_ == data_stage_capacity_) ok = FlushDataStage() && ok;
      it = data_stage_pages_.emplace(page_no, data_stage_count_++).first;
    }
    uint8_t* raw = data_stage_.get() + P * static_cast<size_t>(it->second);
    TPageHeader header;
    header.PageType = page_type;
    // The checksum is taken while the data are copied into the slot.
    header.Checksum = CopyWithWordXor(raw + kPageHeaderSize, pages[i].data(), D);
    header.Store(raw);
  }
  if (!ok) {
    // The failure code moves to last_error_, so a later write-out does not report it again.
    last_error_ = data_stage_error_;
    data_stage_error_ = 0;
  }
  return ok;
}

bool TPageFileManager::FlushDataStage() {
  if (data_stage_count_ == 0) return true;
  const int64_t P = PageSize();
  std::map<int32_t, int32_t> pages;
  // The map is taken out before journaling, so the loop below keeps its pages even if a failure in
  // between clears the stage.
  pages.swap(data_stage_pages_);
  data_stage_count_ = 0;
  // All pages are journaled, with one sync, before the first is overwritten.
  bool protected_all = true;
  for (const auto& [page_no, slot] : pages) protected_all = JournalRange(PageOffset(page_no), P) && protected_all;
  protected_all = protected_all && SyncJournal();
  int error = 0;
  // Slots follow arrival order, not page order, so each run of neighbouring pages gathers its
  // slots into pieces for one vectored write. Example: pages 4, 5 and 9 make two writes, 4-5 and
  // 9.
  for (auto it = pages.begin(); it != pages.end() && error == 0;) {
    // One call for each run of neighbouring pages.
    const int32_t first = it->first;
    data_stage_pieces_.clear();
    int32_t count = 0;
    for (; it != pages.end() && it->first == first + count; ++it, ++count) {
      data_stage_pieces_.emplace_back(data_stage_.get() + static_cast<size_t>(P) * static_cast<size_t>(it->second),
                                      static_cast<size_t>(P));
    }
    const int64_t size = P * count;
    int64_t n = -1;
    try {
      // Without every page journaled nothing is written; the first run is then reported as a
      // header-write error and the loop stops.
      if (protected_all) {
        stream_->Seek(SeekOrigin::kBegin, PageOffset(first));
        n = stream_->WriteV(data_stage_pieces_);
      }
    } catch (const Exception&) {
      n = -1;
    }
    if (n < size) {
      const int64_t in_page = n < 0 ? 0 : n % P;
      error = in_page < kPageHeaderSize ? kErrHeaderWrite : kErrDataWrite;
      // Fail runs only when the write itself was tried.
      if (protected_all) Fail(stream_->LastError(), DatabaseFileText());
    }
  }
  if (error != 0) {
    data_stage_error_ = error;
    last_error_ = error;
    return false;
  }
  return true;
}

bool TPageFileManager::FlushDataStageOver(int64_t offset, int64_t count) {
  if (data_stage_count_ == 0 || count <= 0) return true;
  const int64_t P = PageSize();
  // Flushes the whole stage when any staged page lies in [offset, offset + count). Example: with
  // 4096-byte pages, offset 4000 and count 200 cover pages 0 and 1.
  auto it = data_stage_pages_.lower_bound(static_cast<int32_t>(offset / P));
  if (it == data_stage_pages_.end() || it->first > (offset + count - 1) / P) return true;
  return FlushDataStage();
}

int64_t TPageFileManager::ReadAt(int64_t offset, uint8_t* buffer, int64_t count) {
  if (data_stage_count_ > 0 && count > 0) {
    // A read inside one staged page is served from its image, so that a
    // page changed twice in one write-out does not send the stage out early.
    const int64_t P = PageSize();
    const int64_t page = offset / P;
    // A range spanning two pages skips the shortcut and flushes instead.
    auto it = (offset + count - 1) / P == page ? data_stage_pages_.find(static_cast<int32_t>(page))
                                                : data_stage_pages_.end();
    if (it != data_stage_pages_.end()) {
      std::memcpy(buffer, data_stage_.get() + static_cast<size_t>(P) * static_cast<size_t>(it->second) + (offset - page * P),
                  static_cast<size_t>(count));
      return count;
    }
  }
  if (!FlushDataStageOver(offset, count)) return -1;
  try {
    // Reading at or past the stream's end returns 0; an exception returns -1.
    if (offset >= stream_->Size()) return 0;
    stream_->Seek(SeekOrigin::kBegin, offset);
    return stream_->Read(buffer, count);
  } catch (const Exception&) {
    return -1;
  }
}

int64_t TPageFileManager::ReadVAt(int64_t offset, ReadPieces pieces) {
  if (!FlushDataStageOver(offset, PiecesSize(pieces))) return -1;
  try {
    if (offset >= stream_->Size()) return 0;
    stream_->Seek(SeekOrigin::kBegin, offset);
    return stream_->ReadV(pieces);
  } catch (const Exception&) {
    return -1;
  }
}

int64_t TPageFileManager::WriteVAt(int64_t offset, WritePieces pieces) {
  if (!FlushDataStageOver(offset, PiecesSize(pieces))) return -1;
  // Saved images are synced to the journal before the overwrite; a refused lock or journal failure
  // returns -1 with nothing written.
  if (!Protect(offset, PiecesSize(pieces))) return -1;
  int64_t n = -1;
  try {
    stream_->Seek(SeekOrigin::kBegin, offset);
    n = stream_->WriteV(pieces);
  } catch (const Exception&) {
    n = -1;
  }
  // A short or failed write fails the whole change, undoing it, and the short count is still
  // returned.
  if (n < PiecesSize(pieces)) Fail(stream_->LastError(), DatabaseFileText());
  return n;
}

int64_t TPageFileManager::WriteAt(int64_t offset, const uint8_t* buffer, int64_t count) {
  if (!FlushDataStageOver(offset, count)) return -1;
  if (!Protect(offset, count)) return -1;
  int64_t n = -1;
  try {
    stream_->Seek(SeekOrigin::kBegin, offset);
    n = stream_->Write(buffer, count);
  } catch (const Exception&) {
    n = -1;
  }
  if (n < count) Fail(stream_->LastError(), DatabaseFileText());
  return n;
}

// Reads one page's header and size data bytes (size -1 meaning the whole data area, 0 the header
// alone), from its collected image when there is one, else the file; the checksum is checked
// before deciphering, and failures return false with last_error_ set.
bool TPageFileManager::ReadPage(TPageRecord& page, int32_t page_no, bool leave_enciphered,
                                std::string_view key, int32_t size) {
  last_error_ = 0;
  if (size < 0) size = PageDataSize();
  if (size > 0 && page.Data.empty()) throw Exception("TPageFileManager.ReadPage - pData is nil.");
  if (page.Data.size() < static_cast<size_t>(size)) page.Data.resize(static_cast<size_t>(size));
  scratch_.resize(static_cast<size_t>(kPageHeaderSize) + static_cast<size_t>(size));
  int64_t n = 0;
  if (const uint8_t* staged = FindStaged(page_no)) {
    // A collected image may still wait for its checksum, which is filled in first so the check
    // below sees it.
    FinishChecksum(page_no, const_cast<uint8_t*>(staged));
    std::memcpy(scratch_.data(), staged, scratch_.size());
    n = static_cast<int64_t>(scratch_.size());
  } else {
    n = ReadAt(PageOffset(page_no), scratch_.data(), static_cast<int64_t>(scratch_.size()));
  }
  if (n < kPageHeaderSize) {
    last_error_ = kErrHeaderRead;
    return false;
  }
  page.Header = TPageHeader::Load(scratch_.data());
  if (size == 0) return true;
  if (n < kPageHeaderSize + size) {
    last_error_ = kErrDataRead;
    return false;
  }
  std::span<const uint8_t> stored(scratch_.data() + kPageHeaderSize, static_cast<size_t>(size));
  // The checksum covers the bytes as stored, still enciphered.
  if (!VerifyPageChecksum(stored, page.Header.ChecksumType, page.Header.Checksum)) {
    last_error_ = kErrChecksum;
    return false;
  }
  std::memcpy(page.Data.data(), stored.data(), stored.size());
  if (!leave_enciphered &&
      !DecodeBuffer(std::span<uint8_t>(page.Data.data(), stored.size()), key,
                    page.Header.EncryptionType)) {
    last_error_ = kErrDecipher;
    return false;
  }
  return true;
}

int TPageFileManager::CheckHeader(const TPageHeader& header, const TPageExpectation& expect) {
  if (header.PageType != expect.PageType) return kErrPageType;
  if (header.EncryptionType != expect.EncryptionType) return kErrDecipher;
  return 0;
}

bool TPageFileManager::ReadPageAs(TPageRecord& page, int32_t page_no, const TPageExpectation& expect,
                                  std::string_view key, int32_t size, bool leave_enciphered) {
  // The header is checked before any data is deciphered with a cipher it names.
  if (!ReadPage(page, page_no, true, key, size)) return false;
  if (const int error = CheckHeader(page.Header, expect); error != 0) {
    last_error_ = error;
    return false;
  }
  if (size < 0) size = PageDataSize();
  if (!leave_enciphered && size > 0 &&
      !DecodeBuffer(std::span<uint8_t>(page.Data.data(), static_cast<size_t>(size)), key,
                    page.Header.EncryptionType)) {
    last_error_ = kErrDecipher;
    return false;
  }
  return true;
}

// Data are enciphered and checksummed here unless the page is plain and a batch is open; then the
// checksum waits for the write-out, so a page rewritten within the batch is summed once. A
// header-only write in a batch updates an image already collected.
bool TPageFileManager::WritePage(TPageRecord& page, int32_t page_no, std::string_view key,
                                 int32_t size) {
  last_error_ = 0;
  if (size < 0) size = PageDataSize();
  bool with_data = !page.Data.empty() && size > 0;
  // A plain page collected by a batch gets its checksum when written out.
  const bool deferred_checksum = with_data && Batching() &&
                                 page.Header.EncryptionType == kEncryptionNone;
  if (with_data && page.Data.size() < static_cast<size_t>(size)) page.Data.resize(static_cast<size_t>(size));
  if (with_data && !deferred_checksum) {
    std::span<uint8_t> data(page.Data.data(), static_cast<size_t>(size));
    if (!EncodeBuffer(data, key, page.Header.EncryptionType)) {
      last_error_ = kErrEncipher;
      return false;
    }
    page.Header.Checksum = PageChecksum(data, page.Header.ChecksumType);
  }
  size_t total = kPageHeaderSize + (with_data ? static_cast<size_t>(size) : 0);
  if (Batching()) {
    uint8_t* image = nullptr;
    if (with_data) {
      image = StagePage(page_no);
      // Bytes after the data are zeroed so the whole collected image is defined.
      std::memset(image + total, 0, static_cast<size_t>(PageSize()) - total);
    } else if (const uint8_t* staged = FindStaged(page_no)) {
      image = const_cast<uint8_t*>(staged);
    }
    if (image) {
      page.Header.Store(image);
      if (with_data) std::memcpy(image + kPageHeaderSize, page.Data.data(), total - kPageHeaderSize);
      if (deferred_checksum) pending_checksums_[page_no] = size;
      // An enciphered page's sum is final, so a pending entry from an earlier plain write of this
      // page goes.
      if (with_data && !deferred_checksum) pending_checksums_.erase(page_no);
      return true;
    }
  }
  // Pages still collected go out first, so an older image of this page cannot later overwrite the
  // direct write below.
  if (!staged_.empty() && !WriteStaged()) return false;
  scratch_.resize(total);
  page.Header.Store(scratch_.data());
  if (with_data) std::memcpy(scratch_.data() + kPageHeaderSize, page.Data.data(), total - kPageHeaderSize);
  int64_t n = WriteAt(PageOffset(page_no), scratch_.data(), static_cast<int64_t>(total));
  // n below the header size covers -1 as well.
  if (n < kPageHeaderSize) {
    last_error_ = kErrHeaderWrite;
    return false;
  }
  if (n < static_cast<int64_t>(total)) {
    last_error_ = kErrDataWrite;
    return false;
  }
  return true;
}

// Reads count neighbouring file-data pages in one vectored call and copies bytes [skip, skip +
// out.size()) of their joined data into out; when last_plain can hold a page's data, the last
// page's deciphered data land there whole. pages_done counts pages checked before any failure.
bool TPageFileManager::ReadPageRun(int32_t first_page, int32_t count, size_t skip,
                                   std::span<uint8_t> out, uint8_t encryption_type,
                                   std::string_view key, int32_t& pages_done,
                                   std::span<uint8_t> last_plain) {
  last_error_ = 0;
  pages_done = 0;
  const size_t P = static_cast<size_t>(PageSize());
  const size_t D = static_cast<size_t>(PageDataSize());
  if (count <= 0) return true;
  // Staged pages in the run go out first (ReadVAt sees to the data stage).
  if (StagedOverlaps(first_page, count) && !WriteStaged()) return false;
  const size_t end = skip + out.size();
  const bool keep_last = last_plain.size() >= D;
  // Headers go to a side buffer; the data of a page wholly wanted go straight
  // into the caller's buffer, the page kept for the next read into last_plain,
  // and an edge page into scratch. Checks and ciphers then work where the data
  // lie, so whole pages cost the system's copy and one read-only pass.
  auto in_out = [&](int32_t i) {
    const size_t page_begin = D * static_cast<size_t>(i);
    return !(keep_last && i == count - 1) && page_begin >= skip && page_begin + D <= end;
  };
  size_t cut = 0;
  // Example: 4000 data bytes a page, count 3, skip 1000, out 8000 bytes: page 0 starts before skip
  // and page 2 runs past the end, so both go to scratch (cut = 2) while page 1 reads straight into
  // out; with last_plain, page 2 goes there and cut is 1.
  for (int32_t i = 0; i < count; ++i) cut += !in_out(i) && !(keep_last && i == count - 1);
  run_headers_.resize(static_cast<size_t>(kPageHeaderSize) * static_cast<size_t>(count));
  scratch_.resize(D * cut);
  read_pieces_.clear();
  std::vector<uint8_t*>& where = run_targets_;
  where.assign(static_cast<size_t>(count), nullptr);
  size_t scratch_used = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t page_begin = D * static_cast<size_t>(i);
    uint8_t* target = nullptr;
    if (keep_last && i == count - 1) {
      target = last_plain.data();
    } else if (in_out(i)) {
      target = out.data() + (page_begin - skip);
    } else {
      target = scratch_.data() + D * scratch_used++;
    }
    where[static_cast<size_t>(i)] = target;
    read_pieces_.emplace_back(run_headers_.data() + static_cast<size_t>(kPageHeaderSize) * static_cast<size_t>(i),
                              static_cast<size_t>(kPageHeaderSize));
    read_pieces_.emplace_back(target, D);
  }
  // Each page is read as its header piece followed by its data piece; the checks below step P
  // bytes per page.
  const int64_t n = ReadVAt(PageOffset(first_page), read_pieces_);
  for (int32_t i = 0; i < count; ++i) {
    const int64_t base = static_cast<int64_t>(P) * i;
    // A short read fails at the first page it does not fully cover.
    if (n < base + kPageHeaderSize) {
      last_error_ = kErrHeaderRead;
      return false;
    }
    if (n < base + static_cast<int64_t>(P)) {
      last_error_ = kErrDataRead;
      return false;
    }
    const TPageHeader header = TPageHeader::Load(
        run_headers_.data() + static_cast<size_t>(kPageHeaderSize) * static_cast<size_t>(i));
    uint8_t* data = where[static_cast<size_t>(i)];
    // XOR sums are checked by WordXor where the data lie; other types go through
    // VerifyPageChecksum.
    const bool valid = header.ChecksumType == kChecksumXor
                           ? WordXor(data, D) == header.Checksum
                           : VerifyPageChecksum(std::span<const uint8_t>(data, D), header.ChecksumType,
                                                header.Checksum);
    if (!valid) {
      last_error_ = kErrChecksum;
      return false;
    }
    // Page type and cipher are checked only after the checksum, and the data deciphered only after
    // both.
    if (const int error = CheckHeader(header, TPageExpectation{ptFileData, encryption_type}); error != 0) {
      last_error_ = error;
      return false;
    }
    if (!DecodeBuffer(std::span<uint8_t>(data, D), key, header.EncryptionType)) {
      last_error_ = kErrDecipher;
      return false;
    }
    const size_t page_begin = D * static_cast<size_t>(i);
    // Pages read into scratch or last_plain give out only their overlap with the wanted range.
    if (!in_out(i)) {
      // The part of this page's data that lies inside [skip, end).
      const size_t from = std::max(page_begin, skip);
      const size_t to = std::min(page_begin + D, end);
      if (from < to) std::memcpy(out.data() + (from - skip), data + (from - page_begin), to - from);
    }
    pages_done = i + 1;
  }
  return true;
}

// Plain pages with no collected image take the path of WritePlainPages; the rest are built as
// whole images, collected in a batch or in scratch otherwise, with an XOR sum taken over the bytes
// as stored, after enciphering.
bool TPageFileManager::WritePageRun(int32_t first_page, int32_t count,
                                    std::span<const uint8_t> data, uint8_t page_type,
                                    uint8_t encryption_type, std::string_view key) {
  last_error_ = 0;
  if (count <= 0) return true;
  const size_t P = static_cast<size_t>(PageSize());
  const size_t D = static_cast<size_t>(PageDataSize());
  if (encryption_type == kEncryptionNone && !StagedOverlaps(first_page, count)) {
    page_spans_.clear();
    for (int32_t k = 0; k < count; ++k) page_spans_.push_back(data.subspan(D * static_cast<size_t>(k), D));
    return WritePlainPages(first_page, page_spans_, page_type);
  }
  uint8_t* images = nullptr;
  if (Batching()) {
    images = StageRange(first_page, count);
  } else {
    if (!staged_.empty() && !WriteStaged()) return false;
    scratch_.resize(P * static_cast<size_t>(count));
    images = scratch_.data();
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* raw = images + P * static_cast<size_t>(i);
    // A pending deferred checksum would overwrite the sum written here.
    if (!pending_checksums_.empty()) pending_checksums_.erase(first_page + i);
    std::span<uint8_t> body(raw + kPageHeaderSize, D);
    const uint8_t* from = data.data() + D * static_cast<size_t>(i);
    TPageHeader header;
    header.PageType = page_type;
    header.EncryptionType = encryption_type;
    header.ChecksumType = kChecksumXor;
    if (encryption_type == kEncryptionNone) {
      header.Checksum = CopyWithWordXor(body.data(), from, D);
    } else {
      std::memcpy(body.data(), from, D);
      if (!EncodeBuffer(body, key, encryption_type)) {
        last_error_ = kErrEncipher;
        return false;
      }
      header.Checksum = PageChecksum(body, kChecksumXor);
    }
    header.Store(raw);
  }
  if (Batching()) {
    // A batch is written out early once its collected bytes pass kMaxStagedBytes.
    if (staged_bytes_ > kMaxStagedBytes) return WriteStaged();
    return true;
  }
  int64_t n = WriteAt(PageOffset(first_page), scratch_.data(), static_cast<int64_t>(scratch_.size()));
  // A partial write is classed by where it stopped within a page, as in WriteImages.
  if (n < static_cast<int64_t>(scratch_.size())) {
    int64_t in_page = n < 0 ? 0 : n % static_cast<int64_t>(P);
    last_error_ = in_page < kPageHeaderSize ? kErrHeaderWrite : kErrDataWrite;
    return false;
  }
  return true;
}

bool TPageFileManager::WritePlainPages(int32_t first_page, PlainPages pages, uint8_t page_type) {
  last_error_ = 0;
  const int32_t count = static_cast<int32_t>(pages.size());
  if (count == 0) return true;
  const size_t P = static_cast<size_t>(PageSize());
  const size_t D = static_cast<size_t>(PageDataSize());
  if (StagedOverlaps(first_page, count)) {
    // Collected images of these pages must not outlive them: go through them.
    uint8_t* images = StageRange(first_page, count);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* raw = images + P * static_cast<size_t>(i);
      if (!pending_checksums_.empty()) pending_checksums_.erase(first_page + i);
      TPageHeader header;
      header.PageType = page_type;
      header.Checksum = CopyWithWordXor(raw + kPageHeaderSize, pages[static_cast<size_t>(i)].data(), D);
      header.Store(raw);
    }
    // Outside a batch, or when the batch holds too much, the collected images go out at once.
    if (!Batching() || staged_bytes_ > kMaxStagedBytes) return WriteStaged();
    return true;
  }
  // The data leave from where they lie: checksums are taken there and the
  // headers are written between them in one call. Nothing collected covers
  // these pages, so they need not wait for the batch.
  if (!Batching() && !staged_.empty() && !WriteStaged()) return false;
  // In a batch plain pages wait in the data stage rather than as collected runs.
  if (Batching()) return StageDataPages(first_page, pages, page_type);
  run_headers_.resize(static_cast<size_t>(kPageHeaderSize) * static_cast<size_t>(count));
  write_pieces_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* from = pages[static_cast<size_t>(i)].data();
    uint8_t* raw = run_headers_.data() + static_cast<size_t>(kPageHeaderSize) * static_cast<size_t>(i);
    TPageHeader header;
    header.PageType = page_type;
    header.EncryptionType = kEncryptionNone;
    header.ChecksumType = kChecksumXor;
    header.Checksum = WordXor(from, D);
    header.Store(raw);
    write_pieces_.emplace_back(raw, static_cast<size_t>(kPageHeaderSize));
    write_pieces_.emplace_back(from, D);
  }
  const int64_t total = static_cast<int64_t>(P) * count;
  // Header and data pieces alternate, so one vectored write puts count whole pages in place.
  const int64_t n = WriteVAt(PageOffset(first_page), write_pieces_);
  if (n < total) {
    const int64_t in_page = n < 0 ? 0 : n % static_cast<int64_t>(P);
    last_error_ = in_page < kPageHeaderSize ? kErrHeaderWrite : kErrDataWrite;
    return false;
  }
  return true;
}

bool TPageFileManager::EncodeBuffer(std::span<uint8_t> buffer, std::string_view key,
                                    uint8_t encryption_type) {
  switch (encryption_type) {
    case kEncryptionNone: return true;
    case kEncryptionRijndael:
      try {
        // No key is no cipher: an empty text would key one all the same.
        if (EffectiveKey(key).empty()) {
          TCipher_Rijndael().EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
        }
        EncipherBuffer(EffectiveKey(key), buffer);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    default: throw Exception("TPageFileManager.EncodeBuffer - Unknown encryption type");
  }
}

bool TPageFileManager::DecodeBuffer(std::span<uint8_t> buffer, std::string_view key,
                                    uint8_t encryption_type) {
  switch (encryption_type) {
    case kEncryptionNone: return true;
    case kEncryptionRijndael:
      try {
        if (EffectiveKey(key).empty()) {
          TCipher_Rijndael().DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
        }
        DecipherBuffer(EffectiveKey(key), buffer);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    // An unknown type fails the read through the caller's kErrDecipher, whereas EncodeBuffer
    // throws on one.
    default: return false;
  }
}

bool TPageFileManager::AddPages(int32_t count) {
  const int64_t P = header_.PageSize();
  // The stream may already be larger from earlier headroom; then only the header changes.
  const int64_t new_length = (header_.PageCount() + static_cast<int64_t>(count)) * P;
  try {
    if (stream_->Size() < new_length) {
      // The stream grows a little ahead of the pages (an eighth, at most
      // kMaxGrowAhead), so that a growing file does not resize the stream on
      // every call; Flush cuts it back to the pages.
      const int64_t ahead = std::min<int64_t>(new_length / 8, kMaxGrowAhead) / P * P;
      if (!BeforeWrite()) return false;
      changed_since_commit_ = true;
      try {
        stream_->SetSize(new_length + ahead);
      } catch (const EOSError& e) {
        return Fail(e.ErrorCode(), DatabaseFileText());
      }
      // A resize that fell short without an exception is reported as a full disk.
      if (stream_->Size() < new_length) return Fail(ENOSPC, DatabaseFileText());
    }
    header_.SetPageCount(header_.PageCount() + count);
    // The new page count goes into the header, collected in a batch or written now.
    SaveHeader();
    return true;
  } catch (const std::exception&) {
    // A throw before the change failed restores the committed count; after a failure UndoChange
    // has reloaded the header already.
    if (!failed_) header_.SetPageCount(disk_header_.PageCount());
    return false;
  }
}

void TPageFileManager::TrimStream() {
  // The data stage is written out first, whether or not trimming follows.
  FlushDataStage();
  const int64_t length = static_cast<int64_t>(header_.PageCount()) * header_.PageSize();
  // Only the growth headroom is cut; a file of the header page alone is not trimmed.
  if (read_only_ || header_.PageCount() <= 1 || stream_->Size() <= length) return;
  if (!BeforeWrite()) return;
  changed_since_commit_ = true;
  try {
    stream_->SetSize(length);
  } catch (const EOSError& e) {
    Fail(e.ErrorCode(), DatabaseFileText());
  }
}

std::string TPageFileManager::DatabaseFileText() const { return "the database file \"" + file_name_ + "\""; }

void TPageFileManager::Flush() {
  // A failed or poisoned manager throws its stored failure on every Flush.
  if (failed_ || poisoned_) ThrowFailure();
  // Every commit that changes the file tells the other processes so.
  if (!read_only_ && !in_memory_ && ChangedSinceCommit()) {
    // The counter follows the disk's: a committed counter of 7 gives 8.
    header_.SetCommitCounter(disk_header_.CommitCounter() + 1);
    SaveHeader();
  }
  // Collected pages and the data stage go out here, the header at the last step.
  if (!FlushDeferred()) {
    if (failed_) ThrowFailure();
    throw Exception("TPageFileManager.Flush - the container's pages could not be written.");
  }
  TrimStream();
  if (failed_) ThrowFailure();
  // A commit with nothing written since the last one costs no sync.
  if (!changed_since_commit_) return;
  try {
    // A sync error fails the change, which is undone and thrown.
    stream_->Flush();
  } catch (const EOSError& e) {
    Fail(e.ErrorCode(), DatabaseFileText());
    ThrowFailure();
  }
  if (journal_) {
    // The container is durable: only now may the journal lose its power.
    if (!journal_->Commit()) {
      Fail(journal_->LastError(), "the journal \"" + journal_->Path() + "\"");
      ThrowFailure();
    }
    // The next change journals against the new committed size and saves every page anew.
    committed_size_ = stream_->Size();
    journaled_.clear();
  }
  changed_since_commit_ = false;
}

}  // namespace frim
