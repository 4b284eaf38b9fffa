/*
 * Implements PlatformFile on a POSIX descriptor that keeps its own 64-bit position, plus the
 * file-system queries and three process-wide test hooks. Open takes a non-blocking flock sharing
 * lock before anything can change the file. Read and Write go through ReadAt and WriteAt at
 * position_, and ReadV and WriteV go through TransferV. WriteAt, WriteV and SetSize first ask
 * ChangeFaults and then Injected whether to fail, then report themselves to the change recorder,
 * then call the system; Flush asks only Injected. The hooks live in globals shared by every
 * PlatformFile, so each countdown counts changes across all open files.
 */
#include "engine/platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace frim {

PlatformFile::~PlatformFile() { Close(); }

// The default member initializer leaves fd_ at -1, so the Close inside the move assignment has
// nothing to release.
PlatformFile::PlatformFile(PlatformFile&& other) noexcept { *this = std::move(other); }

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
  if (this != &other) {
    // Releases this object's own descriptor and its sharing lock before taking over other's.
    Close();
    fd_ = other.fd_;
    position_ = other.position_;
    last_error_ = other.last_error_;
    path_ = std::move(other.path_);
    // Leaving other at -1 keeps its destructor from closing the descriptor that now belongs to
    // this object; other's last_error_ is left as it was.
    other.fd_ = -1;
    other.position_ = 0;
  }
  return *this;
}

namespace {
// The change recorder of the power-cut tests (SetFileChangeRecorder).
void Report(FileChange::Kind kind, const std::string& path, int64_t offset, const void* bytes, int64_t count);
}  // namespace

bool PlatformFile::Open(const std::string& path, FileAccess access, FileShare share,
                        FileCreation creation) {
  Close();
  // O_CLOEXEC keeps the descriptor, and with it the flock lock, out of programs started by exec.
  int flags = O_CLOEXEC | (access == FileAccess::kRead ? O_RDONLY : O_RDWR);
  switch (creation) {
    case FileCreation::kCreateAlways: flags |= O_CREAT; break;
    case FileCreation::kOpenExisting: break;
    case FileCreation::kOpenAlways: flags |= O_CREAT; break;
  }
  // Any creation mode that may create the file opens it read-write, so a kRead request with
  // kCreateAlways or kOpenAlways still gets a writable descriptor.
  if (access == FileAccess::kRead && creation != FileCreation::kOpenExisting) {
    flags = (flags & ~O_RDONLY) | O_RDWR;  // creating needs write access
  }
  // 0644 applies only when O_CREAT actually creates the file, and the process umask still trims
  // it.
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  // The lock is taken before truncating so that a refused open never damages
  // a file another process holds.
  int lock = share == FileShare::kExclusive ? LOCK_EX : LOCK_SH;
  // flock locks belong to the open file description, so a second open in this same process
  // competes with the first just as another process would; LOCK_NB makes a conflict fail at once
  // instead of waiting.
  if (::flock(fd, lock | LOCK_NB) != 0) {
    // A conflicting lock shows as EWOULDBLOCK and is reported as EBUSY, the code callers see for a
    // sharing refusal; other flock errors pass through unchanged.
    last_error_ = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return false;
  }
  // The truncation is reported to the recorder as a resize to 0 before ftruncate runs; it does not
  // pass through the fault hooks.
  if (creation == FileCreation::kCreateAlways) Report(FileChange::kResize, path, 0, nullptr, 0);
  if (creation == FileCreation::kCreateAlways && ::ftruncate(fd, 0) != 0) {
    last_error_ = errno;
    ::close(fd);
    return false;
  }
  struct stat st;
  // Opening a directory read-only succeeds at open(), so this check is what refuses it; a
  // read-write open of a directory already fails at open() with EISDIR.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    last_error_ = EISDIR;
    ::close(fd);
    return false;
  }
  // Members are set only after every check has passed, so a failed Open leaves the object closed
  // (Close ran first) with only last_error_ changed.
  fd_ = fd;
  position_ = 0;
  path_ = path;
  last_error_ = 0;
  return true;
}

bool PlatformFile::IsAt(const std::string& path) const {
  struct stat mine;
  struct stat there;
  // Device and inode identify the file itself: once the path is deleted, renamed away or replaced
  // by ReplaceFile, it names another inode or nothing and the answer is false.
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &there) != 0) return false;
  return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

void PlatformFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also releases the sharing lock
    fd_ = -1;
  }
  // path_ and last_error_ stay readable after closing; only the position resets.
  position_ = 0;
}

// Seek never touches the descriptor: it only moves position_, which Read and Write pass to pread
// and pwrite as explicit offsets. With a 6-byte file, Seek(-2, kEnd) gives 4, while Seek(-10,
// kBegin) gives -10 and fails with EINVAL. Positions past the end are accepted.
int64_t PlatformFile::Seek(int64_t offset, SeekOrigin origin) {
  if (fd_ < 0) return -1;
  int64_t base = 0;
  switch (origin) {
    case SeekOrigin::kBegin: base = 0; break;
    case SeekOrigin::kCurrent: base = position_; break;
    case SeekOrigin::kEnd:
      base = Size();
      if (base < 0) return -1;
      break;
  }
  int64_t target = base + offset;
  if (target < 0) {
    last_error_ = EINVAL;
    return -1;
  }
  position_ = target;
  return position_;
}

int64_t PlatformFile::Size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int64_t PlatformFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (fd_ < 0 || count < 0 || offset < 0) return -1;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  // pread may return fewer bytes than asked, so the loop resumes at offset + done until count is
  // met, end of file is reached or an error occurs, retrying on EINTR. An error after some bytes
  // returns those bytes with last_error_ set. A count of 0 returns 0 without a call.
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error_ = errno;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

namespace {

// Countdown armed by SetFileChangeFault; 0 or below means off.
std::atomic<int64_t> g_change_countdown{0};
std::function<void()> g_change_fault;

// True when the test hook stops this change.
bool ChangeFaults(int& last_error) {
  // The relaxed load only avoids the decrement while the hook is off.
  if (g_change_countdown.load(std::memory_order_relaxed) <= 0) return false;
  // fetch_sub returns the value before subtracting, so the change that takes the count from 1 to 0
  // is stopped. With countdown 3 the first two changes pass and the third runs the action and
  // fails; the count is then 0 and the hook stays off.
  if (g_change_countdown.fetch_sub(1) != 1) return false;
  if (g_change_fault) g_change_fault();
  // If the action returns, the change fails with EIO in both last_error_ and errno.
  last_error = EIO;
  errno = EIO;
  return true;
}

std::atomic<int64_t> g_fault_countdown{0};
std::atomic<int> g_fault_error{EIO};
std::atomic<int64_t> g_faults_injected{0};

// True when the failure hook makes this write, resize or sync fail.
bool Injected(int& last_error) {
  // Counts down exactly like ChangeFaults, but fails with the error given to SetFileFault and
  // counts each failure it makes.
  if (g_fault_countdown.load(std::memory_order_relaxed) <= 0) return false;
  if (g_fault_countdown.fetch_sub(1) != 1) return false;
  last_error = g_fault_error.load();
  errno = last_error;
  g_faults_injected.fetch_add(1);
  return true;
}

std::function<void(const FileChange&)> g_change_recorder;

void Report(FileChange::Kind kind, const std::string& path, int64_t offset, const void* bytes, int64_t count) {
  if (!g_change_recorder) return;
  FileChange change{kind, path, offset, {}};
  // The bytes are copied into the record so the recorder keeps them after the caller's buffer is
  // reused; resizes, syncs and deletions carry none.
  if (bytes && count > 0) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    change.bytes.assign(at, at + count);
  }
  g_change_recorder(change);
}

}  // namespace

void SetFileChangeRecorder(std::function<void(const FileChange&)> recorder) {
  g_change_recorder = std::move(recorder);
}

void SetFileFault(int64_t countdown, int error) {
  // The countdown is cleared before the error and the count are reset, and armed only last, so no
  // change can fire with a half-set error or count.
  g_fault_countdown.store(0);
  g_fault_error.store(error);
  g_faults_injected.store(0);
  g_fault_countdown.store(countdown);
}

int64_t FaultsInjected() { return g_faults_injected.load(); }

void SetFileChangeFault(int64_t countdown, std::function<void()> action) {
  // Cleared first so that no change fires while the action is being replaced.
  g_change_countdown.store(0);
  g_change_fault = std::move(action);
  g_change_countdown.store(countdown);
}

