#pragma once
// TSQLScriptProcessor: runs the SQL text of a query. Creating it lexes the
// text and builds the statement object of every statement (by the first
// words, through a TSQLStatementRegistry); a statement that does not parse
// makes the creation fail, so nothing runs. Run executes the statements in
// order: a failing statement stops the run, the statements before it keep
// their effects, and each statement before the last is freed once it ran.
// The last statement (with its tree and temporary tables) lives as long as
// the processor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_statement.h"

namespace frim {

class TParams;

class TSQLScriptProcessor {
 public:
  // `params` is not owned and may be null.
  TSQLScriptProcessor(std::string text, const TParams* params,
                      const TSQLStatementRegistry& registry = TSQLStatementRegistry::Default());
  ~TSQLScriptProcessor();
  TSQLScriptProcessor(const TSQLScriptProcessor&) = delete;
  TSQLScriptProcessor& operator=(const TSQLScriptProcessor&) = delete;

  int StatementCount() const { return count_; }
  void Run(const TFrimQueryContext& context);

  // The last statement (null once it is freed: never, while the processor lives).
  TFrimSQLCommand* LastStatement() const;
  // The last statement when it yields rows, else null.
  TFrimSQLCursorCommand* Result() const;
  // The root algebra node of the last statement; 1068 when it is not a SELECT.
  TFrimAO* Root() const;

 private:
  std::unique_ptr<TFrimSQLCommand> ParseStatement(const TSQLStatementRegistry& registry);

  TFrimLexer lexer_;
  const TParams* params_;
  std::vector<std::unique_ptr<TFrimSQLCommand>> statements_;
  int count_ = 0;
};

}  // namespace frim
