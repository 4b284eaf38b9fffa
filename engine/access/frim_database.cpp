/*
 * Implements the database component: its properties, connecting to and disconnecting from a shared
 * TFrimDatabaseManager, commit, rollback and backup, and the helper scopes TFrimCommitBatch and
 * TFrimAccessScope. Every database enters the engine's list on construction and leaves it on
 * destruction; most methods take the engine lock, and connecting also takes the database-manager
 * list lock so that finding a manager and joining it happen together. Connect either shares the
 * manager of a connected database of the same name in its session, or finds or creates a manager
 * and connects to it, creating a missing database file on disk first. Disconnect closes the
 * datasets, leaves the session, then leaves the manager, which may free itself.
 */
#include "engine/access/frim_database.h"

#include <algorithm>

#include "engine/access/database_manager.h"
#include "engine/access/frim_engine.h"
#include "engine/access/frim_session.h"
#include "engine/dataset/dataset.h"
#include "engine/dataset/name_compare.h"
#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/platform/secure_string.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/container_backup.h"
#include "engine/storage/container_lock.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/single_file_system.h"
#include "engine/tables/data_manager.h"

namespace frim {
namespace {

using EngineGuard = std::lock_guard<std::recursive_mutex>;

constexpr const char* kCannotOpenStore =
    "TFrimDatabaseManager.SetConnected - Invalid password or corrupted database file.";

// Any of ':', '\\' or '/' makes SetDatabaseName treat the name as a folder path.
bool IsDirectoryPath(const std::string& name) {
  // '/' too: it is this system's path separator.
  return name.find_first_of(":\\/") != std::string::npos;
}

}  // namespace

// Registered under the engine lock, so SetDatabaseName in other databases finds it when checking
// for clashing names.
TFrimDatabase::TFrimDatabase(const void* owner) : owner_(owner) {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  engine.Databases().push_back(this);
}

TFrimDatabase::~TFrimDatabase() {
  TFrimEngine& engine = TFrimEngine::Instance();
  {
    EngineGuard lock(engine.EngineLock());
    try {
      // Closes the datasets and leaves the manager before the database leaves the engine list; an
      // error here is swallowed.
      Disconnect();
    } catch (const std::exception&) {
      // A destructor cannot report; the database is gone either way.
    }
    auto& all = engine.Databases();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  // The password is wiped whatever Disconnect did.
  WipeString(password_);
}

void TFrimDatabase::SetConnected(bool connected) {
  if (connected) {
    Connect();
  } else {
    Disconnect();
  }
}

TFrimSession* TFrimDatabase::TargetSession() const {
  return TFrimEngine::Instance().Sessions().FindSessionOrNull(session_name_);
}

void TFrimDatabase::SetDatabaseName(const std::string& name) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // A connected database cannot be renamed: 1080 is raised.
  if (connected_) throw FTblException(1080, name_);
  if (TFrimSession* session = TargetSession()) {
    for (TFrimDatabase* other : TFrimEngine::Instance().Databases()) {
      // Only databases the target session serves with the same name count as a clash.
      if (other == this || !session->Serves(*other) || !SameName(other->database_name_, name)) {
        continue;
      }
      // An unused temporary database of that name is destroyed and the rename goes ahead, ending
      // the search.
      if (other->temporary_ && other->ref_count_ == 0 && session->DestroyTemporary(other)) break;
      // Two handle-sharing databases may keep one name; any other clash raises 1080.
      if (other->handle_shared_ && handle_shared_) continue;
      throw FTblException(1080, name_);
    }
  }
  database_name_ = name;
  // A path-like name doubles as the folder, any other clears it, so whichever of SetDatabaseName
  // and SetDatabaseFileName ran last decides what FindOrCreate keys by.
  directory_ = IsDirectoryPath(name) ? name : std::string();
}

void TFrimDatabase::SetDatabaseFileName(const std::string& file_name) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Disconnects instead of raising 1080 as SetDatabaseName, SetInMemory and SetSessionName do
  // while connected.
  Disconnect();
  database_file_name_ = file_name;
  directory_.clear();
}

