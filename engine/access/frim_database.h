#pragma once
// TFrimDatabase: one database as datasets name it — a folder of table files
// (DatabaseName holding a path) or one database file (DatabaseFileName), on
// disk or in memory — within a session.
//
// Connecting attaches the database to its session, finds (or makes) the
// shared TFrimDatabaseManager of the physical database and opens the file
// store; a missing database file is created first unless the database lives
// in memory. A failed connect leaves the database disconnected and the
// manager list as it was. Errors are FTblException 1072-1084 with the
// component name as prefix, or frim::Exception with the fixed texts; a file
// that cannot be opened raises "TFrimDatabaseManager.SetConnected - Invalid
// password or corrupted database file." with the cause as its Detail().
//
// The password is kept only while set, and wiped from memory when it is
// replaced, cleared (on connecting to a file that is not encrypted) or the
// component goes.

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/database_file_mode.h"
#include "engine/storage/record_cache_budget.h"

namespace frim {

class TAbstractPlainFileSystem;
class TDataSet;
class TFrimDatabaseManager;
class TFrimSession;

class TFrimDatabase {
 public:
  using TProgressEvent = std::function<void(TFrimDatabase& sender, int percent_done, bool& abort)>;

  explicit TFrimDatabase(const void* owner = nullptr);
  // Disconnects and leaves the session.
  ~TFrimDatabase();
  TFrimDatabase(const TFrimDatabase&) = delete;
  TFrimDatabase& operator=(const TFrimDatabase&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const void* Owner() const { return owner_; }

  bool Connected() const { return connected_; }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // A name holding ':', '\' or '/' is the path of a folder database.
  // 1080 while connected, or when another database of the session has it
  // (unless that one is an unused temporary database, which is destroyed,
  // or both share handles).
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& name);
  // Disconnects and forgets the folder path.
  const std::string& DatabaseFileName() const { return database_file_name_; }
  void SetDatabaseFileName(const std::string& file_name);
  TDatabaseFileMode DatabaseFileMode() const { return database_file_mode_; }
  void SetDatabaseFileMode(TDatabaseFileMode mode) { database_file_mode_ = mode; }
  // 1080 while connected.
  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool in_memory);
  // Whether the database file is encrypted (for a closed database the file is examined).
  bool Encrypted() const;
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool HandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value) { handle_shared_ = value; }
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool value) { keep_connection_ = value; }
  // 1080 while connected. Empty: the default session.
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& name);

  TProgressEvent OnProgress;

  // Makes every change made through this database so far durable at once:
  // flushes every open table, then commits the database file. A crash
  // afterwards keeps all of it; a crash before keeps none of what came
  // after the previous commit. Does nothing while disconnected or read-only.
  void Commit();
  // Drops every change made through this database since the last commit:
  // the file is put back from its journal and every open table reads itself
  // again. Raises for a database that keeps no journal (a folder or one in
  // memory).
  void Rollback();

  // Writes a copy of the database file as of its last commit to target (see
  // BackupContainer): what was posted but not committed, here or in another
  // process, is not in it; a change being written is waited for up to the
  // busy timeout. Raises for a database that is not one file on disk.
  void Backup(const std::string& target) const;

  // How long an operation waits for another process that has the database
  // file locked before it fails with FTblException 2160 (milliseconds).
  int64_t BusyTimeout() const { return busy_timeout_ms_; }
  void SetBusyTimeout(int64_t ms);
  // The memory the record caches of all open tables share, in bytes (512 MB
  // by default). It is one figure for the process, as the memory is: setting
  // it on any database sets it for all.
  static uint64_t CacheLimit() { return TRecordCacheBudget::Process().Limit(); }
  static void SetCacheLimit(uint64_t bytes) { TRecordCacheBudget::Process().SetLimit(bytes); }
  // Whether a TFrimCommitBatch is open on this database.
  bool Batched() const { return batch_depth_ > 0; }

  // Creates the database file (FileName must be set, the database closed).
  void CreateDatabase();
  // Connected: whether the store can be had (file) or the folder exists.
  // Closed: whether the file (in memory: the in-memory store) or folder exists.
  bool Exists();

  // The session while attached, the manager while connected.
  TFrimSession* Session() const { return session_; }
  TFrimDatabaseManager* DatabaseManager() const { return manager_; }
  const std::string& Directory() const { return directory_; }
  bool Temporary() const { return temporary_; }
  int RefCount() const { return ref_count_; }

  // Datasets using this database; disconnecting closes them.
  void AttachDataSet(TDataSet& dataset);
  void DetachDataSet(TDataSet& dataset);
  const std::vector<TDataSet*>& DataSets() const { return datasets_; }

 private:
  friend class TFrimSession;
  friend class TFrimDatabaseManager;
  friend class TFrimCommitBatch;

  void Connect();
  void Disconnect();
  void ConnectToStore();
  TFrimSession* TargetSession() const;

  std::string name_;
  const void* owner_ = nullptr;
  std::string database_name_;
  std::string database_file_name_;
  std::string directory_;
  TDatabaseFileMode database_file_mode_ = dfmNormal;
  bool in_memory_ = false;
  std::string password_;
  bool read_only_ = false;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  std::string session_name_;
  bool connected_ = false;
  bool temporary_ = false;
  bool shared_handle_ = false;  // connected through another database's manager
  int ref_count_ = 0;
  int batch_depth_ = 0;
  int64_t busy_timeout_ms_ = 5000;
  TFrimSession* session_ = nullptr;
  TFrimDatabaseManager* manager_ = nullptr;
  std::vector<TDataSet*> datasets_;
};

// A run of SQL statements on a database commits what it changed when it ends
// (as closing its tables would). While a batch is open on the database those
// runs leave their changes to the batch: Commit() makes everything done
// through the database durable at once, as TFrimDatabase::Commit(). Leaving
// without Commit() (an exception) leaves the changes to the next commit.
// Batches nest; the database must outlive them. A batch is one writer's
// turn: other processes neither write nor see its changes until it commits
// (its access scope, taken for writing, lasts as long as the batch).
class TFrimCommitBatch {
 public:
  explicit TFrimCommitBatch(TFrimDatabase& database);
  ~TFrimCommitBatch();
  TFrimCommitBatch(const TFrimCommitBatch&) = delete;
  TFrimCommitBatch& operator=(const TFrimCommitBatch&) = delete;

  void Commit();

 private:
  // Ends the commit group (committing what it gathered, or not) and the scope.
  void Leave(bool commit);

  TFrimDatabase& database_;
  TFrimDatabaseManager* access_ = nullptr;
  TAbstractPlainFileSystem* group_ = nullptr;
  bool open_ = true;
};

// Everything done while it lives sees one committed state of the database
// file and (write) may change it: an access scope of the database's manager
// (TFrimDatabaseManager::BeginAccess). Nothing for a database that is not
// connected.
class TFrimAccessScope {
 public:
  TFrimAccessScope(TFrimDatabase* database, bool write);
  ~TFrimAccessScope();
  TFrimAccessScope(const TFrimAccessScope&) = delete;
  TFrimAccessScope& operator=(const TFrimAccessScope&) = delete;

  // The connected database of that session (empty: the default one) with
  // that DatabaseName, or else with that file; null when there is none.
  static TFrimDatabase* FindConnected(const std::string& session_name, const std::string& database_name,
                                      const std::string& file_name);
  // Raises the failure of a change undone since the scope began.
  void ThrowPendingFailure() const;

 private:
  TFrimDatabaseManager* manager_ = nullptr;
};

}  // namespace frim
