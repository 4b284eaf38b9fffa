#pragma once
// The statement framework of the SQL engine.
//
// TFrimSQLCommand is the base of every statement: it parses its statement
// from the lexer's current statement when it is constructed (so a script is
// parsed whole before anything runs) and runs it in Execute against the
// query context (session, database, in-memory flag of the query component).
//
// TFrimSQLCursorCommand is the base of the statements that yield rows (the
// SELECT family): after Execute it holds the root of its algebra tree, whose
// result table a cursor opens (sql_algebra.h, TFrimResultCursor).
//
// TSQLStatementRegistry maps the first words of a statement ("SELECT", "(",
// "INSERT", "CREATE TABLE", "CREATE INDEX", "CREATE UNIQUE", "DROP INDEX",
// ...) to the function that builds its statement object, so that statement
// kinds plug in without the script processor knowing them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/sql/sql_parser.h"

namespace frim {

class TFrimAO;
class TSQLTableKeeper;

// Where a statement's tables are: the query component's settings.
struct TFrimQueryContext {
  std::string SessionName;
  std::string DatabaseName;
  std::string DatabaseFileName;
  bool InMemory = false;
  // Name of the component for messages raised "with the component".
  std::string ComponentName;
  // Keeps the tables statements open between statements (null: none kept).
  TSQLTableKeeper* Keeper = nullptr;
};

class TFrimSQLCommand : public TFrimParser {
 public:
  // The lexer's cursor is at the statement's first token.
  explicit TFrimSQLCommand(TFrimLexer& lexer);
  ~TFrimSQLCommand() override;

  // Runs the statement; errors are raised.
  virtual void Execute(const TFrimQueryContext& context) = 0;
  // Rows the last Execute inserted, changed or deleted (0 when it does not count).
  virtual int64_t RowsAffected() const { return rows_affected_; }
  // Statements that yield a result dataset.
  virtual bool IsCursorCommand() const { return false; }
  // Whether running it may change the database (everything but a SELECT
  // without INTO): its run waits for the writer's lock of a shared file.
  virtual bool ChangesData() const { return true; }

  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool in_memory) { in_memory_ = in_memory; }

 protected:
  void SetRowsAffected(int64_t rows) { rows_affected_ = rows; }
  // Takes up the token at the lexer's cursor after a nested parser moved it.
  void SyncWithLexer();
  // Raises `code` (an "Unexpected token" message) when a token is left.
  void CheckNoTokensLeft(int32_t code) const;

 private:
  bool in_memory_ = false;
  int64_t rows_affected_ = 0;
};

class TFrimSQLCursorCommand : public TFrimSQLCommand {
 public:
  explicit TFrimSQLCursorCommand(TFrimLexer& lexer);
  ~TFrimSQLCursorCommand() override;

  bool IsCursorCommand() const override { return true; }
  bool ChangesData() const override { return !into_table_.empty(); }
  // The root of the executed tree; null before Execute and after a failure.
  virtual TFrimAO* Root() const = 0;

  // The SELECT ... INTO target (empty table name: none).
  const std::string& IntoTableName() const { return into_table_; }
  const std::string& IntoDatabaseName() const { return into_database_; }
  bool IntoMemory() const { return into_memory_; }

 protected:
  std::string into_table_;
  std::string into_database_;
  bool into_memory_ = false;
};

using TSQLStatementCreator = std::function<std::unique_ptr<TFrimSQLCommand>(TFrimLexer& lexer)>;

class TSQLStatementRegistry {
 public:
  // The registry every script processor uses unless given another; it knows
  // SELECT and "(" from the start.
  static TSQLStatementRegistry& Default();

  // `first_words`: upper-case words joined by one space ("CREATE TABLE");
  // a later registration replaces an earlier one.
  void Register(const std::string& first_words, TSQLStatementCreator creator);
  // Null when nothing is registered for the words.
  TSQLStatementCreator Find(const std::string& first_words) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TSQLStatementCreator> creators_;
};

}  // namespace frim
