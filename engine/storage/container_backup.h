#pragma once
// BackupContainer: a consistent copy of a container file as of its last
// commit, taken while other connections and processes go on using it.
//
// The copy is read under the container's shared lock (container_lock.h), so
// no writer can put a change into the file while it is copied; a writer that
// has begun writing an uncommitted change is waited for up to the busy
// timeout (then EDatabaseBusy) — the copy is never taken of a file being
// written. A change left unfinished by a writer that died is rolled back
// first, as opening the container would. Only the pages the header counts
// are copied, never bytes past them.
//
// The copy is written beside target under a temporary name, made durable,
// and then put in target's place in one step (with its further parts, if the
// target volume needs them), so that target is either the old file or the
// whole copy. Other failures raise frim::Exception naming the file.

#include <cstdint>
#include <string>

#include "engine/storage/container_lock.h"

namespace frim {

// password is needed only to roll back a dead writer's change of an
// encrypted container; the copy itself keeps the pages as stored.
void BackupContainer(const std::string& source, const std::string& target, const std::string& password = {},
                     int64_t busy_timeout_ms = TContainerLock::kDefaultBusyTimeoutMs);

// The commit counter in the header on disk: it moves with every commit that
// changes the file, so a caller can tell whether the file changed since it
// last looked. 0 when the header cannot be read.
uint32_t ContainerCommitCounter(const std::string& file);

}  // namespace frim