int64_t PlatformFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (fd_ < 0 || count < 0 || offset < 0) return -1;
  // Short-circuit: when the change hook stops a write, the failure hook is not asked and its
  // countdown does not move. A write stopped by either hook is never reported and leaves the file
  // untouched.
  if (ChangeFaults(last_error_) || Injected(last_error_)) return -1;
  // Reported before pwrite, so the recorder sees the bytes even if the write then fails or the
  // process dies during it.
  Report(FileChange::kWrite, path_, offset, buffer, count);
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error_ = errno;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

namespace {

// One system call takes at most this many pieces.
constexpr size_t kMaxIoPieces = IOV_MAX < 1024 ? IOV_MAX : 1024;

// Runs preadv/pwritev over pieces, kMaxIoPieces at a time, resuming after short
// transfers. Stops at the end of file (a read of 0). Bytes moved, -1 on an
// error before any byte.
template <typename Piece, typename Call>
int64_t TransferV(std::span<const Piece> pieces, int64_t offset, int& last_error, Call call) {
  std::array<iovec, kMaxIoPieces> vec;
  int64_t done = 0;
  size_t next = 0;       // first piece not yet wholly moved
  size_t consumed = 0;   // bytes of pieces[next] already moved
  while (next < pieces.size()) {
    size_t count = 0;
    // Each round fills at most kMaxIoPieces iovec entries, starting consumed bytes into
    // pieces[next] and skipping pieces with nothing left to move.
    for (size_t i = next; i < pieces.size() && count < vec.size(); ++i) {
      const size_t skip = i == next ? consumed : 0;
      if (pieces[i].size() == skip) continue;
      // iovec has a non-const base for both directions; pwritev only reads through it.
      vec[count].iov_base = const_cast<uint8_t*>(pieces[i].data()) + skip;
      vec[count].iov_len = pieces[i].size() - skip;
      ++count;
    }
    // Only empty pieces are left, so everything has been moved.
    if (count == 0) break;
    ssize_t n = call(vec.data(), static_cast<int>(count), offset + done);
    if (n < 0) {
      // EINTR repeats the round; vec is rebuilt from next and consumed, which have not changed.
      if (errno == EINTR) continue;
      last_error = errno;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // end of file
    done += n;
    size_t left = static_cast<size_t>(n);
    // Advances next and consumed past the n bytes moved, crossing whole pieces and empty ones
    // (which need 0 bytes). With pieces of 3, 0 and 5 bytes and n = 4: piece 0 takes 3, the empty
    // piece 0, and the remaining 1 is less than 5, so next = 2 and consumed = 1; the next round
    // starts 1 byte into the third piece.
    while (next < pieces.size() && left >= pieces[next].size() - consumed) {
      left -= pieces[next].size() - consumed;
      consumed = 0;
      ++next;
    }
    consumed += left;
  }
  return done;
}

}  // namespace

int64_t PlatformFile::ReadV(int64_t offset, ReadPieces pieces) {
  if (fd_ < 0 || offset < 0) return -1;
  return TransferV(pieces, offset, last_error_, [this](const iovec* v, int n, int64_t at) {
    return ::preadv(fd_, v, n, at);
  });
}

int64_t PlatformFile::WriteV(int64_t offset, WritePieces pieces) {
  if (fd_ < 0 || offset < 0) return -1;
  if (ChangeFaults(last_error_) || Injected(last_error_)) return -1;
  // The pieces are joined only when a recorder is set, so the record shows the whole stretch as
  // one write at offset; without a recorder nothing is copied.
  if (g_change_recorder) {
    std::vector<uint8_t> joined;
    for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    Report(FileChange::kWrite, path_, offset, joined.data(), static_cast<int64_t>(joined.size()));
  }
  return TransferV(pieces, offset, last_error_, [this](const iovec* v, int n, int64_t at) {
    return ::pwritev(fd_, v, n, at);
  });
}

int64_t PlatformFile::Read(void* buffer, int64_t count) {
  int64_t n = ReadAt(position_, buffer, count);
  // position_ advances only by the bytes actually moved; a -1 leaves it where it was.
  if (n > 0) position_ += n;
  return n;
}

int64_t PlatformFile::Write(const void* buffer, int64_t count) {
  int64_t n = WriteAt(position_, buffer, count);
  if (n > 0) position_ += n;
  return n;
}

// If position_ lies beyond the end, the file grows with zeros up to it.
bool PlatformFile::SetEndOfFile() { return SetSize(position_); }

bool PlatformFile::SetSize(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  if (ChangeFaults(last_error_) || Injected(last_error_)) return false;
  // For a resize the record's offset carries the new size.
  Report(FileChange::kResize, path_, size, nullptr, 0);
  if (::ftruncate(fd_, size) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

void PlatformFile::AdviseRandomAccess() {
  // Offset 0 with length 0 covers the whole file however far it grows; the advice is only a hint
  // and its result is ignored.
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

bool PlatformFile::Flush() {
  if (fd_ < 0) return false;
  // Only the failure hook applies to syncs; the change hook counts writes and resizes alone.
  if (Injected(last_error_)) return false;
  Report(FileChange::kSync, path_, 0, nullptr, 0);
  // fdatasync writes the data and the metadata needed to read it back, such as the size, but may
  // leave timestamps in the cache.
  if (::fdatasync(fd_) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a file counts as a file and a dangling link as
  // nothing.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  // The deletion is reported before unlink even when unlink then fails, as for a missing file or a
  // directory.
  Report(FileChange::kDelete, path, 0, nullptr, 0);
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // Like the system this engine was written for, renaming never replaces a
  // file. The kernel checks that atomically; volumes that cannot do so fall
  // back to a check before renaming.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only EINVAL or ENOSYS, which mean the volume or kernel lacks RENAME_NOREPLACE, lead to the
  // fallback; EEXIST for an existing target or ENOENT for a missing source return false here.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (FileExists(to) || DirectoryExists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  // rename swaps in from atomically when both lie on one volume; it does not sync the folder.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as "a.dat" has an empty parent, which stands for the working folder.
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // fsync on a directory descriptor makes its list of entries durable.
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  // The error is ignored because create_directories also returns false for a folder already there;
  // success is judged by whether the folder exists afterwards.
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
  std::vector<DirectoryEntry> entries;
  std::error_code ec;
  // directory_iterator skips "." and ".."; a missing or unreadable folder sets ec and yields an
  // empty list, and an error part-way ends the loop with the entries gathered so far.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    DirectoryEntry entry;
    entry.name = it->path().filename().string();
    std::error_code type_ec;
    // is_directory follows symbolic links; an entry whose type or size cannot be read is kept as a
    // file of size 0.
    entry.is_directory = it->is_directory(type_ec);
    if (!entry.is_directory) {
      auto size = it->file_size(type_ec);
      entry.size = type_ec ? 0 : static_cast<int64_t>(size);
    }
    entries.push_back(std::move(entry));
  }
  // Sorted by the bytes of the names, so upper case comes before lower case and "sub" before
  // "two.dat".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// The nearest existing folder of path, so that a file about to be created can be asked about.
std::string ExistingAncestor(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path);
  std::error_code ec;
  // Walks up from the absolute path until a path exists; the root is its own parent, which ends
  // the loop. dir_ + "/not/yet/a.edb" becomes dir_.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return p.string();
}

}  // namespace

int64_t FreeBytes(const std::string& path) {
  struct statvfs st;
  if (::statvfs(ExistingAncestor(path).c_str(), &st) != 0) return -1;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize bytes.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::string FileSystemKind(const std::string& path) {
  struct statfs st;
  if (::statfs(ExistingAncestor(path).c_str(), &st) != 0) return "unknown";
  // f_type holds the file system's magic number; any kind not listed here, such as procfs, gives
  // "unknown".
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL: return "ext4";  // ext2, ext3 and ext4 share one magic number
    case 0x58465342UL: return "xfs";
    case 0x9123683EUL: return "btrfs";
    case 0x01021994UL: return "tmpfs";
    case 0x2FC12FC1UL: return "zfs";
    case 0x794C7630UL: return "overlay";
    case 0x4D44UL: return "vfat";
    case 0x9660UL: return "iso9660";
    case 0x15013346UL: return "udf";
    case 0x6969UL: return "nfs";
    case 0x65735546UL: return "fuse";
    case 0x5346544EUL: return "ntfs";
    case 0x2011BAB0UL: return "exfat";
    case 0x3153464AUL: return "jfs";
    case 0xF2F52010UL: return "f2fs";
    case 0x52654973UL: return "reiserfs";
    default: return "unknown";
  }
}

}  // namespace frim