void TFrimDatabase::SetInMemory(bool in_memory) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Setting the same value while connected is allowed.
  if (connected_ && in_memory != in_memory_) throw FTblException(1080, name_);
  in_memory_ = in_memory;
}

void TFrimDatabase::SetSessionName(const std::string& name) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // A name that SameName treats as equal is accepted while connected.
  if (connected_ && !SameName(name, session_name_)) throw FTblException(1080, name_);
  session_name_ = name;
}

void TFrimDatabase::SetPassword(const std::string& password) {
  // The old password is wiped before it is replaced.
  WipeString(password_);
  password_ = password;
}

bool TFrimDatabase::Encrypted() const {
  if (database_file_name_.empty()) return false;
  TPFSManager& stores = TPFSManager::Instance();
  // An open store answers first; otherwise the file on disk is read, and a missing or unreadable
  // file counts as not encrypted.
  if (auto* store = static_cast<TFSFSPlainFileSystem*>(
          stores.Find(database_file_name_, kStoreContainer))) {
    return store->Encrypted();
  }
  if (!FileExists(database_file_name_)) return false;
  try {
    return TFSingleFileSystem::IsEncrypted(database_file_name_);
  } catch (const std::exception&) {
    return false;  // not a database file one can tell anything of
  }
}

void TFrimDatabase::Connect() {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  // Connecting twice does nothing.
  if (connected_) return;
  // Only a temporary database may connect without a name (1081 otherwise).
  if (database_name_.empty() && !temporary_) throw FTblException(1081, name_);
  TFrimSession& session = engine.Sessions().FindSession(session_name_);
  // The session stays active even if connecting fails below.
  session.SetActive(true);

  // A handle-sharing database reuses the manager of the first connected database of the same name
  // in its session, without touching the store; 1084 is raised when that manager belongs to
  // another session manager.
  if (handle_shared_) {
    for (TFrimDatabase* other : session.databases_) {
      if (other == this || !other->connected_ || !other->manager_ ||
          !SameName(other->database_name_, database_name_)) {
        continue;
      }
      if (other->manager_->SessionManager() != session.SessionManager()) {
        throw FTblException(1084, name_);
      }
      other->manager_->ShareDatabase(*this);
      manager_ = other->manager_;
      shared_handle_ = true;
      connected_ = true;
      session_ = &session;
      session.AddDatabase(this);
      return;
    }
  }

  // A named folder must exist; a missing database file on disk is created first, while an
  // in-memory one is left to the store.
  if (!directory_.empty()) {
    if (!DirectoryExists(directory_)) {
      throw Exception("TFrimDatabase.SetConnected - Directory \"" + directory_ + "\" doesn't exist.");
    }
  } else if (!database_file_name_.empty() && !in_memory_ && !FileExists(database_file_name_)) {
    CreateDatabase();
  }
  // Set before ConnectToStore because FindOrCreate reads database.Session() for a new manager's
  // session manager; cleared again when connecting fails.
  session_ = &session;
  try {
    ConnectToStore();
  } catch (const EDatabaseBusy&) {
    session_ = nullptr;
    // A busy file is reported by the database file name.
    RaiseDatabaseBusy(database_file_name_);
  } catch (...) {
    session_ = nullptr;
    throw;
  }
  // Each connect pushes this database's timeout into the shared manager.
  manager_->SetBusyTimeout(busy_timeout_ms_);
  session.AddDatabase(this);
  if (directory_.empty() && !database_file_name_.empty()) {
    // The password is kept only for an encrypted file, since TryFileSystem passes the first
    // database's password on every call.
    if (!Encrypted()) WipeString(password_);
    std::string cause;
    // A store that cannot be had after connecting undoes the whole connect before raising.
    if (!manager_->TryFileSystem(TStoreMode::kNormal, &cause)) {
      Disconnect();
      Exception error(kCannotOpenStore);
      error.SetDetail(cause);
      throw error;
    }
  }
}

