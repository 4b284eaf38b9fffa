/*
 * Implements the process-wide session list and the sessions in it. The list keeps its own mutex,
 * the registered sessions, the default-session pointer and a vector of flags marking slots held by
 * automatic names. Sessions change their state under the engine lock. Activation hands a session a
 * session manager: the process one for the default session, or a private one for any other, after
 * the default is activated. Deactivation destroys the session's temporary databases and
 * disconnects the rest. OpenDatabase and CloseDatabase keep a reference count per database, making
 * temporary databases on demand and freeing them at zero.
 */
#include "engine/access/frim_session.h"

#include <algorithm>

#include "engine/access/frim_database.h"
#include "engine/access/frim_engine.h"
#include "engine/dataset/name_compare.h"
#include "engine/platform/system.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

constexpr const char* kDefaultSessionName = "Default";

using EngineGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// --- TFrimSessionList ---

TFrimSession* TFrimSessionList::FindSessionOrNull(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The empty name yields the default pointer, which is null once that session has left the list.
  if (name.empty()) return default_session_;
  for (TFrimSession* session : sessions_) {
    if (SameName(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TFrimSession& TFrimSessionList::FindSession(const std::string& name) {
  TFrimSession* session = FindSessionOrNull(name);
  if (!session) throw FTblException(1072, "", {name});
  return *session;
}

std::vector<TFrimSession*> TFrimSessionList::Sessions() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Returned by value, so callers can walk the copy while sessions are added or removed.
  return sessions_;
}

int TFrimSessionList::Count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(sessions_.size());
}

void TFrimSessionList::Add(TFrimSession* session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The first session added becomes the default; the engine adds its own default session before
  // any other exists.
  if (!default_session_) {
    default_session_ = session;
    session->is_default_ = true;
  }
  sessions_.push_back(session);
}

void TFrimSessionList::Remove(TFrimSession* session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  if (default_session_ == session) default_session_ = nullptr;
}

int TFrimSessionList::TakeSlot() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The lowest free slot is reused: with flags {true, false, true} slot 1 is taken. When none is
  // free one is appended, so with three taken the result is 3.
  auto it = std::find(slots_.begin(), slots_.end(), false);
  if (it != slots_.end()) {
    *it = true;
    return static_cast<int>(it - slots_.begin());
  }
  slots_.push_back(true);
  return static_cast<int>(slots_.size()) - 1;
}

void TFrimSessionList::FreeSlot(int slot) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Out-of-range slots, including -1, are ignored.
  if (slot >= 0 && slot < static_cast<int>(slots_.size())) slots_[static_cast<size_t>(slot)] = false;
}

// --- TFrimSession ---

TFrimSession::TFrimSession(DefaultTag, TFrimSessionList& list)
    : name_(kDefaultSessionName), session_name_(kDefaultSessionName), list_(&list) {
  list.Add(this);
}

TFrimSession::TFrimSession(const void* owner) : owner_(owner) {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  list_ = &engine.Sessions();
  // A session without an owner skips the check, so any number of ownerless sessions may exist.
  if (owner_) {
    for (TFrimSession* other : list_->Sessions()) {
      if (other->owner_ == owner_ && other->auto_session_name_) {
        throw FTblException(1079, "", {other->Name()});
      }
    }
  }
  list_->Add(this);
}

TFrimSession::~TFrimSession() {
  // Nobody else can reach a session that is being destroyed; an inactive one
  // (as every session is by the engine's shut-down) needs no engine.
  if (active_) {
    try {
      SetActive(false);
    } catch (const std::exception&) {
      // A destructor cannot report; the session goes either way.
    }
  }
  // A slot is only held while the automatic name is on; releasing it lets the next automatic name
  // reuse it.
  if (auto_slot_ >= 0) list_->FreeSlot(auto_slot_);
  list_->Remove(this);
}

void TFrimSession::SetName(const std::string& name) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  name_ = name;
  // Renaming recomputes the automatic name with the same slot: with slot 0 and name "Renamed" the
  // session name becomes "Renamed_1".
  if (auto_session_name_) ApplyAutoName();
}

