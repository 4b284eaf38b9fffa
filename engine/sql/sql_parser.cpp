/*
 * Recursive-descent parser that builds an expression tree from the lexer's current command.
 * TFrimParser keeps a pointer to the current token in step with the lexer cursor, so every move
 * goes through Advance or Restore; alternatives are tried by saving Position and restoring it when
 * a rule returns nullptr, while hard syntax errors throw FTblException. ParseSearchCondition and
 * ParseValueExpression first check the nesting the lexer recorded, then parse, with
 * value-expression results memoised by start position during one parse, and store the tree in
 * root_. Bind and Evaluate then work on that root.
 */
#include "engine/sql/sql_parser.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "engine/platform/format.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {

// --- TFrimParser ---

TFrimParser::TFrimParser(TFrimLexer& lexer) : lexer_(lexer), token_(&lexer.TokenRef(lexer.GetPosition())) {}

// token_ must be refreshed after every cursor move, because the grammar reads the current token
// through it rather than through the lexer.
void TFrimParser::Advance() {
  const int32_t next = lexer_.GetPosition() + 1;
  lexer_.SetCursor(next);
  token_ = &lexer_.TokenRef(next);
}

// No work when the cursor is already at the target position.
void TFrimParser::Restore(int32_t position) {
  if (position == lexer_.GetPosition()) return;
  lexer_.SetCursor(position);
  token_ = &lexer_.TokenRef(position);
}

// Errors carry the current token's text, line and column; the second overload puts an extra
// leading argument first.
void TFrimParser::ErrorAtToken(int32_t code) const {
  throw FTblException(code, "", {token_->Text, token_->Line, token_->Column});
}

void TFrimParser::ErrorAtToken(int32_t code, const std::string& first) const {
  throw FTblException(code, "", {first, token_->Text, token_->Line, token_->Column});
}

// At the end of input only the line is reported.
void TFrimParser::ErrorEnd(int32_t code) const { throw FTblException(code, "", {token_->Line}); }

// --- TFTblExpression ---

