/*
 * Evaluates SQL expression trees on the current row: each node computes its value into its own
 * Result, and a parent reads its children's values by reference through EvaluateChild. Field
 * references must be bound to a TExprSource column by Bind before Evaluate, because an unbound
 * field raises 2108. Arithmetic goes through the free functions AddValues, MultiplyValues,
 * DivideValues and NegateValue, which promote both operands to a common type and widen integers
 * instead of wrapping. Comparisons and logic use three states (0 false, 1 true, 2 unknown), stored
 * as a Boolean or a NULL Boolean. TDataSetExprSource and LoadValue present a dataset's fields as
 * such a source.
 */
#include "engine/sql/sql_expression.h"

#include <algorithm>

#include "engine/dataset/dataset.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/tables/like_match.h"

namespace frim {

// Maps an operator code to the word used in AsText, Dump and error messages; a code with no case
// here, such as opNone, yields "unknown".
const char* OperatorName(uint8_t op) {
  switch (op) {
    case opEqual: return "=";
    case opNotEqual: return "<>";
    case opGreater: return ">";
    case opLess: return "<";
    case opGreaterEqual: return ">=";
    case opLessEqual: return "<=";
    case opNot: return "NOT";
    case opAnd: return "AND";
    case opOr: return "OR";
    case opIn: return "IN";
    case opNotIn: return "NOT IN";
    case opBetween: return "BETWEEN";
    case opNotBetween: return "NOT BETWEEN";
    case opLike: return "LIKE";
    case opNotLike: return "NOT LIKE";
    case opIsNull: return "IS NULL";
    case opIsNotNull: return "IS NOT NULL";
    case opAdd: return "+";
    case opNegate: return "-";
    case opMultiply: return "*";
    case opDivide: return "/";
    case opConcat: return "||";
    case opUpper: return "UPPER";
    case opLower: return "LOWER";
    case opTrim: return "TRIM";
    case opLTrim: return "LTRIM";
    case opRTrim: return "RTRIM";
    case opLength: return "LENGTH";
    case opPos: return "POS";
    case opSubstring: return "SUBSTRING";
    case opSum: return "SUM";
    case opAvg: return "AVG";
    case opMin: return "MIN";
    case opMax: return "MAX";
    case opCount: return "COUNT";
    case opCountAll: return "COUNT(*)";
    case opNow: return "SYSDATE";
    case opCurrentDate: return "CURRENT_DATE";
    case opCurrentTime: return "CURRENT_TIME";
    case opToDate: return "TODATE";
    case opToString: return "TOSTRING";
    case opCast: return "CAST";
    default: return "unknown";
  }
}

// --- base ---

}  // namespace frim

// Clears the node's watcher before notifying it, so the watcher sees a node that no longer points
// back at it, and the notice is sent while the node is still intact, before the delete.
void std::default_delete<frim::TFTblExprNode>::operator()(frim::TFTblExprNode* node) const {
  if (node == nullptr) return;
  if (frim::TExprNodeWatcher* watcher = node->Watcher()) {
    node->SetWatcher(nullptr);
    watcher->NodeDying(*node);
  }
  delete node;
}

namespace frim {

// The watcher is not copied, so a copy starts without one. Each child is cloned through its own
// Clone, so the copy owns a separate subtree of the same derived types.
TFTblExprNode::TFTblExprNode(const TFTblExprNode& other)
    : IndentChar(other.IndentChar), operator_(other.operator_), depth_(other.depth_), result_(other.result_) {
  children_.reserve(other.children_.size());
  for (const auto& child : other.children_) children_.push_back(child->Clone());
}

// Depth grows to one more than the deepest child added. For example, a leaf has depth 1, a node
// with two leaves has depth 2, and adding a depth-2 child raises it to 3. Depth is not recomputed
// if a child's subtree changes after it is added.
void TFTblExprNode::AddChild(std::unique_ptr<TFTblExprNode> child) {
  depth_ = std::max(depth_, child->Depth() + 1);
  children_.push_back(std::move(child));
}

// all_of over no children is true, so a node with no fields below it depends on any source.
bool TFTblExprNode::DependsOn(const TExprSource& source) const {
  return std::all_of(children_.begin(), children_.end(), [&](const auto& c) { return c->DependsOn(source); });
}

// Joins the children's texts with the operator's name between them. For example, three children
// under opAnd give "a AND b AND c", and a single child gives its own text with no operator.
std::string TFTblExprNode::AsText() const {
  std::string text;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (i > 0) text += std::string(" ") + OperatorName(operator_) + " ";
    text += children_[i]->AsText();
  }
  return text;
}

