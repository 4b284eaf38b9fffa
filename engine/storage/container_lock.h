#pragma once
// TContainerLock: many readers or one writer on one container file, across
// processes.
//
// Levels, each including the ones before:
//   shared     reading: the file holds a committed state and keeps it
//   reserved   the one writer: it may prepare a change; readers go on
//   exclusive  the writer changes the file and its journal; nobody reads
// A writer climbs shared -> reserved -> exclusive and keeps exclusive until
// its commit (or rollback) is complete. Waiting for a level gives up after
// the busy timeout with EDatabaseBusy.
//
// The locks are byte-range locks on bytes far past the end of the container's
// first part (they never hold data):
//   writer queue  a writer waiting for the writer byte, so that the writer
//                 who just left cannot take it again ahead of it
//   writer        held by the one writer (reserved and above)
//   gate          held by a writer waiting to go exclusive: new readers wait
//   readers       shared by readers, exclusive by the writer while it writes
//   reader queue  held by readers waiting for the readers byte: a writer lets
//                 them in before it goes exclusive again
// Waiting polls with growing pauses (at most 10 ms).

#include <cstdint>
#include <string>

#include "engine/platform/file_lock.h"
#include "engine/storage/store_errors.h"

namespace frim {

class TContainerLock {
 public:
  enum class Level { kNone, kShared, kReserved, kExclusive };

  static constexpr int64_t kDefaultBusyTimeoutMs = 5000;
  static constexpr int64_t kLockBase = int64_t{1} << 62;

  explicit TContainerLock(std::string file_name) : file_name_(std::move(file_name)) {}

  // The lock file is the container's first part, opened once more for the
  // locks alone; exclusive levels need it writable. False when it cannot be
  // opened.
  bool Open(const std::string& path, bool writable);
  bool IsOpen() const { return file_.IsOpen(); }
  bool Writable() const { return file_.Writable(); }

  int64_t BusyTimeout() const { return busy_timeout_ms_; }
  void SetBusyTimeout(int64_t ms) { busy_timeout_ms_ = ms < 0 ? 0 : ms; }

  Level CurrentLevel() const { return level_; }
  // Each raises EDatabaseBusy when the wait times out, leaving the level as it was.
  void LockShared();
  void LockReserved();   // from none or shared; none takes shared too
  void LockExclusive();  // from reserved
  // The exclusive level if it can be had without waiting (false otherwise,
  // the level as it was).
  bool TryExclusiveNow();
  // Exclusive down to reserved: readers may go on, the writer stays.
  void ReleaseExclusive();
  // Down to shared (keeping nothing of a writer's) or to none.
  void Downgrade();
  void Unlock();

  // Whether another process holds the writer's lock (is writing or about to).
  bool WriterElsewhere();

 private:
  static constexpr int64_t kWriterQueue = kLockBase;
  static constexpr int64_t kWriter = kLockBase + 1;
  static constexpr int64_t kGate = kLockBase + 2;
  static constexpr int64_t kReaders = kLockBase + 3;
  static constexpr int64_t kReaderQueue = kLockBase + 4;

  [[noreturn]] void Busy(const char* waiting_for) const;
  bool TryShared();

  std::string file_name_;
  FileRangeLock file_;
  Level level_ = Level::kNone;
  int64_t busy_timeout_ms_ = kDefaultBusyTimeoutMs;
};

}  // namespace frim
