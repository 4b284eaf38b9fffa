#pragma once
// The expression tree of the SQL engine. A parsed expression or search
// condition (TFTblExpression, sql_parser.h) is a tree of TFTblExprNode
// objects; each node computes its Result from its Children on the current
// row. Field references read their column from the TExprSource they were
// bound to (an algebra node of a SELECT, or a dataset through
// TDataSetExprSource). Aggregate nodes keep running results that a GROUP BY
// resets per group (ResetAggregates) and feeds once per row (Accumulate).
//
// NULL handling follows the engine's rules, which are not symmetric: a sum
// skips NULL operands after the first (1 + NULL is 1, NULL + 1 is NULL),
// products and quotients are NULL when an operand is. Integer arithmetic never
// wraps: a result that leaves its type's range widens (SmallInt to Integer to
// LargeInt), and one beyond 64 bits raises FTblException 2093.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_value.h"

namespace frim {
class TFTblExprNode;
}  // namespace frim

// Nodes are deleted through their watcher's notice first (see
// TExprNodeWatcher), so every owner of a node deletes it this way.
template <>
struct std::default_delete<frim::TFTblExprNode> {
  constexpr default_delete() noexcept = default;
  template <typename U>
  default_delete(const std::default_delete<U>&) noexcept {}
  void operator()(frim::TFTblExprNode* node) const;
};

namespace frim {

class TDataSet;
class TField;
class TDateFormater;

// Told about a node just before it is deleted (the parser keeps a copy of a
// node it may hand out again).
class TExprNodeWatcher {
 public:
  virtual void NodeDying(const TFTblExprNode& node) = 0;

 protected:
  ~TExprNodeWatcher() = default;
};

// The columns a field reference can bind to.
class TExprSource {
 public:
  virtual ~TExprSource() = default;
  // How many columns match (qualifier may be empty); the first in `index`.
  virtual int FindColumns(std::string_view qualifier, std::string_view name, int& index) const = 0;
  // The column's value on the current row.
  virtual void ReadColumn(int index, Value& out) const = 0;
  virtual TFieldType ColumnType(int index) const = 0;
  virtual int ColumnSize(int index) const = 0;
};

// A field's value as a value record of the field's type (BLOBs as bytes).
void LoadValue(const TField& field, Value& out);

// A dataset's fields as a source: names match case-insensitively; a
// qualifier must equal `table_name` (when one is given) case-insensitively.
class TDataSetExprSource : public TExprSource {
 public:
  explicit TDataSetExprSource(TDataSet& dataset, std::string table_name = "", std::string alias = "");
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override;
  void ReadColumn(int index, Value& out) const override;
  TFieldType ColumnType(int index) const override;
  int ColumnSize(int index) const override;

 private:
  TDataSet& dataset_;
  std::string table_name_;
  std::string alias_;
};

// A select-list alias and the field it stands for.
struct TExprAlias {
  std::string Alias;
  std::string TableName;
  std::string FieldName;
};

// Operator codes (stored in nodes, named in messages and Dump).
enum TExprOperator : uint8_t {
  opNone = 0,
  opEqual = 1,
  opNotEqual = 2,
  opGreater = 3,
  opLess = 4,
  opGreaterEqual = 5,
  opLessEqual = 6,
  opNot = 7,
  opAnd = 8,
  opOr = 9,
  opIn = 10,
  opNotIn = 11,
  opBetween = 12,
  opNotBetween = 13,
  opLike = 14,
  opNotLike = 15,
  opIsNull = 16,
  opIsNotNull = 17,
  opAdd = 20,  // a list of operands
  opNegate = 21,
  opMultiply = 22,
  opDivide = 23,
  opConcat = 25,
  opUpper = 26,
  opLower = 27,
  opTrim = 28,
  opLTrim = 29,
  opRTrim = 30,
  opLength = 31,
  opPos = 32,
  opSubstring = 33,
  opSum = 34,
  opAvg = 35,
  opMin = 36,
  opMax = 37,
  opCount = 38,
  opCountAll = 39,
  opNow = 40,
  opCurrentDate = 41,
  opCurrentTime = 42,
  opToDate = 43,
  opToString = 44,
  opCast = 45,
};

// The operator's name for messages and Dump ("unknown" for codes without one).
const char* OperatorName(uint8_t op);

class TFTblExprNode {
 public:
  using NodeList = std::vector<std::unique_ptr<TFTblExprNode>>;

  explicit TFTblExprNode(uint8_t op = opNone) : operator_(op) {}
  TFTblExprNode(const TFTblExprNode& other);  // deep copy of the children
  TFTblExprNode& operator=(const TFTblExprNode&) = delete;
  virtual ~TFTblExprNode() = default;