bool TFTblExprNode::IsJoinCondition(const TExprSource&, const TExprSource&) const { return false; }

void TFTblExprNode::ResolveAliases(std::span<const TExprAlias> aliases) {
  for (auto& child : children_) child->ResolveAliases(aliases);
}

void TFTblExprNode::Bind(const TExprSource& source) {
  for (auto& child : children_) child->Bind(source);
}

// Evaluation needs an override in each evaluating subclass; the base only raises.
const Value& TFTblExprNode::Evaluate() { throw Exception("Unknown Operator"); }

void TFTblExprNode::ResetAggregates() {
  for (auto& child : children_) child->ResetAggregates();
}

void TFTblExprNode::Accumulate() {
  for (auto& child : children_) child->Accumulate();
}

int TFTblExprNode::DisplaySize() const { return 0; }

// Folds CommonType over the children, starting from ftUnknown, so a node with no children reports
// ftUnknown.
TFieldType TFTblExprNode::ResultType() const {
  TFieldType type = ftUnknown;
  for (const auto& child : children_) type = CommonType(type, child->ResultType());
  return type;
}

bool TFTblExprNode::HasAggregate() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->HasAggregate(); });
}

bool TFTblExprNode::IsConstant() const {
  return std::all_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsConstant(); });
}

// Each level adds two IndentChar. For example, indent 1 on an equality comparison writes two
// spaces, then "(=) TFTblExprNodeComparison", then CR LF.
void TFTblExprNode::Dump(int indent, std::string& out) const {
  out.append(static_cast<size_t>(indent) * 2, IndentChar);
  out += "(" + DumpName() + ") " + DumpTag() + "\r\n";
  for (const auto& child : children_) child->Dump(indent + 1, out);
}

// --- constants and fields ---

namespace {

// Wraps text in single quotes and doubles each embedded quote, so O'Neil becomes 'O''Neil'.
std::string QuoteText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Converts a copy, so the caller's value keeps its type.
std::string ValueText(const Value& value) {
  if (value.IsNull()) return "NULL";
  Value text = value;
  ConvertValue(text, ftString);
  return std::string(text.AsText());
}

}  // namespace

// Strings use the caller's size, and wide strings double it; types with no case, such as BLOBs,
// get 0.
int TypeDisplayWidth(TFieldType type, int string_size) {
  switch (type) {
    case ftString: return string_size;
    case ftWideString: return string_size * 2;
    case ftSmallint: return 6;
    case ftInteger:
    case ftAutoInc: return 11;
    case ftWord:
    case ftBoolean: return 5;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime: return 26;
    case ftCurrency: return 21;
    case ftLargeint: return 20;
    default: return 0;
  }
}

// A constant's Result is set once here, and Evaluate simply returns it.
TFTblExprNodeConst::TFTblExprNodeConst(Value value) { MutableResult() = std::move(value); }

std::string TFTblExprNodeConst::AsText() const {
  const Value& v = Result();
  if (v.IsNull()) return "NULL";
  // Strings and dates are quoted so that the text can be read back as a literal; numbers and
  // Booleans are not.
  if (IsStringType(v.Type()) || IsDateType(v.Type())) return QuoteText(ValueText(v));
  return ValueText(v);
}

