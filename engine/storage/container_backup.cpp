#include "engine/storage/container_backup.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/rollback_journal.h"

namespace frim {
namespace {

std::string ErrorText(int error) {
  return error == 0 ? std::string("unknown error") : std::string(std::strerror(error));
}

// The part files of the copy, written in a folder of their own beside the
// target so that their chain already carries the target's name.
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& target) : path_(target + ".partial") {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // a copy that never finished
    if (!CreateDirectories(path_)) throw Exception("Cannot make the folder \"" + path_ + "\" for the copy.");
  }
  ~StagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  std::string File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }

 private:
  std::string path_;
};

// Waits for the shared lock on a container that holds no dead writer's
// change; rolls such a change back first.
void LockCommittedState(TContainerLock& lock, const std::string& source, const std::string& password,
                        int64_t busy_timeout_ms) {
  for (;;) {
    lock.LockShared();
    if (!TRollbackJournal::IsHot(source)) return;
    // Under the shared lock a live writer cannot be mid-change: the journal
    // is a dead one's. Opening the container puts its pages back.
    lock.Unlock();
    TPageFileManager recover(source, TFSFSHugeFile::kAutomaticPartSize, 8, 4096, false, {}, {}, password,
                             kModeReadOnly, busy_timeout_ms);
  }
}

// The stream bytes of the committed pages.
int64_t CommittedBytes(TFSFSHugeFile& stream, const std::string& source) {
  ContainerHeader header;
  stream.Seek(SeekOrigin::kBegin, 0);
  if (stream.Read(header.bytes.data(), ContainerHeader::kSize) != static_cast<int64_t>(ContainerHeader::kSize) ||
      !header.HasSignature() || header.PageSize() < kMinPageSize || header.PageCount() <= 0) {
    throw Exception("File " + source + " has corrupted header.");
  }
  const int64_t bytes = static_cast<int64_t>(header.PageCount()) * header.PageSize();
  if (stream.Size() < bytes) throw Exception("File " + source + " is shorter than its header says.");
  return bytes;
}

}  // namespace

void BackupContainer(const std::string& source, const std::string& target, const std::string& password,
                     int64_t busy_timeout_ms) {
  if (!FileExists(source)) throw Exception("File '" + source + "' not found");
  std::error_code same_error;
  if (std::filesystem::equivalent(source, target, same_error)) {
    throw Exception("File " + source + " cannot be copied onto itself.");
  }
  TContainerLock lock(source);
  if (!lock.Open(source, false)) throw Exception("File " + source + " cannot be opened.");
  lock.SetBusyTimeout(busy_timeout_ms);
  LockCommittedState(lock, source, password, busy_timeout_ms);

  TFSFSHugeFile from(source, TFSFSHugeFile::kAutomaticPartSize, false, false, true);
  if (!from.InternalOpen(false, false)) {
    throw EOSError("File " + source + " cannot be read: " + ErrorText(from.OpenError()) + ".", from.OpenError());
  }
  const int64_t bytes = CommittedBytes(from, source);

  StagingFolder staging(target);
  const std::string name = std::filesystem::path(target).filename().string();
  std::vector<std::string> parts;
  {
    TFSFSHugeFile to(staging.File(name), TFSFSHugeFile::kAutomaticPartSize, false, true, false);
    if (!to.InternalOpen(true, true)) throw Exception("Cannot create file \"" + target + "\"");
    std::vector<uint8_t> buffer(size_t{1} << 20);
    from.Seek(SeekOrigin::kBegin, 0);
    for (int64_t done = 0; done < bytes;) {
      const int64_t piece = std::min<int64_t>(bytes - done, static_cast<int64_t>(buffer.size()));
      if (from.Read(buffer.data(), piece) != piece) throw Exception("File " + source + " cannot be read.");
      if (to.Write(buffer.data(), piece) != piece) {
        throw EOSError("Cannot write \"" + target + "\": " + ErrorText(to.LastError()) + ".", to.LastError());
      }
      done += piece;
    }
    to.Flush();
    parts = to.PartFileNames();
    to.Close();
  }
  from.Close();
  lock.Unlock();

  // Further parts first, the first part last: target names a whole copy only
  // once every part it leads to is in place.
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    const std::string placed = (folder / std::filesystem::path(*part).filename()).string();
    if (!ReplaceFile(*part, placed)) throw Exception("Cannot put the copy in place as \"" + placed + "\".");
  }
  if (!SyncFolderOf(target)) throw Exception("Cannot make the folder of \"" + target + "\" durable.");
}

uint32_t ContainerCommitCounter(const std::string& file) {
  if (!FileExists(file)) return 0;
  try {
    TFSFSHugeFile stream(file, TFSFSHugeFile::kAutomaticPartSize, false, false, true);
    if (!stream.InternalOpen(false, true)) return 0;
    ContainerHeader header;
    if (stream.Read(header.bytes.data(), ContainerHeader::kSize) != static_cast<int64_t>(ContainerHeader::kSize) ||
        !header.HasSignature()) {
      return 0;
    }
    return header.CommitCounter();
  } catch (const Exception&) {
    return 0;
  }
}

}  // namespace frim