  NodeList& Children() { return children_; }
  const NodeList& Children() const { return children_; }
  void AddChild(std::unique_ptr<TFTblExprNode> child);
  TFTblExprNode& Child(size_t i) const { return *children_.at(i); }
  uint8_t Operator() const { return operator_; }
  const Value& Result() const { return result_; }
  // Longest path to a leaf, counting this node.
  int Depth() const { return depth_; }
  // At most one watcher; copies start without one.
  TExprNodeWatcher* Watcher() const { return watcher_; }
  void SetWatcher(TExprNodeWatcher* watcher) { watcher_ = watcher; }

  virtual std::unique_ptr<TFTblExprNode> Clone() const = 0;

  // True when every field below resolves in `source` (no fields: true).
  virtual bool DependsOn(const TExprSource& source) const;
  virtual std::string AsText() const;
  // An equality between a column of `left` and a column of `right`.
  virtual bool IsJoinCondition(const TExprSource& left, const TExprSource& right) const;
  virtual void ResolveAliases(std::span<const TExprAlias> aliases);
  // Binds every field below; raises 2108 for a field that is not exactly once there.
  virtual void Bind(const TExprSource& source);
  // Computes Result on the current row.
  virtual const Value& Evaluate();
  virtual void ResetAggregates();
  virtual void Accumulate();
  virtual int DisplaySize() const;
  virtual TFieldType ResultType() const;
  virtual bool HasAggregate() const;
  virtual bool IsConstant() const;
  // One line per node: two IndentChar per level, "(name) ", tag, CR LF.
  void Dump(int indent, std::string& out) const;

  char IndentChar = ' ';

 protected:
  virtual std::string DumpName() const { return OperatorName(operator_); }
  virtual std::string DumpTag() const = 0;
  Value& MutableResult() { return result_; }
  const Value& EvaluateChild(size_t i) { return children_[i]->Evaluate(); }

 private:
  NodeList children_;
  uint8_t operator_;
  int depth_ = 1;
  Value result_;
  TExprNodeWatcher* watcher_ = nullptr;
};

template <typename Derived>
class TFTblExprNodeOf : public TFTblExprNode {
 public:
  using TFTblExprNode::TFTblExprNode;
  std::unique_ptr<TFTblExprNode> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

class TFTblExprNodeConst : public TFTblExprNodeOf<TFTblExprNodeConst> {
 public:
  explicit TFTblExprNodeConst(Value value);
  std::string AsText() const override;
  const Value& Evaluate() override { return Result(); }
  int DisplaySize() const override;
  TFieldType ResultType() const override { return Result().Type(); }
  bool IsConstant() const override { return true; }

 protected:
  std::string DumpName() const override;
  std::string DumpTag() const override { return "  <const>"; }
};

class TFTblExprNodeField : public TFTblExprNodeOf<TFTblExprNodeField> {
 public:
  TFTblExprNodeField(std::string qualifier, std::string field_name)
      : field_name_(std::move(field_name)), qualifier_(std::move(qualifier)) {}

  const std::string& FieldName() const { return field_name_; }
  const std::string& Qualifier() const { return qualifier_; }
  int FieldIndex() const { return field_index_; }
  const TExprSource* Source() const { return source_; }

  bool DependsOn(const TExprSource& source) const override;
  std::string AsText() const override;
  void ResolveAliases(std::span<const TExprAlias> aliases) override;
  void Bind(const TExprSource& source) override;
  const Value& Evaluate() override;
  int DisplaySize() const override;
  TFieldType ResultType() const override;
  bool IsConstant() const override { return false; }

 protected:
  std::string DumpName() const override { return AsText(); }
  std::string DumpTag() const override { return "  [field]"; }

 private:
  const TExprSource* source_ = nullptr;
  int field_index_ = -1;
  std::string field_name_;
  std::string qualifier_;
};

// + (sum list), - (negation), *, / and || (the same as +).
class TFTblExprNodeArithmetic : public TFTblExprNodeOf<TFTblExprNodeArithmetic> {
 public:
  using TFTblExprNodeOf::TFTblExprNodeOf;
  const Value& Evaluate() override;
  TFieldType ResultType() const override;
  int DisplaySize() const override;
  std::string AsText() const override;

 protected:
  std::string DumpTag() const override { return "TFTblExprNodeArithmetic"; }
};

class TFTblExprNodeComparison : public TFTblExprNodeOf<TFTblExprNodeComparison> {
 public:
  using TFTblExprNodeOf::TFTblExprNodeOf;
  const Value& Evaluate() override;
  bool IsJoinCondition(const TExprSource& left, const TExprSource& right) const override;
  TFieldType ResultType() const override { return ftBoolean; }
  int DisplaySize() const override { return 5; }