std::string TFTblExprNodeConst::DumpName() const { return AsText(); }

// For strings this is one less than the value's Size, and at least 1. Wide strings halve the Size
// first.
int TFTblExprNodeConst::DisplaySize() const {
  const Value& v = Result();
  if (v.Type() == ftString) return std::max(1, v.Size() - 1);
  if (v.Type() == ftWideString) return std::max(1, v.Size() / 2 - 1);
  return TypeDisplayWidth(v.Type(), 0);
}

// Only an unambiguous match counts: a name found twice in the source (FindColumns returns 2) is
// treated like a missing one.
bool TFTblExprNodeField::DependsOn(const TExprSource& source) const {
  int index = -1;
  return source.FindColumns(qualifier_, field_name_, index) == 1;
}

// Names containing a space are bracketed, so qualifier t and field "Order Date" give t.[Order
// Date].
std::string TFTblExprNodeField::AsText() const {
  auto name = [](const std::string& n) {
    return n.find(' ') != std::string::npos ? "[" + n + "]" : n;
  };
  return qualifier_.empty() ? name(field_name_) : name(qualifier_) + "." + name(field_name_);
}

// Only unqualified references are rewritten. The first non-empty alias that matches
// case-insensitively wins, and its table name becomes the qualifier, even when that table name is
// empty.
void TFTblExprNodeField::ResolveAliases(std::span<const TExprAlias> aliases) {
  if (!qualifier_.empty()) return;
  for (const TExprAlias& alias : aliases) {
    if (!alias.Alias.empty() && AnsiSameText(alias.Alias, field_name_)) {
      field_name_ = alias.FieldName;
      qualifier_ = alias.TableName;
      return;
    }
  }
}

// The error argument is the qualifier, a dot and the name, so an unqualified field reads as
// ".name". The source is held by pointer and must outlive the node's use.
void TFTblExprNodeField::Bind(const TExprSource& source) {
  int index = -1;
  if (source.FindColumns(qualifier_, field_name_, index) != 1) {
    throw FTblException(2108, "", {qualifier_ + "." + field_name_});
  }
  source_ = &source;
  field_index_ = index;
}

// Each call reads the column afresh into Result, so the value follows the source's current row.
const Value& TFTblExprNodeField::Evaluate() {
  if (source_ == nullptr || field_index_ < 0) {
    throw FTblException(2108, "", {qualifier_ + "." + field_name_});
  }
  source_->ReadColumn(field_index_, MutableResult());
  return Result();
}

// An unbound field reports width 0, and ResultType reports ftUnknown, until Bind succeeds.
int TFTblExprNodeField::DisplaySize() const {
  if (source_ == nullptr) return 0;
  return TypeDisplayWidth(source_->ColumnType(field_index_), source_->ColumnSize(field_index_));
}

TFieldType TFTblExprNodeField::ResultType() const {
  return source_ == nullptr ? ftUnknown : source_->ColumnType(field_index_);
}

// --- arithmetic ---

namespace {

// Raises error 2093 with LargeInt for both type arguments and adds the operator to the detail
// text.
[[noreturn]] void Overflow(const char* op_name) {
  FTblException error(2093, "", {"LargeInt", "LargeInt"});
  error.SetDetail(std::string("Integer overflow in operator '") + op_name + "'");
  throw error;
}

// An exact integer result in the narrowest of `type`, Integer and LargeInt
// that holds it.
void SetWidened(Value& out, TFieldType type, int64_t v) {
  // For example, two Smallint values 30000 + 30000 = 60000 do not fit int16. The type is not
  // LargeInt and 60000 fits int32, so the result is an Integer. A Word result of -1 also becomes
  // an Integer. AutoInc results are stored as Integer, and a LargeInt type always stays LargeInt.
  if (type == ftSmallint && v >= INT16_MIN && v <= INT16_MAX) {
    out.SetSmallInt(static_cast<int16_t>(v));
  } else if (type == ftWord && v >= 0 && v <= UINT16_MAX) {
    out.SetWord(static_cast<uint16_t>(v));
  } else if (type != ftLargeint && v >= INT32_MIN && v <= INT32_MAX) {
    out.SetInteger(static_cast<int32_t>(v));
  } else {
    out.SetLargeInt(v);
  }
}

// Both operands in their common type, or the operator's error.
TFieldType Promote(Value& left, Value& right, int32_t code, const char* op_name) {
  // The caller's error code is raised with the operator name when the two types have no common
  // type.
  const TFieldType type = CommonType(left.Type(), right.Type());
  if (type == ftUnknown) throw FTblException(code, "", {op_name});
  ConvertValue(left, type);
  ConvertValue(right, type);
  return type;
}

}  // namespace

