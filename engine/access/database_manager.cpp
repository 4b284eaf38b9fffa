/*
 * Keeps one shared manager per physical database, found or created in the engine's list under the
 * database-manager list lock, and routes the table layer's file requests to the store of the
 * requested mode. Databases join through ConnectDatabase or ShareDatabase and leave through
 * DisconnectDatabase, datasets register and unregister, and BeginAccess/EndAccess scopes nest,
 * holding one store and counting their depth. Each leaving path ends in ReleaseIfUnused, which
 * erases the manager from the engine list and so destroys it once no database, dataset or access
 * scope remains; a caller's reference may then dangle. The destructor hands the store of a single
 * database file on disk back to the store manager.
 */
#include "engine/access/database_manager.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "engine/access/frim_database.h"
#include "engine/access/frim_engine.h"
#include "engine/access/frim_session.h"
#include "engine/dataset/dataset.h"
#include "engine/dataset/name_compare.h"
#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/container_lock.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/single_file_system.h"
#include "engine/tables/data_manager.h"

namespace frim {
namespace {

using ListGuard = std::lock_guard<std::recursive_mutex>;

// Every method that touches databases_, datasets_ or the access state takes this one recursive
// lock, so methods can call each other while holding it (DisconnectDatabase calling
// ReleaseIfUnused, for example) without deadlock.
std::recursive_mutex& ListLock() { return TFrimEngine::Instance().DatabaseManagerListLock(); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TFrimDatabaseManager& TFrimDatabaseManager::FindOrCreate(TFrimDatabase& database) {
  TFrimEngine& engine = TFrimEngine::Instance();
  ListGuard lock(engine.DatabaseManagerListLock());
  // Single-file only when the database names a file and no folder: a named folder keys the manager
  // even if a file name is also set, and a database naming neither gets an empty path.
  const bool single_file = database.Directory().empty() && !database.DatabaseFileName().empty();
  const std::string& path = single_file ? database.DatabaseFileName() : database.Directory();
  auto& managers = engine.DatabaseManagers();
  // Searches newest first; a match needs the same single-file flag as well as SameName on the
  // path, so a folder and a file spelled alike get separate managers.
  for (auto it = managers.rbegin(); it != managers.rend(); ++it) {
    TFrimDatabaseManager& manager = **it;
    if (manager.single_file_ == single_file && SameName(manager.path_, path)) return manager;
    // Only a database that names no file or folder is known by its name alone:
    // a name shared by databases of different files must not join them.
    if (path.empty()) {
      for (TFrimDatabase* other : manager.databases_) {
        if (SameName(other->DatabaseName(), database.DatabaseName())) return manager;
      }
    }
  }
  // The new manager keeps the session manager of the database's current session, or null without
  // one; Connect later compares it when sharing a handle.
  TFrimSession* session = database.Session();
  managers.push_back(std::make_unique<TFrimDatabaseManager>(
      path, single_file, session ? session->SessionManager() : nullptr));
  // The engine list owns the manager through unique_ptr; the returned reference stays valid until
  // ReleaseIfUnused erases it.
  return *managers.back();
}

TFrimDatabaseManager::TFrimDatabaseManager(std::string path, bool single_file,
                                           TFrimSessionManager* session_manager)
    : path_(std::move(path)), single_file_(single_file), session_manager_(session_manager) {}

TFrimDatabaseManager::~TFrimDatabaseManager() {
  // A folder manager opened no container store, so it has nothing to release.
  if (!single_file_) return;
  // The last user of a database file closes it; one in memory stays, or its
  // data would be lost.
  TPFSManager& stores = TPFSManager::Instance();
  // Find and ReleaseContainerStore run under the store manager's own lock, together.
  stores.Lock();
  auto* store = static_cast<TFSFSPlainFileSystem*>(stores.Find(path_, kStoreContainer));
  if (store && !store->Container().InMemory()) stores.ReleaseContainerStore(path_);
  stores.Unlock();
}

bool TFrimDatabaseManager::ConnectDatabase(TFrimDatabase& database, std::string& cause) {
  ListGuard lock(ListLock());
  // A manager already in use only checks the in-memory flag and gives the newcomer its read-only
  // state; nothing is opened again.
  if (!databases_.empty()) {
    if (database.InMemory() != in_memory_) {
      throw Exception(
          "TFrimDatabaseManager.ConnectDatabase - database is already open with other in-memory "
          "mode value.");
    }
    database.read_only_ = read_only_;
    databases_.push_back(&database);
    return true;
  }
  // The first database fixes the manager's modes and is listed before the open, because
  // TryFileSystem later takes the password from databases_[0].
  read_only_ = database.ReadOnly();
  in_memory_ = database.InMemory();
  file_mode_ = database.DatabaseFileMode();
  databases_.push_back(&database);
  if (single_file_ && !in_memory_) {
    // The local is what GetPFSHandle receives and is copied back only after a successful open, so
    // a store that opened read-only makes the manager read-only.
    bool read_only = read_only_;
    // Taken before the open so GetPFSHandle waits with this database's busy timeout.
    busy_timeout_ms_ = database.BusyTimeout();
    bool opened = false;
    try {
      opened = TPFSManager::Instance().GetPFSHandle(path_, database.Password(), dfmNormal, false, read_only,
                                                    kStoreContainer, &cause, busy_timeout_ms_) != nullptr;
    } catch (...) {
      // A database that did not connect must not stay listed: it may be gone
      // by the time the next one connects here (a busy file raises).
      databases_.pop_back();
      throw;
    }
    // After a false return the database is unlisted and the now-empty manager may already be
    // freed, so the caller must not use it.
    if (!opened) {
      databases_.pop_back();
      ReleaseIfUnused();
      return false;
    }
    read_only_ = read_only;
  }
  // Whether read-only came from the database or from the store, the first database is marked
  // read-only too.
  if (read_only_) database.read_only_ = true;
  return true;
}

// Used by Connect for a database joining a connected one of the same name; no mode check and no
// open happen.
void TFrimDatabaseManager::ShareDatabase(TFrimDatabase& database) {
  ListGuard lock(ListLock());
  database.read_only_ = read_only_;
  databases_.push_back(&database);
}

void TFrimDatabaseManager::DisconnectDatabase(TFrimDatabase& database) {
  ListGuard lock(ListLock());
  // Removes every entry of this database, then possibly frees the manager.
  databases_.erase(std::remove(databases_.begin(), databases_.end(), &database), databases_.end());
  ReleaseIfUnused();
}

void TFrimDatabaseManager::ReleaseIfUnused() {
  ListGuard lock(ListLock());
  // access_depth_ keeps the manager alive while a scope is open even if its last database
  // disconnects inside it; EndAccess calls back here at depth zero.
  if (!databases_.empty() || !datasets_.empty() || access_depth_ > 0) return;
  auto& managers = TFrimEngine::Instance().DatabaseManagers();
  auto it = std::find_if(managers.begin(), managers.end(),
                         [this](const auto& owned) { return owned.get() == this; });
  if (it == managers.end()) return;
  // Moved out before erase so the manager is destroyed when `owned` leaves scope, after erase is
  // done with the list; nothing may touch `this` afterwards.
  std::unique_ptr<TFrimDatabaseManager> owned = std::move(*it);
  managers.erase(it);
}

void RaiseDatabaseBusy(const std::string& file) { throw FTblException(2160, "", {file}); }

void TFrimDatabaseManager::BeginAccess(bool write) {
  ListGuard lock(ListLock());
  // Only the outermost scope fetches the store; nested scopes reuse access_store_ and so stay on
  // the same store.
  if (access_depth_ == 0) {
    // Only a database file on disk is shared with other processes.
    access_store_ = single_file_ && !in_memory_ ? TryFileSystem(TStoreMode::kNormal, nullptr) : nullptr;
    // A negative timeout leaves the store's own default in place.
    if (access_store_ && busy_timeout_ms_ >= 0) access_store_->SetBusyTimeout(busy_timeout_ms_);
  }
  if (access_store_) {
    try {
      access_store_->BeginAccess(write);
    } catch (const EDatabaseBusy&) {
      // A failed outermost begin never raised the depth, so the store pointer is dropped to leave
      // the manager as it was; a nested failure keeps the store the outer scopes still hold.
      if (access_depth_ == 0) access_store_ = nullptr;
      RaiseDatabaseBusy(path_);
    } catch (...) {
      if (access_depth_ == 0) access_store_ = nullptr;
      throw;
    }
  }
  // The depth counts folder and in-memory scopes too, so every BeginAccess is balanced by
  // EndAccess whether or not a store is held.
  ++access_depth_;
  // A table that could not be read again last time tries again at the next
  // outermost scope; otherwise only a moved generation asks for a look.
  if (!access_store_ || (access_depth_ > 1 && access_store_->Generation() == seen_generation_)) return;
  // Example: the outermost scope at generation 5 records 5 and catches up; a nested scope while
  // the store still reports 5 returns early, one that sees 6 catches up again. The outermost scope
  // always catches up.
  seen_generation_ = access_store_->Generation();
  qzCatchUpDataManagers(*this);
}

void TFrimDatabaseManager::EndAccess() {
  ListGuard lock(ListLock());
  // An EndAccess without a matching BeginAccess is ignored.
  if (access_depth_ == 0) return;
  // Called at every nesting level, matching each BeginAccess made on the store.
  if (access_store_) access_store_->EndAccess();
  if (--access_depth_ > 0) return;
  // Only at depth zero is the store pointer dropped and the manager possibly freed.
  access_store_ = nullptr;
  ReleaseIfUnused();  // `this` may be gone
}

void TFrimDatabaseManager::SetBusyTimeout(int64_t ms) {
  ListGuard lock(ListLock());
  busy_timeout_ms_ = ms;
  // For a database file on disk the store takes the timeout at once; otherwise it is only kept for
  // later opens.
  if (single_file_ && !in_memory_) {
    if (TAbstractPlainFileSystem* store = TryFileSystem(TStoreMode::kNormal, nullptr)) store->SetBusyTimeout(ms);
  }
}

void TFrimDatabaseManager::RegisterDataSet(TDataSet& dataset, bool& read_only) {
  ListGuard lock(ListLock());
  // read_only is in and out. Example: a read-only manager tells every dataset read-only; a
  // writable manager whose first dataset asks read-only becomes read-only for all later datasets;
  // a later read-only dataset leaves a writable manager writable.
  if (read_only_) {
    read_only = true;
  } else if (read_only && datasets_.empty()) {
    read_only_ = true;
  }
  // Registering the same dataset twice keeps one entry.
  if (std::find(datasets_.begin(), datasets_.end(), &dataset) == datasets_.end()) {
    datasets_.push_back(&dataset);
  }
}

void TFrimDatabaseManager::UnregisterDataSet(TDataSet& dataset) {
  ListGuard lock(ListLock());
  auto it = std::find(datasets_.begin(), datasets_.end(), &dataset);
  // An unknown dataset is not closed and cannot free the manager.
  if (it == datasets_.end()) return;
  datasets_.erase(it);
  dataset.Close();
  ReleaseIfUnused();
}

void TFrimDatabaseManager::CreateDatabase(TFrimDatabase& database) {
  ListGuard lock(ListLock());
  if (!datasets_.empty()) {
    throw Exception("TFrimDatabaseManager.CreateDatabase - Some datasets are connected.");
  }
  // A folder database has no file to create.
  if (!single_file_) return;
  const std::string& file_name = database.DatabaseFileName();
  std::error_code ec;
  // The folder is the parent of the normalised absolute path; the error_code overload keeps
  // absolute from throwing.
  const std::string folder =
      std::filesystem::absolute(file_name, ec).lexically_normal().parent_path().string();
  if (!DirectoryExists(folder)) {
    throw Exception("TFrimDatabaseManager.CreateDatabase - Cannot create database file " +
                    Quoted(file_name) + " as the directory " + Quoted(folder) + " does not exist");
  }
  std::string cause;
  // Created at path_, which FindOrCreate took from DatabaseFileName because no folder was named.
  if (!TPFSManager::Instance().CreateDatabaseFile(path_, database.Password(),
                                                  database.DatabaseFileMode(), database.InMemory(),
                                                  &cause)) {
    Exception error("TFrimDatabaseManager.CreateDatabase - Cannot create database file " +
                    Quoted(file_name));
    error.SetDetail(cause);
    throw error;
  }
}

TAbstractPlainFileSystem* TFrimDatabaseManager::TryFileSystem(TStoreMode mode, std::string* cause) {
  ListGuard lock(ListLock());
  TPFSManager& stores = TPFSManager::Instance();
  // Passed to GetPFSHandle in every mode, but only the single-file normal case copies a changed
  // value back into read_only_.
  bool read_only = read_only_;
  switch (mode) {
    case TStoreMode::kNormal:
      if (single_file_) {
        // A view, not a copy: copies of a password would outlive its wiping.
        const std::string_view password =
            databases_.empty() ? std::string_view() : std::string_view(databases_[0]->Password());
        TAbstractPlainFileSystem* store = stores.GetPFSHandle(
            path_, password, dfmNormal, in_memory_, read_only, kStoreContainer, cause,
            busy_timeout_ms_ >= 0 ? busy_timeout_ms_ : TContainerLock::kDefaultBusyTimeoutMs);
        if (store) read_only_ = read_only;
        return store;
      }
      // A folder database's own store is the disk store of its folder, with no password.
      return stores.GetPFSHandle(path_, {}, dfmNormal, false, read_only, kStoreDisk, cause);
    case TStoreMode::kInMemory:
      // For an in-memory database file the in-memory store is the database's own store.
      if (single_file_ && in_memory_) return TryFileSystem(TStoreMode::kNormal, cause);
      return stores.GetPFSHandle(path_, {}, dfmNormal, true, read_only, kStoreMemory, cause);
    case TStoreMode::kTemporary:
      return stores.GetPFSHandle(path_, {}, dfmNormal, false, read_only, kStoreTemporary, cause);
  }
  // Reached only for a mode value outside the three cases.
  return nullptr;
}

TAbstractPlainFileSystem& TFrimDatabaseManager::FileSystem(TStoreMode mode) {
  std::string cause;
  TAbstractPlainFileSystem* store = TryFileSystem(mode, &cause);
  if (!store) {
    // Every mode raises with this one text, with the store's cause as detail.
    Exception error("TFrimDatabaseManager.SetConnected - Invalid password or corrupted database file.");
    error.SetDetail(cause);
    throw error;
  }
  return *store;
}

bool TFrimDatabaseManager::FileExists(const std::string& name, TStoreMode mode) {
  return FileSystem(mode).FileExists(name);
}

bool TFrimDatabaseManager::DeleteFile(const std::string& name, TStoreMode mode) {
  return FileSystem(mode).DeleteFile(name);
}

bool TFrimDatabaseManager::RenameFile(const std::string& old_name, const std::string& new_name,
                                      TStoreMode mode) {
  return FileSystem(mode).RenameFile(old_name, new_name);
}

TAbstractFile* TFrimDatabaseManager::OpenFile(const std::string& name, TStoreMode mode,
                                              bool create, bool read_only, bool exclusive) {
  TAbstractPlainFileSystem& store = FileSystem(mode);
  // Example: opening "X.dat" in memory without create while only the database's own store has it:
  // the file is created in the memory store, filled from the own store and rewound, then the final
  // OpenFile opens it with the caller's flags.
  if (mode == TStoreMode::kInMemory && !create && !store.FileExists(name)) {
    TAbstractPlainFileSystem& own = FileSystem(TStoreMode::kNormal);
    // Comparing the stores skips the copy when both modes give the same store, as for an in-memory
    // database file.
    if (&own != &store && own.FileExists(name)) {
      TAbstractFile* source = own.OpenFile(name, false, true, false);
      try {
        TAbstractFile* copy = store.OpenFile(name, true, false, false);
        copy->CopyFrom(*source, 0);
        copy->SetPosition(0);
      } catch (...) {
        // The source is closed on both paths; an exception from creating or filling the copy still
        // propagates.
        own.CloseFile(source);
        throw;
      }
      own.CloseFile(source);
    }
  }
  return store.OpenFile(name, create, read_only, exclusive);
}

void TFrimDatabaseManager::CloseFile(TAbstractFile* file, TStoreMode mode) {
  FileSystem(mode).CloseFile(file);
}

std::vector<TFrimDatabase*> TFrimDatabaseManager::Databases() const {
  ListGuard lock(ListLock());
  return databases_;
}

std::vector<TDataSet*> TFrimDatabaseManager::DataSets() const {
  ListGuard lock(ListLock());
  return datasets_;
}

}  // namespace frim
