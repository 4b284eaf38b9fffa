/*
 * Reads a filter text into a flat list of operations by recursive descent, then evaluates that
 * list either over every record of the table or on one record. Reader appends straight into the
 * parser's operation list. Each condition gets its field number and converted constant through the
 * shared TRecordMatcher while the data manager's lock is held. Evaluate and Test walk the list
 * with the same expression, term and factor shape the reader used, each advancing one position
 * index. Both demand a non-empty list, and both raise the malformed-list error when the walk stops
 * short or runs past the end.
 */
#include "engine/filter/search_parser.h"

#include <mutex>

#include "engine/platform/exception.h"
#include "engine/platform/format.h"
#include "engine/tables/data_manager.h"

namespace frim {
namespace {

// Blanks are every control character and the space, as trimming sees them.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Only A-Z is folded. Every keyword passed to MatchWord is lower case, so comparing the folded
// text against it makes keywords ignore letter case.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Empty text counts as blank. Parse then leaves no operations, and FieldName rejects both "[]" and
// "[  ]".
bool IsBlankText(std::string_view text) {
  for (char c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Raised by the evaluators when a factor is missing, when an opening bracket has no matching
// close, or when operations remain after the top expression.
[[noreturn]] void Malformed() {
  throw Exception("TSearchParser.Evaluate - the operation list is not a whole expression.");
}

struct OperatorWord {
  std::string_view word;
  TSearchOperator op;
};

// Tried in this order: the first that matches wins.
constexpr OperatorWord kOperators[] = {
    {"=", soEqual},         {"<>", soNotEqual},      {"<=", soLessOrEqual},     {">=", soGreaterOrEqual},
    {"<", soLess},          {">", soGreater},        {"like", soLike},          {"not like", soNotLike},
    {"is null", soIsNull},  {"is not null", soIsNotNull},
};

}  // namespace

// ---------------------------------------------------------------------------
// TBitsArray

void TBitsArray::And(const TBitsArray& other) {
  // Only the shorter length is combined; flags past it in this array stay as they were.
  const size_t n = std::min(flags_.size(), other.flags_.size());
  for (size_t i = 0; i < n; ++i) flags_[i] &= other.flags_[i];
}

void TBitsArray::Or(const TBitsArray& other) {
  const size_t n = std::min(flags_.size(), other.flags_.size());
  for (size_t i = 0; i < n; ++i) flags_[i] |= other.flags_[i];
}

void TBitsArray::Not() {
  // Any nonzero flag becomes 0 and zero becomes 1, so afterwards the array holds only 0 and 1.
  for (uint8_t& f : flags_) f = f ? 0 : 1;
}

int32_t TBitsArray::Count() const {
  int32_t count = 0;
  for (uint8_t f : flags_) count += f ? 1 : 0;
  return count;
}

// The numbers are 0-based positions in the table: flags {0,1,1,0} give {1,2}.
std::vector<int32_t> TBitsArray::RecordNumbers() const {
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < flags_.size(); ++i) {
    if (flags_[i]) numbers.push_back(static_cast<int32_t>(i));
  }
  return numbers;
}

// ---------------------------------------------------------------------------
// Reading

// Reads one text into the parser's operations by recursive descent.
class TSearchParser::Reader {
 public:
  // ops_ aliases the parser's list, so operations read before an exception stay in it.
  Reader(TSearchParser& parser, std::string_view text)
      : parser_(parser), text_(text), ops_(parser.operations_) {}

