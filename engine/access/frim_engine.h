#pragma once
// TFrimEngine: the process-wide state of the database access layer — the
// session list with its default session "Default", the engine lock, the
// database-manager and data-manager list locks with their lists, the
// process-wide session manager and the file-store registry.
//
// Made on first use (never by static initialisation order) and shut down at
// the end of the process: datasets still open are closed first (their data
// managers go with them), then any data manager left, then every database is
// disconnected and every remaining database manager freed, then the sessions.
// So a program may exit with databases and tables open: what was posted
// stays, a record being edited is dropped.
//
// Lock order: the engine lock first, then the database-manager list lock,
// then the data-manager list lock (which may be held while a data manager's
// own lock is taken, never the reverse), the store registry's lock last.
// All locks are re-entrant.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace frim {

class TFrimDatabase;
class TFrimDatabaseManager;
class TFrimSession;
class TFrimSessionList;
class TPFSManager;

// What a session works under while it is active: the process-wide one for
// the default session, a private one for every other session.
class TFrimSessionManager {
 public:
  explicit TFrimSessionManager(std::string session_name) : session_name_(std::move(session_name)) {}
  const std::string& SessionName() const { return session_name_; }

 private:
  std::string session_name_;
};

class TFrimEngine {
 public:
  static TFrimEngine& Instance();

  TFrimEngine(const TFrimEngine&) = delete;
  TFrimEngine& operator=(const TFrimEngine&) = delete;

  std::recursive_mutex& EngineLock() { return engine_lock_; }
  std::recursive_mutex& DatabaseManagerListLock() { return database_manager_lock_; }
  std::recursive_mutex& DataManagerListLock() { return data_manager_lock_; }

  TFrimSessionList& Sessions() { return *sessions_; }
  TFrimSession& DefaultSession();
  // Null once the engine has shut down.
  TFrimSessionManager* ProcessSessionManager() { return process_session_manager_.get(); }
  TPFSManager& FileStores() { return file_stores_; }

  // The database managers; only under DatabaseManagerListLock.
  std::vector<std::unique_ptr<TFrimDatabaseManager>>& DatabaseManagers() {
    return database_managers_;
  }
  // Every database component, connected or not; only under EngineLock.
  std::vector<TFrimDatabase*>& Databases() { return databases_; }

  // The data managers' shut-down: run first when the engine shuts down, under
  // the data-manager list lock, to free every remaining data manager.
  void SetDataManagerShutdown(std::function<void()> shutdown);

 private:
  TFrimEngine();
  ~TFrimEngine();
  // Closes every dataset attached to a database; under EngineLock.
  void CloseDataSets();

  // Declared first so that it goes last: stores outlive everything that uses them.
  TPFSManager& file_stores_;
  std::recursive_mutex engine_lock_;
  std::recursive_mutex database_manager_lock_;
  std::recursive_mutex data_manager_lock_;
  std::unique_ptr<TFrimSessionManager> process_session_manager_;
  std::unique_ptr<TFrimSessionList> sessions_;
  std::vector<std::unique_ptr<TFrimDatabaseManager>> database_managers_;
  std::vector<TFrimDatabase*> databases_;
  std::function<void()> data_manager_shutdown_;
};

}  // namespace frim
