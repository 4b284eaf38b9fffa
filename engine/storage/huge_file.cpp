/*
 * Keeps one logical stream across a chain of part files, held on disk or in memory. TFSFSDiskFile
 * and TFSFSMemoryFile are the single-file backends beneath the shared buffer helpers of
 * TFSFSAbstractFile. TFSFSHugeFile keeps a vector of them. Each part holds a header with the part
 * size and the base name of the next part, and the class maps a stream position to a part index
 * and an offset in that part's payload. The first part may have leading bytes before its header;
 * FindPrefix finds them and prefix_ counts them. InternalOpen must run before reads and writes,
 * which grow the chain through AddPart and shrink it through DeleteLastPartFile.
 */
#include "engine/storage/huge_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "engine/platform/exception.h"

namespace frim {

// ---------------------------------------------------------------------------
// TFSFSAbstractFile

TFSFSAbstractFile::TFSFSAbstractFile(std::string file_name) : file_name_(std::move(file_name)) {}

// The base setters only record the flags; TFSFSDiskFile overrides them to reopen its handle.
void TFSFSAbstractFile::SetExclusive(bool exclusive) { exclusive_ = exclusive; }
void TFSFSAbstractFile::SetReadOnly(bool read_only) { read_only_ = read_only; }

// A count of zero does nothing; any shorter read, including one that hits the end of the data,
// raises instead of giving a partial count.
void TFSFSAbstractFile::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) {
    throw Exception("TFSFSAbstractFile.ReadBuffer - Stream read error");
  }
}

void TFSFSAbstractFile::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw Exception("TFSFSAbstractFile.WriteBuffer - Stream write error");
  }
}

// A count of zero means the whole source: it is rewound and Size() bytes are copied. Otherwise
// count bytes are copied from the source's current position. Data move in pieces of at most kPiece
// bytes through one buffer, so 150000 bytes go as 61440, 61440 and 27120. A short read or write
// raises.
int64_t TFSFSAbstractFile::CopyFrom(TFSFSAbstractFile& source, int64_t count) {
  constexpr int64_t kPiece = 61440;
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is no larger than the copy, so a small copy does not allocate a full piece.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min(count, kPiece)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kPiece);
    source.ReadBuffer(piece.data(), n);
    WriteBuffer(piece.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------------------------------
// TFSFSDiskFile

TFSFSDiskFile::TFSFSDiskFile(std::string file_name, bool exclusive, bool read_only)
    : TFSFSAbstractFile(std::move(file_name)) {
  // Only the flags are stored; no handle is opened until Open is called.
  exclusive_ = exclusive;
  read_only_ = read_only;
}

TFSFSDiskFile::~TFSFSDiskFile() { Close(); }

// Applies changed flags to an open handle. It keeps the position, closes (which flushes) and opens
// the existing file again with the new access and sharing. If that open fails, the file stays
// closed and the position is not restored.
void TFSFSDiskFile::Reopen() {
  if (!file_.IsOpen()) return;
  int64_t position = file_.Position();
  Close();
  if (Open(false)) file_.Seek(position, SeekOrigin::kBegin);
}

void TFSFSDiskFile::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  exclusive_ = exclusive;
  Reopen();
}

void TFSFSDiskFile::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  read_only_ = read_only;
  Reopen();
}

void TFSFSDiskFile::SetPosition(int64_t position) { file_.Seek(position, SeekOrigin::kBegin); }

int64_t TFSFSDiskFile::Position() const { return file_.Position(); }

// On failure it reports the handle's last error, or EBADF when no handle is open. On success the
// position moves to the new end, as TFSFSMemoryFile::SetSize also does.
void TFSFSDiskFile::SetSize(int64_t size) {
  if (!file_.SetSize(size)) {
    int error = file_.IsOpen() ? file_.LastError() : EBADF;
    throw EOSError("TFSFSDiskFile.SetSize - " + std::string(std::strerror(error)), error);
  }
  file_.Seek(size, SeekOrigin::kBegin);
}

int64_t TFSFSDiskFile::Size() const { return file_.Size(); }

void TFSFSDiskFile::Close() {
  if (!file_.IsOpen()) return;
  Flush();
  file_.Close();
}

void TFSFSDiskFile::Flush() {
  // A commit rests on this: a failed sync must not pass for a durable file.
  if (file_.IsOpen() && !read_only_ && !file_.Flush()) {
    throw EOSError("TFSFSDiskFile.Flush - " + file_name_ + " could not be written to the disk.", file_.LastError());
  }
}

