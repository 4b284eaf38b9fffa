#pragma once
// TFrimParser: the base of every statement parser: it walks the current
// statement of a TFrimLexer and raises the parse errors with the offending
// token's text, line and column.
//
// TFTblExpression parses one value expression or search condition into a
// tree of TFTblExprNode objects (sql_expression.h) by recursive descent with
// backtracking. Every value expression parsed at a token position is
// remembered, so trying the next alternative reuses it instead of parsing it
// again: the tokens read grow linearly with the text, however the
// alternatives nest. Parentheses deeper than kMaxSqlNesting and trees deeper
// than kMaxExpressionDepth are refused with FTblException 1006 (the detail
// text tells why) before the recursion could exhaust the stack.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_lexer.h"

namespace frim {

// Deepest expression tree a parse may build (chains of * and / grow it).
inline constexpr int kMaxExpressionDepth = 2000;

// The field type a type word names (CAST and column definitions; BOOLEAN,
// CHAR, VARCHAR and VARCHAR2 as their synonyms), ftUnknown for any other.
// The word in upper case.
TFieldType FieldTypeOfWord(std::string upper);

class TFrimParser {
 public:
  explicit TFrimParser(TFrimLexer& lexer);
  virtual ~TFrimParser() = default;

  TFrimLexer& Lexer() const { return lexer_; }
  // The token at the cursor (tktNone past the end).
  const TToken& Token() const { return *token_; }

 protected:
  bool HasToken() const { return token_->Kind != tktNone; }
  // Moves to the next token.
  void Advance();
  int32_t Position() const { return lexer_.GetPosition(); }
  void Restore(int32_t position);
  bool IsWord(uint8_t reserved_word) const { return TFrimLexer::IsReservedWord(*token_, reserved_word); }
  // A one-symbol operator word such as "=" or "||".
  bool IsSymbol(std::string_view symbol) const { return token_->Kind == tktString && token_->Text == symbol; }

  // Errors whose message ends in "'%s' found at line %d, column %d".
  [[noreturn]] void ErrorAtToken(int32_t code) const;
  // The same with one leading argument (a function name, an expected token).
  [[noreturn]] void ErrorAtToken(int32_t code, const std::string& first) const;
  // "Unexpected end of SQL command found at line %d".
  [[noreturn]] void ErrorEnd(int32_t code) const;

 private:
  TFrimLexer& lexer_;
  const TToken* token_;  // in the lexer
};

// Gives every LASTAUTOINC below root that reader.
void SetLastAutoIncReader(TFTblExprNode& root, const TFTblExprNodeSystem::LastAutoIncReader& reader);

class TFTblExpression : public TFrimParser {
 public:
  explicit TFTblExpression(TFrimLexer& lexer);
  ~TFTblExpression() override;

  // WHERE, HAVING, ON: a search condition; a root AND absorbs nested ANDs.
  void ParseSearchCondition();
  // Select items, SET and VALUES values, ORDER BY and GROUP BY items.
  void ParseValueExpression();

  TFTblExprNode* Root() const { return root_.get(); }
  std::unique_ptr<TFTblExprNode> TakeRoot() { return std::move(root_); }
  void SetRoot(std::unique_ptr<TFTblExprNode> root) { root_ = std::move(root); }

  void Bind(const TExprSource& source);
  // Evaluates the root on the current row; 1070 without a root.
  const Value& Evaluate();
  // The root as a plain field reference; 1062 otherwise.
  TFTblExprNodeField& FieldNode() const;
  // The LASTAUTOINC nodes of the tree read through `reader`.
  void SetLastAutoIncReader(const TFTblExprNodeSystem::LastAutoIncReader& reader);

 private:
  using NodePtr = std::unique_ptr<TFTblExprNode>;
  // A value expression parsed at a token position: the node handed out
  // while it lives, else a copy taken as it was deleted (backtracking), so
  // nothing is copied unless it is asked for again.
  struct Memo : TExprNodeWatcher {
    bool ok = false;
    int32_t end = 0;
    TFTblExprNode* live = nullptr;
    NodePtr saved;
    // Set when the node is the one an inner position handed out ("(x)").
    Memo* same_as = nullptr;
    void NodeDying(const TFTblExprNode& node) override {
      saved = node.Clone();
      live = nullptr;
    }
  };
  void ClearMemo();

  void CheckStart();
  NodePtr SearchCondition();
  NodePtr Term();
  NodePtr Factor();
  NodePtr Test();
  NodePtr Primary();
  NodePtr Predicate();
  NodePtr Operand();
  NodePtr ValueExpression();
  NodePtr ValueExpressionUncached();
  NodePtr NumericExpression();
  NodePtr NumericTerm();
  NodePtr NumericFactor();
  NodePtr NegatedInt64Min(bool factor);
  NodePtr NumericPrimary();
  NodePtr ValuePrimary();
  NodePtr FieldReference();
  NodePtr Aggregate();
  NodePtr Cast();
  NodePtr StringExpression();
  NodePtr StringPrimary();
  NodePtr StringFunction();
  NodePtr Substring();
  NodePtr Pos();
  NodePtr Length();
  NodePtr DateFunction();
  NodePtr ToDate();
  NodePtr ToStringFunction();
  NodePtr LastAutoInc();
  NodePtr BooleanConstant();

  bool IsName() const;
  void Expect(std::string_view what_kind, int32_t code);
  void ExpectRightParenthesis(int32_t code);
  void ExpectLeftParenthesis(int32_t code);
  NodePtr CheckDepth(NodePtr node) const;

  NodePtr root_;
  std::unordered_map<int32_t, Memo> memo_;
};

}  // namespace frim