 protected:
  std::string DumpTag() const override { return "TFTblExprNodeComparison"; }
};

// NOT, AND, OR, [NOT] IN, [NOT] BETWEEN, [NOT] LIKE, IS [NOT] NULL.
class TFTblExprNodeBoolean : public TFTblExprNodeOf<TFTblExprNodeBoolean> {
 public:
  using TFTblExprNodeOf::TFTblExprNodeOf;
  const Value& Evaluate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override { return ftBoolean; }
  int DisplaySize() const override { return 5; }

 protected:
  std::string DumpTag() const override { return "TFTblExprNodeBoolean"; }

 private:
  // Whether the IN list is integer literals only (in_values_, sorted):
  // an integer is then searched for instead of compared with each.
  bool IsIntegerList();

  // 0 not looked at yet, 1 an integer list, -1 not.
  int in_list_ = 0;
  std::vector<int64_t> in_values_;
};

class TFTblExprNodeCast : public TFTblExprNodeOf<TFTblExprNodeCast> {
 public:
  TFTblExprNodeCast(TFieldType target) : TFTblExprNodeOf(opCast), target_type_(target) {}
  TFieldType TargetType() const { return target_type_; }
  const Value& Evaluate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override { return target_type_; }
  int DisplaySize() const override;

 protected:
  std::string DumpTag() const override { return "TFTblExprNodeCast"; }

 private:
  TFieldType target_type_;
};

// LASTAUTOINC(table): the table's last AutoInc value, read for each
// evaluation through the reader the statement layer installs.
class TFTblExprNodeSystem : public TFTblExprNodeOf<TFTblExprNodeSystem> {
 public:
  using LastAutoIncReader =
      std::function<int32_t(const std::string& table_name, const std::string& password, bool in_memory)>;

  TFTblExprNodeSystem(std::string table_name, std::string password, bool in_memory)
      : table_name_(std::move(table_name)), password_(std::move(password)), in_memory_(in_memory) {}
  const std::string& TableName() const { return table_name_; }
  const std::string& Password() const { return password_; }
  bool InMemory() const { return in_memory_; }
  void SetReader(LastAutoIncReader reader) { reader_ = std::move(reader); }

  const Value& Evaluate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override { return ftInteger; }
  int DisplaySize() const override { return 11; }
  bool IsConstant() const override { return false; }

 protected:
  std::string DumpName() const override { return "LASTAUTOINC"; }
  std::string DumpTag() const override { return "TFTblExprNodeSystem"; }

 private:
  std::string table_name_;
  std::string password_;
  bool in_memory_;
  LastAutoIncReader reader_;
};

// SUM, AVG, MIN, MAX, COUNT and COUNT(*) over the rows of a group.
class TFTblExprNodeAggregated : public TFTblExprNodeOf<TFTblExprNodeAggregated> {
 public:
  TFTblExprNodeAggregated(uint8_t op, bool distinct);
  bool Distinct() const { return distinct_; }
  int64_t Count() const { return count_; }
  const Value& Sum() const { return sum_; }

  const Value& Evaluate() override { return Result(); }
  void ResetAggregates() override;
  void Accumulate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override;
  int DisplaySize() const override;
  bool HasAggregate() const override { return true; }
  bool IsConstant() const override { return false; }

 protected:
  std::string DumpTag() const override { return "  <group function>"; }

 private:
  bool distinct_;
  int64_t count_ = 0;
  Value sum_;
};

// UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING, and || lists.
class TFTblExprNodeStringFunction : public TFTblExprNodeOf<TFTblExprNodeStringFunction> {
 public:
  using TFTblExprNodeOf::TFTblExprNodeOf;
  const Value& Evaluate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override;
  int DisplaySize() const override;

 protected:
  std::string DumpTag() const override { return "  <string function>"; }
};

// The current date and time words, TODATE and TOSTRING.
class TFTblExprNodeDateFunction : public TFTblExprNodeOf<TFTblExprNodeDateFunction> {
 public:
  explicit TFTblExprNodeDateFunction(uint8_t op, std::string format = "");
  // The compiled format of TODATE and TOSTRING (shared by copies).
  const TDateFormater* Formater() const { return formater_.get(); }
  const std::string& FormatText() const { return format_; }

  const Value& Evaluate() override;
  std::string AsText() const override;
  TFieldType ResultType() const override;
  int DisplaySize() const override;
  bool IsConstant() const override;

 protected:
  std::string DumpTag() const override { return "TFTblExprNodeDateFunction"; }

 private:
  std::string format_;
  std::shared_ptr<const TDateFormater> formater_;
};

// Display width of a value of the type (strings: their own size).
int TypeDisplayWidth(TFieldType type, int string_size);

// Integer arithmetic that widens instead of wrapping; beyond 64 bits it raises.
// Exposed for the aggregates and for tests.
void AddValues(Value& accumulator, const Value& operand, const char* op_name);
void MultiplyValues(Value& result, const Value& left, const Value& right);
void DivideValues(Value& result, const Value& left, const Value& right);
void NegateValue(Value& value);

}  // namespace frim