// With create, an existing file is replaced (kCreateAlways); without it, the file must exist. Any
// previous handle is closed, and so flushed, first.
bool TFSFSDiskFile::Open(bool create) {
  Close();
  return file_.Open(file_name_, read_only_ ? FileAccess::kRead : FileAccess::kReadWrite,
                    exclusive_ ? FileShare::kExclusive : FileShare::kShared,
                    create ? FileCreation::kCreateAlways : FileCreation::kOpenExisting);
}

int64_t TFSFSDiskFile::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A negative result from the handle is given back as 0 bytes, so callers see a short transfer,
  // not an error code.
  int64_t n = file_.Read(buffer, count);
  return n < 0 ? 0 : n;
}

int64_t TFSFSDiskFile::Seek(SeekOrigin origin, int64_t offset) { return file_.Seek(offset, origin); }

int64_t TFSFSDiskFile::Write(const void* buffer, int64_t count) {
  if (count < 0) return 0;
  // A zero-byte write cuts the file at the current position: at position 3 in a 10-byte file, 3
  // bytes remain.
  if (count == 0) {
    file_.SetEndOfFile();
    return 0;
  }
  int64_t n = file_.Write(buffer, count);
  return n < 0 ? 0 : n;
}

int64_t TFSFSDiskFile::ReadV(ReadPieces pieces) {
  // The vectored call takes the offset explicitly, so the position is moved on here by the bytes
  // moved.
  int64_t n = file_.ReadV(file_.Position(), pieces);
  if (n <= 0) return 0;
  file_.Seek(n, SeekOrigin::kCurrent);
  return n;
}

int64_t TFSFSDiskFile::WriteV(WritePieces pieces) {
  int64_t n = file_.WriteV(file_.Position(), pieces);
  if (n <= 0) return 0;
  file_.Seek(n, SeekOrigin::kCurrent);
  return n;
}

// ---------------------------------------------------------------------------
// TFSFSMemoryFile

TFSFSMemoryFile::TFSFSMemoryFile(std::string file_name) : TFSFSAbstractFile(std::move(file_name)) {}

void TFSFSMemoryFile::SetPosition(int64_t position) {
  // Negative positions are ignored without error. Positions past the end are kept: a read there
  // gives 0, and a write fills the gap with zeros.
  if (position >= 0) position_ = position;
}

void TFSFSMemoryFile::SetSize(int64_t size) {
  if (size < 0) throw Exception("TFSFSMemoryFile.SetSize - Size < 0.");
  // Growth fills with zero bytes, and the position moves to the new end.
  data_.resize(static_cast<size_t>(size));
  position_ = size;
}

void TFSFSMemoryFile::Close() {
  // Swapping with an empty vector gives the memory back, which a clear would not.
  std::vector<uint8_t>().swap(data_);
  position_ = 0;
  open_ = false;
}

bool TFSFSMemoryFile::Open(bool create) {
  // A memory file has nothing to reopen, so only creation is accepted, and it always starts empty.
  if (!create) {
    throw Exception("TFSFSMemoryFile.Open - File cannot be open, only creation is available.");
  }
  Close();
  open_ = true;
  return true;
}

