#pragma once
// Helpers the data-changing and table-defining statements share: which
// tokens may name a table or a column, the numbered names of generated
// objects, and opening a table dataset where the running query says.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/sql_token.h"

namespace frim {

class TFrimTable;
class TSQLTableKeeper;


// A word (not an operator symbol), quoted string, bracketed name or reserved word.
bool IsNameToken(const TToken& token);
// A word or bracketed name (no quotes, no reserved word).
bool IsPlainNameToken(const TToken& token);
bool IsWordToken(const TToken& token);

// A number from 0 to 99999: a random number plus the millisecond tick
// count, modulo 100000 (the suffix of generated names).
uint32_t StatementNameNumber();

// A closed table dataset on `table_name` in the target's session and
// database; `memory` (or the target's flag) selects the in-memory store.
std::unique_ptr<TFrimTable> MakeStatementTable(const TFrimQueryContext& target, const std::string& table_name,
                                               const std::string& password, bool memory);

// A statement's table, open for the statement and closed again however it
// ends. With a keeper the statement works through the query's kept dataset
// on the table, which stays open.
class OpenedTable {
 public:
  explicit OpenedTable(std::unique_ptr<TFrimTable> table, TSQLTableKeeper* keeper = nullptr);
  ~OpenedTable();
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;
  TFrimTable& operator*() const { return shared_ ? *shared_ : *own_; }
  TFrimTable* operator->() const { return shared_ ? shared_ : own_.get(); }

 private:
  std::unique_ptr<TFrimTable> own_;
  TFrimTable* shared_ = nullptr;
};

// LASTAUTOINC(T) reads the counter of T where the statement works.
TFTblExprNodeSystem::LastAutoIncReader LastAutoIncReaderFor(const TFrimQueryContext& target);

}  // namespace frim