namespace {

using NodePtr = std::unique_ptr<TFTblExprNode>;

NodePtr MakeConst(Value value) { return std::make_unique<TFTblExprNodeConst>(std::move(value)); }

// 9223372036854775808: the one integer constant in range only when negated.
bool IsInt64MinMagnitude(const TToken& token) {
  if (token.Kind != tktInt) return false;
  const size_t digits = token.Text.find_first_not_of('0');
  return digits != std::string::npos && std::string_view(token.Text).substr(digits) == "9223372036854775808";
}

// b and c are optional and null ones are skipped, so the node gets one to three children.
template <typename Node>
NodePtr MakeNode(uint8_t op, NodePtr a, NodePtr b = nullptr, NodePtr c = nullptr) {
  auto node = std::make_unique<Node>(op);
  node->AddChild(std::move(a));
  if (b) node->AddChild(std::move(b));
  if (c) node->AddChild(std::move(c));
  return node;
}

// Requires both the AND operator and a Boolean node.
bool IsAndNode(const TFTblExprNode& node) {
  return node.Operator() == opAnd && dynamic_cast<const TFTblExprNodeBoolean*>(&node) != nullptr;
}

// Moves the operands of nested ANDs into `out`, in order.
void CollectConjuncts(NodePtr node, TFTblExprNode& out) {
  if (IsAndNode(*node)) {
    for (auto& child : node->Children()) CollectConjuncts(std::move(child), out);
  } else {
    out.AddChild(std::move(node));
  }
}

// Plain string tokens such as "*" or "<>" start with an operator character and so are never taken
// as names.
bool IsOperatorText(std::string_view text) {
  return !text.empty() && std::string_view("=<>+-*/|").find(text[0]) != std::string_view::npos;
}

// Only these types may be the target of CAST; every other type, including ftUnknown, is refused by
// Cast with 2115.
bool IsCastTarget(TFieldType type) {
  switch (type) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftWideString:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

// Expects an upper-case word; BOOLEAN and the CHAR family are first mapped to their table
// spellings, and any word not in the table gives ftUnknown.
TFieldType FieldTypeOfWord(std::string upper) {
  if (upper == "BOOLEAN") upper = "LOGICAL";
  if (upper == "CHAR" || upper == "VARCHAR" || upper == "VARCHAR2") upper = "STRING";
  static constexpr struct {
    const char* word;
    TFieldType type;
  } kTypes[] = {{"AUTOINC", ftAutoInc},   {"INTEGER", ftInteger},   {"STRING", ftString},
                {"WIDESTRING", ftWideString}, {"DATE", ftDate},    {"TIME", ftTime},
                {"DATETIME", ftDateTime}, {"CURRENCY", ftCurrency}, {"LOGICAL", ftBoolean},
                {"MEMO", ftMemo},         {"FMTMEMO", ftFmtMemo},   {"GRAPHIC", ftGraphic},
                {"BLOB", ftBlob},         {"SMALLINT", ftSmallint}, {"WORD", ftWord},
                {"FLOAT", ftFloat},       {"BCD", ftBCD},           {"BYTES", ftBytes},
                {"LARGEINT", ftLargeint}};
  for (const auto& entry : kTypes) {
    if (upper == entry.word) return entry.type;
  }
  return ftUnknown;
}

TFTblExpression::TFTblExpression(TFrimLexer& lexer) : TFrimParser(lexer) {}

// Detaches live nodes from memo entries that are about to be destroyed.
TFTblExpression::~TFTblExpression() { ClearMemo(); }

// Fails with 1039 when no token is left, then turns depth beyond the lexer's limit into 1006 at
// the recorded position. Root and memo are reset before parsing, so a failed parse leaves no root
// and Evaluate then throws 1070.
void TFTblExpression::CheckStart() {
  if (!HasToken()) ErrorEnd(1039);
  const TSQLCommand& command = Lexer().CurrentCommand();
  if (command.TooDeepLine != 0) {
    FTblException error(1006, "", {"(", command.TooDeepLine, command.TooDeepColumn});
    error.SetDetail("Parentheses are nested deeper than " + std::to_string(kMaxSqlNesting) + " levels");
    throw error;
  }
  ClearMemo();
  root_.reset();
}

void TFTblExpression::ParseSearchCondition() {
  CheckStart();
  NodePtr node;
  // The memo is cleared on failure too, so no surviving node keeps a watcher pointing into it.
  try {
    node = SearchCondition();
  } catch (...) {
    ClearMemo();
    throw;
  }
  ClearMemo();
  if (!node) ErrorAtToken(1041);
  // A top-level AND is flattened so that every conjunct is a direct child of one node.
  if (IsAndNode(*node)) {
    auto flat = std::make_unique<TFTblExprNodeBoolean>(opAnd);
    CollectConjuncts(std::move(node), *flat);
    node = std::move(flat);
  }
  root_ = std::move(node);
}

void TFTblExpression::ParseValueExpression() {
  CheckStart();
  NodePtr node;
  try {
    node = ValueExpression();
  } catch (...) {
    ClearMemo();
    throw;
  }
  ClearMemo();
  if (!node) ErrorAtToken(1090);
  root_ = std::move(node);
}

// Without a parsed root, binding does nothing.
void TFTblExpression::Bind(const TExprSource& source) {
  if (root_) root_->Bind(source);
}

const Value& TFTblExpression::Evaluate() {
  if (!root_) throw FTblException(1070, "");
  return root_->Evaluate();
}

// Succeeds only when the whole expression is a single field reference, such as "T.ID".
TFTblExprNodeField& TFTblExpression::FieldNode() const {
  auto* field = dynamic_cast<TFTblExprNodeField*>(root_.get());
  if (field == nullptr) throw FTblException(1062, "");
  return *field;
}

// Walks the tree with an explicit stack rather than recursion and gives the reader to every system
// node, that is every LASTAUTOINC call.
void SetLastAutoIncReader(TFTblExprNode& root, const TFTblExprNodeSystem::LastAutoIncReader& reader) {
  std::vector<TFTblExprNode*> pending{&root};
  while (!pending.empty()) {
    TFTblExprNode* node = pending.back();
    pending.pop_back();
    if (auto* system = dynamic_cast<TFTblExprNodeSystem*>(node)) system->SetReader(reader);
    for (auto& child : node->Children()) pending.push_back(child.get());
  }
}

void TFTblExpression::SetLastAutoIncReader(const TFTblExprNodeSystem::LastAutoIncReader& reader) {
  if (root_) frim::SetLastAutoIncReader(*root_, reader);
}

// Null passes through unchanged; a node deeper than kMaxExpressionDepth fails at the current
// token, which is the one after the construct.
NodePtr TFTblExpression::CheckDepth(NodePtr node) const {
  if (node && node->Depth() > kMaxExpressionDepth) {
    FTblException error(1006, "", {Token().Text, Token().Line, Token().Column});
    error.SetDetail("The expression is nested deeper than " + std::to_string(kMaxExpressionDepth) + " levels");
    throw error;
  }
  return node;
}

// A bracketed string is always a name; a plain string is one unless it is operator text. Reserved
// words and quoted strings never are.
bool TFTblExpression::IsName() const {
  const TToken& t = Token();
  return t.Kind == tktBracketedString || (t.Kind == tktString && !IsOperatorText(t.Text));
}

void TFTblExpression::ExpectLeftParenthesis(int32_t code) {
  if (Token().Kind != tktLeftParenthesis) ErrorAtToken(code);
  Advance();
}

void TFTblExpression::ExpectRightParenthesis(int32_t code) {
  if (Token().Kind != tktRightParenthesis) ErrorAtToken(code);
  Advance();
}

// search-condition = term { OR term }
NodePtr TFTblExpression::SearchCondition() {
  NodePtr left = Term();
  if (!left || !IsWord(rw::kOr)) return left;
  // A chain of ORs is held as one list: evaluated left to right with the same
  // result as nested binary ORs, without their depth.
  auto node = std::make_unique<TFTblExprNodeBoolean>(opOr);
  node->AddChild(std::move(left));
  while (IsWord(rw::kOr)) {
    Advance();
    NodePtr term = Term();
    if (!term) ErrorAtToken(1037);
    node->AddChild(std::move(term));
  }
  return CheckDepth(std::move(node));
}

// term = factor { AND factor }
NodePtr TFTblExpression::Term() {
  NodePtr first = Factor();
  if (!first || !IsWord(rw::kAnd)) return first;
  auto node = std::make_unique<TFTblExprNodeBoolean>(opAnd);
  node->AddChild(std::move(first));
  while (IsWord(rw::kAnd)) {
    Advance();
    NodePtr factor = Factor();
    if (!factor) ErrorAtToken(1038);
    node->AddChild(std::move(factor));
  }
  return CheckDepth(std::move(node));
}

// factor = [NOT] test
NodePtr TFTblExpression::Factor() {
  if (!IsWord(rw::kNot)) return Test();
  Advance();
  NodePtr test = Test();
  if (!test) ErrorAtToken(1041);
  return CheckDepth(MakeNode<TFTblExprNodeBoolean>(opNot, std::move(test)));
}

// test = primary [IS [NOT] (TRUE | FALSE | UNKNOWN)]
NodePtr TFTblExpression::Test() {
  NodePtr primary = Primary();
  if (!primary || !IsWord(rw::kIs)) return primary;
  Advance();
  // After IS a reserved word is required (1042), and after IS NOT another one (1043).
  if (Token().Kind != tktReservedWord) ErrorAtToken(1042);
  bool negated = false;
  if (IsWord(rw::kNot)) {
    negated = true;
    Advance();
    if (Token().Kind != tktReservedWord) ErrorAtToken(1043);
  }
  NodePtr result;
  if (IsWord(rw::kTrue)) {
    result = negated ? MakeNode<TFTblExprNodeBoolean>(opNot, std::move(primary)) : std::move(primary);
  } else if (IsWord(rw::kFalse)) {
    result = negated ? std::move(primary) : MakeNode<TFTblExprNodeBoolean>(opNot, std::move(primary));
  } else if (IsWord(rw::kUnknown)) {
    result = MakeNode<TFTblExprNodeBoolean>(negated ? opIsNotNull : opIsNull, std::move(primary));
  } else {
    ErrorAtToken(1044, "TRUE, FALSE or UNKNOWN");
  }
  // Reached only after TRUE, FALSE or UNKNOWN matched, since ErrorAtToken throws; this consumes
  // that word.
  Advance();
  return CheckDepth(std::move(result));
}

// primary = "(" search-condition ")" | predicate
NodePtr TFTblExpression::Primary() {
  if (Token().Kind != tktLeftParenthesis) return Predicate();
  Advance();
  NodePtr condition = SearchCondition();
  if (!condition) ErrorAtToken(1041);
  ExpectRightParenthesis(2111);
  return condition;
}

// The predicates share their first operand, so it is read once and the token
// after it picks the predicate (the ordered alternatives give the same).
NodePtr TFTblExpression::Predicate() {
  // Saved so that every failing branch can rewind to here and return a clean no-match.
  const int32_t start = Position();
  // TRUE or FALSE alone forms a predicate without a comparison.
  if (IsWord(rw::kTrue) || IsWord(rw::kFalse)) return BooleanConstant();
  NodePtr left = Operand();
  if (!left) {
    Restore(start);
    return nullptr;
  }
  auto fail = [&]() -> NodePtr {
    Restore(start);
    return nullptr;
  };
  // The lexer delivers "<>", ">=" and "<=" as single tokens, so each entry is compared with one
  // token's text.
  static constexpr struct {
    const char* text;
    uint8_t op;
  } kComparisons[] = {{"=", opEqual}, {"<>", opNotEqual}, {">", opGreater},
                      {"<", opLess},  {">=", opGreaterEqual}, {"<=", opLessEqual}};
  for (const auto& comparison : kComparisons) {
    if (IsSymbol(comparison.text)) {
      Advance();
      NodePtr right = Operand();
      if (!right) return fail();
      return CheckDepth(MakeNode<TFTblExprNodeComparison>(comparison.op, std::move(left), std::move(right)));
    }
  }
  // Only IS [NOT] NULL is taken here; any other word after IS rewinds the whole predicate.
  if (IsWord(rw::kIs)) {
    Advance();
    const bool negated = IsWord(rw::kNot);
    if (negated) Advance();
    if (!IsWord(rw::kNull)) return fail();
    Advance();
    return CheckDepth(MakeNode<TFTblExprNodeBoolean>(negated ? opIsNotNull : opIsNull, std::move(left)));
  }
  // NOT here can only lead into LIKE, BETWEEN or IN; followed by anything else the predicate
  // fails.
  const bool negated = IsWord(rw::kNot);
  if (negated) Advance();
  if (IsWord(rw::kLike)) {
    Advance();
    NodePtr pattern = Operand();
    if (!pattern) return fail();
    return CheckDepth(
        MakeNode<TFTblExprNodeBoolean>(negated ? opNotLike : opLike, std::move(left), std::move(pattern)));
  }
  if (IsWord(rw::kBetween)) {
    Advance();
    NodePtr low = Operand();
    // BETWEEN's AND is consumed here, so Term never takes it for a Boolean AND.
    if (!low || !IsWord(rw::kAnd)) return fail();
    Advance();
    NodePtr high = Operand();
    if (!high) return fail();
    return CheckDepth(MakeNode<TFTblExprNodeBoolean>(negated ? opNotBetween : opBetween, std::move(left),
                                                     std::move(low), std::move(high)));
  }
  // The tested operand is the first child and the list items follow. Items are value expressions,
  // so NULL and an empty list both make the predicate fail.
  if (IsWord(rw::kIn)) {
    Advance();
    if (Token().Kind != tktLeftParenthesis) return fail();
    Advance();
    auto node = std::make_unique<TFTblExprNodeBoolean>(negated ? opNotIn : opIn);
    node->AddChild(std::move(left));
    for (;;) {
      NodePtr item = ValueExpression();
      if (!item) return fail();
      node->AddChild(std::move(item));
      if (Token().Kind == tktComma) {
        Advance();
        continue;
      }
      if (Token().Kind != tktRightParenthesis) return fail();
      Advance();
      break;
    }
    return CheckDepth(std::move(node));
  }
  // An operand with no predicate after it, such as a bare "a", is not a condition.
  return fail();
}

// operand = NULL | value-expression
NodePtr TFTblExpression::Operand() {
  if (IsWord(rw::kNull)) {
    Advance();
    return MakeConst(Value());
  }
  return ValueExpression();
}

// Backtracking re-reads the same start position many times, for example numeric and then string
// parsing both reaching a parenthesised value. Each start position records whether parsing
// succeeded and where it ended. A failure returns null at once; a success moves the cursor to the
// recorded end and hands out the tracked tree, or a clone while that tree is still in use, so no
// node is owned twice.
NodePtr TFTblExpression::ValueExpression() {
  const int32_t start = Position();
  auto found = memo_.find(start);
  if (found != memo_.end()) {
    if (!found->second.ok) return nullptr;
    Restore(found->second.end);
    Memo* holder = &found->second;
    while (holder->same_as != nullptr) holder = holder->same_as;
    Memo& memo = *holder;
    if (memo.live != nullptr) return memo.live->Clone();
    // With no live node tracked, the tree kept in saved is handed out and becomes the live one.
    NodePtr node = std::move(memo.saved);
    memo.live = node.get();
    node->SetWatcher(&memo);
    return node;
  }
  NodePtr node = ValueExpressionUncached();
  Memo& memo = memo_[start];
  memo.ok = node != nullptr;
  memo.end = Position();
  // A result that already has a watcher came from a deeper entry: for "(a)" at position 0 the node
  // is the one memoised at position 1, so this entry is linked to it instead of tracking the node
  // twice.
  if (node && node->Watcher() != nullptr) {
    memo.same_as = static_cast<Memo*>(node->Watcher());
  } else if (node) {
    memo.live = node.get();
    node->SetWatcher(&memo);
  }
  return node;
}

// Watchers are cleared before the entries they point to are destroyed.
void TFTblExpression::ClearMemo() {
  for (auto& [position, memo] : memo_) {
    if (memo.live != nullptr) memo.live->SetWatcher(nullptr);
  }
  memo_.clear();
}

// value-expression: numeric, else string, else a date function, else TRUE/FALSE.
NodePtr TFTblExpression::ValueExpressionUncached() {
  const int32_t start = Position();
  // A numeric parse followed by "||" is dropped and the text is read again as a string expression,
  // so "a || b" becomes one concatenation.
  if (NodePtr numeric = NumericExpression()) {
    if (!IsSymbol("||")) return CheckDepth(std::move(numeric));
  }
  Restore(start);
  // Reached when numeric parsing fails, such as for "'x' + 'y'", where NumericPrimary refuses the
  // string constant and "+" becomes concatenation.
  if (NodePtr text = StringExpression()) return CheckDepth(std::move(text));
  Restore(start);
  if (NodePtr date = DateFunction()) return date;
  Restore(start);
  if (IsWord(rw::kTrue) || IsWord(rw::kFalse)) return BooleanConstant();
  return nullptr;
}

// numeric-expression = numeric-term { ("+" | "-") numeric-term }
NodePtr TFTblExpression::NumericExpression() {
  NodePtr first = NumericTerm();
  if (!first || !(IsSymbol("+") || IsSymbol("-"))) return first;
  auto node = std::make_unique<TFTblExprNodeArithmetic>(opAdd);
  node->AddChild(std::move(first));
  while (IsSymbol("+") || IsSymbol("-")) {
    const bool negate = IsSymbol("-");
    Advance();
    // "x - 9223372036854775808" adds the INT64_MIN constant, because that magnitude has no
    // positive int64 form to negate.
    NodePtr term = negate ? NegatedInt64Min(false) : nullptr;
    if (!term) {
      term = NumericTerm();
      // An operator with no term after it makes the whole numeric expression fail, and the caller
      // rewinds.
      if (!term) return nullptr;
      if (negate) term = MakeNode<TFTblExprNodeArithmetic>(opNegate, std::move(term));
    }
    node->AddChild(std::move(term));
  }
  return CheckDepth(std::move(node));
}

// numeric-term = factor { ("*" | "/") factor }, left-associative
NodePtr TFTblExpression::NumericTerm() {
  NodePtr left = NumericFactor();
  if (!left) return nullptr;
  while (IsSymbol("*") || IsSymbol("/")) {
    const uint8_t op = IsSymbol("*") ? opMultiply : opDivide;
    Advance();
    NodePtr right = NumericFactor();
    if (!right) return nullptr;
    left = CheckDepth(MakeNode<TFTblExprNodeArithmetic>(op, std::move(left), std::move(right)));
  }
  return left;
}

// factor = ["+" | "-"] numeric-primary
NodePtr TFTblExpression::NumericFactor() {
  if (IsSymbol("+") || IsSymbol("-")) {
    const bool negate = IsSymbol("-");
    Advance();
    if (negate) {
      if (NodePtr minimum = NegatedInt64Min(true)) return minimum;
    }
    NodePtr primary = NumericPrimary();
    if (!primary || !negate) return primary;
    return CheckDepth(MakeNode<TFTblExprNodeArithmetic>(opNegate, std::move(primary)));
  }
  return NumericPrimary();
}

// After a "-": the constant -9223372036854775808 when the next token is its
// magnitude and the minus applies to that token alone (the whole factor, or
// a term that goes on with no "*" or "/"); else nothing, and nothing is read.
NodePtr TFTblExpression::NegatedInt64Min(bool factor) {
  if (!IsInt64MinMagnitude(Token())) return nullptr;
  const int32_t start = Position();
  Advance();
  // In a term, "- 9223372036854775808 * 2" must negate the whole product, so the cursor is
  // restored and the caller parses the term normally.
  if (!factor && (IsSymbol("*") || IsSymbol("/"))) {
    Restore(start);
    return nullptr;
  }
  Value value;
  value.SetLargeInt(INT64_MIN);
  return MakeConst(std::move(value));
}

// numeric-primary = value-primary (not a text or Boolean constant) | POS | LENGTH | LASTAUTOINC
NodePtr TFTblExpression::NumericPrimary() {
  if (IsWord(rw::kPos) || IsWord(rw::kPosition)) return Pos();
  if (IsWord(rw::kLength)) return Length();
  if (IsWord(rw::kLastAutoInc)) return LastAutoInc();
  const int32_t start = Position();
  NodePtr primary = ValuePrimary();
  if (primary && dynamic_cast<TFTblExprNodeConst*>(primary.get()) != nullptr) {
    const TFieldType type = primary->Result().Type();
    if (IsStringType(type) || type == ftBoolean) {
      Restore(start);
      return nullptr;
    }
  }
  return primary;
}

// value-primary = number | quoted string | NULL | field | aggregate | "(" value-expression ")" | CAST
NodePtr TFTblExpression::ValuePrimary() {
  const TToken& t = Token();
  switch (t.Kind) {
    case tktInt: {
      int64_t number = 0;
      if (!TryStrToInt64(t.Text, number)) {
        FTblException error(2093, "", {"String", "LargeInt"});
        error.SetDetail("Integer constant out of range: " + t.Text.substr(0, 40));
        throw error;
      }
      Value value;
      // Beyond 32 bits a constant widens to LargeInt rather than failing.
      if (number >= INT32_MIN && number <= INT32_MAX) {
        value.SetInteger(static_cast<int32_t>(number));
      } else {
        value.SetLargeInt(number);
      }
      Advance();
      return MakeConst(std::move(value));
    }
    case tktFloat: {
      // Float text is always read with "." as the decimal separator, whatever the current format
      // settings hold.
      FormatSettings settings = CurrentFormatSettings();
      settings.decimal_separator = '.';
      double number = 0;
      if (!TryStrToFloat(t.Text, number, settings)) {
        FTblException error(2093, "", {"String", "Float"});
        error.SetDetail("Invalid number: " + t.Text.substr(0, 40));
        throw error;
      }
      Value value;
      value.SetFloat(number);
      Advance();
      return MakeConst(std::move(value));
    }
    case tktQuotedString: {
      Value value;
      // A quoted token the lexer marked as a date or time becomes that typed value; otherwise
      // non-empty WideText gives a wide string, and plain Text a narrow one.
      if (t.DayTimeType != ftUnknown) {
        value.SetDayTime(t.DayTimeType, t.DayTime);
      } else if (!t.WideText.empty()) {
        value.SetWideString(t.WideText);
      } else {
        value.SetString(t.Text);
      }
      Advance();
      return MakeConst(std::move(value));
    }
    case tktLeftParenthesis: {
      const int32_t start = Position();
      Advance();
      NodePtr inner = ValueExpression();
      // An unparsable content rewinds to the "(" so that other alternatives can try it; an
      // unclosed one throws 2111.
      if (!inner) {
        Restore(start);
        return nullptr;
      }
      ExpectRightParenthesis(2111);
      return inner;
    }
    case tktReservedWord:
      if (IsWord(rw::kNull)) {
        Advance();
        return MakeConst(Value());
      }
      if (IsWord(rw::kCount) || IsWord(rw::kSum) || IsWord(rw::kAvg) || IsWord(rw::kMin) || IsWord(rw::kMax)) {
        return Aggregate();
      }
      if (IsWord(rw::kCast)) return Cast();
      // Any other reserved word is not a value primary; nothing is consumed.
      return nullptr;
    default:
      // Plain and bracketed strings are tried as field references.
      return FieldReference();
  }
}

// field = name ["." name]; a name followed by "(" is not a field.
NodePtr TFTblExpression::FieldReference() {
  if (!IsName()) return nullptr;
  const int32_t start = Position();
  std::string first = Token().Text;
  Advance();
  // A name followed by "(" is refused and the cursor restored, both for a lone name and for the
  // second part of a dotted one.
  if (Token().Kind == tktLeftParenthesis) {
    Restore(start);
    return nullptr;
  }
  // A lone name is a field with an empty table part.
  if (Token().Kind != tktDot) return std::make_unique<TFTblExprNodeField>("", std::move(first));
  Advance();
  // "T." without a name after it refuses the whole reference.
  if (!IsName()) {
    Restore(start);
    return nullptr;
  }
  std::string second = Token().Text;
  Advance();
  if (Token().Kind == tktLeftParenthesis) {
    Restore(start);
    return nullptr;
  }
  return std::make_unique<TFTblExprNodeField>(std::move(first), std::move(second));
}

// COUNT(*), or COUNT | SUM | AVG | MIN | MAX "(" [DISTINCT] value-expression ")"
NodePtr TFTblExpression::Aggregate() {
  // The operator comes from the upper-cased text; the default COUNT covers the one remaining word
  // of the five that lead here.
  const std::string name = Upper(Token().Text);
  uint8_t op = opCount;
  if (name == "SUM") op = opSum;
  if (name == "AVG") op = opAvg;
  if (name == "MIN") op = opMin;
  if (name == "MAX") op = opMax;
  Advance();
  ExpectLeftParenthesis(2104);
  // COUNT(*) gets its own operator and no child; "*" after the other aggregates fails in
  // ValueExpression and throws 2105.
  if (op == opCount && IsSymbol("*")) {
    Advance();
    ExpectRightParenthesis(2103);
    return std::make_unique<TFTblExprNodeAggregated>(opCountAll, false);
  }
  const bool distinct = IsWord(rw::kDistinct);
  if (distinct) Advance();
  NodePtr argument = ValueExpression();
  if (!argument) throw FTblException(2105, "", {name, Token().Line, Token().Column});
  ExpectRightParenthesis(2106);
  auto node = std::make_unique<TFTblExprNodeAggregated>(op, distinct);
  node->AddChild(std::move(argument));
  // Aggregate state is reset only after the argument is attached.
  node->ResetAggregates();
  return CheckDepth(std::move(node));
}

// CAST "(" (NULL | value-expression) ("," | AS) type-word ")"
NodePtr TFTblExpression::Cast() {
  // Skips CAST.
  Advance();
  ExpectLeftParenthesis(2118);
  // The argument may be NULL. The "," or AS separator is optional, so "CAST(x INTEGER)" is
  // accepted too.
  NodePtr argument = Operand();
  if (!argument) throw FTblException(2105, "", {"CAST", Token().Line, Token().Column});
  if (Token().Kind == tktComma || IsWord(rw::kAs)) Advance();
  const std::string word = Upper(Token().Text);
  // At the end of tokens the type is ftUnknown, which IsCastTarget refuses with 2115; mapped types
  // such as MEMO are refused the same way.
  const TFieldType type = Token().Kind == tktNone ? ftUnknown : FieldTypeOfWord(word);
  if (!IsCastTarget(type)) throw FTblException(2115, "", {TypeDisplayName(type)});
  Advance();
  ExpectRightParenthesis(2116);
  auto node = std::make_unique<TFTblExprNodeCast>(type);
  node->AddChild(std::move(argument));
  return CheckDepth(std::move(node));
}

// string-expression = string-primary { ("||" | "+") string-primary }
NodePtr TFTblExpression::StringExpression() {
  NodePtr first = StringPrimary();
  // Here "+" concatenates just like "||"; an operator with no primary after it fails the whole
  // expression.
  if (!first || !(IsSymbol("||") || IsSymbol("+"))) return first;
  auto node = std::make_unique<TFTblExprNodeArithmetic>(opConcat);
  node->AddChild(std::move(first));
  while (IsSymbol("||") || IsSymbol("+")) {
    Advance();
    NodePtr next = StringPrimary();
    if (!next) return nullptr;
    node->AddChild(std::move(next));
  }
  return CheckDepth(std::move(node));
}

// Value primaries, including numbers and fields, come first; string functions are tried only after
// rewinding.
NodePtr TFTblExpression::StringPrimary() {
  const int32_t start = Position();
  if (NodePtr primary = ValuePrimary()) return primary;
  Restore(start);
  return StringFunction();
}

// SUBSTRING and TOSTRING have their own parsers; the five single-argument functions share the code
// below, and a missing argument throws 2096 with the operator's name.
NodePtr TFTblExpression::StringFunction() {
  if (IsWord(rw::kSubstring)) return Substring();
  if (IsWord(rw::kToString)) return ToStringFunction();
  uint8_t op = opNone;
  if (IsWord(rw::kUpper)) op = opUpper;
  if (IsWord(rw::kLower)) op = opLower;
  if (IsWord(rw::kTrim)) op = opTrim;
  if (IsWord(rw::kLtrim)) op = opLTrim;
  if (IsWord(rw::kRtrim)) op = opRTrim;
  if (op == opNone) return nullptr;
  Advance();
  ExpectLeftParenthesis(2094);
  NodePtr argument = StringExpression();
  if (!argument) ErrorAtToken(2096, OperatorName(op));
  ExpectRightParenthesis(2095);
  return CheckDepth(MakeNode<TFTblExprNodeStringFunction>(op, std::move(argument)));
}

// SUBSTRING "(" text ("," | FROM) start [("," | FOR) count] ")"
NodePtr TFTblExpression::Substring() {
  // Skips SUBSTRING. The count is optional; MakeNode skips a null count, so the node has two or
  // three children. A ")" missing after the count throws 2131, and any other token where the count
  // or ")" belongs throws 2130.
  Advance();
  ExpectLeftParenthesis(2126);
  auto missing = [this](int32_t code) -> void {
    throw FTblException(code, "", {"SUBSTRING", Token().Line, Token().Column});
  };
  NodePtr text = StringExpression();
  if (!text) missing(2127);
  if (Token().Kind != tktComma && !IsWord(rw::kFrom)) ErrorAtToken(2128, ",' or 'from");
  Advance();
  NodePtr start = NumericExpression();
  if (!start) missing(2129);
  NodePtr count;
  if (Token().Kind == tktComma || IsWord(rw::kFor)) {
    Advance();
    count = NumericExpression();
    if (!count) missing(2129);
    ExpectRightParenthesis(2131);
  } else if (Token().Kind == tktRightParenthesis) {
    Advance();
  } else {
    ErrorAtToken(2130, ")' or ',' or 'FOR");
  }
  return CheckDepth(
      MakeNode<TFTblExprNodeStringFunction>(opSubstring, std::move(text), std::move(start), std::move(count)));
}

// POS | POSITION "(" text ("," | IN) text ")"
NodePtr TFTblExpression::Pos() {
  // Reached from NumericPrimary, so its result is used as a number; needle comes first, then
  // haystack, separated by "," or IN.
  Advance();
  ExpectLeftParenthesis(2132);
  auto missing = [this](int32_t code) -> void {
    throw FTblException(code, "", {"POS", Token().Line, Token().Column});
  };
  NodePtr needle = StringExpression();
  if (!needle) missing(2134);
  if (Token().Kind != tktComma && !IsWord(rw::kIn)) ErrorAtToken(2135, ",' or 'IN");
  Advance();
  NodePtr haystack = StringExpression();
  if (!haystack) missing(2136);
  ExpectRightParenthesis(2133);
  return CheckDepth(MakeNode<TFTblExprNodeStringFunction>(opPos, std::move(needle), std::move(haystack)));
}

// LENGTH "(" text ")"
NodePtr TFTblExpression::Length() {
  Advance();
  ExpectLeftParenthesis(2137);
  NodePtr text = StringExpression();
  if (!text) throw FTblException(2138, "", {"LENGTH", Token().Line, Token().Column});
  ExpectRightParenthesis(2139);
  return CheckDepth(MakeNode<TFTblExprNodeStringFunction>(opLength, std::move(text)));
}

NodePtr TFTblExpression::DateFunction() {
  uint8_t op = opNone;
  // SYSDATE, NOW and CURRENT_TIMESTAMP all map to opNow, and none of these words takes
  // parentheses.
  if (IsWord(rw::kSysdate) || IsWord(rw::kNow) || IsWord(rw::kCurrentTimestamp)) op = opNow;
  if (IsWord(rw::kCurrentDate)) op = opCurrentDate;
  if (IsWord(rw::kCurrentTime)) op = opCurrentTime;
  if (op != opNone) {
    Advance();
    return std::make_unique<TFTblExprNodeDateFunction>(op);
  }
  if (IsWord(rw::kToDate)) return ToDate();
  return nullptr;
}

// TODATE "(" text "," 'format' ")"
NodePtr TFTblExpression::ToDate() {
  // The format must be a literal quoted string; it is stored on the node, not as a child.
  Advance();
  ExpectLeftParenthesis(2142);
  NodePtr text = StringExpression();
  if (!text) throw FTblException(2141, "", {"ToDate", Token().Line, Token().Column});
  if (Token().Kind != tktComma) ErrorAtToken(2143, ",");
  Advance();
  if (Token().Kind != tktQuotedString) ErrorAtToken(2144);
  std::string format = Token().Text;
  Advance();
  ExpectRightParenthesis(2145);
  auto node = std::make_unique<TFTblExprNodeDateFunction>(opToDate, std::move(format));
  node->AddChild(std::move(text));
  return CheckDepth(std::move(node));
}

// TOSTRING "(" value ("," | FROM) 'format' ")"
NodePtr TFTblExpression::ToStringFunction() {
  // The value may be any value expression, and the closing error code is the one SUBSTRING also
  // uses.
  Advance();
  ExpectLeftParenthesis(2147);
  NodePtr value = ValueExpression();
  if (!value) throw FTblException(2148, "", {"ToString", Token().Line, Token().Column});
  if (Token().Kind != tktComma && !IsWord(rw::kFrom)) ErrorAtToken(2149, ",");
  Advance();
  if (Token().Kind != tktQuotedString) ErrorAtToken(2144);
  std::string format = Token().Text;
  Advance();
  ExpectRightParenthesis(2131);
  auto node = std::make_unique<TFTblExprNodeDateFunction>(opToString, std::move(format));
  node->AddChild(std::move(value));
  return CheckDepth(std::move(node));
}

// LASTAUTOINC "(" [MEMORY] table [PASSWORD 'password'] ")"
NodePtr TFTblExpression::LastAutoInc() {
  // The table may be a name, a quoted string or a reserved word, optionally preceded by MEMORY and
  // followed by PASSWORD with a quoted literal. The reader that serves the value is installed
  // later through SetLastAutoIncReader.
  Advance();
  ExpectLeftParenthesis(2155);
  const bool in_memory = IsWord(rw::kMemory);
  if (in_memory) Advance();
  const TTokenKind kind = Token().Kind;
  if (!(IsName() || kind == tktQuotedString || kind == tktReservedWord)) ErrorAtToken(2152);
  std::string table = Token().Text;
  Advance();
  std::string password;
  if (IsWord(rw::kPassword)) {
    Advance();
    if (Token().Kind != tktQuotedString) ErrorAtToken(2153);
    password = Token().Text;
    Advance();
  }
  ExpectRightParenthesis(2154);
  return std::make_unique<TFTblExprNodeSystem>(std::move(table), std::move(password), in_memory);
}

// Callers check for TRUE or FALSE first; any word other than TRUE gives false.
NodePtr TFTblExpression::BooleanConstant() {
  Value value;
  value.SetBoolean(IsWord(rw::kTrue));
  Advance();
  return MakeConst(std::move(value));
}

}  // namespace frim