void AddValues(Value& acc, const Value& operand, const char* op_name) {
  // A NULL accumulator stays NULL, and a NULL operand leaves the accumulator unchanged, so the
  // result depends on which side is NULL.
  if (acc.IsNull() || operand.IsNull()) return;
  // Promote converts both of its arguments, so the operand is copied first to leave the caller's
  // value as it was.
  Value right = operand;
  const TFieldType type = Promote(acc, right, 2091, op_name);
  switch (type) {
    case ftString:
      acc.SetString(std::string(acc.AsText()) + std::string(right.AsText()));
      break;
    case ftWideString:
      acc.SetWideString(acc.AsWide() + right.AsWide());
      break;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t sum = 0;
      // The sum is checked in 64 bits and then narrowed by SetWidened. For example, Integer
      // 2147483647 + 1 fits int64 but not int32, so it becomes a LargeInt.
      if (__builtin_add_overflow(acc.AsInt(), right.AsInt(), &sum)) Overflow(op_name);
      SetWidened(acc, type, sum);
      break;
    }
    case ftFloat:
      acc.SetFloat(acc.AsDouble() + right.AsDouble());
      break;
    case ftCurrency:
      acc.SetCurrency(acc.AsDouble() + right.AsDouble());
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      // A conversion failure on the summed date or time is reported as error 2093, naming Float
      // and the target type.
      try {
        acc.SetDayTime(type, acc.AsDayTime() + right.AsDayTime());
      } catch (const EConvertError&) {
        throw FTblException(2093, "", {"Float", TypeDisplayName(type)});
      }
      break;
    default:
      throw FTblException(2091, "", {op_name});
  }
}

void MultiplyValues(Value& result, const Value& left_in, const Value& right_in) {
  // The NULL result keeps the operands' common type, so the column type stays the same as for a
  // non-NULL product.
  if (left_in.IsNull() || right_in.IsNull()) {
    result.SetNull(CommonType(left_in.Type(), right_in.Type()));
    return;
  }
  // Both operands are copied so that Promote can convert them without touching the children's
  // results.
  Value left = left_in, right = right_in;
  const TFieldType type = Promote(left, right, 2091, "*");
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t product = 0;
      if (__builtin_mul_overflow(left.AsInt(), right.AsInt(), &product)) Overflow("*");
      SetWidened(result, type, product);
      break;
    }
    case ftFloat:
      result.SetFloat(left.AsDouble() * right.AsDouble());
      break;
    case ftCurrency:
      result.SetCurrency(left.AsDouble() * right.AsDouble());
      break;
    // Strings, dates and other types that promote to a non-numeric type raise 2091 for "*".
    default:
      throw FTblException(2091, "", {"*"});
  }
}

