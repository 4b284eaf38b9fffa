/*
 * Implements FileRangeLock with open-file-description locks taken through fcntl, each covering
 * exactly one byte at an absolute offset. Open gives the object its own descriptor; TryLock,
 * Unlock and HeldByOthers all build their request with ByteLock.
 */
#include "engine/platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace frim {
namespace {

struct flock ByteLock(int64_t offset, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

short LockType(FileRangeLock::Kind kind) {
  return kind == FileRangeLock::Kind::kShared ? F_RDLCK : F_WRLCK;
}

}  // namespace

FileRangeLock::~FileRangeLock() { Close(); }

bool FileRangeLock::Open(const std::string& path, bool writable) {
  Close();
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    last_error_ = errno;
    return false;
  }
  fd_ = fd;
  writable_ = writable;
  last_error_ = 0;
  return true;
}

void FileRangeLock::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

bool FileRangeLock::TryLock(int64_t offset, Kind kind) {
  if (fd_ < 0) return false;
  struct flock lock = ByteLock(offset, LockType(kind));
  // F_OFD_SETLK never waits: a conflict fails at once, and EINTR retries. A conflict can come back
  // as EACCES or EAGAIN; both are reported as EAGAIN.
  while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    last_error_ = errno == EACCES ? EAGAIN : errno;
    return false;
  }
  return true;
}

void FileRangeLock::Unlock(int64_t offset) {
  if (fd_ < 0) return;
  struct flock lock = ByteLock(offset, F_UNLCK);
  // Errors other than EINTR are ignored; releasing a byte that is not held is not an error for
  // fcntl.
  while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0 && errno == EINTR) {
  }
}

bool FileRangeLock::HeldByOthers(int64_t offset, Kind kind) {
  if (fd_ < 0) return false;
  struct flock lock = ByteLock(offset, LockType(kind));
  // F_OFD_GETLK overwrites lock with a conflicting holder's lock, or sets l_type to F_UNLCK when
  // none conflicts; this descriptor's own locks never conflict. A failing call reads as not held.
  if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

}  // namespace frim
