/*
 * Keeps the rollback journal of one container file. Begin opens the journal and stages a header
 * with a new salt. Record appends checksummed page images to the in-memory buffer pending_. Sync
 * writes that buffer at end_ and flushes it, and Commit zeroes the header so that it no longer
 * loads. The static IsHot and RollBack check the header, then walk the records that follow it and
 * stop at the first one that fails a check. One change carries salt_, end_, pending_, active_ and
 * unsynced_ from Begin through Sync calls to Commit or Abandon, while RollBack changes the
 * container only through the callbacks it is given.
 */
#include "engine/storage/rollback_journal.h"

#include <cerrno>
#include <cstring>

#include "engine/platform/exception.h"
#include "engine/platform/system.h"
#include "engine/storage/checksums.h"

namespace frim {
namespace {

constexpr char kMagic[8] = {'F', 'R', 'I', 'M', 'J', 'R', 'N', 'L'};
constexpr uint32_t kFormatVersion = 1;
// A record of image length L takes this head, the L image bytes and a 4-byte CRC: 8 + 4096 + 4 =
// 4108 bytes for a 4096-byte page.
constexpr size_t kRecordHead = 8;  // page number, image length
// No page image is larger; a length beyond it is a damaged record.
constexpr uint32_t kMaxImage = 1u << 20;

// Stores v least significant byte first whatever the host's byte order: 0x01020304 becomes 04 03
// 02 01.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Inverse of Put32: reads four bytes least significant first.
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Feeds the pieces in order into one CRC-32, as if they were one buffer, so salt, head and image
// need not be copied together.
uint32_t Crc(std::initializer_list<std::span<const uint8_t>> pieces) {
  THash_CRC32 hash;
  hash.Init();
  for (const auto& piece : pieces) hash.Calc(piece.data(), piece.size());
  hash.Done();
  return hash.Value();
}

struct Header {
  int32_t page_size = 0;
  int64_t committed_size = 0;
  uint32_t salt = 0;
};

// The 64-bit committed size is split into a low half at byte 16 and a high half at byte 20. The
// CRC at 28 covers bytes 0 to 27, so it must be computed after they are all filled.
void StoreHeader(const Header& h, uint8_t* out) {
  std::memcpy(out, kMagic, 8);
  Put32(out + 8, kFormatVersion);
  Put32(out + 12, static_cast<uint32_t>(h.page_size));
  Put32(out + 16, static_cast<uint32_t>(h.committed_size));
  Put32(out + 20, static_cast<uint32_t>(static_cast<uint64_t>(h.committed_size) >> 32));
  Put32(out + 24, h.salt);
  Put32(out + 28, Crc({std::span<const uint8_t>(out, 28)}));
}

// An all-zero header, as Commit and RollBack leave it, fails the magic comparison, so such a
// journal loads as not hot. The final test rejects a page size of zero or less, and a committed
// size with its top bit set, which the cast makes negative.
bool LoadHeader(const uint8_t* in, Header& h) {
  if (std::memcmp(in, kMagic, 8) != 0 || Get32(in + 8) != kFormatVersion) return false;
  if (Get32(in + 28) != Crc({std::span<const uint8_t>(in, 28)})) return false;
  h.page_size = static_cast<int32_t>(Get32(in + 12));
  h.committed_size = static_cast<int64_t>(static_cast<uint64_t>(Get32(in + 16)) |
                                          static_cast<uint64_t>(Get32(in + 20)) << 32);
  h.salt = Get32(in + 24);
  return h.page_size > 0 && h.committed_size >= 0;
}

// Hashing the salt ahead of the head and image ties each record to one change: a record with
// intact bytes but written under another salt fails this CRC.
uint32_t RecordCrc(uint32_t salt, const uint8_t* head, std::span<const uint8_t> image) {
  uint8_t salt_bytes[4];
  Put32(salt_bytes, salt);
  return Crc({std::span<const uint8_t>(salt_bytes, 4), std::span<const uint8_t>(head, kRecordHead), image});
}

}  // namespace

// Only the path is stored; the file is first opened by Begin.
TRollbackJournal::TRollbackJournal(std::string container_path) : path_(PathFor(container_path)) {}

TRollbackJournal::~TRollbackJournal() = default;

// Hot means a file whose first kHeaderSize bytes read whole and pass LoadHeader; a shorter file or
// a cleared header is not hot.
bool TRollbackJournal::IsHot(const std::string& container_path) {
  const std::string path = PathFor(container_path);
  if (!FileExists(path)) return false;
  PlatformFile file;
  if (!file.Open(path, FileAccess::kRead, FileShare::kShared, FileCreation::kOpenExisting)) {
    // A journal that exists but cannot be opened for reading counts as hot, since its state cannot
    // be checked.
    return FileExists(path);
  }
  uint8_t bytes[kHeaderSize];
  Header header;
  return file.ReadAt(0, bytes, kHeaderSize) == static_cast<int64_t>(kHeaderSize) && LoadHeader(bytes, header);
}

bool TRollbackJournal::RollBack(const std::string& container_path, const WriteFn& write,
                                const ResizeFn& resize, const SyncFn& sync) {
  const std::string path = PathFor(container_path);
  // No journal: false, and the container is left as it is.
  if (!FileExists(path)) return false;
  PlatformFile file;
  // The caller holds the container's writer lock: nobody else uses the journal.
  if (!file.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenExisting)) {
    throw Exception("Cannot open the journal " + path + " to roll back the unfinished change of " +
                    container_path + ": " + std::strerror(file.LastError()) + ".");
  }
  uint8_t bytes[kHeaderSize];
  Header header;
  if (file.ReadAt(0, bytes, kHeaderSize) != static_cast<int64_t>(kHeaderSize) || !LoadHeader(bytes, header)) {
    // A journal of a committed change: nothing to undo.
    file.Close();
    DeleteFile(path);
    return false;
  }
  const int32_t page_size = header.page_size;
  std::vector<uint8_t> image;
  // Records start right after the header; each accepted one moves at forward by 8 + length + 4.
  int64_t at = kHeaderSize;
  for (;;) {
    uint8_t head[kRecordHead];
    if (file.ReadAt(at, head, kRecordHead) != static_cast<int64_t>(kRecordHead)) break;
    const uint32_t page_no = Get32(head);
    const uint32_t length = Get32(head + 4);
    // The length is checked before anything is allocated. A zero length, or one above kMaxImage or
    // above the page size, ends the walk as a torn record would.
    if (length == 0 || length > kMaxImage || length > static_cast<uint32_t>(page_size)) break;
    // The image and its CRC are read in one call; the CRC then sits at image[length].
    image.resize(length + 4);
    if (file.ReadAt(at + kRecordHead, image.data(), length + 4) != static_cast<int64_t>(length + 4)) break;
    const std::span<const uint8_t> body(image.data(), length);
    if (Get32(image.data() + length) != RecordCrc(header.salt, head, body)) break;
    // Computed in 64 bits: page 3 with 4096-byte pages goes back to offset 12288. A record
    // reaching past the committed size ends the walk, since the resize that follows drops those
    // bytes.
    const int64_t offset = static_cast<int64_t>(page_no) * page_size;
    if (offset + static_cast<int64_t>(length) > header.committed_size) break;
    // A failed write is not treated as the end of the journal: it raises, and the journal stays on
    // disk for another attempt.
    if (!write(offset, body)) throw Exception("Cannot roll back the unfinished change of " + container_path + ".");
    at += static_cast<int64_t>(kRecordHead) + length + 4;
  }
  // The container must be cut to size and durable before the header is cleared. Otherwise a crash
  // could leave a container that is not whole beside a journal that is no longer hot.
  if (!resize(header.committed_size) || !sync()) {
    throw Exception("Cannot roll back the unfinished change of " + container_path + ".");
  }
  // The container is whole again: only now may the journal lose its power.
  std::memset(bytes, 0, kHeaderSize);
  // The cleared header is flushed before the file is deleted. If the deletion is lost, the
  // leftover file loads as not hot, and the next RollBack only deletes it.
  if (file.WriteAt(0, bytes, kHeaderSize) != static_cast<int64_t>(kHeaderSize) || !file.Flush()) {
    throw Exception("Cannot clear the journal of " + container_path + ".");
  }
  file.Close();
  DeleteFile(path);
  return true;
}

