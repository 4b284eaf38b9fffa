#pragma once
// SELECT statements and query expressions (UNION, EXCEPT/MINUS, INTERSECT).
//
// TFrimSQLSelect parses one SELECT and plans it into a tree of algebra nodes
// (sql_algebra.h): the FROM items as base tables and merge joins, WHERE
// conjuncts pushed down to the lowest node that can judge them, grouping,
// computed columns, projection, DISTINCT and ORDER BY. TFrimSQLUnion is the
// statement the script processor builds for SELECT and "(": a query
// expression whose leaves are TFrimSQLSelects.
//
// Execute plans and opens the tree; the root's result is either the base
// table itself (a live result: one table, plain fields, no grouping) or an
// in-memory temporary table. A TFrimResultCursor shows it; OpenSelect does
// all of it for a text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_algebra.h"
#include "engine/sql/sql_statement.h"

namespace frim {

struct TFTblSelectListItem {
  std::string TableName;  // qualifier, may be empty
  bool AllFields = false;  // `*` or `T.*`
  std::string FieldName;
  bool IsExpression = false;
  std::unique_ptr<TFTblExprNode> Expression;
  std::string Alias;
};

struct TFTblTableReference {
  int Kind = 0;  // 0 a single table, 1 a join
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::string Password;
  bool Memory = false;
  bool Natural = false;
  int JoinType = 0;  // 0 cross, 1 inner, 3 left, 4 right, 5 full
  std::unique_ptr<TFTblTableReference> Left;
  std::unique_ptr<TFTblTableReference> Right;
  std::vector<std::string> Using;
  std::unique_ptr<TFTblExprNode> On;
};

struct TFTblSortSpecification {
  std::string Qualifier;
  std::string FieldName;
  bool Descending = false;
};

class TFrimSQLSelect : public TFrimSQLCursorCommand {
 public:
  // Parses from the lexer's cursor (at SELECT) up to the first token that
  // cannot continue the statement. `tables_so_far` counts the tables of
  // the whole query expression.
  TFrimSQLSelect(TFrimLexer& lexer, int& tables_so_far);
  ~TFrimSQLSelect() override;

  // Plans the tree (not opened).
  std::unique_ptr<TFrimAO> Build(const TFrimQueryContext& context);
  void Execute(const TFrimQueryContext& context) override;
  TFrimAO* Root() const override { return root_.get(); }

  bool SelectAll() const { return select_all_; }
  bool Distinct() const { return distinct_; }
  const std::vector<TFTblSelectListItem>& SelectList() const { return items_; }
  const std::vector<std::unique_ptr<TFTblTableReference>>& From() const { return from_; }
  const std::vector<TFTblSortSpecification>& OrderBy() const { return order_by_; }

 private:
  void ParseSelectList();
  void ParseInto();
  std::unique_ptr<TFTblTableReference> ParseTableReference(bool first, int& tables);
  std::unique_ptr<TFTblTableReference> ParseTablePrimary(bool first, int& tables, bool after_join);
  std::unique_ptr<TFTblExprNode> ParseCondition();
  void ParseGroupBy();
  void ParseOrderBy();
  bool IsNameToken(bool reserved_too) const;
  void ResolveAliases(TFTblExprNode& node) const;

  std::unique_ptr<TFrimAO> BuildReference(const TFrimQueryContext& context, const TFTblTableReference& ref,
                                          std::vector<std::unique_ptr<TFTblExprNode>>& conjuncts);
  void Project(TFrimAO& root, const TFTblExprNodeSystem::LastAutoIncReader& last_auto_inc);

  std::vector<TFTblSelectListItem> items_;
  bool select_all_ = false;
  bool distinct_ = false;
  std::vector<std::unique_ptr<TFTblTableReference>> from_;
  std::unique_ptr<TFTblExprNode> where_;
  std::vector<TFTblSortSpecification> group_by_;
  std::unique_ptr<TFTblExprNode> having_;
  std::vector<TFTblSortSpecification> order_by_;
  std::unique_ptr<TFrimAO> root_;
};

struct TFTblQueryExprNode {
  int Operation = 0;  // 0 a single SELECT, 1 UNION, 2 EXCEPT or MINUS, 3 INTERSECT
  std::unique_ptr<TFTblQueryExprNode> Left;
  std::unique_ptr<TFTblQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingBy;
  std::unique_ptr<TFrimSQLSelect> Select;
};

class TFrimSQLUnion : public TFrimSQLCursorCommand {
 public:
  // Parses the whole statement from the lexer's cursor; a token left after
  // the query expression raises native error 1006.
  explicit TFrimSQLUnion(TFrimLexer& lexer);
  ~TFrimSQLUnion() override;

  void Execute(const TFrimQueryContext& context) override;
  TFrimAO* Root() const override { return root_.get(); }
  const TFTblQueryExprNode& QueryExpression() const { return *expr_; }

 private:
  std::unique_ptr<TFTblQueryExprNode> ParseExpression();
  std::unique_ptr<TFTblQueryExprNode> ParseTerm();
  std::unique_ptr<TFTblQueryExprNode> ParsePrimary();
  void ParseSetOptions(TFTblQueryExprNode& node);
  std::unique_ptr<TFrimAO> Build(const TFrimQueryContext& context, TFTblQueryExprNode& node);
  void CopyInto(const TFrimQueryContext& context, const TFrimSQLSelect& select);

  std::unique_ptr<TFTblQueryExprNode> expr_;
  std::unique_ptr<TFrimAO> root_;
  int tables_ = 0;
  int selects_ = 0;
};

// Registers SELECT and "(" with a registry (the default one has them).
void RegisterSelectStatements(TSQLStatementRegistry& registry);

// A SELECT text planned and opened: the statement (owning the tree and any
// temporary tables) and a cursor on its result. Destroy the cursor first.
struct TOpenedSelect {
  std::unique_ptr<TFrimLexer> Lexer;
  std::unique_ptr<TFrimSQLUnion> Statement;
  std::unique_ptr<TFrimResultCursor> Cursor;
  ~TOpenedSelect();
};
std::unique_ptr<TOpenedSelect> OpenSelect(const std::string& sql, const TFrimQueryContext& context,
                                          const TParams* params = nullptr);

}  // namespace frim
