#pragma once
// Byte-range locks that several processes can hold on one file, each byte
// shared by many or held exclusively by one.
//
// The locks belong to this object's own open of the file (open-file-description
// locks), never to the process: a second open of the same file, in this or any
// other process, competes with them, and closing some other descriptor of the
// file does not drop them. Bytes far beyond the end of any real file may be
// locked; they never need to exist.

#include <cstdint>
#include <string>

namespace frim {

class FileRangeLock {
 public:
  enum class Kind { kShared, kExclusive };

  FileRangeLock() = default;
  ~FileRangeLock();
  FileRangeLock(const FileRangeLock&) = delete;
  FileRangeLock& operator=(const FileRangeLock&) = delete;

  // Exclusive locks need writable; false when the file cannot be opened
  // (LastError() tells why).
  bool Open(const std::string& path, bool writable);
  void Close();  // drops every lock
  bool IsOpen() const { return fd_ >= 0; }
  bool Writable() const { return writable_; }

  // Takes (or converts to) the lock on one byte without waiting: false when
  // another holder's lock conflicts (LastError() EAGAIN) or the system
  // refuses. Converting a lock this object already holds is atomic.
  bool TryLock(int64_t offset, Kind kind);
  void Unlock(int64_t offset);
  // Whether someone else holds a lock on the byte that would conflict with
  // taking it as kind.
  bool HeldByOthers(int64_t offset, Kind kind);

  int LastError() const { return last_error_; }

 private:
  int fd_ = -1;
  bool writable_ = false;
  int last_error_ = 0;
};

}  // namespace frim
