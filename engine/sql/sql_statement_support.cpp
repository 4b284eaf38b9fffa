/*
 * Implements the token tests that decide which tokens may name objects, the number used as a
 * suffix for generated names, and the opening of table datasets for statements. MakeStatementTable
 * turns the query context into a closed dataset. OpenedTable either borrows the keeper's shared
 * dataset or opens its own and closes that one when it is destroyed. LastAutoIncReaderFor keeps a
 * copy of the context and opens a fresh dataset on each call.
 */
#include "engine/sql/sql_statement_support.h"

#include "engine/access/frim_table.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"
#include "engine/platform/system.h"

namespace frim {

bool IsWordToken(const TToken& token) {
  if (token.Kind != tktString || token.Text.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(token.Text.front());
  // The first byte decides: an underscore, an ASCII letter or any byte at or above 0x80 (so
  // multibyte letters count); a tktString such as "+" or "1x" is not a word.
  return c == '_' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameToken(const TToken& token) {
  return IsWordToken(token) || token.Kind == tktQuotedString || token.Kind == tktBracketedString ||
         token.Kind == tktReservedWord;
}

bool IsPlainNameToken(const TToken& token) { return IsWordToken(token) || token.Kind == tktBracketedString; }

uint32_t StatementNameNumber() {
  // Widening to 64 bits keeps the sum from wrapping before the modulo; a random 4294967295 plus a
  // tick of 10 gives 4294967305 % 100000 = 67305.
  return static_cast<uint32_t>((static_cast<uint64_t>(RandomUInt32()) + TickCount()) % 100000);
}

std::unique_ptr<TFrimTable> MakeStatementTable(const TFrimQueryContext& target, const std::string& table_name,
                                               const std::string& password, bool memory) {
  auto table = std::make_unique<TFrimTable>();
  table->SetSessionName(target.SessionName);
  // A database name wins; the file name is set only when no name is given.
  if (!target.DatabaseName.empty()) {
    table->SetDatabaseName(target.DatabaseName);
  } else {
    table->SetDatabaseFileName(target.DatabaseFileName);
  }
  table->SetTableName(table_name);
  table->SetInMemory(memory || target.InMemory);
  if (!password.empty()) table->SetPassword(password);
  return table;
}

OpenedTable::OpenedTable(std::unique_ptr<TFrimTable> table, TSQLTableKeeper* keeper) : own_(std::move(table)) {
  // When the keeper hands back a dataset, the statement works on that one and own_ is neither
  // opened nor closed here; otherwise own_ is opened unless it is already active.
  shared_ = keeper ? keeper->Share(own_) : nullptr;
  if (!shared_ && !own_->Active()) own_->Open();
}

OpenedTable::~OpenedTable() {
  // A shared dataset stays open for the query's later statements.
  if (shared_) return;
  try {
    own_->Close();
  } catch (...) {
    // A failed close must not hide the statement's own outcome.
  }
}

TFTblExprNodeSystem::LastAutoIncReader LastAutoIncReaderFor(const TFrimQueryContext& target) {
  // The context is captured by copy, so the reader stays usable after the caller's context is
  // gone.
  return [target](const std::string& table_name, const std::string& password, bool in_memory) {
    std::unique_ptr<TFrimTable> table = MakeStatementTable(target, table_name, password, in_memory);
    if (!table->Active()) table->Open();
    const int32_t last = table->DataManager()->Header().LastAutoIncValue;
    try {
      table->Close();
    } catch (...) {
      // Only read: nothing of the value depends on the close.
    }
    return last;
  };
}

}  // namespace frim
