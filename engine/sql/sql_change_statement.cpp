#include "engine/sql/sql_change_statement.h"

#include "engine/sql/sql_ddl.h"
#include "engine/sql/sql_dml.h"

namespace frim {

std::string TFrimChangeStatement::ReadName(int32_t code) {
  if (!IsNameToken(Token())) {
    if (!HasToken()) ErrorAtToken(code);
    ErrorAtToken(code);
  }
  std::string name = Token().Text;
  Advance();
  return name;
}

std::string TFrimChangeStatement::ReadPassword(int32_t code) {
  Advance();
  if (Token().Kind != tktQuotedString) ErrorAtToken(code);
  std::string password = Token().Text;
  Advance();
  return password;
}

bool TFrimChangeStatement::ReadMemoryFlag() {
  if (!IsWord(rw::kMemory) || !IsNameToken(Lexer().TokenRef(Position() + 1))) return false;
  Advance();
  return true;
}

void RegisterChangeStatements(TSQLStatementRegistry& registry) {
  const auto add = [&registry]<typename Statement>(const char* words) {
    registry.Register(words, [](TFrimLexer& lexer) -> std::unique_ptr<TFrimSQLCommand> {
      return std::make_unique<Statement>(lexer);
    });
  };
  add.operator()<TFrimSQLInsert>("INSERT");
  add.operator()<TFrimSQLUpdate>("UPDATE");
  add.operator()<TFrimSQLDelete>("DELETE");
  add.operator()<TFrimDDLCreateTable>("CREATE TABLE");
  add.operator()<TFrimDDLCreateIndex>("CREATE INDEX");
  add.operator()<TFrimDDLCreateIndex>("CREATE UNIQUE");
  add.operator()<TFrimDDLAlterTable>("ALTER TABLE");
  add.operator()<TFrimDDLDropTable>("DROP TABLE");
  add.operator()<TFrimDDLDropIndex>("DROP INDEX");
}

}  // namespace frim
