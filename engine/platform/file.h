#pragma once
// Operating-system files with access and sharing rules, 64-bit positions and
// durable flushes, plus the few file-system queries the storage engine needs.
//
// Sharing follows the rule the storage engine was written for: a file opened
// exclusively cannot be opened again (by this or another process) until it is
// closed, and a file open in shared mode cannot be opened exclusively. It is
// emulated with advisory locks, so only cooperating processes are held back.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace frim {

enum class FileAccess { kRead, kReadWrite };
enum class FileShare { kShared, kExclusive };
enum class FileCreation {
  kCreateAlways,  // create, or truncate an existing file
  kOpenExisting,  // fail when the file does not exist
  kOpenAlways,    // open, or create when missing
};
enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// Pieces of memory moved by one vectored call, in order, as one stretch of the file.
using ReadPieces = std::span<const std::span<uint8_t>>;
using WritePieces = std::span<const std::span<const uint8_t>>;

// Bytes in all pieces together.
template <typename Piece>
int64_t PiecesSize(std::span<const Piece> pieces) {
  int64_t total = 0;
  for (const auto& piece : pieces) total += static_cast<int64_t>(piece.size());
  return total;
}

class PlatformFile {
 public:
  PlatformFile() = default;
  ~PlatformFile();
  PlatformFile(PlatformFile&& other) noexcept;
  PlatformFile& operator=(PlatformFile&& other) noexcept;
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;

  // False when the system refuses or the sharing rule forbids it; LastError() tells why.
  bool Open(const std::string& path, FileAccess access, FileShare share, FileCreation creation);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // New position, or -1 (position unchanged) for a negative result or a closed file.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const { return position_; }
  int64_t Size() const;  // -1 on failure

  // Bytes transferred at the current position (which advances), -1 on failure.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // The same at an explicit offset; the current position does not move.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count);
  // Scatter/gather at an explicit offset: the pieces follow one another in the
  // file. Bytes transferred (short at the end of file), -1 when nothing was.
  int64_t ReadV(int64_t offset, ReadPieces pieces);
  int64_t WriteV(int64_t offset, WritePieces pieces);

  bool SetEndOfFile();            // the file ends at the current position
  bool SetSize(int64_t size);     // grows with zeros or cuts; position unchanged
  bool Flush();                   // to the disk, not just the system's cache
  // Tells the system that reads will jump about (no read-ahead).
  void AdviseRandomAccess();

  int LastError() const { return last_error_; }  // errno of the last failure
  // Whether path still names this open file (not deleted or replaced since).
  bool IsAt(const std::string& path) const;

 private:
  int fd_ = -1;
  int64_t position_ = 0;
  int last_error_ = 0;
  std::string path_;
};

struct DirectoryEntry {
  std::string name;  // without folder
  bool is_directory = false;
  int64_t size = 0;
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Puts from in the place of to in one step, replacing a file there: a reader
// finds the old file or the new one, never neither.
bool ReplaceFile(const std::string& from, const std::string& to);
bool CreateDirectories(const std::string& path);
// Makes the folder holding path durable (its list of files): a file created
// there survives a power cut only once this has returned true.
bool SyncFolderOf(const std::string& path);
// Entries of a folder (no "." or ".."), sorted by name; empty when it cannot be read.
std::vector<DirectoryEntry> ListDirectory(const std::string& path);
// Bytes available to this user on the volume holding path, -1 when unknown.
int64_t FreeBytes(const std::string& path);
// The volume's file-system kind in lower case ("ext4", "xfs", "btrfs", "tmpfs",
// "vfat", "iso9660", "udf", "overlay", "zfs", "nfs", ...), "unknown" when it
// cannot be told. path may name a file that does not exist yet.
std::string FileSystemKind(const std::string& path);

// Test hook for kill tests: the countdown-th change of any file from now on
// (a write or a resize) does not happen and action runs in its place; a test
// ends the process there to see what a kill at that point leaves. When action
// returns, the change fails with EIO. Countdown 0 switches the hook off.
void SetFileChangeFault(int64_t countdown, std::function<void()> action);

// Test hook for failure tests: the countdown-th write, resize or sync of any
// file from now on fails with error (ENOSPC, EFBIG, EIO...) without touching
// the file. Countdown 0 switches it off. FaultsInjected() counts the failures
// it has made since it was last set.
void SetFileFault(int64_t countdown, int error);
int64_t FaultsInjected();

// Test hook for power-cut tests: every change of a file (a write, a resize, a
// sync, a deletion) is reported, in order, before it happens. The recorder
// must not touch files itself. An empty function switches it off.
struct FileChange {
  enum Kind { kWrite, kResize, kSync, kDelete } kind;
  std::string path;
  int64_t offset = 0;            // kWrite: where; kResize: the new size
  std::vector<uint8_t> bytes;    // kWrite: what
};
void SetFileChangeRecorder(std::function<void(const FileChange&)> recorder);

}  // namespace frim
