/*
 * Implements the shared, non-virtual parts of files and stores. For files these are exact-length
 * reads and writes over the virtual Read and Write, and copying from another file in bounded
 * pieces. For stores it is the list of owned file objects, found by case-insensitive name and
 * freed one at a time or all at once.
 */
#include "engine/storage/abstract_file.h"

#include <algorithm>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/text.h"

namespace frim {

void TAbstractFile::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never calls Read, so an empty request cannot raise.
  if (count != 0 && Read(buffer, count) != count) {
    throw Exception("TAbstractFile.ReadBuffer - Stream read error");
  }
}

void TAbstractFile::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw Exception("TAbstractFile.WriteBuffer - Stream write error");
  }
}

int64_t TAbstractFile::CopyFrom(TAbstractFile& source, int64_t count) {
  // Count 0 means the whole source: the source is rewound to 0 and its earlier position is
  // ignored. Any other count copies from the source's current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // The buffer is only as large as the first piece, so small copies stay small. Example: 100000
  // bytes go as 61440 then 38560 through one 61440-byte buffer.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min(count, kCopyPieceSize)));
  const int64_t total = count;
  while (count > 0) {
    const int64_t n = std::min(count, kCopyPieceSize);
    source.ReadBuffer(piece.data(), n);
    WriteBuffer(piece.data(), n);
    count -= n;
  }
  return total;
}

TAbstractFile* TAbstractPlainFileSystem::FindOpenFile(const std::string& name) const {
  // Both names are lowercased, so a lookup matches in any letter case. With two objects under one
  // name, the older one is returned.
  const std::string key = AnsiLowerCase(name);
  for (const auto& file : files_) {
    if (AnsiLowerCase(file->FileName()) == key) return file.get();
  }
  return nullptr;
}

TAbstractFile* TAbstractPlainFileSystem::AddFile(std::unique_ptr<TAbstractFile> file) {
  files_.push_back(std::move(file));
  return files_.back().get();
}

bool TAbstractPlainFileSystem::FreeFile(TAbstractFile* file) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [file](const auto& owned) { return owned.get() == file; });
  if (it == files_.end()) return false;
  // Out of the list first: closing may fail, and the object goes either way.
  std::unique_ptr<TAbstractFile> owned = std::move(*it);
  files_.erase(it);
  owned.reset();
  return true;
}

void TAbstractPlainFileSystem::FreeAllFiles() {
  while (!files_.empty()) {
    // The object is taken out before pop_back and destroyed at the end of the iteration, so each
    // file is freed after it has left the list. Taking back() each time frees the newest first.
    std::unique_ptr<TAbstractFile> owned = std::move(files_.back());
    files_.pop_back();
  }
}

}  // namespace frim
