// Evaluation of the function nodes: CAST, LASTAUTOINC, the aggregates, the
// string functions and the date functions.
#include <algorithm>

#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/sql/date_formater.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_expression.h"

namespace frim {
namespace {

// Joins the children's SQL text in order, with no separator before the first item; a node with no
// children gives the empty string.
std::string ArgumentsText(const TFTblExprNode& node, std::string_view separator = ", ") {
  std::string text;
  for (size_t i = 0; i < node.Children().size(); ++i) {
    if (i > 0) text += separator;
    text += node.Child(i).AsText();
  }
  return text;
}

}  // namespace

// --- CAST ---

const Value& TFTblExprNodeCast::Evaluate() {
  // The child's value is copied into this node's result before conversion, so only the copy is
  // changed.
  Value& result = MutableResult();
  result = EvaluateChild(0);
  ConvertValue(result, target_type_);
  return Result();
}

std::string TFTblExprNodeCast::AsText() const {
  return "CAST(" + Child(0).AsText() + " AS " + TypeDisplayName(target_type_) + ")";
}

// A width is reported only for string targets. For example, CAST of an Integer AS WideString takes
// the Integer's display width and doubles it, while a String source keeps its child's own size.
int TFTblExprNodeCast::DisplaySize() const {
  if (!IsStringType(target_type_)) return 0;
  const TFieldType source = Child(0).ResultType();
  const int size = IsStringType(source) ? Child(0).DisplaySize() : TypeDisplayWidth(source, 0);
  return target_type_ == ftWideString ? size * 2 : size;
}

// --- LASTAUTOINC ---

const Value& TFTblExprNodeSystem::Evaluate() {
  // Without a reader callback there is nothing to ask for the counter, so evaluation raises 1070
  // instead of calling it.
  if (!reader_) throw FTblException(1070, "");
  MutableResult().SetInteger(reader_(table_name_, password_, in_memory_));
  return Result();
}

std::string TFTblExprNodeSystem::AsText() const {
  return std::string("LASTAUTOINC(") + (in_memory_ ? "MEMORY " : "") + table_name_ + ")";
}

// --- aggregates ---

TFTblExprNodeAggregated::TFTblExprNodeAggregated(uint8_t op, bool distinct)
    : TFTblExprNodeOf(op), distinct_(distinct) {
  // The starting result is set as soon as the node exists, so an aggregate read before any row
  // gives NULL, or 0 for the COUNT forms.
  ResetAggregates();
}

// SUM widens integer inputs to Largeint so that a sum over many Integer rows has 64 bits of room.
// AVG is always Float, and MIN and MAX keep the argument's type. The COUNT forms reach the
// default.
TFieldType TFTblExprNodeAggregated::ResultType() const {
  switch (Operator()) {
    case opSum: {
      const TFieldType arg = Child(0).ResultType();
      // Money keeps its cents: a Currency sum stays Currency.
      return arg == ftFloat || arg == ftCurrency ? arg : ftLargeint;
    }
    case opAvg: return ftFloat;
    case opMin:
    case opMax: return Child(0).ResultType();
    default: return ftInteger;
  }
}

int TFTblExprNodeAggregated::DisplaySize() const {
  const TFieldType type = ResultType();
  if (IsStringType(type)) return Child(0).DisplaySize();
  return TypeDisplayWidth(type, 0);
}

// Called before a new set of rows. It clears the AVG running sum and row count. The COUNT forms
// restart at 0; the others restart at a NULL of their result type, or at an untyped NULL while the
// node has no child to take a type from.
void TFTblExprNodeAggregated::ResetAggregates() {
  count_ = 0;
  sum_.SetNull(ftFloat);
  switch (Operator()) {
    case opCount:
    case opCountAll:
      MutableResult().SetInteger(0);
      break;
    default:
      MutableResult().SetNull(Children().empty() ? ftUnknown : ResultType());
      break;
  }
}

// Folds one more row into the result, which always holds the value so far, so no separate
// finishing step is needed.
void TFTblExprNodeAggregated::Accumulate() {
  Value& result = MutableResult();
  // The count stays Integer while it fits and moves to Largeint beyond INT32_MAX, for example at
  // 2147483648 rows.
  auto set_count = [&] {
    if (count_ <= INT32_MAX) {
      result.SetInteger(static_cast<int32_t>(count_));
    } else {
      result.SetLargeInt(count_);
    }
  };
  // COUNT(*) counts rows without evaluating any argument.
  if (Operator() == opCountAll) {
    ++count_;
    set_count();
    return;
  }
  const Value& value = EvaluateChild(0);
  switch (Operator()) {
    case opCount:
      if (!value.IsNull()) ++count_;
      set_count();
      break;
    case opSum:
    case opAvg: {
      const char* name = Operator() == opSum ? "sum" : "avg";
      // The type check comes before the NULL test, so a typed NULL of a non-numeric type still
      // raises 2109, while an untyped NULL is skipped.
      if (value.Type() != ftUnknown && !IsNumericType(value.Type())) throw FTblException(2109, "", {name});
      if (value.IsNull()) break;
      if (Operator() == opSum) {
        // The first non-NULL value seeds the sum, converted to the type ResultType reports; later
        // rows are folded in through AddValues.
        if (result.IsNull()) {
          result = value;
          const TFieldType t = value.Type();
          ConvertValue(result, t == ftFloat || t == ftCurrency ? t : ftLargeint);
        } else {
          AddValues(result, value, "+");
        }
      } else {
        // AVG keeps its own float sum and a count of non-NULL rows, and recomputes the mean on
        // each row. For example, 2, NULL, 4 gives sum 6, count 2 and result 3.0.
        Value number = value;
        ConvertValue(number, ftFloat);
        sum_.SetFloat((sum_.IsNull() ? 0.0 : sum_.AsDouble()) + number.AsDouble());
        ++count_;
        result.SetFloat(sum_.AsDouble() / static_cast<double>(count_));
      }
      break;
    }
    case opMin:
    case opMax: {
      if (value.IsNull()) break;
      if (result.IsNull()) {
        result = value;
        break;
      }
      // On a tie the earlier value is kept, since only a strictly smaller or greater value
      // replaces it.
      const TCompareResult c = CompareValues(value, result);
      if ((Operator() == opMin && c == TCompareResult::kLess) ||
          (Operator() == opMax && c == TCompareResult::kGreater)) {
        result = value;
      }
      break;
    }
    default:
      throw Exception("Unknown Operator");
  }
}

std::string TFTblExprNodeAggregated::AsText() const {
  if (Operator() == opCountAll) return "COUNT(*)";
  return std::string(OperatorName(Operator())) + "(" + (distinct_ ? "DISTINCT " : "") + Child(0).AsText() + ")";
}

// --- string functions ---

namespace {

// opRTrim and any operator not listed share the last code.
int32_t NotStringCode(uint8_t op) {
  switch (op) {
    case opUpper: return 2098;
    case opLower: return 2099;
    case opTrim: return 2100;
    case opLTrim: return 2101;
    default: return 2102;
  }
}

// Every byte up to and including space counts as blank, so tabs, newlines and other control bytes
// are trimmed too.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Byte offset of the 0-based character `chars` of text (its size when past the end).
size_t CharOffset(std::string_view text, int64_t chars) {
  // Each character advances at least one byte, so a zero size from NextCharSize cannot stall the
  // loop. On a text whose second character takes two bytes, 2 characters give offset 3.
  size_t pos = 0;
  while (chars > 0 && pos < text.size()) {
    pos += std::max<size_t>(1, NextCharSize(text, pos));
    --chars;
  }
  // The clamp keeps the offset inside the text when a multi-byte step runs past the end.
  return std::min(pos, text.size());
}

// String, WideString or an untyped NULL.
bool IsTextOperand(const Value& v) { return IsStringType(v.Type()) || (v.IsNull() && v.Type() == ftUnknown); }

}  // namespace

const Value& TFTblExprNodeStringFunction::Evaluate() {
  Value& result = MutableResult();
  const uint8_t op = Operator();
  switch (op) {
    case opUpper:
    case opLower:
    case opTrim:
    case opLTrim:
    case opRTrim: {
      Value arg = EvaluateChild(0);
      if (arg.IsNull()) {
        result.SetString("");  // a NULL argument gives the empty text
        break;
      }
      // A non-text argument is converted to text first; when that fails, the conversion's error is
      // replaced by the function's own code from NotStringCode.
      try {
        ConvertValue(arg, ftString);
      } catch (const FTblException&) {
        throw FTblException(NotStringCode(op), "", {OperatorName(op)});
      }
      std::string_view text = arg.AsText();
      if (op == opUpper) {
        result.SetString(AnsiUpperCase(text));
      } else if (op == opLower) {
        result.SetString(AnsiLowerCase(text));
      } else {
        // Trimming moves indexes on the view: LTRIM moves only begin, RTRIM only end, and TRIM
        // both. For example, '  ab ' gives 'ab' for TRIM and 'ab ' for LTRIM.
        size_t begin = 0, end = text.size();
        if (op != opRTrim) {
          while (begin < end && IsBlankChar(text[begin])) ++begin;
        }
        if (op != opLTrim) {
          while (end > begin && IsBlankChar(text[end - 1])) --end;
        }
        result.SetString(text.substr(begin, end - begin));
      }
      break;
    }
    case opLength: {
      const Value& arg = EvaluateChild(0);
      // Only text or an untyped NULL is accepted, and NULL gives length 0. A WideString counts
      // UTF-16 units; narrow text counts characters through CharCount, not bytes.
      if (!IsTextOperand(arg)) throw FTblException(2121, "", {"LENGTH"});
      if (arg.IsNull()) {
        result.SetInteger(0);
      } else if (arg.Type() == ftWideString) {
        result.SetInteger(static_cast<int32_t>(arg.AsWide().size()));
      } else {
        result.SetInteger(static_cast<int32_t>(CharCount(arg.AsText())));
      }
      break;
    }
    case opPos: {
      Value needle = EvaluateChild(0);
      const Value& haystack = EvaluateChild(1);
      if (!IsTextOperand(needle)) throw FTblException(2122, "", {"POS"});
      if (!IsTextOperand(haystack)) throw FTblException(2123, "", {"POS"});
      int64_t position = 0;
      // When either side is WideString, both are compared as UTF-16 and the index found is already
      // in units. An empty or NULL needle gives 0, not 1.
      if (needle.Type() == ftWideString || haystack.Type() == ftWideString) {
        Value a = needle, b = haystack;
        ConvertValue(a, ftWideString);
        ConvertValue(b, ftWideString);
        const std::u16string na = a.IsNull() ? u"" : a.AsWide();
        const std::u16string nb = b.IsNull() ? u"" : b.AsWide();
        const size_t found = na.empty() ? std::u16string::npos : nb.find(na);
        position = found == std::u16string::npos ? 0 : static_cast<int64_t>(found) + 1;
      } else {
        const std::string_view na = needle.IsNull() ? std::string_view() : needle.AsText();
        const std::string_view nb = haystack.IsNull() ? std::string_view() : haystack.AsText();
        const size_t found = na.empty() ? std::string_view::npos : nb.find(na);
        // The byte offset becomes a 1-based character position. For example, needle 'c' in 'abc'
        // is found at byte 2, CharCount of 'ab' is 2, so the position is 3.
        position = found == std::string_view::npos ? 0 : static_cast<int64_t>(CharCount(nb.substr(0, found))) + 1;
      }
      result.SetInteger(static_cast<int32_t>(position));
      break;
    }
    case opSubstring: {
      Value source = EvaluateChild(0);
      if (!IsTextOperand(source)) throw FTblException(2125, "", {"SUBSTRING"});
      // Start and count must be Integer or AutoInc values; other integer types such as Largeint
      // are refused with 2107.
      auto integer_arg = [&](size_t i) {
        const Value& v = EvaluateChild(i);
        if (v.IsNull() || (v.Type() != ftInteger && v.Type() != ftAutoInc)) throw FTblException(2107, "");
        return v.AsInt();
      };
      int64_t start = integer_arg(1);
      const bool has_count = Children().size() > 2;
      const int64_t count = has_count ? integer_arg(2) : INT64_MAX;
      // A start of 0 or less begins at the first character without shortening the count. Without a
      // count, everything to the end is taken.
      if (start < 1) start = 1;
      if (source.Type() == ftWideString) {
        const std::u16string text = source.AsWide();
        // A WideString is indexed in UTF-16 units. A start past the end, or a count of 0 or less,
        // gives empty text. The count is capped at INT32_MAX before substr, which clips at the
        // end.
        if (count <= 0 || static_cast<uint64_t>(start) > text.size()) {
          result.SetWideString(u"");
        } else {
          result.SetWideString(std::u16string_view(text).substr(static_cast<size_t>(start - 1),
                                                                 static_cast<size_t>(std::min<int64_t>(count, INT32_MAX))));
        }
      } else {
        const std::string_view text = source.IsNull() ? std::string_view() : source.AsText();
        if (count <= 0) {
          result.SetString("");
        } else {
          // Narrow text is cut by characters: begin is the start's byte offset, and end adds count
          // characters measured from there. Both offsets clamp to the text, so a start past the
          // end gives empty text.
          const size_t begin = CharOffset(text, start - 1);
          const size_t end = begin + CharOffset(text.substr(begin), count);
          result.SetString(text.substr(begin, end - begin));
        }
      }
      break;
    }
    default:
      throw Exception("Unknown Operator");
  }
  return Result();
}

std::string TFTblExprNodeStringFunction::AsText() const {
  if (Operator() == opPos) return "POS(" + Child(0).AsText() + " IN " + Child(1).AsText() + ")";
  return std::string(OperatorName(Operator())) + "(" + ArgumentsText(*this) + ")";
}

TFieldType TFTblExprNodeStringFunction::ResultType() const {
  switch (Operator()) {
    case opLength:
    case opPos: return ftInteger;
    case opSubstring: return Child(0).ResultType() == ftWideString ? ftWideString : ftString;
    default: return ftString;
  }
}

int TFTblExprNodeStringFunction::DisplaySize() const {
  if (Operator() == opLength || Operator() == opPos) return 11;
  const TFieldType source = Child(0).ResultType();
  return IsStringType(source) ? Child(0).DisplaySize() : TypeDisplayWidth(source, 0);
}

// --- date functions ---

TFTblExprNodeDateFunction::TFTblExprNodeDateFunction(uint8_t op, std::string format)
    : TFTblExprNodeOf(op), format_(std::move(format)) {
  // Only opToDate and opToString use a format, so formater_ stays null for the other operators. It
  // is built once here rather than on each row, and DisplaySize dereferences it only for
  // opToString.
  if (op == opToDate || op == opToString) formater_ = std::make_shared<const TDateFormater>(format_);
}

const Value& TFTblExprNodeDateFunction::Evaluate() {
  Value& result = MutableResult();
  switch (Operator()) {
    case opNow:
      result.SetDayTime(ftDateTime, Now());
      break;
    case opCurrentDate:
      result.SetDayTime(ftDate, Date());
      break;
    case opCurrentTime:
      result.SetDayTime(ftTime, Now());
      break;
    case opToDate: {
      Value text = EvaluateChild(0);
      // A NULL argument gives a NULL of the result type. Any other value is converted to text
      // first, so a number is parsed from its text form.
      if (text.IsNull()) {
        result.SetNull(ftDateTime);
        break;
      }
      ConvertValue(text, ftString);
      result.SetDayTime(ftDateTime, formater_->Parse(text.AsText()));
      break;
    }
    case opToString: {
      const Value& value = EvaluateChild(0);
      if (value.IsNull()) {
        result.SetNull(ftString);
        break;
      }
      // NULL is handled first, so it never raises; any other value must be a date, time or
      // date-time.
      if (!IsDateType(value.Type())) throw FTblException(2140, "");
      result.SetString(formater_->Format(value.AsDayTime()));
      break;
    }
    default:
      throw Exception("Unknown Operator");
  }
  return Result();
}

std::string TFTblExprNodeDateFunction::AsText() const {
  // Each single quote is doubled so the printed format reads back as one SQL string literal; for
  // example, the format it's becomes 'it''s'.
  auto quoted = [this] {
    std::string text = "'";
    for (char c : format_) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
  };
  switch (Operator()) {
    case opToDate:
    case opToString:
      return std::string(OperatorName(Operator())) + "(" + Child(0).AsText() + ", " + quoted() + ")";
    default:
      return OperatorName(Operator());
  }
}

TFieldType TFTblExprNodeDateFunction::ResultType() const {
  switch (Operator()) {
    case opCurrentDate: return ftDate;
    case opCurrentTime: return ftTime;
    case opToString: return ftString;
    default: return ftDateTime;
  }
}

int TFTblExprNodeDateFunction::DisplaySize() const {
  if (Operator() == opToString) return formater_->Width();
  return 26;
}

// The clock functions always report non-constant, so they are read again on each evaluation; the
// two conversions defer to the base node's test.
bool TFTblExprNodeDateFunction::IsConstant() const {
  if (Operator() == opToDate || Operator() == opToString) return TFTblExprNode::IsConstant();
  return false;
}

}  // namespace frim
