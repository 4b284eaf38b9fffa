/*
 * Sends each table file operation to the store that matches its mode. A mode whose store was not
 * given falls back to the normal store. Opening an in-memory file without creating it first copies
 * the file in from the normal store when only the normal store has it.
 */
#include "engine/tables/table_stores.h"

#include "engine/storage/abstract_file.h"

namespace frim {

TAbstractPlainFileSystem& TPlainTableFileStores::Store(TFileStoreMode mode) {
  if (mode == TFileStoreMode::kInMemory && in_memory_) return *in_memory_;
  if (mode == TFileStoreMode::kTemporary && temporary_) return *temporary_;
  return normal_;
}

bool TPlainTableFileStores::FileExists(const std::string& name, TFileStoreMode mode) {
  return Store(mode).FileExists(name);
}

bool TPlainTableFileStores::DeleteFile(const std::string& name, TFileStoreMode mode) {
  return Store(mode).DeleteFile(name);
}

bool TPlainTableFileStores::RenameFile(const std::string& old_name, const std::string& new_name,
                                       TFileStoreMode mode) {
  return Store(mode).RenameFile(old_name, new_name);
}

TAbstractFile* TPlainTableFileStores::OpenFile(const std::string& name, TFileStoreMode mode,
                                               bool create, bool read_only, bool exclusive) {
  TAbstractPlainFileSystem& store = Store(mode);
  // The check that the store is not normal_ skips the copy when no in-memory store was given,
  // since Store then returned normal_ itself.
  if (mode == TFileStoreMode::kInMemory && !create && &store != &normal_ && !store.FileExists(name) &&
      normal_.FileExists(name)) {
    TAbstractFile* source = normal_.OpenFile(name, false, true, false);
    // If the copy fails, the source is closed before the error is raised again.
    try {
      TAbstractFile* copy = store.OpenFile(name, true, false, false);
      copy->CopyFrom(*source, 0);
      copy->SetPosition(0);
    } catch (...) {
      normal_.CloseFile(source);
      throw;
    }
    normal_.CloseFile(source);
  }
  // After the copy, this opens the in-memory file that the copy just filled.
  return store.OpenFile(name, create, read_only, exclusive);
}

void TPlainTableFileStores::CloseFile(TAbstractFile* file, TFileStoreMode mode) {
  Store(mode).CloseFile(file);
}

}  // namespace frim
