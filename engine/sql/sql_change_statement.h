#pragma once
// TFrimChangeStatement: the common ground of the statements that change data
// or tables (INSERT, UPDATE, DELETE and the table-defining ones): reading
// names and passwords while parsing. RegisterChangeStatements plugs them all
// into a statement registry.

#include <string>

#include "engine/sql/sql_statement.h"
#include "engine/sql/sql_statement_support.h"

namespace frim {

class TFrimChangeStatement : public TFrimSQLCommand {
 public:
  using TFrimSQLCommand::TFrimSQLCommand;

 protected:
  // Reads a name token (see IsNameToken); `code` when there is none.
  std::string ReadName(int32_t code);
  // A quoted password after PASSWORD (cursor on PASSWORD).
  std::string ReadPassword(int32_t code);
  // MEMORY before a table name: true (and past it) when a name follows.
  bool ReadMemoryFlag();
};

// Registers INSERT, UPDATE, DELETE, CREATE TABLE, CREATE INDEX, CREATE
// UNIQUE, ALTER TABLE, DROP TABLE and DROP INDEX (idempotent).
void RegisterChangeStatements(TSQLStatementRegistry& registry = TSQLStatementRegistry::Default());

}  // namespace frim