int64_t TFSFSMemoryFile::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  // Reads stop at the end: with 10 bytes held, position 7 and count 5, 3 bytes are copied and the
  // position becomes 10.
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TFSFSMemoryFile::Seek(SeekOrigin origin, int64_t offset) {
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
  int64_t target = base + offset;
  // A target before the start is refused with -1, and the position is left as it was.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

int64_t TFSFSMemoryFile::Write(const void* buffer, int64_t count) {
  // Refuses a closed file and any count that would overflow the position. Allocation failure below
  // turns into a short write of 0 instead of an exception.
  if (count <= 0 || !open_ || count > std::numeric_limits<int64_t>::max() - position_) return 0;
  try {
    size_t end = static_cast<size_t>(position_ + count);
    if (end > data_.size()) data_.resize(end);  // a gap reads as zeros
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

namespace {

// Moves the pieces one by one, stopping at the first short transfer.
template <typename Piece, typename Transfer>
int64_t EachPiece(std::span<const Piece> pieces, Transfer transfer) {
  // The total counts the partial piece as well: pieces of 4 and 6 bytes where the second moves
  // only 2 give 6.
  int64_t done = 0;
  for (const auto& piece : pieces) {
    const int64_t size = static_cast<int64_t>(piece.size());
    const int64_t n = transfer(piece.data(), size);
    done += n;
    if (n < size) break;
  }
  return done;
}

}  // namespace

int64_t TFSFSMemoryFile::ReadV(ReadPieces pieces) {
  return EachPiece(pieces, [this](uint8_t* data, int64_t size) { return Read(data, size); });
}

int64_t TFSFSMemoryFile::WriteV(WritePieces pieces) {
  return EachPiece(pieces, [this](const uint8_t* data, int64_t size) { return Write(data, size); });
}

// ---------------------------------------------------------------------------
// Automatic part size

int64_t PartSizeForFileSystem(std::string_view kind, int64_t free_bytes) {
  constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max() - 1;
  if (kind == "vfat") return 4294967295LL;  // FAT32: files below 4 GiB
  if (kind == "iso9660") return 0;          // read-only media cannot hold a new container
  // UDF parts are limited to the free space measured when the file object is built; a negative
  // value becomes 0.
  if (kind == "udf") return std::max<int64_t>(free_bytes, 0);
  // Every other file system of this platform takes files far larger than any container.
  return kUnlimited;
}

// ---------------------------------------------------------------------------
// TFSFSHugeFile

namespace {

// Each part header starts with kPartSignature; FindPrefix also expects kContainerSignature
// directly after the first part's header.
constexpr char kPartSignature[8] = {'Q', 'Z', 'M', 'V', 'H', 'F', 'S', 'S'};
constexpr char kContainerSignature[8] = {'Q', 'Z', 'S', 'F', 'S', 'S', 'G', 'N'};
// Header layout: signature in bytes 0 to 7, part size in bytes 8 to 15, then the next part's base
// name from byte 16, ended by a zero byte within kNameField bytes; the rest is zero.
constexpr size_t kHeaderSize = static_cast<size_t>(TFSFSHugeFile::kPartHeaderSize);
constexpr size_t kNameOffset = 16;
constexpr size_t kNameField = 261;

using PartHeader = std::array<uint8_t, kHeaderSize>;

struct ParsedHeader {
  int64_t part_size = 0;
  std::string next_name;
};

// False for a header that is not a part header or whose next name is unusable.
bool ParseHeader(const PartHeader& raw, ParsedHeader& header) {
  if (std::memcmp(raw.data(), kPartSignature, sizeof(kPartSignature)) != 0) return false;
  uint64_t size = 0;
  // The size is little-endian, byte 8 being the lowest: bytes 00 10 00 00 00 00 00 00 give 4096.
  for (int i = 7; i >= 0; --i) size = size << 8 | raw[8 + i];
  header.part_size = static_cast<int64_t>(size);
  const char* name = reinterpret_cast<const char*>(raw.data() + kNameOffset);
  // WritePartHeader allows only names shorter than kNameField, so a valid header always has its
  // zero byte inside the field.
  size_t length = strnlen(name, kNameField);
  if (length == kNameField) return false;  // not terminated
  header.next_name.assign(name, length);
  // A next part lives in the same folder; anything that leaves it is damage.
  if (header.next_name.find('/') != std::string::npos || header.next_name == "." ||
      header.next_name == "..") {
    return false;
  }
  return true;
}

bool ReadHeaderAt(TFSFSAbstractFile& part, int64_t at, ParsedHeader& header) {
  PartHeader raw{};
  part.SetPosition(at);
  // A part shorter than a header gives false, which ends the chain walk in InternalOpen.
  if (part.Read(raw.data(), kHeaderSize) != static_cast<int64_t>(kHeaderSize)) return false;
  return ParseHeader(raw, header);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  // The folder keeps its trailing slash so that folder_ + next name forms a path; a bare name
  // gives an empty folder.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Walks a list of pieces front to back, handing out the next n bytes of them
// as a list of their own (pieces cut where n ends).
template <typename Piece>
class PieceCursor {
 public:
  explicit PieceCursor(std::span<const Piece> pieces) : pieces_(pieces) {}
  // With pieces of 3 and 5 bytes, Take(4) gives the whole first piece and byte 0 of the second;
  // the next Take(4) gives bytes 1 to 4 of the second. Empty pieces are skipped, and the returned
  // vector is overwritten by the next call.
  const std::vector<Piece>& Take(int64_t n) {
    taken_.clear();
    while (n > 0 && index_ < pieces_.size()) {
      const Piece& piece = pieces_[index_];
      const size_t take = static_cast<size_t>(std::min<int64_t>(
          static_cast<int64_t>(piece.size() - offset_), n));
      if (take > 0) taken_.push_back(piece.subspan(offset_, take));
      offset_ += take;
      n -= static_cast<int64_t>(take);
      if (offset_ == piece.size()) {
        ++index_;
        offset_ = 0;
      }
    }
    return taken_;
  }

 private:
  std::span<const Piece> pieces_;
  size_t index_ = 0;
  size_t offset_ = 0;
  std::vector<Piece> taken_;
};

}  // namespace

TFSFSHugeFile::TFSFSHugeFile(std::string file_name, int64_t part_size, bool in_memory,
                             bool exclusive, bool read_only)
    : file_name_(std::move(file_name)),
      folder_(Folder(file_name_)),
      in_memory_(in_memory),
      exclusive_(exclusive),
      read_only_(read_only) {
  // With kAutomaticPartSize the size follows the file system that holds the file; free space is
  // measured only for UDF.
  if (part_size == kAutomaticPartSize) {
    std::string kind = FileSystemKind(file_name_);
    part_size = PartSizeForFileSystem(kind, kind == "udf" ? FreeBytes(file_name_) : 0);
  }
  // Sizes below kMinPartSize are refused before any file is touched; what remains after the header
  // is the payload of each part.
  if (part_size < kMinPartSize) {
    throw Exception("File part size is too small. Minimal part size is " +
                    std::to_string(kMinPartSize));
  }
  part_size_ = part_size;
  payload_size_ = part_size - kPartHeaderSize;
}

TFSFSHugeFile::~TFSFSHugeFile() {
  // Disk parts flush as they close, so data written by the object reach their files here.
  for (auto& part : parts_) part->Close();
}

TFSFSHugeFile::Location TFSFSHugeFile::Map(int64_t position) const {
  // The prefix bytes take the first payload slots of part 0, so positions are shifted by prefix_.
  // With a payload of 1000 and a prefix of 100, position 850 maps to part 0 at offset 950, and
  // position 950 maps to part 1 at offset 50.
  int64_t x = position + prefix_;
  return {static_cast<size_t>(x / payload_size_), x % payload_size_};
}

int64_t TFSFSHugeFile::PartFileOffset(size_t, int64_t payload_offset) const {
  // The prefix is part of the first part's payload offset already.
  return kPartHeaderSize + payload_offset;
}

int64_t TFSFSHugeFile::PartCapacity(size_t part) const {
  // Part 0 holds prefix_ fewer stream bytes than each later part.
  return part == 0 ? payload_size_ - prefix_ : payload_size_;
}

std::unique_ptr<TFSFSAbstractFile> TFSFSHugeFile::MakePart(const std::string& name) const {
  std::unique_ptr<TFSFSAbstractFile> part;
  // Memory parts get their flags through the setters; disk parts take them in the constructor,
  // with no handle yet.
  if (in_memory_) {
    part = std::make_unique<TFSFSMemoryFile>(name);
    part->SetExclusive(exclusive_);
    part->SetReadOnly(read_only_);
  } else {
    part = std::make_unique<TFSFSDiskFile>(name, exclusive_, read_only_);
  }
  return part;
}

void TFSFSHugeFile::WritePartHeader(TFSFSAbstractFile& part, int64_t at,
                                    const std::string& next_name) {
  // The name must leave room for its ending zero byte; the field is zero-filled first, so the rest
  // is zero.
  if (next_name.size() >= kNameField) {
    throw Exception("TFSFSHugeFile.AddPart - Part file name is too long: " + next_name);
  }
  PartHeader raw{};
  std::memcpy(raw.data(), kPartSignature, sizeof(kPartSignature));
  uint64_t size = static_cast<uint64_t>(part_size_);
  for (int i = 0; i < 8; ++i) raw[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  std::memcpy(raw.data() + kNameOffset, next_name.data(), next_name.size());
  part.SetPosition(at);
  part.WriteBuffer(raw.data(), kHeaderSize);
}

// Numbers start at the current part count and are added to the full file name, so a single-part
// "Brellum.edb" gets "Brellum.edb1" unless a part already uses it or, on disk, a file or folder of
// that name exists.
std::string TFSFSHugeFile::NextPartName() const {
  auto taken = [this](const std::string& name) {
    for (const auto& part : parts_) {
      if (part->FileName() == name) return true;
    }
    return !in_memory_ && (FileExists(name) || DirectoryExists(name));
  };
  for (size_t number = parts_.size();; ++number) {
    std::string name = file_name_ + std::to_string(number);
    if (!taken(name)) return name;
  }
}

// Scans the part for a verified header: the first 4 signature bytes, then the whole signature and
// the container signature right after the header. The offset of the first match is the prefix;
// with no match the prefix is 0. The part is rewound before returning.
int64_t TFSFSHugeFile::FindPrefix(TFSFSAbstractFile& part) {
  constexpr int64_t kWindow = 65535;
  constexpr int64_t kProbe = kPartHeaderSize + sizeof(kContainerSignature);  // 288
  const int64_t size = part.Size();
  std::vector<uint8_t> window(static_cast<size_t>(kWindow));
  int64_t found = 0;
  bool done = false;
  // Windows overlap by 3 bytes so that a signature across their border is seen.
  for (int64_t start = 0; !done && start + 4 <= size; start += kWindow - 3) {
    part.SetPosition(start);
    int64_t n = part.Read(window.data(), kWindow);
    if (n < 4) break;
    for (int64_t i = 0; i + 4 <= n; ++i) {
      if (std::memcmp(window.data() + i, kPartSignature, 4) != 0) continue;
      int64_t candidate = start + i;
      if (size - candidate < kProbe) {
        done = true;  // every later candidate is even closer to the end
        break;
      }
      std::array<uint8_t, kProbe> probe{};
      part.SetPosition(candidate);
      // A candidate that cannot be read in full is skipped, and the scan goes on.
      if (part.Read(probe.data(), kProbe) != kProbe) continue;
      if (std::memcmp(probe.data(), kPartSignature, 8) == 0 &&
          std::memcmp(probe.data() + kPartHeaderSize, kContainerSignature, 8) == 0) {
        found = candidate;
        done = true;
        break;
      }
    }
  }
  part.SetPosition(0);
  return found;
}

bool TFSFSHugeFile::OpenPart(const std::string& name, std::unique_ptr<TFSFSAbstractFile>& part) {
  if (!in_memory_) {
    // On disk, the existing file is opened with the object's own flags; on failure the part is
    // kept, so the caller can read its OpenError.
    part = MakePart(name);
    return part->Open(false);
  }
  // In memory: a copy of the operating-system file, which is never written back.
  TFSFSDiskFile disk(name, /*exclusive=*/false, /*read_only=*/true);
  if (!disk.Open(false)) {
    open_error_ = disk.OpenError();
    if (open_error_ != 0) open_error_part_ = name;
    return false;
  }
  part = MakePart(name);
  // Creating a memory file always succeeds, and it starts empty, so the copy fills it from offset
  // 0.
  part->Open(true);
  try {
    part->CopyFrom(disk, 0);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// Create replaces the whole chain with one empty part. Otherwise it follows the next-part names
// from file_name_, adding each readable part, and sums the payload sizes. With accept_partial, a
// chain that breaks early still opens with the parts found so far; without it, the object stays
// closed and false is returned.
bool TFSFSHugeFile::InternalOpen(bool create, bool accept_partial) {
  if (open_) throw Exception("TFSFSHugeFile.InternalOpen - File is already open.");
  if (create) {
    DeleteAllPartFiles();
    prefix_ = 0;
    size_ = 0;
    position_ = 0;
    AddPart();
    open_ = true;
    return true;
  }
  // A memory object keeps its parts through Close, so reopening it only rewinds.
  if (in_memory_ && !parts_.empty()) {
    position_ = 0;
    open_ = true;
    return true;
  }
  // A disk object must be closed before it is opened again.
  if (!parts_.empty()) throw Exception("TFSFSHugeFile.InternalOpen - File was not closed.");

  prefix_ = 0;
  open_error_ = 0;
  open_error_part_.clear();
  bool complete = false;
  std::string name = file_name_;
  int64_t size = 0;
  while (true) {
    std::unique_ptr<TFSFSAbstractFile> part;
    if (!OpenPart(name, part)) {
      if (part && part->OpenError() != 0) {
        open_error_ = part->OpenError();
        open_error_part_ = name;
      }
      break;
    }
    const bool first = parts_.empty();
    if (first) prefix_ = FindPrefix(*part);
    ParsedHeader header;
    // Only the first part's header follows the prefix; every later header is at offset 0.
    if (!ReadHeaderAt(*part, first ? prefix_ : 0, header)) break;
    if (first) {
      // A part size that cannot hold the header and the prefix is damage, not a layout.
      if (header.part_size < kMinPartSize || header.part_size - kPartHeaderSize < prefix_) break;
      // The part size recorded in the first header replaces the one given to the constructor.
      part_size_ = header.part_size;
      payload_size_ = part_size_ - kPartHeaderSize;
    }
    // Bytes past the part size would not be reachable through the position map.
    const int64_t file_size = std::min(part->Size(), part_size_);
    // Each part adds its bytes past the header; for part 0 this includes the prefix, which is
    // taken off below.
    size += file_size - kPartHeaderSize;
    parts_.push_back(std::move(part));
    if (header.next_name.empty()) {
      complete = true;
      break;
    }
    if (file_size < part_size_) break;  // only the last part may be short
    // Next names are base names, taken relative to the folder of the first part.
    name = folder_ + header.next_name;
    // A chain that leads back into itself is damaged.
    bool seen = false;
    for (const auto& p : parts_) seen = seen || p->FileName() == name;
    if (seen) break;
  }
  // A first part that cannot be opened or read, or a broken chain without accept_partial, leaves
  // the object closed with no parts.
  if (parts_.empty() || (!complete && !accept_partial)) {
    for (auto& part : parts_) part->Close();
    parts_.clear();
    prefix_ = 0;
    return false;
  }
  // One part of 700 bytes with a prefix of 100 and kPartHeaderSize H gives a stream of 700 - H -
  // 100 bytes.
  size_ = size - prefix_;
  position_ = 0;
  open_ = true;
  // The seek positions part 0's handle at the first stream byte.
  Seek(SeekOrigin::kBegin, 0);
  return true;
}

// Re-reads a disk chain from its files, taking partial chains, and keeps the position when it
// still lies inside the stream; otherwise the position is 0. A memory object is left as it is.
bool TFSFSHugeFile::Reload() {
  if (in_memory_ || !open_) return open_;
  const int64_t position = position_;
  // Nothing is waiting to be synced here (a reload follows a commit or a
  // rollback), so the parts are let go without a sync.
  for (auto& part : parts_) {
    if (auto* disk = dynamic_cast<TFSFSDiskFile*>(part.get())) {
      disk->Discard();
    } else {
      part->Close();
    }
  }
  parts_.clear();
  open_ = false;
  size_ = 0;
  position_ = 0;
  if (!InternalOpen(false, true)) return false;
  if (position <= size_) Seek(SeekOrigin::kBegin, position);
  return true;
}

// Memory parts keep their data after Close, so a later InternalOpen without create finds them
// again.
void TFSFSHugeFile::Close() {
  open_ = false;
  position_ = 0;
  if (in_memory_) return;  // the data live on in the parts until the object dies
  for (auto& part : parts_) part->Close();
  parts_.clear();
  size_ = 0;
}

void TFSFSHugeFile::Flush() {
  for (auto& part : parts_) part->Flush();
}

int64_t TFSFSHugeFile::Read(void* buffer, int64_t count) {
  // A position past the end raises, while a negative one or a closed file gives 0.
  if (position_ > size_) throw Exception("TFSFSHugeFile.Read - Stream read error.");
  if (count <= 0 || position_ < 0 || !open_) return 0;
  count = std::min(count, size_ - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    Location at = Map(position_);
    if (at.part >= parts_.size()) break;
    // Each pass stays within one part: with a payload of 1000, no prefix, position 990 and count
    // 30, 10 bytes come from part 0 and 20 from part 1.
    int64_t piece = std::min(count - done, payload_size_ - at.offset);
    TFSFSAbstractFile& part = *parts_[at.part];
    part.SetPosition(PartFileOffset(at.part, at.offset));
    int64_t n = part.Read(out + done, piece);
    if (n <= 0) break;
    done += n;
    position_ += n;
    if (n < piece) break;
  }
  return done;
}

int64_t TFSFSHugeFile::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0 || !open_ || read_only_) return 0;
  // Writing past the end first grows the stream to the position through SetSize, and so through
  // the parts' own growth, then writes there.
  if (position_ > size_) {
    int64_t position = position_;
    SetSize(position);
    if (Seek(SeekOrigin::kBegin, position) != position) return 0;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    Location at = Map(position_);
    // A write that runs past the last part adds a new one; if AddPart raises, the exception leaves
    // Write.
    if (at.part >= parts_.size()) AddPart();
    if (at.part >= parts_.size()) break;
    int64_t piece = std::min(count - done, payload_size_ - at.offset);
    TFSFSAbstractFile& part = *parts_[at.part];
    part.SetPosition(PartFileOffset(at.part, at.offset));
    int64_t n = part.Write(in + done, piece);
    // The part's error is kept for any short write, before deciding whether to stop.
    if (n < piece) last_error_ = part.LastError();
    if (n <= 0) break;
    done += n;
    position_ += n;
    size_ = std::max(size_, position_);
    if (n < piece) break;
  }
  return done;
}

// Same mapping as Read; the cursor gives each part only the slice of the pieces that fits in its
// payload.
int64_t TFSFSHugeFile::ReadV(ReadPieces pieces) {
  if (position_ > size_) throw Exception("TFSFSHugeFile.Read - Stream read error.");
  int64_t count = PiecesSize(pieces);
  if (count <= 0 || position_ < 0 || !open_) return 0;
  count = std::min(count, size_ - position_);
  PieceCursor cursor(pieces);
  int64_t done = 0;
  while (done < count) {
    Location at = Map(position_);
    if (at.part >= parts_.size()) break;
    int64_t piece = std::min(count - done, payload_size_ - at.offset);
    TFSFSAbstractFile& part = *parts_[at.part];
    part.SetPosition(PartFileOffset(at.part, at.offset));
    int64_t n = part.ReadV(cursor.Take(piece));
    if (n <= 0) break;
    done += n;
    position_ += n;
    if (n < piece) break;
  }
  return done;
}

// Same path as Write, including the growth to a position past the end, with the pieces split per
// part by the cursor.
int64_t TFSFSHugeFile::WriteV(WritePieces pieces) {
  const int64_t count = PiecesSize(pieces);
  if (count <= 0 || position_ < 0 || !open_ || read_only_) return 0;
  if (position_ > size_) {
    int64_t position = position_;
    SetSize(position);
    if (Seek(SeekOrigin::kBegin, position) != position) return 0;
  }
  PieceCursor cursor(pieces);
  int64_t done = 0;
  while (done < count) {
    Location at = Map(position_);
    if (at.part >= parts_.size()) AddPart();
    if (at.part >= parts_.size()) break;
    int64_t piece = std::min(count - done, payload_size_ - at.offset);
    TFSFSAbstractFile& part = *parts_[at.part];
    part.SetPosition(PartFileOffset(at.part, at.offset));
    int64_t n = part.WriteV(cursor.Take(piece));
    if (n < piece) last_error_ = part.LastError();
    if (n <= 0) break;
    done += n;
    position_ += n;
    size_ = std::max(size_, position_);
    if (n < piece) break;
  }
  return done;
}

// Like the abstract helper: zero does nothing, and any short count raises.
void TFSFSHugeFile::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) {
    throw Exception("TFSFSHugeFile.ReadBuffer - Stream read error");
  }
}

void TFSFSHugeFile::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw Exception("TFSFSHugeFile.WriteBuffer - Stream write error");
  }
}

int64_t TFSFSHugeFile::Seek(SeekOrigin origin, int64_t offset) {
  switch (origin) {
    case SeekOrigin::kBegin:
      // Only seeks from the beginning check for a negative result; the other origins may leave the
      // position negative or past the end.
      if (offset < 0) throw Exception("TFSFSHugeFile.Seek - Offset < 0 from file beginning.");
      position_ = offset;
      break;
    case SeekOrigin::kCurrent: position_ += offset; break;
    case SeekOrigin::kEnd: position_ = size_ + offset; break;
  }
  // The part handle is moved only for a position inside the stream; elsewhere Read and Write
  // handle the position themselves.
  if (position_ >= 0 && position_ <= size_) {
    Location at = Map(position_);
    if (at.part < parts_.size()) parts_[at.part]->SetPosition(PartFileOffset(at.part, at.offset));
  }
  return position_;
}

// Sets the stream length by adding or deleting whole parts, then sizes the part that holds the new
// end; the position moves to that end.
void TFSFSHugeFile::SetSize(int64_t size) {
  if (size < 0) throw Exception("TFSFSHugeFile.SetSize - Size < 0.");
  if (!open_ || parts_.empty()) throw Exception("TFSFSHugeFile.SetSize - File is not open.");
  if (read_only_) throw Exception("TFSFSHugeFile.SetSize - File is read-only.");
  Location at = Map(size);
  if (size >= size_) {
    while (at.part >= parts_.size()) {
      // Each part before the one holding the new end is filled to the full part size before the
      // next is added.
      parts_.back()->SetSize(part_size_);
      AddPart();
    }
  } else {
    while (parts_.size() > 1 && at.part < parts_.size() - 1) DeleteLastPartFile();
  }
  // A size on a part boundary maps to offset 0 of a new part, which is left holding only its
  // header.
  parts_[at.part]->SetSize(PartFileOffset(at.part, at.offset));
  size_ = size;
  position_ = size;
}

// The first part takes file_name_, its header going at prefix_. Each later part gets a free
// numbered name and a header with no next name, and the previous part's header is rewritten to
// point to it, keeping that part's position.
void TFSFSHugeFile::AddPart() {
  const bool first = parts_.empty();
  std::string name = first ? file_name_ : NextPartName();
  std::unique_ptr<TFSFSAbstractFile> part = MakePart(name);
  if (!part->Open(true)) {
    throw Exception("TFSFSHugeFile.AddPart - Part file cannot be created: " + name);
  }
  WritePartHeader(*part, first ? prefix_ : 0, std::string());
  parts_.push_back(std::move(part));
  if (!first) {
    TFSFSAbstractFile& previous = *parts_[parts_.size() - 2];
    int64_t position = previous.Position();
    WritePartHeader(previous, parts_.size() == 2 ? prefix_ : 0, BaseName(name));
    previous.SetPosition(position);
  }
}

void TFSFSHugeFile::DeleteLastPartFile() {
  // Part 0 is never deleted this way.
  if (parts_.size() <= 1) {
    throw Exception("TFSFSHugeFile.DeleteLastPartFile - No parts to delete.");
  }
  std::string name = parts_.back()->FileName();
  if (auto* disk = dynamic_cast<TFSFSDiskFile*>(parts_.back().get())) {
    disk->Discard();  // flushing a file that is deleted next is wasted work
  } else {
    parts_.back()->Close();
  }
  parts_.pop_back();
  // Memory parts have no file to delete.
  if (!in_memory_) DeleteFile(name);
  // The stream now ends where the deleted part began at the latest.
  size_ = std::min(size_, static_cast<int64_t>(parts_.size()) * payload_size_ - prefix_);
  TFSFSAbstractFile& last = *parts_.back();
  int64_t position = last.Position();
  // The new last part's header gets an empty next name, which ends the chain when it is next
  // opened.
  WritePartHeader(last, parts_.size() == 1 ? prefix_ : 0, std::string());
  last.SetPosition(position);
}

// Closes the parts, then deletes the files of the chain on disk, starting at file_name_. It stops
// at a file that cannot be opened or deleted, at a header that cannot be read, at the end of the
// chain, or when a name repeats. Memory objects only drop their parts.
void TFSFSHugeFile::DeleteAllPartFiles() {
  for (auto& part : parts_) part->Close();
  parts_.clear();
  size_ = 0;
  position_ = 0;
  if (in_memory_) return;
  std::vector<std::string> deleted;
  std::string name = file_name_;
  while (true) {
    // Opened exclusive and read-only, so a part in use elsewhere fails to open and stops the
    // deletion.
    TFSFSDiskFile part(name, /*exclusive=*/true, /*read_only=*/true);
    if (!part.Open(false)) break;
    int64_t at = deleted.empty() ? FindPrefix(part) : 0;
    ParsedHeader header;
    bool valid = ReadHeaderAt(part, at, header);
    part.Close();
    if (!DeleteFile(name)) break;
    deleted.push_back(name);
    // Only a real part header leads on; anything else would delete unrelated files.
    if (!valid || header.next_name.empty()) break;
    name = folder_ + header.next_name;
    if (std::find(deleted.begin(), deleted.end(), name) != deleted.end()) break;
  }
}

// Full paths of the open parts, in chain order.
std::vector<std::string> TFSFSHugeFile::PartFileNames() const {
  std::vector<std::string> names;
  for (const auto& part : parts_) names.push_back(part->FileName());
  return names;
}

}  // namespace frim
