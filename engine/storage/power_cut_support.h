#pragma once
// For power-cut tests: the files a disk could hold after losing power at a
// given point of a recorded run (see SetFileChangeRecorder).

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/file.h"

namespace frim::testing {

// The rebuilt disks hold simulated syncs only; real ones would only slow
// the tests, so they go to memory where the system has such a folder.
inline std::string MemoryFolder() { return DirectoryExists("/dev/shm") ? "/dev/shm" : std::string(); }

// Records every file change into `changes` until Stop or the end of its
// scope, so that a failed assertion or an exception cannot leave a recorder
// behind that writes into a finished test's variables.
class RecordFileChanges {
 public:
  explicit RecordFileChanges(std::vector<FileChange>& changes) {
    SetFileChangeRecorder([&changes](const FileChange& change) { changes.push_back(change); });
  }
  ~RecordFileChanges() { Stop(); }
  RecordFileChanges(const RecordFileChanges&) = delete;
  RecordFileChanges& operator=(const RecordFileChanges&) = delete;

  void Stop() { SetFileChangeRecorder({}); }
};

using DiskFiles = std::map<std::string, std::optional<std::vector<uint8_t>>>;

// The files (by file name) as a disk could hold them after losing power once
// `count` changes were issued: synced changes whole, later ones a random
// subset in a random order (keep 1: all of them, -1: none).
inline DiskFiles DiskAfterCut(const std::vector<FileChange>& changes, size_t count, std::mt19937& random,
                              int keep) {
  DiskFiles durable;
  std::map<std::string, std::vector<const FileChange*>> pending;
  auto apply = [](std::optional<std::vector<uint8_t>>& file, const FileChange& change) {
    if (!file) file = std::vector<uint8_t>();
    if (change.kind == FileChange::kResize) {
      file->resize(static_cast<size_t>(change.offset), 0);
      return;
    }
    const size_t end = static_cast<size_t>(change.offset) + change.bytes.size();
    if (file->size() < end) file->resize(end, 0);
    std::copy(change.bytes.begin(), change.bytes.end(), file->begin() + change.offset);
  };
  for (size_t i = 0; i < count; ++i) {
    const FileChange& change = changes[i];
    const std::string name = std::filesystem::path(change.path).filename().string();
    switch (change.kind) {
      case FileChange::kWrite:
      case FileChange::kResize: pending[name].push_back(&change); break;
      case FileChange::kSync:
        for (const FileChange* p : pending[name]) apply(durable[name], *p);
        pending[name].clear();
        break;
      case FileChange::kDelete:
        durable[name] = std::nullopt;
        pending[name].clear();
        break;
    }
  }
  for (auto& [name, list] : pending) {
    std::vector<const FileChange*> kept;
    for (const FileChange* p : list) {
      if (keep > 0 || (keep == 0 && random() % 2 == 0)) kept.push_back(p);
    }
    if (keep == 0) std::shuffle(kept.begin(), kept.end(), random);
    for (const FileChange* p : kept) apply(durable[name], *p);
  }
  return durable;
}

}  // namespace frim::testing
