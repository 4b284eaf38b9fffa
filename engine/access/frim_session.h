#pragma once
// TFrimSession groups databases by name; TFrimSessionList holds every session
// of the process.
//
// A session is found by its SessionName without regard to case; the empty
// name is the default session "Default". Sessions activate on first use.
// Lock/Unlock bracket every dataset operation: they enter the process-wide
// engine lock (re-entrant) and activate the session on the first lock.
// Datasets reach their database through OpenDatabase/CloseDatabase, which
// make temporary databases for names no database component carries.
// Errors are FTblException 1072-1079 with the component name as prefix.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace frim {

class TFrimDatabase;
class TFrimSessionList;
class TFrimSessionManager;

class TFrimSession {
 public:
  using TNotifyEvent = std::function<void(TFrimSession& sender)>;

  // Raises 1079 when another session of the same owner has AutoSessionName.
  explicit TFrimSession(const void* owner = nullptr);
  // The default session, made by the engine while it starts (only the engine
  // can make the tag).
  class DefaultTag {
    friend class TFrimEngine;
    DefaultTag() = default;
  };
  TFrimSession(DefaultTag, TFrimSessionList& list);
  // Deactivates and leaves the session list.
  ~TFrimSession();
  TFrimSession(const TFrimSession&) = delete;
  TFrimSession& operator=(const TFrimSession&) = delete;

  // The component name; with AutoSessionName it also renames the session.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  const void* Owner() const { return owner_; }

  bool Active() const { return active_; }
  // Activating runs OnStartup; raises 1076 without a session name and 1077
  // when the engine has shut down. Deactivating destroys the session's
  // temporary databases and disconnects the others.
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // 1073 while active, 1078 when the owner has another session; the name
  // becomes Name() + "_" + (lowest free slot + 1).
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }
  // 1074 with AutoSessionName, 1073 while active, 1075 when another session has it.
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& name);
  bool IsDefault() const { return is_default_; }
  TFrimSessionManager* SessionManager() const { return session_manager_; }

  TNotifyEvent OnStartup;

  void Lock();
  void Unlock();

  // --- Databases ---
  // The connected databases of this session.
  std::vector<TFrimDatabase*> Databases() const;
  // The database component of this session with that DatabaseName (any
  // case), connected or not, or null.
  TFrimDatabase* FindDatabase(const std::string& database_name) const;
  // For a dataset: the database of that name (first among the owner's),
  // made as a temporary database when there is none ("temp" + a number when
  // only a file is named); connected, its reference count raised.
  TFrimDatabase& OpenDatabase(const std::string& database_name, const std::string& file_name,
                              const void* owner);
  // Lowers the count; at 0 a database without KeepConnection disconnects
  // (a temporary one is destroyed).
  void CloseDatabase(TFrimDatabase& database);

 private:
  friend class TFrimDatabase;
  friend class TFrimEngine;
  friend class TFrimSessionList;

  // Whether the database names this session (empty name: the default one).
  bool Serves(const TFrimDatabase& database) const;
  // Connected databases are attached to their session.
  void AddDatabase(TFrimDatabase* database);
  void RemoveDatabase(TFrimDatabase* database);
  // Frees a temporary database this session made; false when it is not one.
  bool DestroyTemporary(TFrimDatabase* database);
  void ApplyAutoName();

  std::string name_;
  const void* owner_ = nullptr;
  std::string session_name_;
  bool active_ = false;
  bool auto_session_name_ = false;
  bool keep_connections_ = true;
  bool is_default_ = false;
  int auto_slot_ = -1;
  int lock_depth_ = 0;  // engine-lock nesting; only touched under that lock
  TFrimSessionManager* session_manager_ = nullptr;
  std::unique_ptr<TFrimSessionManager> own_session_manager_;
  TFrimSessionList* list_ = nullptr;
  std::vector<TFrimDatabase*> databases_;
  std::vector<std::unique_ptr<TFrimDatabase>> temporary_databases_;
};

// Every session of the process, with the slots taken by automatic names.
// Thread-safe on its own.
class TFrimSessionList {
 public:
  // The session of that name (empty: the default one); raises 1072
  // "Invalid session name '%s'" when there is none.
  TFrimSession& FindSession(const std::string& name);
  // Null when there is none.
  TFrimSession* FindSessionOrNull(const std::string& name);
  std::vector<TFrimSession*> Sessions();
  int Count();

 private:
  friend class TFrimSession;
  friend class TFrimEngine;

  void Add(TFrimSession* session);
  void Remove(TFrimSession* session);
  int TakeSlot();
  void FreeSlot(int slot);

  std::recursive_mutex mutex_;
  std::vector<TFrimSession*> sessions_;
  std::vector<bool> slots_;
  TFrimSession* default_session_ = nullptr;
  std::unique_ptr<TFrimSession> owned_default_;
};

}  // namespace frim