void TFrimDatabase::ConnectToStore() {
  TFrimEngine& engine = TFrimEngine::Instance();
  // Finding and connecting are one step, or the manager could be freed between them.
  EngineGuard lock(engine.DatabaseManagerListLock());
  TFrimDatabaseManager& manager = TFrimDatabaseManager::FindOrCreate(*this);
  std::string cause;
  bool connected = false;
  try {
    connected = manager.ConnectDatabase(*this, cause);
  } catch (...) {
    // A manager that raised while connecting is freed if nothing else uses it.
    manager.ReleaseIfUnused();
    throw;
  }
  // On false the manager has already unlisted the database and may be gone, so manager_ stays
  // unset.
  if (!connected) {
    Exception error(kCannotOpenStore);
    error.SetDetail(cause);
    throw error;
  }
  manager_ = &manager;
  connected_ = true;
}

void TFrimDatabase::Disconnect() {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  if (!connected_) return;
  // A copy is walked because closing a dataset may detach it from datasets_.
  const std::vector<TDataSet*> datasets = datasets_;
  for (TDataSet* dataset : datasets) dataset->Close();
  TFrimDatabaseManager* manager = manager_;
  // State is cleared before the session and manager are told, so a re-entrant Disconnect sees the
  // database as disconnected and returns.
  manager_ = nullptr;
  connected_ = false;
  shared_handle_ = false;
  ref_count_ = 0;
  if (session_) session_->RemoveDatabase(this);
  session_ = nullptr;
  // Last, because the manager may free itself here.
  if (manager) manager->DisconnectDatabase(*this);
}

void TFrimDatabase::Commit() {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  // A disconnected or read-only database commits nothing.
  if (!connected_ || !manager_ || read_only_) return;
  try {
    // The commit group wraps the flush so the data managers' writes land in one store commit; a
    // busy store raises the busy error for the manager's path.
    TStoreCommitGroup commit(manager_->CommitStore(TStoreMode::kNormal));
    qzFlushDataManagers(*manager_);
    commit.Commit();
  } catch (const EDatabaseBusy&) {
    RaiseDatabaseBusy(manager_->Path());
  }
}

void TFrimDatabase::Rollback() {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  if (!connected_ || !manager_ || read_only_) return;
  // Only a database file on disk has a store to roll back; a folder or in-memory database raises.
  TAbstractPlainFileSystem* store = manager_->SingleFile() && !manager_->InMemory()
                                        ? manager_->CommitStore(TStoreMode::kNormal)
                                        : nullptr;
  if (!store) throw Exception("TFrimDatabase.Rollback - the database keeps no journal to roll back from.");
  store->RollBack();
  qzCatchUpDataManagers(*manager_);
}

void TFrimDatabase::Backup(const std::string& target) const {
  if (in_memory_ || database_file_name_.empty()) {
    throw Exception("TFrimDatabase.Backup - only a database file on disk can be copied.");
  }
  // No engine lock: the wait for a writer must not hold up the other threads.
  BackupContainer(database_file_name_, target, password_, busy_timeout_ms_);
}

void TFrimDatabase::SetBusyTimeout(int64_t ms) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Negative values become 0, so a database never passes -1, the manager's "store default" value.
  busy_timeout_ms_ = ms < 0 ? 0 : ms;
  if (connected_ && manager_) manager_->SetBusyTimeout(busy_timeout_ms_);
}

TFrimCommitBatch::TFrimCommitBatch(TFrimDatabase& database) : database_(database) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Only a connected, writable database opens a write access scope and a commit group; otherwise
  // the batch only counts depth.
  if (database_.connected_ && database_.manager_ && !database_.read_only_) {
    database_.manager_->BeginAccess(true);
    access_ = database_.manager_;
    // Whatever commits on the way (a table closing) joins the batch's one commit.
    group_ = access_->CommitStore(TStoreMode::kNormal);
    if (group_) group_->BeginCommitGroup();
  }
  // Raised in every case and lowered once, by Commit or the destructor, which open_ guards.
  ++database_.batch_depth_;
}

TFrimCommitBatch::~TFrimCommitBatch() {
  // After Commit, open_ is false and the destructor does nothing.
  if (!open_) return;
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  --database_.batch_depth_;
  // Leaving without Commit ends the group with false.
  Leave(false);
}