bool TRollbackJournal::Begin(int64_t committed_size, int32_t page_size) {
  // Both error fields are reset at the start of each attempt, so they describe only this Begin.
  last_error_ = 0;
  failed_to_create_ = false;
  // Another process may have removed the journal while this one kept it
  // open: records written into a removed file would protect nothing.
  if (file_.IsOpen() && !file_.IsAt(path_)) file_.Close();
  if (!file_.IsOpen()) {
    // The container's writer lock keeps other writers away from the journal.
    if (!file_.Open(path_, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenAlways)) {
      last_error_ = file_.LastError();
      failed_to_create_ = true;
      return false;
    }
    // A journal whose name a power cut forgets protects nothing.
    if (!SyncFolderOf(path_)) {
      // The folder sync reports through errno, not through file_.
      last_error_ = errno;
      file_.Close();
      return false;
    }
  }
  Header header;
  header.page_size = page_size;
  header.committed_size = committed_size;
  // Zero would match a cleared header's salt; any other value will do.
  do {
    header.salt = RandomUInt32();
  } while (header.salt == 0 || header.salt == salt_);
  // The header leaves with the first records, in one write.
  pending_.assign(kHeaderSize, 0);
  StoreHeader(header, pending_.data());
  salt_ = header.salt;
  committed_size_ = committed_size;
  page_size_ = page_size;
  // end_ restarts at zero because the header is the first bytes of pending_. The first Sync writes
  // header and records from offset 0, over whatever the file held.
  end_ = 0;
  active_ = true;
  // Set even before any record, so a Sync right after Begin still writes and flushes the new
  // header.
  unsynced_ = true;
  return true;
}

