// libFuzzer target for SELECT statements.
//
// The input is an SQL text, parsed by the script processor and, when it
// parses, run over two small tables of an in-memory database (joins, grouping,
// set operations and ordering all reach real rows). Errors are refused
// statements; nothing may crash, overflow the stack or leak, and every
// temporary result table must be gone once the statement is freed.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field.h"
#include "engine/platform/exception.h"
#include "engine/sql/sql_algebra.h"
#include "engine/sql/sql_script_processor.h"
#include "engine/tables/data_manager.h"

namespace {

frim::TFrimQueryContext& Context() {
  static frim::TFrimQueryContext* context = [] {
    frim::TFrimDataManager::SetPasswordCheckTime(0);
    static frim::TFrimDatabase database;  // keeps the in-memory database alive
    database.SetName("dbFuzz");
    database.SetDatabaseName("FuzzDb");
    // In memory only, but named in a folder that exists.
    static std::string folder = [] {
      char path[] = "/tmp/sql_select_fuzz_XXXXXX";
      return std::string(mkdtemp(path));
    }();
    database.SetDatabaseFileName(folder + "/Fuzz.edb");
    database.SetInMemory(true);
    database.CreateDatabase();
    database.Open();
    auto* c = new frim::TFrimQueryContext;
    c->DatabaseName = "FuzzDb";
    frim::TFrimTable a;
    a.SetDatabaseName("FuzzDb");
    a.SetTableName("A");
    a.FieldDefs().Add("ID", frim::ftInteger);
    a.FieldDefs().Add("Name", frim::ftString, 10);
    a.FieldDefs().Add("Price", frim::ftFloat);
    a.FieldDefs().Add("Notes", frim::ftMemo);
    a.IndexDefs().Add("ByName", "Name");
    a.CreateTable();
    a.Open();
    const char* names[] = {"x", "Y", "", "x", "zz"};
    for (int i = 0; i < 8; ++i) {
      a.Append();
      if (i % 4 != 3) a.FieldByName("ID").SetAsInteger(i % 5);
      if (i % 3 != 2) a.FieldByName("Name").SetAsString(names[i % 5]);
      a.FieldByName("Price").SetAsFloat(i * 1.5);
      a.Post();
    }
    a.Close();
    frim::TFrimTable b;
    b.SetDatabaseName("FuzzDb");
    b.SetTableName("B");
    b.FieldDefs().Add("AID", frim::ftLargeint);
    b.FieldDefs().Add("Name", frim::ftString, 10);
    b.CreateTable();
    b.Open();
    for (int i = 0; i < 6; ++i) {
      b.Append();
      if (i != 2) b.FieldByName("AID").SetAsLargeInt(i % 3);
      b.FieldByName("Name").SetAsString(names[(i + 1) % 5]);
      b.Post();
    }
    b.Close();
    return c;
  }();
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const frim::TFrimQueryContext& context = Context();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Only reading statements run: the tables stay as they are.
  std::string lower = text;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.find(';') != std::string::npos || lower.find("into") != std::string::npos) return 0;
  try {
    frim::TSQLScriptProcessor processor(text, nullptr);
    processor.Run(context);
  } catch (const frim::Exception&) {
  }
  if (frim::TempTablesAlive() != 0) std::abort();
  return 0;
}
