#pragma once
// TPFSManager: the process-wide registry of file stores.
//
// Stores are created on first request and shared by every user of the same
// name and store type (names compare with ASCII letters folded); container
// stores live until released, the others until the process ends. Every
// lookup, creation and release runs under one re-entrant lock, which callers
// may also hold around several calls (Lock/Unlock). Stores and their files
// are not locked: their users serialize their use.
//
// Passwords are only passed on to the container being opened, never kept.
// Made on first use; its start removes temporary folders that killed
// processes left behind.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/abstract_file.h"
#include "engine/storage/database_file_mode.h"

namespace frim {

class TPFSManager {
 public:
  static TPFSManager& Instance();

  TPFSManager();
  // Frees every store (closing their files and containers).
  ~TPFSManager();
  TPFSManager(const TPFSManager&) = delete;
  TPFSManager& operator=(const TPFSManager&) = delete;

  void Lock();
  void Unlock();

  // The store of that name and type, the most recently added first; null
  // when there is none.
  TAbstractPlainFileSystem* Find(const std::string& name, TFileStoreType type);

  // The store of that name and type, made when there is none; null when it
  // cannot be had: a missing container file, a wrong password, a damaged
  // file, an unknown store type... cause (when given) then receives why.
  // A container store that can only be read is opened read-only; read_only
  // reports a container store's flag. An existing container keeps its own
  // page size whatever mode says.
  // busy_timeout_ms: how long opening a container waits for another process.
  TAbstractPlainFileSystem* GetPFSHandle(const std::string& name, std::string_view password,
                                         TDatabaseFileMode mode, bool in_memory, bool& read_only,
                                         int32_t store_type, std::string* cause = nullptr,
                                         int64_t busy_timeout_ms = 5000);

  // Creates a new container file (replacing an open store of that name),
  // then releases it unless it lives in memory. False on failure, with the
  // reason in cause when given.
  bool CreateDatabaseFile(const std::string& name, std::string_view password,
                          TDatabaseFileMode mode, bool in_memory, std::string* cause = nullptr);

  // Frees the container store of that name, if there is one.
  void ReleaseContainerStore(const std::string& name);

  int StoreCount();

 private:
  std::recursive_mutex mutex_;
  int nesting_ = 0;  // how deep the holder has entered the lock
  std::vector<std::unique_ptr<TAbstractPlainFileSystem>> stores_;
};

}  // namespace frim
