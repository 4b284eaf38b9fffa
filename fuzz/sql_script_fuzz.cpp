// libFuzzer target for whole SQL scripts.
//
// The input is an SQL script of any statements (SELECT, INTO, INSERT,
// UPDATE, DELETE, CREATE/ALTER/DROP TABLE and INDEX), parsed by the script
// processor and run in order over a small in-memory database that is made
// afresh for every input. Errors are refused statements; nothing may crash,
// overflow the stack or leak, every temporary table must be gone afterwards,
// and the database must close cleanly (no table left open by a statement).

#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "engine/access/frim_database.h"
#include "engine/platform/exception.h"
#include "engine/sql/sql_algebra.h"
#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_script_processor.h"
#include "engine/tables/data_manager.h"

namespace {

constexpr const char* kSetup =
    "create table A (ID autoinc, Name string(10), Price float, Born date, Notes memo, Data blob,"
    " primary key (ID));"
    "create index ByName on A (Name);"
    "insert into A (Name, Price, Born, Notes) values ('x', 1.5, todate('2024-02-29', 'YYYY-MM-DD'), 'first');"
    "insert into A (Name, Price) values ('Y', 3);"
    "insert into A (Name, Price, Notes) values ('', 4.5, 'three');"
    "insert into A (Price) values (6);"
    "insert into A (Name, Price) values ('zz', -7.25);"
    "create table B (AID largeint, Name string(10), Amount currency);"
    "insert into B values (1, 'Y', 10);"
    "insert into B values (2, 'x', 2.5);"
    "insert into B (Name) values ('zz');"
    "insert into B values (1, '', 0);";

class FuzzDatabase {
 public:
  FuzzDatabase() {
    frim::TFrimDataManager::SetPasswordCheckTime(0);
    frim::RegisterChangeStatements();
    char path[] = "/tmp/sql_script_fuzz_XXXXXX";
    const char* folder = mkdtemp(path);
    if (folder == nullptr) std::abort();
    database_.SetName("dbFuzz");
    database_.SetDatabaseName("FuzzDb");
    database_.SetDatabaseFileName(std::string(folder) + "/Fuzz.edb");  // never written: in memory
    database_.SetInMemory(true);
    context_.DatabaseName = "FuzzDb";
  }

  // An empty database holding the two sample tables.
  const frim::TFrimQueryContext& Fresh() {
    database_.Close();
    database_.CreateDatabase();
    database_.Open();
    frim::TSQLScriptProcessor setup(kSetup, nullptr);
    setup.Run(context_);
    return context_;
  }

  // Closing fails when a statement left a table open.
  void Finish() { database_.Close(); }

 private:
  frim::TFrimDatabase database_;
  frim::TFrimQueryContext context_;
};

FuzzDatabase& Database() {
  static FuzzDatabase* database = new FuzzDatabase;  // lives for the whole run
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzDatabase& database = Database();
  const frim::TFrimQueryContext& context = database.Fresh();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    frim::TSQLScriptProcessor processor(text, nullptr);
    processor.Run(context);
  } catch (const frim::Exception&) {
  }
  if (frim::TempTablesAlive() != 0) std::abort();
  database.Finish();
  return 0;
}