void TFrimCommitBatch::Leave(bool commit) {
  // Members are cleared first so a batch ends its group and scope at most once.
  TAbstractPlainFileSystem* group = group_;
  TFrimDatabaseManager* access = access_;
  group_ = nullptr;
  access_ = nullptr;
  try {
    if (group) group->EndCommitGroup(commit);
  } catch (...) {
    // The access scope ends even when ending the group raises.
    if (access) access->EndAccess();
    throw;
  }
  if (access) access->EndAccess();
}

void TFrimCommitBatch::Commit() {
  if (!open_) return;
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  open_ = false;
  --database_.batch_depth_;
  try {
    // Runs inside the batch's write scope and commit group; if it raises, the group ends without
    // commit.
    database_.Commit();
  } catch (...) {
    Leave(false);
    throw;
  }
  try {
    Leave(true);
  } catch (const EDatabaseBusy&) {
    // A busy store when the group commits is reported by the database file name.
    RaiseDatabaseBusy(database_.DatabaseFileName());
  }
}

TFrimAccessScope::TFrimAccessScope(TFrimDatabase* database, bool write) {
  if (!database) return;
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  if (!database->Connected() || !database->DatabaseManager()) return;
  // A read-only database always takes a read scope, whatever write asks.
  database->DatabaseManager()->BeginAccess(write && !database->ReadOnly());
  // Set only after BeginAccess succeeded, so a failed begin leaves a scope whose destructor does
  // nothing.
  manager_ = database->DatabaseManager();
}

void TFrimAccessScope::ThrowPendingFailure() const {
  if (!manager_) return;
  if (TAbstractPlainFileSystem* store = manager_->CommitStore(TStoreMode::kNormal)) store->ThrowPendingFailure();
}

TFrimAccessScope::~TFrimAccessScope() {
  if (!manager_) return;
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  manager_->EndAccess();
}

TFrimDatabase* TFrimAccessScope::FindConnected(const std::string& session_name, const std::string& database_name,
                                               const std::string& file_name) {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  TFrimSession* session = engine.Sessions().FindSessionOrNull(session_name);
  if (!session) return nullptr;
  for (TFrimDatabase* database : session->Databases()) {
    if (!database->Connected()) continue;
    // A given database name decides alone; otherwise a non-empty file name is matched; with both
    // empty nothing matches.
    if (!database_name.empty() ? SameName(database->DatabaseName(), database_name)
                               : !file_name.empty() && SameName(database->DatabaseFileName(), file_name)) {
      return database;
    }
  }
  return nullptr;
}

void TFrimDatabase::CreateDatabase() {
  if (database_file_name_.empty()) throw Exception("DatabaseFileName property is blank.");
  if (connected_) throw Exception("CreateDatabase error. Database is connected.");
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  // Both locks are held so the manager found cannot be freed by another thread before it creates
  // the file.
  EngineGuard list_lock(engine.DatabaseManagerListLock());
  TFrimDatabaseManager& manager = TFrimDatabaseManager::FindOrCreate(*this);
  try {
    manager.CreateDatabase(*this);
  } catch (...) {
    manager.ReleaseIfUnused();
    throw;
  }
  // The manager is only borrowed for the creation and freed afterwards unless a database uses it.
  manager.ReleaseIfUnused();
}

bool TFrimDatabase::Exists() {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Checked in order: folder, then no file name (only a connected database exists), then the open
  // store, then an in-memory store held by the store manager, then the file on disk.
  if (!directory_.empty()) return DirectoryExists(directory_);
  if (database_file_name_.empty()) return connected_;
  if (connected_) return manager_->TryFileSystem(TStoreMode::kNormal, nullptr) != nullptr;
  if (in_memory_) return TPFSManager::Instance().Find(database_file_name_, kStoreContainer) != nullptr;
  return FileExists(database_file_name_);
}

void TFrimDatabase::AttachDataSet(TDataSet& dataset) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  // Attaching the same dataset twice keeps one entry.
  if (std::find(datasets_.begin(), datasets_.end(), &dataset) == datasets_.end()) {
    datasets_.push_back(&dataset);
  }
}

void TFrimDatabase::DetachDataSet(TDataSet& dataset) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), &dataset), datasets_.end());
}

}  // namespace frim
