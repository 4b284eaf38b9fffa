#pragma once
// TFrimLexer: splits the text of a query into statements (at ";", empty ones
// dropped), each a list of tokens, in one pass when it is created. Parameter
// markers `:name` are replaced by their values taken from a parameter list, as
// one literal token each (a value never becomes SQL text; a date, time or
// date-time one carries its typed value; one without a value, of any type,
// is NULL). Lexing errors are raised at creation as FTblException:
// 1 missing ")", 2 unexpected ")", 3 unterminated string, 44 invalid
// character in a number.
//
// The parsers walk one statement at a time with a cursor they may move back.
// Every token read through the cursor is counted (TokenVisits) so tests can
// check that parsing stays linear in the number of tokens.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/sql_token.h"

namespace frim {

class TParams;

// One statement.
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t Cursor = 0;
  int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
  // Where the statement ends (for messages about a missing token).
  int32_t EndLine = 1;
  int32_t EndColumn = 1;
  // Deepest parenthesis nesting, and the "(" that first reached a depth
  // beyond kMaxSqlNesting (Line 0 when none did).
  int32_t MaxDepth = 0;
  int32_t TooDeepLine = 0;
  int32_t TooDeepColumn = 0;
};

// Deepest nesting of parentheses a statement's expressions may have.
inline constexpr int32_t kMaxSqlNesting = 1000;

class TFrimLexer {
 public:
  // Lexes the whole text; params may be null (markers stay tktParam).
  explicit TFrimLexer(std::string sql, const TParams* params = nullptr);

  const std::string& SQL() const { return sql_; }
  int32_t CommandCount() const { return static_cast<int32_t>(commands_.size()); }
  int32_t CurrentCommandIndex() const { return current_; }
  const TSQLCommand& Commands(int32_t index) const { return commands_.at(static_cast<size_t>(index)); }
  // The current statement; raises when there is none.
  const TSQLCommand& CurrentCommand() const;

  // Moves to the next statement; false past the last.
  bool NextCommand();

  // Token access on the current statement. A position outside the tokens
  // gives false and a tktNone token placed at the statement's end.
  bool CurrentToken(TToken& token);
  bool PeekToken(TToken& token);
  bool NextToken(TToken& token);
  int32_t GetPosition() const;
  bool SetPosition(int32_t position, TToken& token);
  // The parsers' way through the tokens: the token at an index by reference
  // (valid while the lexer lives; past the end a tktNone token at the
  // statement's end), counted as a visit, and a cursor move that reads nothing.
  const TToken& TokenRef(int32_t index);
  void SetCursor(int32_t position);
  // Index NoReservedWord matches any reserved word.
  static bool IsReservedWord(const TToken& token, uint8_t index);

  // Tokens read through the cursor since creation.
  uint64_t TokenVisits() const { return visits_; }

 private:
  bool TokenAt(int32_t index, TToken& token);

  std::string sql_;
  std::vector<TSQLCommand> commands_;
  int32_t current_ = -1;
  uint64_t visits_ = 0;
  TToken end_token_;
};

}  // namespace frim