// Both sides are converted to Float, so integer division is not truncated: 7 / 2 gives 3.5. The
// NULL result is also typed Float, matching ResultType.
void DivideValues(Value& result, const Value& left_in, const Value& right_in) {
  if (left_in.IsNull() || right_in.IsNull()) {
    result.SetNull(ftFloat);
    return;
  }
  Value left = left_in, right = right_in;
  ConvertValue(left, ftFloat);
  ConvertValue(right, ftFloat);
  // A zero divisor raises EZeroDivide instead of producing infinity.
  if (right.AsDouble() == 0) throw EZeroDivide();
  result.SetFloat(left.AsDouble() / right.AsDouble());
}

void NegateValue(Value& value) {
  if (value.IsNull()) return;
  switch (value.Type()) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftLargeint: {
      // INT64_MIN has no positive counterpart in 64 bits, so it raises. A Word is negated as an
      // Integer, because a negative result cannot be a Word. Smallint -32768 negates to 32768,
      // which widens to Integer.
      const int64_t v = value.AsInt();
      if (v == INT64_MIN) Overflow("-");
      SetWidened(value, value.Type() == ftWord ? ftInteger : value.Type(), -v);
      break;
    }
    case ftFloat:
      value.SetFloat(-value.AsDouble());
      break;
    // Types not listed, including strings and dates, raise 2089.
    default:
      throw FTblException(2089, "", {"-"});
  }
}

const Value& TFTblExprNodeArithmetic::Evaluate() {
  Value& result = MutableResult();
  switch (Operator()) {
    // Folds left to right into Result, starting from a copy of the first child. For example, 1 +
    // NULL + 2 gives 3, while NULL + 1 stays NULL.
    case opAdd:
    case opConcat:
      result = EvaluateChild(0);
      for (size_t i = 1; i < Children().size(); ++i) AddValues(result, EvaluateChild(i), OperatorName(Operator()));
      break;
    case opNegate:
      result = EvaluateChild(0);
      NegateValue(result);
      break;
    // Only the first two children are used. The left value is held in a local copy while the right
    // child is evaluated.
    case opMultiply: {
      Value left = EvaluateChild(0);
      MultiplyValues(result, left, EvaluateChild(1));
      break;
    }
    case opDivide: {
      Value left = EvaluateChild(0);
      DivideValues(result, left, EvaluateChild(1));
      break;
    }
    default:
      throw Exception("Unknown Operator");
  }
  return Result();
}

TFieldType TFTblExprNodeArithmetic::ResultType() const {
  // Division always yields Float, as DivideValues does; every other operator takes the children's
  // common type.
  if (Operator() == opDivide) return ftFloat;
  return TFTblExprNode::ResultType();
}

int TFTblExprNodeArithmetic::DisplaySize() const {
  // A width is given only for string concatenation: each string child contributes its own width,
  // and any other child contributes its type's fixed width. For example, a 10-character field plus
  // an Integer gives 21.
  if (Operator() != opAdd && Operator() != opConcat) return 0;
  if (!IsStringType(ResultType())) return 0;
  int size = 0;
  for (const auto& child : Children()) {
    const TFieldType t = child->ResultType();
    size += IsStringType(t) ? child->DisplaySize() : TypeDisplayWidth(t, 0);
  }
  return ResultType() == ftWideString ? size * 2 : size;
}

std::string TFTblExprNodeArithmetic::AsText() const {
  // Negation prints as a prefix; every other operator is wrapped in parentheses so that nesting
  // survives a round trip to text.
  if (Operator() == opNegate) return "-" + Child(0).AsText();
  return "(" + TFTblExprNode::AsText() + ")";
}

// --- comparisons and logic ---

namespace {

// A NULL Boolean is UNKNOWN.
void SetLogic(Value& out, int state) {  // 0 false, 1 true, 2 unknown
  // State 2 becomes a NULL Boolean, which is how UNKNOWN travels up the tree.
  if (state == 2) {
    out.SetNull(ftBoolean);
  } else {
    out.SetBoolean(state == 1);
  }
}

// A non-Boolean value is converted on a copy, and a NULL value of any type is UNKNOWN.
int LogicOf(const Value& value) {
  if (value.IsNull()) return 2;
  if (value.Type() == ftBoolean) return value.AsBool() ? 1 : 0;
  Value copy = value;
  ConvertValue(copy, ftBoolean);
  return copy.AsBool() ? 1 : 0;
}

// NOT UNKNOWN stays UNKNOWN; otherwise 0 and 1 swap.
int Negate(int state) { return state == 2 ? 2 : 1 - state; }

}  // namespace

