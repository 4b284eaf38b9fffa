#pragma once
// TFrimDatabaseManager: the shared, process-wide handle of one physical
// database — a database file or a folder — used by every database component
// connected to it and every dataset registered with it. It hands the table
// layer its file stores: the database's own store, the in-memory store and
// the temporary store.
//
// Managers live in the engine's list under the database-manager list lock;
// one without databases and datasets is freed (releasing its database file
// unless that lives in memory). Errors are frim::Exception with fixed texts.

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/database_file_mode.h"
#include "engine/tables/table_stores.h"

namespace frim {

class TAbstractFile;
class TAbstractPlainFileSystem;
class TDataSet;
class TFrimDatabase;
class TFrimSessionManager;

// The table layer's store modes: normal, in-memory, temporary.
using TStoreMode = TFileStoreMode;

// Hands the table layer its stores (TTableFileStores), so that a table's
// data manager is keyed by its database manager.
class TFrimDatabaseManager : public TTableFileStores {
 public:
  // The manager whose path is the database's folder or file name (any case)
  // — or, for a database naming neither, one with a connected database of
  // its DatabaseName — or a new one. Under the list lock; does not connect.
  static TFrimDatabaseManager& FindOrCreate(TFrimDatabase& database);

  TFrimDatabaseManager(std::string path, bool single_file, TFrimSessionManager* session_manager);
  ~TFrimDatabaseManager() override;
  TFrimDatabaseManager(const TFrimDatabaseManager&) = delete;
  TFrimDatabaseManager& operator=(const TFrimDatabaseManager&) = delete;

  // The first database gives the manager its read-only, in-memory and file
  // mode values and, for a file on disk, opens it: false (with cause) when
  // it cannot, the database not added. A further database takes the
  // manager's read-only state; a different InMemory raises
  // "TFrimDatabaseManager.ConnectDatabase - database is already open with
  // other in-memory mode value.".
  bool ConnectDatabase(TFrimDatabase& database, std::string& cause);
  // A database sharing the handle of a connected one of its session.
  void ShareDatabase(TFrimDatabase& database);
  // Frees the manager when nothing uses it any more: `this` may be gone.
  void DisconnectDatabase(TFrimDatabase& database);
  // Frees the manager when it has no databases, no datasets and no access scope.
  void ReleaseIfUnused();

  // Access scopes on the database file (see TAbstractPlainFileSystem::
  // BeginAccess), around everything that must see one committed state: the
  // outermost takes the file's lock (write: the writer's), waiting up to the
  // busy timeout (then FTblException 2160), and when another process
  // committed since, every open table of the database catches up. A folder
  // or in-memory database has no lock. EndAccess may free the manager when
  // nothing else uses it.
  void BeginAccess(bool write);
  void EndAccess();
  void SetBusyTimeout(int64_t ms);

  // A read-only manager makes the dataset read-only; the first dataset,
  // when read-only, makes the manager read-only.
  void RegisterDataSet(TDataSet& dataset, bool& read_only);
  // Closes the dataset. Frees the manager when nothing uses it any more.
  void UnregisterDataSet(TDataSet& dataset);

  // Creates the database file for `database` (its password, mode and
  // in-memory flag). Refused while datasets are registered.
  void CreateDatabase(TFrimDatabase& database);

  // The store for the mode; raises when the database's store cannot be had.
  TAbstractPlainFileSystem& FileSystem(TStoreMode mode);
  // As FileSystem, but null with the cause instead of raising.
  TAbstractPlainFileSystem* TryFileSystem(TStoreMode mode, std::string* cause);
  bool FileExists(const std::string& name, TStoreMode mode) override;
  bool DeleteFile(const std::string& name, TStoreMode mode) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name, TStoreMode mode) override;
  // In memory, a file not there (and not being created) is first copied
  // from the database's own store.
  TAbstractFile* OpenFile(const std::string& name, TStoreMode mode, bool create, bool read_only,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file, TStoreMode mode) override;
  bool InMemoryDatabase() const override { return single_file_ && in_memory_; }
  TAbstractPlainFileSystem* CommitStore(TStoreMode mode) override { return TryFileSystem(mode, nullptr); }

  const std::string& Path() const { return path_; }
  bool SingleFile() const { return single_file_; }
  TDatabaseFileMode FileMode() const { return file_mode_; }
  bool ReadOnly() const { return read_only_; }
  bool InMemory() const { return in_memory_; }
  TFrimSessionManager* SessionManager() const { return session_manager_; }
  // Copies, under the list lock.
  std::vector<TFrimDatabase*> Databases() const;
  std::vector<TDataSet*> DataSets() const;

 private:
  std::string path_;
  bool single_file_;
  TDatabaseFileMode file_mode_ = dfmNormal;
  bool read_only_ = false;
  bool in_memory_ = false;
  TFrimSessionManager* session_manager_;
  std::vector<TFrimDatabase*> databases_;
  std::vector<TDataSet*> datasets_;
  int access_depth_ = 0;
  TAbstractPlainFileSystem* access_store_ = nullptr;  // the store the scopes hold
  uint64_t seen_generation_ = 0;  // of the store, when the tables last caught up
  int64_t busy_timeout_ms_ = -1;  // -1: the store's default
};

// Raises the "in use by another process" FTblException (2160) for file.
[[noreturn]] void RaiseDatabaseBusy(const std::string& file);

}  // namespace frim
