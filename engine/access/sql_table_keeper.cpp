/*
 * Keeps open TFrimTable objects per keeper, each under a key built from session, database name,
 * file, memory flag, table name and password, so that later statements find the table already
 * loaded. Keep opens a second object like a table that is already open, while Share either returns
 * the kept object or adopts and opens the caller's own. Commit flushes the kept tables' buffers
 * and Release closes them all. Every keeper registers itself in one process-wide set, which lets
 * ReleaseKeptTables and DataManagerReleasingKept empty every keeper before work that needs a table
 * free of datasets. Every method takes the recursive engine lock, so the destructor can call
 * Release while already holding it.
 */
#include "engine/access/sql_table_keeper.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/access/frim_database.h"
#include "engine/access/frim_engine.h"
#include "engine/access/frim_table.h"
#include "engine/platform/text.h"
#include "engine/tables/data_manager.h"

namespace frim {

namespace {

// Every keeper alive; only under the engine lock.
std::set<TSQLTableKeeper*>& Keepers() {
  // A function-local static is built on first use; it is read or changed only while the engine
  // lock is held.
  static std::set<TSQLTableKeeper*> keepers;
  return keepers;
}

// The mutex is recursive because the destructor and ReleaseKeptTables hold it while calling
// Release, which locks it again.
std::recursive_mutex& EngineLock() { return TFrimEngine::Instance().EngineLock(); }

std::string KeyOf(const TFrimTable& table) {
  // Names compare without regard to case; the password exactly.
  std::string key = AnsiUpperCase(table.SessionName());
  // The '\x1f' separator keeps parts from running together: session "AB" with database "C" and
  // session "A" with database "BC" give different keys.
  key += '\x1f';
  key += AnsiUpperCase(table.DatabaseName());
  key += '\x1f';
  key += table.DatabaseFileName();
  key += '\x1f';
  key += table.InMemory() ? '1' : '0';
  key += '\x1f';
  key += AnsiUpperCase(table.TableName());
  key += '\x1f';
  key += table.Password();
  return key;
}

// Any exception from Close is swallowed, so Release and the failure path of Keep can always carry
// on.
void CloseQuietly(TFrimTable& table) {
  try {
    table.Close();
  } catch (...) {
    // Letting go of a table must not fail the statement that asked.
  }
}

}  // namespace

TSQLTableKeeper::TSQLTableKeeper() {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  Keepers().insert(this);
}

TSQLTableKeeper::~TSQLTableKeeper() {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  Keepers().erase(this);
  Release();
}

void TSQLTableKeeper::Keep(const TFrimTable& opened) {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  // Inactive tables, tables with no database and tables of a temporary database are not kept, and
  // no error is raised.
  if (!opened.Active() || opened.Database() == nullptr || opened.Database()->Temporary()) return;
  const std::string key = KeyOf(opened);
  const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.Key == key; });
  if (it != kept_.end()) {
    // A matching entry that is still active means nothing needs doing; an entry that is no longer
    // active is dropped and opened again below.
    if (it->Table->Active()) return;
    kept_.erase(it);  // its database closed it
  }
  auto table = std::make_unique<TFrimTable>();
  try {
    table->SetSessionName(opened.SessionName());
    // When the original has a database name, that name is used; the file name is copied only when
    // the name is empty.
    if (!opened.DatabaseName().empty()) {
      table->SetDatabaseName(opened.DatabaseName());
    } else {
      table->SetDatabaseFileName(opened.DatabaseFileName());
    }
    table->SetTableName(opened.TableName());
    table->SetPassword(std::string(opened.Password()));
    table->SetInMemory(opened.InMemory());
    table->Open();
  } catch (...) {
    CloseQuietly(*table);
    return;
  }
  kept_.push_back({key, std::move(table)});
}

TFrimTable* TSQLTableKeeper::Share(std::unique_ptr<TFrimTable>& table) {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  const std::string key = KeyOf(*table);
  const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.Key == key; });
  if (it != kept_.end()) {
    if (it->Table->Active()) {
      // A kept dataset left in edit or insert state is cancelled, so the caller always receives it
      // in browse state.
      if (it->Table->State() != dsBrowse) it->Table->Cancel();
      return it->Table.get();
    }
    kept_.erase(it);  // its database closed it
  }
  // Unlike Keep, Share lets exceptions from Open reach the caller. For a temporary database it
  // returns nullptr, and the caller's unique_ptr still owns the now-open table.
  table->Open();
  if (table->Database() == nullptr || table->Database()->Temporary()) return nullptr;
  kept_.push_back({key, std::move(table)});
  return kept_.back().Table.get();
}

void TSQLTableKeeper::Commit() {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  for (Kept& k : kept_) {
    if (!k.Table->Active() || k.Table->DataManager() == nullptr) continue;
    // Tables of a batched database are skipped; their buffers are not flushed here.
    if (k.Table->Database() != nullptr && k.Table->Database()->Batched()) continue;
    k.Table->DataManager()->FlushBuffers();
  }
}

void TSQLTableKeeper::Release() {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  // The list is moved out and cleared first, so kept_ is certainly empty before any table is
  // closed.
  std::vector<Kept> gone = std::move(kept_);
  kept_.clear();
  for (Kept& k : gone) CloseQuietly(*k.Table);
}

int TSQLTableKeeper::Count() const {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  // Only active entries are counted, because a database may close a kept table without the keeper
  // noticing.
  return static_cast<int>(std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.Table->Active(); }));
}

void ReleaseKeptTables() {
  std::lock_guard<std::recursive_mutex> lock(EngineLock());
  for (TSQLTableKeeper* keeper : Keepers()) keeper->Release();
}

TFrimDataManager& DataManagerReleasingKept(const std::string& table_name, TTableFileStores* stores) {
  TFrimDataManager* dm = &qzGetDataManager(table_name, stores);
  // When datasets still hold the table, every keeper releases its tables and the manager is looked
  // up again, because the first one may go away with its last dataset.
  if (dm->DatasetCount() > 0) {
    ReleaseKeptTables();
    dm = &qzGetDataManager(table_name, stores);
  }
  return *dm;
}

}  // namespace frim
