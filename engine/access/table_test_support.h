#pragma once
// For tests: a database file of its own in a temporary folder, reached by
// its file name only, and the Customers table several suites build in it.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/frim_table.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"
#include "engine/tables/data_manager.h"

namespace frim::testing {

class TempDatabase {
 public:
  // No least time for a password check: it is there to slow guessing.
  TempDatabase() { TFrimDataManager::SetPasswordCheckTime(0); }
  // The file's container store lives in the process until it is freed.
  ~TempDatabase() { TPFSManager::Instance().ReleaseContainerStore(path_); }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::string& Path() const { return path_; }
  // The temporary folder, and another file in it.
  const std::string& Folder() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // A closed table dataset on `name` in the database.
  std::unique_ptr<TFrimTable> Table(const std::string& name, const std::string& password = "") const {
    auto table = std::make_unique<TFrimTable>();
    table->SetDatabaseFileName(path_);
    table->SetTableName(name);
    if (!password.empty()) table->SetPassword(password);
    return table;
  }

 private:
  TempDir dir_;
  std::string path_ = dir_.File("Brellum.edb");
};

// Gives a closed table the structure of Customers: ID (largeint), Name and
// City (strings of 20), Notes (BLOB); a unique index ByID on ID and ByName on
// Name. The caller may add more before creating it.
inline void DefineCustomers(TFrimTable& table) {
  table.FieldDefs().Add("ID", ftLargeint);
  table.FieldDefs().Add("Name", ftString, 20);
  table.FieldDefs().Add("City", ftString, 20);
  table.FieldDefs().Add("Notes", ftBlob);
  table.IndexDefs().Add("ByID", "ID", TIndexOptions{ixUnique});
  table.IndexDefs().Add("ByName", "Name");
}

// Appends a customer to the open table; an empty city stays NULL.
inline void AddCustomer(TFrimTable& table, int64_t id, const std::string& name, const std::string& city) {
  table.Append();
  table.FieldByName("ID").SetAsLargeInt(id);
  table.FieldByName("Name").SetAsString(name);
  if (!city.empty()) table.FieldByName("City").SetAsString(city);
  table.Post();
}

}  // namespace frim::testing