void TFrimSession::SetSessionName(const std::string& name) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  if (auto_session_name_) throw FTblException(1074, name_);
  if (active_) throw FTblException(1073, name_);
  TFrimSession* other = list_->FindSessionOrNull(name);
  // The empty name never clashes. "Default" does clash, because the default session sits in the
  // list under that name.
  if (!name.empty() && other && other != this) throw FTblException(1075, name_, {name});
  session_name_ = name;
}

void TFrimSession::SetAutoSessionName(bool value) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  if (value == auto_session_name_) return;
  if (!value) {
    // Turning the automatic name off frees the slot but leaves session_name_ at its automatic
    // value. This is allowed even while active.
    list_->FreeSlot(auto_slot_);
    auto_slot_ = -1;
    auto_session_name_ = false;
    return;
  }
  if (active_) throw FTblException(1073, name_);
  if (owner_) {
    for (TFrimSession* other : list_->Sessions()) {
      // Any other session of the same owner blocks an automatic name, whether or not that session
      // uses one.
      if (other != this && other->owner_ == owner_) throw FTblException(1078, name_);
    }
  }
  auto_slot_ = list_->TakeSlot();
  auto_session_name_ = true;
  ApplyAutoName();
}

void TFrimSession::ApplyAutoName() {
  // Slot 0 gives the suffix "_1", so names are numbered from 1.
  session_name_ = name_ + "_" + std::to_string(auto_slot_ + 1);
  if (!owner_) return;
  for (TFrimDatabase* database : TFrimEngine::Instance().Databases()) {
    // A connected database stays with the session it is attached to.
    if (database->Owner() == owner_ && !database->Connected() &&
        !SameName(database->SessionName(), session_name_)) {
      // Only the owner's disconnected databases are renamed, so they follow the session on their
      // next connect.
      database->session_name_ = session_name_;
    }
  }
}

void TFrimSession::SetActive(bool active) {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  if (active == active_) return;
  if (active) {
    // OnStartup runs before the name check and before active_ is set, so a handler can still set
    // the session name. If the handler throws, the session stays inactive.
    if (OnStartup) OnStartup(*this);
    if (session_name_.empty()) throw FTblException(1076, name_);
    if (is_default_) {
      TFrimSessionManager* manager = engine.ProcessSessionManager();
      // The process session manager is null once the engine has shut down.
      if (!manager) throw FTblException(1077, name_);
      session_manager_ = manager;
    } else {
      // Activating the default session first means it is always active whenever another session
      // is.
      engine.DefaultSession().SetActive(true);
      own_session_manager_ = std::make_unique<TFrimSessionManager>(session_name_);
      session_manager_ = own_session_manager_.get();
    }
    active_ = true;
    return;
  }
  // The temporaries are moved out first, so temporary_databases_ is already empty while they are
  // destroyed.
  std::vector<std::unique_ptr<TFrimDatabase>> temporary = std::move(temporary_databases_);
  temporary.clear();
  // A copy is walked so that changes to databases_ during the disconnects do not disturb the loop.
  const std::vector<TFrimDatabase*> connected = databases_;
  for (TFrimDatabase* database : connected) database->SetConnected(false);
  session_manager_ = nullptr;
  own_session_manager_.reset();
  active_ = false;
}

void TFrimSession::Lock() {
  // Every caller takes the engine lock itself (it is re-entrant); the depth
  // only tells the first lock, which activates the session.
  std::recursive_mutex& engine_lock = TFrimEngine::Instance().EngineLock();
  engine_lock.lock();
  // Only the outermost lock activates. If activation throws, the depth and the engine lock are
  // undone before rethrowing, so the caller must not call Unlock.
  if (++lock_depth_ == 1 && !active_) {
    try {
      SetActive(true);
    } catch (...) {
      --lock_depth_;
      engine_lock.unlock();
      throw;
    }
  }
}

