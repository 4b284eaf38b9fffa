/*
 * Shared parse helpers for the statements that change data or tables, plus their registration.
 * ReadName, ReadPassword and ReadMemoryFlag each consume tokens at the statement's lexer cursor,
 * and they raise the given code at the current token when the expected form is missing.
 * RegisterChangeStatements maps each statement's opening words to a factory. INSERT gets one more
 * factory, which builds its SELECT source; that source runs the query and hands the result to the
 * insert through a cursor.
 */
#include "engine/sql/sql_change_statement.h"

#include "engine/sql/sql_ddl.h"
#include "engine/sql/sql_dml.h"
#include "engine/sql/sql_select.h"

namespace frim {

std::string TFrimChangeStatement::ReadName(int32_t code) {
  if (!IsNameToken(Token())) {
    if (!HasToken()) ErrorAtToken(code);
    ErrorAtToken(code);
  }
  std::string name = Token().Text;
  // The cursor is left on the token after the name, where callers test for the next keyword.
  Advance();
  return name;
}

std::string TFrimChangeStatement::ReadPassword(int32_t code) {
  // Steps past PASSWORD first, so the caller must leave the cursor on that word.
  Advance();
  if (Token().Kind != tktQuotedString) ErrorAtToken(code);
  std::string password = Token().Text;
  Advance();
  return password;
}

bool TFrimChangeStatement::ReadMemoryFlag() {
  // MEMORY counts as a flag only when a name follows it, so a table that is itself named MEMORY
  // still parses as a plain name.
  if (!IsWord(rw::kMemory) || !IsNameToken(Lexer().TokenRef(Position() + 1))) return false;
  Advance();
  return true;
}

namespace {

// The SELECT of INSERT ... SELECT: a query expression run as the script
// processor runs one, its result read through a cursor.
class TSelectInsertSource : public TInsertSelectSource {
 public:
  explicit TSelectInsertSource(TFrimLexer& lexer) : select_(std::make_unique<TFrimSQLUnion>(lexer)) {}

  void Run(const TFrimQueryContext& context, const std::function<void(TDataSet& result)>& visit) override {
    select_->Execute(context);
    TFrimResultCursor cursor;
    // The cursor reads the union's root result and lives only for the visit call, so visit must
    // not keep the dataset after it returns.
    cursor.SetResult(*select_->Root());
    cursor.Open();
    visit(cursor);
  }

 private:
  std::unique_ptr<TFrimSQLUnion> select_;
};

}  // namespace

void RegisterChangeStatements(TSQLStatementRegistry& registry) {
  // Each registered factory constructs its statement from a lexer positioned on the statement's
  // first word.
  const auto add = [&registry]<typename Statement>(const char* words) {
    registry.Register(words, [](TFrimLexer& lexer) -> std::unique_ptr<TFrimSQLCommand> {
      return std::make_unique<Statement>(lexer);
    });
  };
  // INSERT is registered on its own because its statement also needs a factory for its SELECT
  // source.
  registry.Register("INSERT", [](TFrimLexer& lexer) -> std::unique_ptr<TFrimSQLCommand> {
    return std::make_unique<TFrimSQLInsert>(
        lexer, [](TFrimLexer& l) -> std::unique_ptr<TInsertSelectSource> {
          return std::make_unique<TSelectInsertSource>(l);
        });
  });
  add.operator()<TFrimSQLUpdate>("UPDATE");
  add.operator()<TFrimSQLDelete>("DELETE");
  add.operator()<TFrimDDLCreateTable>("CREATE TABLE");
  add.operator()<TFrimDDLCreateIndex>("CREATE INDEX");
  // CREATE UNIQUE reaches the same class, whose constructor accepts UNIQUE before INDEX.
  add.operator()<TFrimDDLCreateIndex>("CREATE UNIQUE");
  add.operator()<TFrimDDLAlterTable>("ALTER TABLE");
  add.operator()<TFrimDDLDropTable>("DROP TABLE");
  add.operator()<TFrimDDLDropIndex>("DROP INDEX");
}

}  // namespace frim
