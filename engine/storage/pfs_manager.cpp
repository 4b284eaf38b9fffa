/*
 * Keeps one shared list of open file stores, looked up by name and store type with ASCII letters
 * folded, and creates disk, container, memory or temporary stores when a lookup finds none.
 * GetPFSHandle, CreateDatabaseFile and ReleaseContainerStore all take a recursive lock and call
 * Find under it, so the lock must be re-entrant. The list owns its stores through unique_ptr, and
 * freeing one closes it. A store enters the list only after its constructor succeeds. Container
 * stores leave only through ReleaseContainerStore or the manager's destructor.
 */
#include "engine/storage/pfs_manager.h"

#include <algorithm>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/container_lock.h"
#include "engine/storage/disk_file_system.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/memory_file_system.h"
#include "engine/storage/temporary_folder.h"

namespace frim {
namespace {

// Folds only 'A'..'Z'; every other byte, including non-ASCII, is kept as it is, so "BRELLUM.EDB"
// and "Brellum.edb" both give "brellum.edb".
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether the file can be opened for reading and writing as a container store opens it.
bool CanOpenForWriting(const std::string& path) {
  PlatformFile file;
  return file.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenExisting);
}

// Scoped Lock/Unlock pair, so an early return or an exception still releases the manager's lock.
class LockHolder {
 public:
  explicit LockHolder(TPFSManager& manager) : manager_(manager) { manager_.Lock(); }
  ~LockHolder() { manager_.Unlock(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  TPFSManager& manager_;
};

}  // namespace

TPFSManager& TPFSManager::Instance() {
  // A function-local static, so it is built once on first call and destroyed at process exit with
  // its remaining stores.
  static TPFSManager manager;
  return manager;
}

TPFSManager::TPFSManager() {
  try {
    RemoveStaleTemporaryFolders();
  } catch (const std::exception&) {
    // Leftovers only cost disk space; they go at a later start.
  }
}

TPFSManager::~TPFSManager() {
  // Held while freeing, so no other thread can look up a store that is being destroyed.
  LockHolder hold(*this);
  while (!stores_.empty()) stores_.pop_back();  // newest first
}

void TPFSManager::Lock() {
  mutex_.lock();
  // Counted only after the lock is held, so nesting_ is touched only by the holder.
  ++nesting_;
}

void TPFSManager::Unlock() {
  --nesting_;
  mutex_.unlock();
}

int TPFSManager::StoreCount() {
  LockHolder hold(*this);
  return static_cast<int>(stores_.size());
}

TAbstractPlainFileSystem* TPFSManager::Find(const std::string& name, TFileStoreType type) {
  LockHolder hold(*this);
  const std::string key = AsciiLower(name);
  // Scans newest to oldest and returns the first store whose type and folded name both match; the
  // type is part of the key, so a path listed as a container is not found as a disk store.
  for (auto it = stores_.rbegin(); it != stores_.rend(); ++it) {
    if ((*it)->StoreType() == type && AsciiLower((*it)->Name()) == key) return it->get();
  }
  return nullptr;
}

TAbstractPlainFileSystem* TPFSManager::GetPFSHandle(const std::string& name,
                                                    std::string_view password,
                                                    TDatabaseFileMode mode, bool in_memory,
                                                    bool& read_only, int32_t store_type,
                                                    std::string* cause, int64_t busy_timeout_ms) {
  LockHolder hold(*this);
  // Find locks again on this thread, which the recursive mutex allows.
  if (TAbstractPlainFileSystem* found = Find(name, static_cast<TFileStoreType>(store_type))) {
    if (store_type == kStoreContainer) {
      // An existing container reports its own flag and overrides the caller's value, so a store
      // first opened read-only stays read-only for later callers; for other store types read_only
      // is left untouched.
      read_only = static_cast<TFSFSPlainFileSystem*>(found)->ReadOnly();
    }
    return found;
  }
  std::unique_ptr<TAbstractPlainFileSystem> store;
  try {
    switch (store_type) {
      case kStoreDisk:
        store = std::make_unique<TDiskPlainFileSystem>(name);
        break;
      case kStoreContainer:
        if (!::frim::FileExists(name)) {
          if (cause) *cause = "File \"" + name + "\" does not exist.";
          return nullptr;
        }
        // A writable request on a file that cannot be opened read-write falls back to read-only
        // and sets read_only, so the caller learns of the downgrade.
        if (!read_only && !CanOpenForWriting(name)) read_only = true;
        store = std::make_unique<TFSFSPlainFileSystem>(name, false, in_memory, read_only, mode,
                                                       password, busy_timeout_ms);
        break;
      case kStoreMemory:
        store = std::make_unique<TMemoryPlainFileSystem>(name);
        break;
      case kStoreTemporary:
        store = std::make_unique<TTemporaryPlainFileSystem>(name);
        break;
      default:
        throw Exception("TPFSManager.GetPFSHandle - Unsuuported file store mode.");
    }
  } catch (const EDatabaseBusy&) {
    throw;  // not a fault of the file: the caller says so
  } catch (const std::exception& e) {
    // The exception text becomes the cause, including the unknown-type message from the default
    // branch.
    if (cause) *cause = e.what();
    return nullptr;
  }
  // Reached only when construction succeeded, so a failed open leaves the list and StoreCount
  // unchanged.
  stores_.push_back(std::move(store));
  return stores_.back().get();
}

bool TPFSManager::CreateDatabaseFile(const std::string& name, std::string_view password,
                                     TDatabaseFileMode mode, bool in_memory, std::string* cause) {
  LockHolder hold(*this);
  try {
    // Drops any open store of this name first, so the new file replaces it rather than sitting
    // behind an older store.
    ReleaseContainerStore(name);
    stores_.push_back(
        std::make_unique<TFSFSPlainFileSystem>(name, true, in_memory, false, mode, password));
    // A file on disk is closed at once and reopened through GetPFSHandle; an in-memory container
    // stays listed because its contents exist only in the store.
    if (!in_memory) ReleaseContainerStore(name);
    return true;
  } catch (const std::exception& e) {
    if (cause) *cause = e.what();
    return false;
  }
}

void TPFSManager::ReleaseContainerStore(const std::string& name) {
  LockHolder hold(*this);
  // Releases only the store Find returns, the newest match.
  TAbstractPlainFileSystem* store = Find(name, kStoreContainer);
  if (!store) return;
  auto it = std::find_if(stores_.begin(), stores_.end(),
                         [store](const auto& owned) { return owned.get() == store; });
  // Out of the list before it is freed: freeing flushes and may raise.
  std::unique_ptr<TAbstractPlainFileSystem> owned = std::move(*it);
  stores_.erase(it);
  owned.reset();
}

}  // namespace frim