void TFrimSession::Unlock() {
  --lock_depth_;
  // Each Unlock must pair with a successful Lock; it releases one level of the re-entrant engine
  // lock.
  TFrimEngine::Instance().EngineLock().unlock();
}

bool TFrimSession::Serves(const TFrimDatabase& database) const {
  // A database with an empty session name belongs to the default session.
  return database.SessionName().empty() ? is_default_
                                        : SameName(database.SessionName(), session_name_);
}

std::vector<TFrimDatabase*> TFrimSession::Databases() const {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  return databases_;
}

TFrimDatabase* TFrimSession::FindDatabase(const std::string& database_name) const {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  for (TFrimDatabase* database : engine.Databases()) {
    if (Serves(*database) && SameName(database->DatabaseName(), database_name)) return database;
  }
  return nullptr;
}

void TFrimSession::AddDatabase(TFrimDatabase* database) {
  // Adding the same database twice leaves a single entry.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) {
    databases_.push_back(database);
  }
}

void TFrimSession::RemoveDatabase(TFrimDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

bool TFrimSession::DestroyTemporary(TFrimDatabase* database) {
  auto it = std::find_if(temporary_databases_.begin(), temporary_databases_.end(),
                         [database](const auto& owned) { return owned.get() == database; });
  if (it == temporary_databases_.end()) return false;
  std::unique_ptr<TFrimDatabase> owned = std::move(*it);
  // The entry is erased before the database is destroyed, so the vector never holds a dangling
  // pointer.
  temporary_databases_.erase(it);
  owned.reset();
  return true;
}

TFrimDatabase& TFrimSession::OpenDatabase(const std::string& database_name,
                                          const std::string& file_name, const void* owner) {
  TFrimEngine& engine = TFrimEngine::Instance();
  EngineGuard lock(engine.EngineLock());
  TFrimDatabase* found = nullptr;
  std::string name = database_name;
  if (name.empty() && !file_name.empty()) {
    do {
      // With only a file named, "temp" plus a number from 0 to 99999 is drawn again until this
      // session has no database of that name. With both names empty, the name stays empty.
      name = "temp" + std::to_string(RandomUInt32() % 100000);
    } while (FindDatabase(name));
  }
  if (owner) {
    for (TFrimDatabase* database : engine.Databases()) {
      // The owner's own database of that name wins over any other database the session serves.
      if (database->Owner() == owner && Serves(*database) &&
          SameName(database->DatabaseName(), name)) {
        found = database;
        break;
      }
    }
  }
  if (!found) found = FindDatabase(name);
  if (!found) {
    auto made = std::make_unique<TFrimDatabase>();
    made->temporary_ = true;
    // A temporary database of the default session gets an empty session name, so Serves matches it
    // to the default session.
    made->session_name_ = is_default_ ? std::string() : session_name_;
    made->SetDatabaseName(name);
    made->database_file_name_ = file_name;
    // It takes the session's KeepConnections, which decides in CloseDatabase whether it stays
    // connected at zero references.
    made->keep_connection_ = keep_connections_;
    found = made.get();
    temporary_databases_.push_back(std::move(made));
  }
  try {
    found->SetConnected(true);
  } catch (...) {
    // A database no one references is destroyed after a failed connect only if it is a temporary;
    // a component stays.
    if (found->ref_count_ == 0) DestroyTemporary(found);
    throw;
  }
  // The count rises only after a successful connect.
  ++found->ref_count_;
  return *found;
}

void TFrimSession::CloseDatabase(TFrimDatabase& database) {
  EngineGuard lock(TFrimEngine::Instance().EngineLock());
  if (database.ref_count_ > 0) --database.ref_count_;
  // The count never drops below zero. At zero, a database with KeepConnection stays connected.
  if (database.ref_count_ > 0 || database.keep_connection_) return;
  // Example: two opens give a count of 2; the first close leaves 1; the second reaches 0 and frees
  // a temporary, or disconnects a component.
  if (!DestroyTemporary(&database)) database.SetConnected(false);
}

}  // namespace frim
