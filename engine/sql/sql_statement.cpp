/*
 * Implements the parsing helpers shared by every statement and the registry that maps a
 * statement's first words to the function that builds it. The registry keeps its map behind a
 * mutex, so registration and lookup may come from different threads. Default builds one
 * process-wide registry on first use, with the SELECT creators already in it.
 */
#include "engine/sql/sql_statement.h"

#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_select.h"

namespace frim {

TFrimSQLCommand::TFrimSQLCommand(TFrimLexer& lexer) : TFrimParser(lexer) {}

TFrimSQLCommand::~TFrimSQLCommand() = default;

void TFrimSQLCommand::SyncWithLexer() {
  // Restore skips an unchanged position, so step off it and back.
  const int32_t position = Lexer().GetPosition();
  Lexer().SetCursor(position + 1);
  Restore(position);
}

void TFrimSQLCommand::CheckNoTokensLeft(int32_t code) const {
  if (HasToken()) ErrorAtToken(code);
}

TFrimSQLCursorCommand::TFrimSQLCursorCommand(TFrimLexer& lexer) : TFrimSQLCommand(lexer) {}

TFrimSQLCursorCommand::~TFrimSQLCursorCommand() = default;

TSQLStatementRegistry& TSQLStatementRegistry::Default() {
  // The lambda runs only once, through the guarded initialization of a function-local static, so
  // the SELECT creators are registered before any caller can reach the registry.
  static TSQLStatementRegistry& registry = [] () -> TSQLStatementRegistry& {
    static TSQLStatementRegistry instance;
    RegisterSelectStatements(instance);
    return instance;
  }();
  return registry;
}

void TSQLStatementRegistry::Register(const std::string& first_words, TSQLStatementCreator creator) {
  std::lock_guard<std::mutex> lock(mutex_);
  creators_[first_words] = std::move(creator);
}

TSQLStatementCreator TSQLStatementRegistry::Find(const std::string& first_words) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = creators_.find(first_words);
  // Returns a copy of the creator, so the caller can invoke it after the lock is released; an
  // empty std::function means no match.
  return it == creators_.end() ? TSQLStatementCreator() : it->second;
}

}  // namespace frim
