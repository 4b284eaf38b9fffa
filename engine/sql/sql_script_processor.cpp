#include "engine/sql/sql_script_processor.h"

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/container_lock.h"

namespace frim {

namespace {

[[noreturn]] void TokenError(int32_t code, const TToken& token) {
  throw FTblException(code, "", {token.Text, token.Line, token.Column});
}

std::string WordOf(const TToken& token) { return std::string(ReservedWordText(token.ReservedWord)); }

}  // namespace

TSQLScriptProcessor::TSQLScriptProcessor(std::string text, const TParams* params,
                                         const TSQLStatementRegistry& registry)
    : lexer_(std::move(text), params), params_(params) {
  if (lexer_.CommandCount() == 0) throw FTblException(1001, "");
  while (lexer_.NextCommand()) statements_.push_back(ParseStatement(registry));
  count_ = static_cast<int>(statements_.size());
}

TSQLScriptProcessor::~TSQLScriptProcessor() = default;

std::unique_ptr<TFrimSQLCommand> TSQLScriptProcessor::ParseStatement(const TSQLStatementRegistry& registry) {
  const TSQLCommand& command = lexer_.CurrentCommand();
  lexer_.SetCursor(0);
  if (command.TokenCount() == 0) throw FTblException(1002, "");
  const TToken& first = command.Tokens[0];
  std::string key;
  if (first.Kind == tktLeftParenthesis) {
    key = "(";
  } else if (first.Kind != tktReservedWord) {
    TokenError(1059, first);
  } else {
    key = WordOf(first);
    const bool two_words = key == "CREATE" || key == "ALTER" || key == "DROP";
    if (two_words) {
      if (command.TokenCount() < 2) {
        throw FTblException(key == "CREATE" ? 2001 : 2036, "", {command.EndLine});
      }
      const TToken& second = command.Tokens[1];
      const std::string word = second.Kind == tktReservedWord ? WordOf(second) : std::string();
      const bool known = word == "TABLE" || word == "INDEX" || (key == "CREATE" && word == "UNIQUE");
      if (!known) TokenError(key == "CREATE" ? 2002 : 2035, second);
      key += " " + word;
    }
  }
  TSQLStatementCreator creator = registry.Find(key);
  if (!creator) TokenError(1003, first);
  return creator(lexer_);
}

void TSQLScriptProcessor::Run(const TFrimQueryContext& context) {
  // The statements see one committed state of a shared database file, and a
  // script that writes waits for the writer's lock before it reads anything.
  bool writes = false;
  for (const auto& statement : statements_) writes = writes || (statement && statement->ChangesData());
  TFrimDatabase* database =
      TFrimAccessScope::FindConnected(context.SessionName, context.DatabaseName, context.DatabaseFileName);
  try {
    TFrimAccessScope access(database, writes);
    // Inside a batch whose change was undone, later statements report that
    // failure rather than whatever the undone change left them to find.
    access.ThrowPendingFailure();
    for (size_t i = 0; i < statements_.size(); ++i) {
      if (!statements_[i]) continue;  // ran in an earlier Run
      statements_[i]->Execute(context);
      // A write that failed where nothing could raise (a file closing) fails its statement.
      access.ThrowPendingFailure();
      if (i + 1 < statements_.size()) statements_[i].reset();
    }
  } catch (const EDatabaseBusy&) {
    RaiseDatabaseBusy(database ? database->DatabaseFileName() : context.DatabaseFileName);
  }
}

TFrimSQLCommand* TSQLScriptProcessor::LastStatement() const {
  return statements_.empty() ? nullptr : statements_.back().get();
}

TFrimSQLCursorCommand* TSQLScriptProcessor::Result() const {
  TFrimSQLCommand* last = LastStatement();
  if (last == nullptr || !last->IsCursorCommand()) return nullptr;
  return static_cast<TFrimSQLCursorCommand*>(last);
}

TFrimAO* TSQLScriptProcessor::Root() const {
  TFrimSQLCursorCommand* result = Result();
  if (result == nullptr) throw FTblException(1068, "");
  return result->Root();
}

}  // namespace frim
