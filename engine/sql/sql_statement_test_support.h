#pragma once
// For the statement tests: a database file of its own per test, statements
// run through a script processor that knows the data-changing and
// table-defining statements, and readers of a table's rows as text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/params.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_script_processor.h"
#include "engine/sql/sql_select.h"

namespace frim::testing {

class StatementTest : public ::testing::Test {
 protected:
  StatementTest() {
    RegisterSelectStatements(registry_);
    RegisterChangeStatements(registry_);
    context_.DatabaseFileName = db_.Path();
  }

  void Run(const std::string& sql, const TParams* params = nullptr) {
    TSQLScriptProcessor processor(sql, params, registry_);
    processor.Run(context_);
  }

  // The native code the text raises (0 when it runs), and its message.
  int32_t CodeOf(const std::string& sql, std::string* message = nullptr) {
    try {
      Run(sql);
    } catch (const FTblException& e) {
      if (message) *message = e.Message();
      return e.NativeErrorCode();
    }
    return 0;
  }

  std::unique_ptr<TFrimTable> Table(const std::string& name, const std::string& password = "") {
    return db_.Table(name, password);
  }

  bool Exists(const std::string& name) { return Table(name)->Exists(); }

  // Every record as "v1|v2|..." over the named fields (";"-separated),
  // NULL written as "null", in record-ID order.
  std::vector<std::string> Rows(const std::string& name, const std::string& fields) {
    auto table = Table(name);
    table->Open();
    std::vector<std::string> rows;
    const std::vector<TField*> list = table->GetFieldList(fields);
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) row += "|";
        row += list[i]->IsNull() ? "null" : list[i]->AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  TempDatabase db_;
  TSQLStatementRegistry registry_;
  TFrimQueryContext context_;
};

}  // namespace frim::testing