// An empty image is refused: its record would have length zero, which RollBack reads as the end of
// the journal.
bool TRollbackJournal::Record(int32_t page_no, std::span<const uint8_t> image) {
  if (!active_ || image.empty()) return false;
  // Records gather in memory and leave in one write with the next Sync.
  const size_t at = pending_.size();
  pending_.resize(at + kRecordHead + image.size() + 4);
  uint8_t* record = pending_.data() + at;
  Put32(record, static_cast<uint32_t>(page_no));
  Put32(record + 4, static_cast<uint32_t>(image.size()));
  std::memcpy(record + kRecordHead, image.data(), image.size());
  // The CRC reads the page number and length already stored at record, so the head must be written
  // first.
  Put32(record + kRecordHead + image.size(), RecordCrc(salt_, record, image));
  unsynced_ = true;
  return true;
}

// On a short write neither end_ nor pending_ changes, so the next Sync writes the same bytes again
// at the same offset.
bool TRollbackJournal::Sync() {
  if (!unsynced_) return true;
  if (!pending_.empty()) {
    const int64_t size = static_cast<int64_t>(pending_.size());
    if (file_.WriteAt(end_, pending_.data(), size) != size) {
      last_error_ = file_.LastError();
      return false;
    }
    end_ += size;
    pending_.clear();
  }
  if (!file_.Flush()) {
    last_error_ = file_.LastError();
    return false;
  }
  unsynced_ = false;
  return true;
}

// Only the header is zeroed; the records stay in the file until a later Begin writes over them. A
// failed write or flush leaves active_ set, so the change is still under way.
bool TRollbackJournal::Commit() {
  if (!active_) return true;
  uint8_t zeros[kHeaderSize] = {};
  if (file_.WriteAt(0, zeros, kHeaderSize) != static_cast<int64_t>(kHeaderSize) || !file_.Flush()) {
    last_error_ = file_.LastError();
    return false;
  }
  active_ = false;
  unsynced_ = false;
  return true;
}

// Rebuilds the header from the page size, committed size and salt_ of the change under way, so
// records already synced under salt_ check out again.
bool TRollbackJournal::Revalidate() {
  if (!active_ || !file_.IsOpen()) return true;
  Header header;
  header.page_size = page_size_;
  header.committed_size = committed_size_;
  header.salt = salt_;
  uint8_t bytes[kHeaderSize];
  StoreHeader(header, bytes);
  return file_.WriteAt(0, bytes, kHeaderSize) == static_cast<int64_t>(kHeaderSize) && file_.Flush();
}

// Touches memory only: the file and its header stay as they are.
void TRollbackJournal::Abandon() {
  pending_.clear();
  active_ = false;
  unsynced_ = false;
  end_ = 0;
}

void TRollbackJournal::Remove() {
  if (active_) return;  // an unfinished change keeps its journal
  if (file_.IsOpen()) file_.Close();
  DeleteFile(path_);
}

}  // namespace frim