  // Anything but blanks after the top expression is an error: "ID = 5)" leaves ")".
  void ReadAll() {
    Expression(0);
    SkipBlanks();
    if (!AtEnd()) throw Exception("End of line expected, but \"" + Rest() + "\" found");
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  std::string Rest() const { return std::string(text_.substr(std::min(pos_, text_.size()))); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  // Matches a keyword ignoring letter case, with blanks skipped in the text
  // and ignored inside the keyword. A keyword ending in a letter must end a
  // word: "or" is no keyword at the start of "OrderNo".
  bool MatchWord(std::string_view word) {
    // Works on a copy of the position, so a failed match leaves pos_ untouched. Operator relies on
    // this to try each word in turn.
    size_t p = pos_;
    for (char k : word) {
      // A space in the keyword only permits blanks at that point, so "isnotnull" and "is  not
      // null" both match "is not null".
      if (k == ' ') continue;
      while (p < text_.size() && IsBlank(text_[p])) ++p;
      if (p >= text_.size() || LowerAscii(text_[p]) != k) return false;
      ++p;
    }
    // The boundary check is skipped for symbol keywords such as "(" and "=". With "ID = 5 orx =
    // 1", "or" matches o and r but x follows, so the match fails and ReadAll reports "orx = 1".
    if (IsLetter(word.back()) && p < text_.size() && IsNameChar(text_[p])) return false;
    pos_ = p;
    return true;
  }

  // "or" binds loosest: it is only seen between terms, and each term has already consumed its
  // "and" chain. Depth passes through unchanged; only "not" and "(" deepen it.
  void Expression(int depth) {
    Term(depth);
    while (MatchWord("or")) {
      Emit(sokOr);
      Term(depth);
    }
  }

  void Term(int depth) {
    Factor(depth);
    while (MatchWord("and")) {
      Emit(sokAnd);
      Factor(depth);
    }
  }

  void Factor(int depth) {
    // Depth counts the "(" and "not" around this factor and is checked before anything is
    // consumed, which bounds the recursion. With 1000 brackets the condition sits at depth 1000
    // and passes; with 1001 it raises.
    if (depth > kMaxSearchNesting) {
      throw Exception("TSearchParser.Parse - Expression is nested deeper than " +
                      std::to_string(kMaxSearchNesting) + " levels.");
    }
    if (MatchWord("not")) {
      Emit(sokNot);
      Factor(depth + 1);
      return;
    }
    if (MatchWord("(")) {
      // Recorded before the open is emitted, so the group can be undone below.
      const size_t start = ops_.size();
      Emit(sokOpen);
      Expression(depth + 1);
      if (!MatchWord(")")) {
        // Blanks are skipped so the message starts at the next token, as with "ID = 6".
        SkipBlanks();
        throw Exception("Closing bracket \")\" expected, but \"" + Rest() + "\" found");
      }
      // A group holding exactly one condition is flattened to that condition. Brackets collapse
      // from the inside out, so "((ID = 5))" leaves one operation. A group holding "not" or an
      // operator keeps both brackets.
      if (ops_.size() == start + 2 && ops_[start + 1].Kind == sokCondition) {
        ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(start));  // a lone condition needs no group
      } else {
        Emit(sokClose);
      }
      return;
    }
    Condition();
  }

  void Condition() {
    TSearchCondition condition;
    condition.FieldName = FieldName();
    condition.Operator = Operator();
    std::string value;
    bool is_string = false;
    // Null tests take no constant: value stays empty and is_string stays false.
    if (condition.Operator != soIsNull && condition.Operator != soIsNotNull) {
      value = Value(is_string);
    }
    const TFilterOptions options = parser_.options_;
    // String constants are partial unless foNoPartialCompare is set. An empty constant turns =
    // into is null and <> into is not null, while other operators keep the empty value. Otherwise
    // one trailing "*" is dropped, so 'Sm*' stores "Sm".
    if (is_string && !options.Contains(foNoPartialCompare)) {
      condition.Partial = true;
      if (value.empty()) {
        if (condition.Operator == soEqual) condition.Operator = soIsNull;
        if (condition.Operator == soNotEqual) condition.Operator = soIsNotNull;
      } else if (value.back() == '*') {
        value.pop_back();
      }
    }
    condition.CaseInsensitive = options.Contains(foCaseInsensitive);
    TRecordMatcher& matcher = parser_.matcher_;
    // Field and constant are resolved here, at parse time, so Evaluate and Test do no lookups. A
    // field the matcher cannot find raises from this call.
    condition.FieldNo = matcher.FieldNo(condition.FieldName);
    matcher.PrepareValueBuffer(condition, value);
    TSearchOperation op;
    op.Kind = sokCondition;
    op.Condition = std::move(condition);
    ops_.push_back(std::move(op));
  }

  // A bracketed name runs to the first "]" and may hold blanks, as "Ship To" does. A plain name is
  // the run of letters, digits and "_", and it is empty when none follows.
  std::string FieldName() {
    SkipBlanks();
    if (!AtEnd() && text_[pos_] == '[') {
      const size_t close = text_.find(']', pos_ + 1);
      if (close == std::string_view::npos) {
        throw Exception("Closing square bracket \"]\" expected, but not found in \"" + Rest() + "\"");
      }
      const std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
      if (IsBlankText(name)) throw Exception("Invalid field name \"" + name + "\"");
      pos_ = close + 1;
      return name;
    }
    const size_t start = pos_;
    while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  TSearchOperator Operator() {
    // Tried in table order; each miss leaves the position where it was.
    for (const OperatorWord& o : kOperators) {
      if (MatchWord(o.word)) return o.op;
    }
    SkipBlanks();
    throw Exception("Operator expected, but \"" + Rest() + "\"  found");
  }

  std::string Value(bool& is_string) {
    SkipBlanks();
    is_string = false;
    // At the end of the text c is the zero character. That falls through to the number branch and
    // gives "Number expected" with an empty rest.
    const char c = AtEnd() ? '\0' : text_[pos_];
    if (c == '\'' || c == '"') {
      is_string = true;
      return QuotedString(c);
    }
    // A leading t or f commits to a boolean, so "tru" and "Truely" (which has no word boundary
    // after "true") raise instead of being read as a number.
    if (c == 't' || c == 'T' || c == 'f' || c == 'F') {
      if (MatchWord("true")) return "true";
      if (MatchWord("false")) return "false";
      throw Exception("Unexpected meet of \"" + Rest() + "\"  found");
    }
    // The number is a run of digits, the current decimal separator, + and -, taken without
    // checking how they are arranged. With "," as separator, "2.5" yields "2" and leaves ".5".
    const char separator = CurrentFormatSettings().decimal_separator;
    const size_t start = pos_;
    while (!AtEnd() && (IsDigit(text_[pos_]) || text_[pos_] == separator || text_[pos_] == '+' ||
                        text_[pos_] == '-')) {
      ++pos_;
    }
    if (pos_ == start) throw Exception("Number expected, but \"" + Rest() + "\"  found");
    return std::string(text_.substr(start, pos_ - start));
  }

  // A quoted string; the quote doubled stands for one quote.
  std::string QuotedString(char quote) {
    const size_t open = pos_;
    std::string value;
    size_t p = open + 1;
    for (;;) {
      if (p >= text_.size()) {
        // The message joins what was read with the raw text from the opening quote: 'a''b gives
        // a'b followed by 'a''b.
        throw Exception("Unterminated string " + value + std::string(text_.substr(open)));
      }
      if (text_[p] == quote) {
        // Only a doubled quote of the opening kind adds one quote. The other kind is ordinary
        // text, so "O'Brien" needs no doubling.
        if (p + 1 < text_.size() && text_[p + 1] == quote) {
          value += quote;
          p += 2;
          continue;
        }
        pos_ = p + 1;
        return value;
      }
      value += text_[p++];
    }
  }

  void Emit(TSearchOperationKind kind) {
    TSearchOperation op;
    op.Kind = kind;
    ops_.push_back(std::move(op));
  }

  TSearchParser& parser_;
  std::string_view text_;
  TSearchOperations& ops_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// TSearchParser

TSearchParser::TSearchParser(TRecordMatcher& matcher) : matcher_(matcher) {}

// Text, options and list are replaced before the blank check. A blank text therefore leaves an
// empty list, and Evaluate and Test then raise.
void TSearchParser::Parse(std::string_view text, TFilterOptions options) {
  text_ = std::string(text);
  options_ = options;
  operations_.clear();
  if (IsBlankText(text_)) return;
  // The lock is held for the whole read because each condition looks up its field and prepares its
  // value through the matcher.
  std::lock_guard<std::recursive_mutex> lock(matcher_.DataManager().Lock());
  Reader(*this, text_).ReadAll();
}

void TSearchParser::RequireOperations() const {
  if (operations_.empty()) throw Exception("TSearchParser.Parse - Expression is blank.");
}

TBitsArray& TSearchParser::Push() {
  // When every array is in use, five more of the current table size are added. They are held by
  // unique_ptr, so references to arrays below stay valid while the vector grows.
  if (stack_depth_ == static_cast<int>(stack_.size())) {
    for (int i = 0; i < 5; ++i) stack_.push_back(std::make_unique<TBitsArray>(array_size_));
  }
  ++stack_depth_;
  return Current();
}

const TBitsArray& TSearchParser::Evaluate() {
  RequireOperations();
  std::lock_guard<std::recursive_mutex> lock(matcher_.DataManager().Lock());
  const int32_t size = matcher_.DataManager().RecordCount();
  // Arrays are resized, and so zeroed, only when the record count has changed since the last call.
  // Push sizes new arrays from array_size_, so array_size_ must be set first.
  if (size != array_size_) {
    array_size_ = size;
    for (auto& array : stack_) array->Resize(size);
  }
  // stack_[0] receives the result, so the next Evaluate overwrites the returned array.
  stack_depth_ = 0;
  Push();
  size_t pos = 0;
  EvaluateExpression(pos);
  if (pos != operations_.size()) Malformed();
  return *stack_[0];
}

// Each factor leaves its result in the current array. A right operand is computed in a freshly
// pushed array, folded into the left one and popped, so stack use follows nesting, not length.
void TSearchParser::EvaluateExpression(size_t& pos) {
  EvaluateTerm(pos);
  while (pos < operations_.size() && operations_[pos].Kind == sokOr) {
    ++pos;
    TBitsArray& left = Current();  // arrays are held by pointer: pushing keeps it valid
    Push();
    EvaluateTerm(pos);
    left.Or(Current());
    Pop();
  }
}

void TSearchParser::EvaluateTerm(size_t& pos) {
  EvaluateFactor(pos);
  while (pos < operations_.size() && operations_[pos].Kind == sokAnd) {
    ++pos;
    TBitsArray& left = Current();
    Push();
    EvaluateFactor(pos);
    left.And(Current());
    Pop();
  }
}

void TSearchParser::EvaluateFactor(size_t& pos) {
  if (pos >= operations_.size()) Malformed();
  TSearchOperation& op = operations_[pos];
  switch (op.Kind) {
    // "not" computes its operand into the same array and then flips it.
    case sokNot:
      ++pos;
      EvaluateFactor(pos);
      Current().Not();
      return;
    case sokOpen:
      ++pos;
      EvaluateExpression(pos);
      if (pos >= operations_.size() || operations_[pos].Kind != sokClose) Malformed();
      ++pos;
      return;
    case sokCondition: {
      // Arrays are reused between evaluations, so the current one is cleared before the matcher
      // marks matches in it.
      TBitsArray& current = Current();
      current.Clear();
      matcher_.MarkMatchedRecords(op.Condition, current.Flags());
      ++pos;
      return;
    }
    default:
      Malformed();
  }
}

bool TSearchParser::Test(std::span<const uint8_t> record) const {
  RequireOperations();
  std::lock_guard<std::recursive_mutex> lock(matcher_.DataManager().Lock());
  size_t pos = 0;
  const bool result = TestExpression(pos, record, true);
  if (pos != operations_.size()) Malformed();
  return result;
}

// Once value is true, the remaining terms are walked with evaluate false, which moves pos past
// them without calling the matcher. Returning evaluate && value makes every skipped operand read
// false.
bool TSearchParser::TestExpression(size_t& pos, std::span<const uint8_t> record, bool evaluate) const {
  bool value = TestTerm(pos, record, evaluate);
  while (pos < operations_.size() && operations_[pos].Kind == sokOr) {
    ++pos;
    const bool right = TestTerm(pos, record, evaluate && !value);
    value = value || right;
  }
  return evaluate && value;
}

bool TSearchParser::TestTerm(size_t& pos, std::span<const uint8_t> record, bool evaluate) const {
  bool value = TestFactor(pos, record, evaluate);
  while (pos < operations_.size() && operations_[pos].Kind == sokAnd) {
    ++pos;
    // After a false factor, the rest of the chain is stepped over in the same way.
    const bool right = TestFactor(pos, record, evaluate && value);
    value = value && right;
  }
  return evaluate && value;
}

bool TSearchParser::TestFactor(size_t& pos, std::span<const uint8_t> record, bool evaluate) const {
  if (pos >= operations_.size()) Malformed();
  const TSearchOperation& op = operations_[pos];
  switch (op.Kind) {
    case sokNot: {
      ++pos;
      const bool operand = TestFactor(pos, record, evaluate);
      // Masked by evaluate, so a skipped "not" gives false rather than the inverse of its skipped
      // operand.
      return evaluate && !operand;
    }
    case sokOpen: {
      ++pos;
      const bool inner = TestExpression(pos, record, evaluate);
      if (pos >= operations_.size() || operations_[pos].Kind != sokClose) Malformed();
      ++pos;
      return inner;
    }
    case sokCondition:
      ++pos;
      // The && keeps the matcher from running on a skipped condition.
      return evaluate && matcher_.IsRecordMatches(op.Condition, record);
    default:
      Malformed();
  }
}

}  // namespace frim