const Value& TFTblExprNodeComparison::Evaluate() {
  // The left value is copied before the right child is evaluated.
  Value left = EvaluateChild(0);
  const TCompareResult c = CompareValues(left, EvaluateChild(1));
  // Any outcome other than less, equal or greater, such as a NULL operand, leaves the state
  // UNKNOWN.
  int state = 2;
  if (c == TCompareResult::kLess || c == TCompareResult::kEqual || c == TCompareResult::kGreater) {
    switch (Operator()) {
      case opEqual: state = c == TCompareResult::kEqual; break;
      case opNotEqual: state = c != TCompareResult::kEqual; break;
      case opGreater: state = c == TCompareResult::kGreater; break;
      case opLess: state = c == TCompareResult::kLess; break;
      case opGreaterEqual: state = c != TCompareResult::kLess; break;
      case opLessEqual: state = c != TCompareResult::kGreater; break;
      default: throw Exception("Unknown Operator");
    }
  }
  SetLogic(MutableResult(), state);
  return Result();
}

bool TFTblExprNodeComparison::IsJoinCondition(const TExprSource& left, const TExprSource& right) const {
  // Only an equality whose two sides are both plain field references qualifies, in either order,
  // such as a.id = b.id or b.id = a.id.
  if (Operator() != opEqual) return false;
  const auto* a = dynamic_cast<const TFTblExprNodeField*>(&Child(0));
  const auto* b = dynamic_cast<const TFTblExprNodeField*>(&Child(1));
  if (a == nullptr || b == nullptr) return false;
  return (a->DependsOn(left) && b->DependsOn(right)) || (a->DependsOn(right) && b->DependsOn(left));
}

bool TFTblExprNodeBoolean::IsIntegerList() {
  // The answer is cached for the node's lifetime. in_list_ is set to -1 before the scan, so any
  // early return leaves "not a list" recorded. For example, IN (5, 1, 3) stores {1, 3, 5}. A NULL,
  // a non-integer or a non-constant element leaves -1.
  if (in_list_ == 0) {
    in_list_ = -1;
    std::vector<int64_t> values;
    for (size_t i = 1; i < Children().size(); ++i) {
      const auto* constant = dynamic_cast<const TFTblExprNodeConst*>(Children()[i].get());
      if (constant == nullptr) return false;
      const Value& v = constant->Result();
      if (v.IsNull() || !IsIntegerType(v.Type())) return false;
      values.push_back(v.AsInt());
    }
    std::sort(values.begin(), values.end());
    in_values_ = std::move(values);
    in_list_ = 1;
  }
  return in_list_ == 1;
}

