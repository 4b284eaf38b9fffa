#include "engine/storage/container_lock.h"

#include <chrono>

#include <time.h>

namespace frim {
namespace {

using Kind = FileRangeLock::Kind;

// Polls until try_once succeeds or timeout_ms have passed; false on timeout.
// give_up may end the wait early (a deadlock no waiting can resolve).
template <typename Try, typename GiveUp>
bool WaitFor(int64_t timeout_ms, Try try_once, GiveUp give_up) {
  if (try_once()) return true;
  // Measured finer than milliseconds: ticks cut to whole milliseconds would
  // let a wait end up to one millisecond before its time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  long pause_us = 100;
  for (;;) {
    if (give_up()) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    timespec pause{0, pause_us * 1000};
    ::nanosleep(&pause, nullptr);
    pause_us = pause_us * 2 > 10000 ? 10000 : pause_us * 2;
    if (try_once()) return true;
  }
}

}  // namespace

bool TContainerLock::Open(const std::string& path, bool writable) {
  level_ = Level::kNone;
  return file_.Open(path, writable) || (writable && file_.Open(path, false));
}

void TContainerLock::Busy(const char* waiting_for) const {
  (void)waiting_for;
  throw EDatabaseBusy("Database file \"" + file_name_ + "\" is in use by another process.");
}

bool TContainerLock::TryShared() {
  // A writer waiting to go exclusive holds the gate: new readers let it pass.
  if (!file_.TryLock(kGate, Kind::kShared)) return false;
  const bool got = file_.TryLock(kReaders, Kind::kShared);
  file_.Unlock(kGate);
  return got;
}

void TContainerLock::LockShared() {
  if (level_ != Level::kNone || !file_.IsOpen()) return;
  bool queued = false;
  const bool got = WaitFor(
      busy_timeout_ms_,
      [&] {
        if (TryShared()) return true;
        // Announce the wait, so that the writer lets this reader in before it
        // writes again.
        if (!queued) queued = file_.TryLock(kReaderQueue, Kind::kShared);
        return false;
      },
      [] { return false; });
  if (queued) file_.Unlock(kReaderQueue);
  if (!got) Busy("reading");
  level_ = Level::kShared;
}

void TContainerLock::LockReserved() {
  if (level_ == Level::kReserved || level_ == Level::kExclusive || !file_.IsOpen()) return;
  const bool had_shared = level_ == Level::kShared;
  bool queued = false;
  const bool got = WaitFor(
      busy_timeout_ms_,
      [&] {
        if (!queued) queued = file_.TryLock(kWriterQueue, Kind::kExclusive);
        return queued && file_.TryLock(kWriter, Kind::kExclusive);
      },
      // A writer at the gate waits for the readers to leave, this one among
      // them: it will never let go of the writer byte while this one reads.
      [&] { return had_shared && file_.HeldByOthers(kGate, Kind::kShared); });
  if (queued) file_.Unlock(kWriterQueue);
  if (!got) Busy("writing");
  if (!had_shared) {
    try {
      // Only a writer goes exclusive, and the writer is this process now.
      if (!WaitFor(busy_timeout_ms_, [&] { return TryShared(); }, [] { return false; })) Busy("reading");
    } catch (...) {
      file_.Unlock(kWriter);
      throw;
    }
  }
  level_ = Level::kReserved;
}

void TContainerLock::LockExclusive() {
  if (level_ == Level::kExclusive || !file_.IsOpen()) return;
  if (level_ != Level::kReserved) LockReserved();
  // Readers waiting since this writer's last commit go first.
  bool got = WaitFor(busy_timeout_ms_, [&] { return !file_.HeldByOthers(kReaderQueue, Kind::kExclusive); },
                     [] { return false; });
  got = got && WaitFor(busy_timeout_ms_, [&] { return file_.TryLock(kGate, Kind::kExclusive); },
                       [] { return false; });
  if (!got) Busy("writing");
  got = WaitFor(busy_timeout_ms_, [&] { return file_.TryLock(kReaders, Kind::kExclusive); },
                [] { return false; });
  file_.Unlock(kGate);
  if (!got) Busy("writing");
  level_ = Level::kExclusive;
}

bool TContainerLock::TryExclusiveNow() {
  if (!file_.IsOpen() || !file_.Writable()) return false;
  if (level_ == Level::kExclusive) return true;
  const bool had_writer = level_ == Level::kReserved;
  if (!had_writer && !file_.TryLock(kWriter, Kind::kExclusive)) return false;
  if (!file_.TryLock(kReaders, Kind::kExclusive)) {
    if (!had_writer) file_.Unlock(kWriter);
    return false;
  }
  level_ = Level::kExclusive;
  return true;
}

void TContainerLock::ReleaseExclusive() {
  if (level_ != Level::kExclusive) return;
  file_.TryLock(kReaders, Kind::kShared);  // converting down never waits
  level_ = Level::kReserved;
}

void TContainerLock::Downgrade() {
  if (level_ == Level::kNone || level_ == Level::kShared) return;
  if (level_ == Level::kExclusive) file_.TryLock(kReaders, Kind::kShared);  // converting down never waits
  file_.Unlock(kWriter);
  level_ = Level::kShared;
}

void TContainerLock::Unlock() {
  if (level_ == Level::kNone) return;
  file_.Unlock(kReaders);
  if (level_ != Level::kShared) file_.Unlock(kWriter);
  level_ = Level::kNone;
}

bool TContainerLock::WriterElsewhere() {
  return level_ != Level::kReserved && level_ != Level::kExclusive &&
         file_.HeldByOthers(kWriter, Kind::kExclusive);
}

}  // namespace frim