const Value& TFTblExprNodeBoolean::Evaluate() {
  int state = 0;
  switch (Operator()) {
    case opNot:
      state = Negate(LogicOf(EvaluateChild(0)));
      break;
    // With no children the result is TRUE. Children after the first non-TRUE one are not
    // evaluated.
    case opAnd:
      state = 1;
      for (size_t i = 0; i < Children().size(); ++i) {
        const int s = LogicOf(EvaluateChild(i));
        if (s != 1) {
          state = s;  // the first UNKNOWN or FALSE decides
          break;
        }
      }
      break;
    // The first TRUE ends the scan. Otherwise the result is UNKNOWN if any child was UNKNOWN and
    // FALSE if none was.
    case opOr: {
      bool unknown = false;
      state = 0;
      for (size_t i = 0; i < Children().size(); ++i) {
        const int s = LogicOf(EvaluateChild(i));
        if (s == 1) {
          state = 1;
          break;
        }
        unknown = unknown || s == 2;
      }
      if (state == 0 && unknown) state = 2;
      break;
    }
    case opIn:
    case opNotIn: {
      Value tested = EvaluateChild(0);
      // A NULL tested value makes both IN and NOT IN UNKNOWN without evaluating the list.
      if (tested.IsNull()) {
        state = 2;
        break;
      }
      state = 0;
      // The sorted search is used only when both the tested value and every list element are
      // integers; a Float tested value takes the comparison loop.
      if (IsIntegerType(tested.Type()) && IsIntegerList()) {
        state = std::binary_search(in_values_.begin(), in_values_.end(), tested.AsInt()) ? 1 : 0;
      } else {
        for (size_t i = 1; i < Children().size(); ++i) {
          const TCompareResult c = CompareValues(tested, EvaluateChild(i));
          if (c == TCompareResult::kEqual) {
            state = 1;
            break;
          }
          // A NULL element makes the result UNKNOWN unless a later element matches. For example, 3
          // IN (1, NULL) is UNKNOWN, and so is 3 NOT IN (1, NULL).
          if (c == TCompareResult::kRightNull) state = 2;
        }
      }
      if (Operator() == opNotIn) state = Negate(state);
      break;
    }
    case opBetween:
    case opNotBetween: {
      Value tested = EvaluateChild(0);
      if (tested.IsNull()) {
        state = 2;
        break;
      }
      // low is copied because high is a reference to the third child's result, which stays valid
      // because it is read before anything else is evaluated.
      Value low = EvaluateChild(1);
      const Value& high = EvaluateChild(2);
      const bool below = !low.IsNull() && CompareValues(tested, low) == TCompareResult::kLess;
      const bool above = !high.IsNull() && CompareValues(tested, high) == TCompareResult::kGreater;
      // A NULL bound can still give FALSE if the other bound excludes the value. For example, 0
      // BETWEEN 1 AND NULL is FALSE, while 5 BETWEEN 1 AND NULL is UNKNOWN.
      if (below || above) {
        state = 0;
      } else {
        state = low.IsNull() || high.IsNull() ? 2 : 1;
      }
      if (Operator() == opNotBetween) state = Negate(state);
      break;
    }
    case opLike:
    case opNotLike: {
      Value text = EvaluateChild(0);
      Value pattern = EvaluateChild(1);
      const TFieldType type = CommonType(text.Type(), pattern.Type());
      // Raises 2114 unless the two operands share a string type, so LIKE on numbers or dates is
      // rejected.
      if (!IsStringType(type)) throw FTblException(2114, "", {"LIKE"});
      // A NULL operand counts as the empty text.
      if (text.IsNull()) type == ftString ? text.SetString("") : text.SetWideString(u"");
      if (pattern.IsNull()) type == ftString ? pattern.SetString("") : pattern.SetWideString(u"");
      ConvertValue(text, type);
      ConvertValue(pattern, type);
      // The result is never UNKNOWN here, because NULL operands were replaced by empty text.
      const bool match = type == ftString ? LikeMatch(text.AsText(), pattern.AsText(), false)
                                          : LikeMatchWide(text.AsWide(), pattern.AsWide(), false);
      state = (match ? 1 : 0);
      if (Operator() == opNotLike) state = Negate(state);
      break;
    }
    case opIsNull:
      // IS NULL and IS NOT NULL never give UNKNOWN.
      state = EvaluateChild(0).IsNull() ? 1 : 0;
      break;
    case opIsNotNull:
      state = EvaluateChild(0).IsNull() ? 0 : 1;
      break;
    default:
      throw Exception("Unknown Operator");
  }
  SetLogic(MutableResult(), state);
  return Result();
}

// Renders each form in its SQL shape, such as x NOT IN (1, 2) or x BETWEEN a AND b. AND, OR and
// LIKE fall back to the parenthesized operator list.
std::string TFTblExprNodeBoolean::AsText() const {
  switch (Operator()) {
    case opNot:
      return "NOT " + Child(0).AsText();
    case opIsNull:
    case opIsNotNull:
      return Child(0).AsText() + " " + OperatorName(Operator());
    case opIn:
    case opNotIn: {
      std::string text = Child(0).AsText() + " " + OperatorName(Operator()) + " (";
      for (size_t i = 1; i < Children().size(); ++i) text += (i > 1 ? ", " : "") + Child(i).AsText();
      return text + ")";
    }
    case opBetween:
    case opNotBetween:
      return Child(0).AsText() + " " + OperatorName(Operator()) + " " + Child(1).AsText() + " AND " +
             Child(2).AsText();
    default:
      return "(" + TFTblExprNode::AsText() + ")";
  }
}

// --- a dataset as a source ---

TDataSetExprSource::TDataSetExprSource(TDataSet& dataset, std::string table_name, std::string alias)
    : dataset_(dataset), table_name_(std::move(table_name)), alias_(std::move(alias)) {}

// A non-empty qualifier must match the table name, or a non-empty alias, case-insensitively;
// otherwise nothing matches. All fields with the name are counted, and index receives the first.
// For example, fields "ID" and "id" give 2, which Bind rejects.
int TDataSetExprSource::FindColumns(std::string_view qualifier, std::string_view name, int& index) const {
  if (!qualifier.empty() && !AnsiSameText(qualifier, table_name_) &&
      !(alias_.size() > 0 && AnsiSameText(qualifier, alias_))) {
    return 0;
  }
  int found = 0;
  for (int i = 0; i < dataset_.FieldCount(); ++i) {
    if (AnsiSameText(dataset_.Fields()[i].FieldName(), name)) {
      if (found == 0) index = i;
      ++found;
    }
  }
  return found;
}

TFieldType TDataSetExprSource::ColumnType(int index) const { return dataset_.Fields()[index].DataType(); }

int TDataSetExprSource::ColumnSize(int index) const { return dataset_.Fields()[index].Size(); }

// A NULL field still yields a value typed as the field, so the column type survives NULL rows.
void LoadValue(const TField& field, Value& out) {
  const TFieldType type = field.DataType();
  if (field.IsNull()) {
    out.SetNull(type);
    return;
  }
  switch (type) {
    // Fixed-length character fields load as plain strings, and BCD fields load as Float.
    case ftString:
    case ftFixedChar:
      out.SetString(field.AsString());
      break;
    case ftWideString:
      // The field's text is converted from UTF-8 to UTF-16 for a wide string.
      out.SetWideString(Utf8ToUtf16(field.AsString()));
      break;
    case ftSmallint:
      out.SetSmallInt(static_cast<int16_t>(field.AsInteger()));
      break;
    case ftWord:
      out.SetWord(static_cast<uint16_t>(field.AsInteger()));
      break;
    case ftInteger:
      out.SetInteger(field.AsInteger());
      break;
    case ftAutoInc:
      out.SetAutoInc(field.AsInteger());
      break;
    case ftLargeint:
      out.SetLargeInt(field.AsLargeInt());
      break;
    case ftBoolean:
      out.SetBoolean(field.AsBoolean());
      break;
    case ftFloat:
    case ftBCD:
      out.SetFloat(field.AsFloat());
      break;
    case ftCurrency:
      out.SetCurrency(field.AsFloat());
      break;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      out.SetDayTime(type, field.AsDateTime());
      break;
    }
    // Any other type, such as a BLOB, is kept as raw bytes under the field's own type.
    default: {
      Variant v = field.Value();
      out.SetBytes(type, v.AsBytes());
      break;
    }
  }
}

void TDataSetExprSource::ReadColumn(int index, Value& out) const { LoadValue(dataset_.Fields()[index], out); }

}  // namespace frim
