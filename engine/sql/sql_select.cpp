/*
 * Parses SELECT statements and query expressions joined by UNION, EXCEPT or MINUS, and INTERSECT,
 * and at Execute turns them into a tree of TFrimAO nodes. TFrimSQLUnion is the statement
 * registered for both "SELECT" and "(": it parses the expression, whose leaves are TFrimSQLSelect
 * objects sharing one table counter, and builds each leaf's tree before pairing their columns in a
 * TFrimAOUnion. TFrimSQLSelect::Build splits WHERE into conjuncts, builds the FROM joins while
 * taking equalities as keys, pushes the remaining conjuncts down to the nodes that can judge them,
 * then adds grouping, projection, leftover filters, sorting and DISTINCT. Each Execute builds and
 * opens a fresh tree, and a SELECT INTO then copies the opened rows into a newly created table.
 * OpenSelect keeps lexer, statement and cursor together, and its destructor frees them in reverse
 * order.
 */
#include "engine/sql/sql_select.h"

#include <algorithm>

#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_statement_support.h"
#include "engine/tables/field_def.h"

namespace frim {

namespace {

using NodePtr = std::unique_ptr<TFTblExprNode>;
using Conjuncts = std::vector<NodePtr>;

// Only the first character is tested, so any text starting with one of these characters, such as
// "<" or "<=", counts as an operator and is never taken for a name or alias.
bool IsOperatorText(std::string_view text) {
  return !text.empty() && std::string_view("=<>+-*/|!").find(text[0]) != std::string_view::npos;
}

// The conjuncts of a condition (its top-level AND is already flat).
void SplitConjuncts(NodePtr node, Conjuncts& out) {
  // A missing condition, such as no WHERE or no ON, adds nothing.
  if (!node) return;
  // Only a boolean AND node is opened, and only one level: its children are moved out and the
  // emptied node is dropped. For "a=1 AND b=2 AND c=3" that gives three conjuncts, while an AND
  // below an OR stays inside the OR as one conjunct.
  if (node->Operator() == opAnd && dynamic_cast<TFTblExprNodeBoolean*>(node.get()) != nullptr) {
    for (auto& child : node->Children()) out.push_back(std::move(child));
  } else {
    out.push_back(std::move(node));
  }
}

// Build works on copies, because the conjuncts are moved into filters and the parsed where_ and On
// must stay whole for the next Execute.
NodePtr CloneOrNull(const NodePtr& node) { return node ? node->Clone() : nullptr; }

// The columns of `node` an equality joins: -1s when it is not one.
std::pair<int, int> EqualityColumns(const TFTblExprNode& conjunct, const TFrimAO& node) {
  // Only a two-operand "=" between two plain field references qualifies; "A.x = 1" or "A.x = B.y +
  // 1" give -1s and stay filters.
  if (conjunct.Operator() != opEqual || conjunct.Children().size() != 2) return {-1, -1};
  const auto* a = dynamic_cast<const TFTblExprNodeField*>(&conjunct.Child(0));
  const auto* b = dynamic_cast<const TFTblExprNodeField*>(&conjunct.Child(1));
  if (a == nullptr || b == nullptr) return {-1, -1};
  int ia = -1;
  int ib = -1;
  // Each side must match exactly one column of the join; a name found in none, or in both inputs
  // without a qualifier, gives -1s.
  if (node.FindColumns(a->Qualifier(), a->FieldName(), ia) != 1) return {-1, -1};
  if (node.FindColumns(b->Qualifier(), b->FieldName(), ib) != 1) return {-1, -1};
  return {ia, ib};
}

// Takes the equalities between the join's two inputs out of `conjuncts` as keys.
void TakeJoinKeys(TFrimAOJoin& join, Conjuncts& conjuncts) {
  for (auto it = conjuncts.begin(); it != conjuncts.end();) {
    // Beyond IsJoinCondition, the two columns must come from different inputs, so "L.a = L.b" with
    // both columns on the left stays a conjunct for PushDown.
    if ((*it)->IsJoinCondition(*join.Left(), *join.Right())) {
      const auto [a, b] = EqualityColumns(**it, join);
      if (a >= 0 && b >= 0 && join.Column(a).SourceChild != join.Column(b).SourceChild) {
        join.AddKey(a, b);
        // erase hands back the next element, and continue skips the increment so no conjunct is
        // passed over.
        it = conjuncts.erase(it);
        continue;
      }
    }
    ++it;
  }
}

// Gives each node the conjuncts it can judge alone, leaves first; not into
// the inputs of an outer join.
void PushDown(TFrimAO& node, Conjuncts& conjuncts) {
  auto* join = dynamic_cast<TFrimAOJoin*>(&node);
  // The inputs of an outer join are not entered, so a conjunct on one of its sides is judged by
  // the join node itself at the lowest; any other node passes the list to its children first.
  if (join == nullptr || !join->Outer()) {
    // Recursing before the loop below lets the deepest node that can judge a conjunct take it: a
    // conjunct on table A alone goes to A's node before the join above A sees it.
    if (node.Left()) PushDown(*node.Left(), conjuncts);
    if (node.Right()) PushDown(*node.Right(), conjuncts);
  }
  for (auto it = conjuncts.begin(); it != conjuncts.end();) {
    // A conjunct that this node can judge is moved into its filters and leaves the list, so no two
    // nodes get the same conjunct.
    if ((*it)->DependsOn(node)) {
      node.AddFilter(std::move(*it));
      it = conjuncts.erase(it);
    } else {
      ++it;
    }
  }
}

// Raises the same 1006 error that ErrorAtToken would, at the given token, with a detail text
// naming the limit that was crossed.
[[noreturn]] void TooMany(const TToken& token, const std::string& what) {
  FTblException error(1006, "", {token.Text, token.Line, token.Column});
  error.SetDetail(what);
  throw error;
}

}  // namespace

// --- TFrimSQLSelect: parsing ---

TFrimSQLSelect::TFrimSQLSelect(TFrimLexer& lexer, int& tables_so_far) : TFrimSQLCursorCommand(lexer) {
  // The leading SELECT is checked here too, so this constructor raises 1005 when it is reached at
  // any other token.
  if (!IsWord(ReservedWordIndex("SELECT"))) ErrorAtToken(1005);
  Advance();
  // ALL is the default and is only skipped; DISTINCT sets distinct_, which Build applies as the
  // tree's last step.
  if (IsWord(ReservedWordIndex("ALL"))) {
    Advance();
  } else if (IsWord(rw::kDistinct)) {
    distinct_ = true;
    Advance();
  }
  ParseSelectList();
  if (IsWord(ReservedWordIndex("INTO"))) ParseInto();
  if (!IsWord(rw::kFrom)) ErrorAtToken(1014);
  Advance();
  // tables_so_far is shared by every SELECT of one query expression, so the join limit counts
  // tables across all of them; the true flag picks the error codes of the first FROM item.
  from_.push_back(ParseTableReference(true, tables_so_far));
  // Comma-separated FROM items are kept apart here; Build joins them left to right.
  while (Token().Kind == tktComma) {
    Advance();
    from_.push_back(ParseTableReference(false, tables_so_far));
  }
  if (IsWord(ReservedWordIndex("WHERE"))) {
    Advance();
    where_ = ParseCondition();
  }
  if (IsWord(ReservedWordIndex("GROUP"))) ParseGroupBy();
  if (IsWord(ReservedWordIndex("HAVING"))) {
    Advance();
    having_ = ParseCondition();
  }
  if (IsWord(ReservedWordIndex("ORDER"))) ParseOrderBy();
  // Aliases are resolved only once the whole select list has been parsed, because WHERE and HAVING
  // may use aliases of items parsed before them.
  if (where_) ResolveAliases(*where_);
  if (having_) ResolveAliases(*having_);
}

TFrimSQLSelect::~TFrimSQLSelect() = default;

// reserved_too lets a reserved word serve as a name; the AS-alias positions pass false so that a
// reserved word there is rejected.
bool TFrimSQLSelect::IsNameToken(bool reserved_too) const {
  const TToken& t = Token();
  if (t.Kind == tktQuotedString || t.Kind == tktBracketedString) return true;
  // A plain string is a name unless it starts with an operator character.
  if (t.Kind == tktString) return !IsOperatorText(t.Text);
  return reserved_too && t.Kind == tktReservedWord;
}

void TFrimSQLSelect::ParseSelectList() {
  // "*" is taken only as the whole list; in "SELECT *, a FROM T" parsing stops at the comma, and
  // since neither INTO nor FROM follows, the constructor raises 1014.
  if (Token().Kind == tktString && Token().Text == "*") {
    select_all_ = true;
    Advance();
    return;
  }
  for (;;) {
    TFTblSelectListItem item;
    // The position is saved so that the lookahead for "T.*" can be undone.
    const int32_t start = Position();
    // T.* selects every field of T.
    if (IsNameToken(true)) {
      const std::string qualifier = Token().Text;
      Advance();
      if (Token().Kind == tktDot) {
        Advance();
        if (Token().Kind == tktString && Token().Text == "*") {
          Advance();
          item.AllFields = true;
          item.TableName = qualifier;
        }
      }
      // It was not "T.*": rewinding lets the name be read again as an expression, as in "T.a" or
      // "f(x)".
      if (!item.AllFields) Restore(start);
    }
    if (!item.AllFields) {
      // 1090 comes when the list ends where an item is due, as in "SELECT" alone or "SELECT a," at
      // the end of the command.
      if (!HasToken()) ErrorAtToken(1090);
      TFTblExpression expression(Lexer());
      expression.ParseValueExpression();
      SyncWithLexer();
      NodePtr node = expression.TakeRoot();
      // A lone field reference stays a named field item, so ResolveAliases can use its alias and
      // Project can find it by name; anything else, such as "a+1" or "COUNT(*)", is kept as an
      // expression tree.
      if (auto* field = dynamic_cast<TFTblExprNodeField*>(node.get())) {
        item.TableName = field->Qualifier();
        item.FieldName = field->FieldName();
      } else {
        item.IsExpression = true;
        item.Expression = std::move(node);
      }
      if (IsWord(rw::kAs)) {
        Advance();
        if (!IsNameToken(false)) ErrorAtToken(1010);
        item.Alias = Token().Text;
        Advance();
      } else if (Token().Kind == tktQuotedString || Token().Kind == tktBracketedString ||
                 (Token().Kind == tktString && !IsOperatorText(Token().Text))) {
        item.Alias = Token().Text;
        Advance();
      }
    }
    items_.push_back(std::move(item));
    if (Token().Kind != tktComma) break;
    Advance();
  }
}

void TFrimSQLSelect::ParseInto() {
  Advance();
  if (IsWord(rw::kMemory)) {
    into_memory_ = true;
    Advance();
  }
  // IsNameToken(true) accepts reserved words, so FROM is refused here explicitly; otherwise
  // "SELECT a INTO FROM T" would take FROM as the table name.
  if (!IsNameToken(true) || IsWord(rw::kFrom)) ErrorAtToken(1012);
  into_table_ = Token().Text;
  Advance();
  // In "db.tbl" the first name becomes the database and the second the table.
  if (Token().Kind == tktDot) {
    Advance();
    if (!IsNameToken(true)) ErrorAtToken(1012);
    into_database_ = into_table_;
    into_table_ = Token().Text;
    Advance();
  }
}

std::unique_ptr<TFTblTableReference> TFrimSQLSelect::ParseTablePrimary(bool first, int& tables, bool after_join) {
  // A parenthesized reference is parsed whole, joins included, by recursion; an empty "()" raises
  // 1022.
  if (Token().Kind == tktLeftParenthesis) {
    Advance();
    if (Token().Kind == tktRightParenthesis) ErrorAtToken(1022);
    auto inner = ParseTableReference(first, tables);
    if (Token().Kind != tktRightParenthesis) ErrorAtToken(1006);
    Advance();
    return inner;
  }
  auto ref = std::make_unique<TFTblTableReference>();
  if (IsWord(rw::kMemory)) {
    ref->Memory = true;
    Advance();
  }
  // The error code depends on where the name is missing: right after a JOIN keyword 1032, at the
  // end of the command 1015 or 1016, otherwise 1019 or 1020, first FROM item or a later one.
  if (!IsNameToken(true)) {
    if (after_join) ErrorAtToken(1032);
    if (!HasToken()) ErrorAtToken(first ? 1015 : 1016);
    ErrorAtToken(first ? 1019 : 1020);
  }
  // Every table name counts once against the shared counter, whether it stands in FROM, in a join
  // or in another SELECT of the same expression.
  if (++tables > kMaxJoinedTables) {
    TooMany(Token(), "A query may join at most " + std::to_string(kMaxJoinedTables) + " tables");
  }
  ref->TableName = Token().Text;
  Advance();
  if (Token().Kind == tktDot) {
    Advance();
    if (!IsNameToken(true)) ErrorAtToken(first ? 1019 : 1020);
    ref->DatabaseName = ref->TableName;
    ref->TableName = Token().Text;
    Advance();
  }
  if (IsWord(rw::kAs)) {
    Advance();
    if (!IsNameToken(false)) ErrorAtToken(1018);
    ref->Alias = Token().Text;
    Advance();
  } else if (Token().Kind == tktBracketedString || (Token().Kind == tktString && !IsOperatorText(Token().Text))) {
    ref->Alias = Token().Text;
    Advance();
  }
  // PASSWORD must be followed by a quoted string, or 1058 is raised.
  if (IsWord(rw::kPassword)) {
    Advance();
    if (Token().Kind != tktQuotedString) ErrorAtToken(1058);
    ref->Password = Token().Text;
    Advance();
  }
  return ref;
}

std::unique_ptr<TFTblTableReference> TFrimSQLSelect::ParseTableReference(bool first, int& tables) {
  auto ref = ParseTablePrimary(first, tables, false);
  // Function-local statics look the reserved-word indices up on the first call only and keep them
  // for later calls.
  static const uint8_t kCross = ReservedWordIndex("CROSS");
  static const uint8_t kNatural = ReservedWordIndex("NATURAL");
  static const uint8_t kInner = ReservedWordIndex("INNER");
  static const uint8_t kLeft = ReservedWordIndex("LEFT");
  static const uint8_t kRight = ReservedWordIndex("RIGHT");
  static const uint8_t kFull = ReservedWordIndex("FULL");
  static const uint8_t kOuter = ReservedWordIndex("OUTER");
  static const uint8_t kJoin = ReservedWordIndex("JOIN");
  static const uint8_t kOn = ReservedWordIndex("ON");
  static const uint8_t kUsing = ReservedWordIndex("USING");
  // Raises 1025 when the command ends where JOIN is expected, or 1024 naming JOIN when another
  // token stands there.
  const auto expect_join = [&] {
    if (!HasToken()) ErrorAtToken(1025);
    if (!IsWord(kJoin)) ErrorAtToken(1024, "JOIN");
    Advance();
  };
  // Each pass wraps everything parsed so far as the left side, so "A JOIN B JOIN C" nests as ((A
  // JOIN B) JOIN C); the loop ends at the first token that starts no join.
  for (;;) {
    auto join = std::make_unique<TFTblTableReference>();
    // Kind 1 marks a join; BuildReference treats Kind 0 as a single table.
    join->Kind = 1;
    if (IsWord(kCross)) {
      Advance();
      expect_join();
      join->JoinType = 0;
    } else if (IsWord(kNatural) || IsWord(kInner) || IsWord(kLeft) || IsWord(kRight) || IsWord(kFull) ||
               IsWord(kJoin)) {
      if (IsWord(kNatural)) {
        join->Natural = true;
        Advance();
      }
      join->JoinType = 1;
      if (IsWord(kInner)) {
        Advance();
      } else if (IsWord(kLeft) || IsWord(kRight) || IsWord(kFull)) {
        // The kind is read before Advance: LEFT gives 3, RIGHT 4, FULL 5, while plain JOIN or
        // INNER keeps 1 and CROSS has 0.
        join->JoinType = IsWord(kLeft) ? 3 : IsWord(kRight) ? 4 : 5;
        Advance();
        if (IsWord(kOuter)) Advance();
      }
      expect_join();
    } else {
      return ref;
    }
    join->Left = std::move(ref);
    // after_join set to true makes a missing table after JOIN raise 1032.
    join->Right = ParseTablePrimary(false, tables, true);
    // A CROSS JOIN takes no ON or USING; any other join may also have neither, and then its keys
    // can only come from NATURAL or from WHERE equalities in BuildReference.
    if (join->JoinType != 0) {
      if (IsWord(kOn)) {
        Advance();
        join->On = ParseCondition();
      } else if (IsWord(kUsing)) {
        Advance();
        if (Token().Kind != tktLeftParenthesis) ErrorAtToken(1033, "(");
        Advance();
        for (;;) {
          if (!IsNameToken(true)) ErrorAtToken(1032);
          // USING names are stored as text; BuildReference checks that each exists on both sides.
          join->Using.push_back(Token().Text);
          Advance();
          if (Token().Kind != tktComma) break;
          Advance();
        }
        if (Token().Kind != tktRightParenthesis) ErrorAtToken(1033, ")");
        Advance();
      }
    }
    ref = std::move(join);
  }
}

NodePtr TFrimSQLSelect::ParseCondition() {
  // Raises 1039 when the command ends right after the keyword that needs a condition.
  if (!HasToken()) ErrorEnd(1039);
  TFTblExpression expression(Lexer());
  expression.ParseSearchCondition();
  SyncWithLexer();
  return expression.TakeRoot();
}

void TFrimSQLSelect::ParseGroupBy() {
  Advance();
  // GROUP must be followed by BY, or 1063 is raised naming BY.
  if (!IsWord(ReservedWordIndex("BY"))) ErrorAtToken(1063, "BY");
  Advance();
  for (;;) {
    // Only column names, optionally qualified, can be grouped on, and the first part may not be a
    // reserved word; any other token raises 1066.
    if (!IsNameToken(false)) ErrorAtToken(1066);
    TFTblSortSpecification item;
    item.FieldName = Token().Text;
    Advance();
    if (Token().Kind == tktDot) {
      Advance();
      if (!IsNameToken(true)) ErrorAtToken(1066);
      item.Qualifier = item.FieldName;
      item.FieldName = Token().Text;
      Advance();
    }
    group_by_.push_back(item);
    if (Token().Kind != tktComma) break;
    Advance();
  }
}

void TFrimSQLSelect::ParseOrderBy() {
  Advance();
  if (!IsWord(ReservedWordIndex("BY"))) ErrorAtToken(1045, "BY");
  Advance();
  bool first = true;
  for (;;) {
    // The first item and the items after a comma get different codes: 1047 or 1046 at the end of
    // the command, 1049 or 1048 for a token that is not a name.
    if (!HasToken()) ErrorAtToken(first ? 1047 : 1046);
    if (!IsNameToken(true)) ErrorAtToken(first ? 1049 : 1048);
    TFTblSortSpecification item;
    item.FieldName = Token().Text;
    Advance();
    if (Token().Kind == tktDot) {
      Advance();
      if (!IsNameToken(true)) ErrorAtToken(1049);
      item.Qualifier = item.FieldName;
      item.FieldName = Token().Text;
      Advance();
    }
    if (IsWord(ReservedWordIndex("ASC"))) {
      Advance();
    } else if (IsWord(ReservedWordIndex("DESC"))) {
      item.Descending = true;
      Advance();
    }
    order_by_.push_back(item);
    first = false;
    if (Token().Kind != tktComma) break;
    Advance();
  }
}

void TFrimSQLSelect::ResolveAliases(TFTblExprNode& node) const {
  // With SELECT * there are no select-list aliases to substitute.
  if (select_all_) return;
  std::vector<TExprAlias> aliases;
  for (const auto& item : items_) {
    // Only aliases of plain field items are substituted; with "a+1 AS s", a condition naming s
    // keeps s as a plain field name.
    if (!item.IsExpression && !item.AllFields && !item.Alias.empty()) {
      aliases.push_back({item.Alias, item.TableName, item.FieldName});
    }
  }
  if (!aliases.empty()) node.ResolveAliases(aliases);
}

// --- TFrimSQLSelect: planning ---

std::unique_ptr<TFrimAO> TFrimSQLSelect::BuildReference(const TFrimQueryContext& context,
                                                        const TFTblTableReference& ref, Conjuncts& conjuncts) {
  // Kind 0 is a single table, which becomes a leaf node.
  if (ref.Kind == 0) {
    TFrimAOTable::Source source{ref.DatabaseName, ref.TableName, ref.Alias, ref.Password, ref.Memory};
    return std::make_unique<TFrimAOTable>(context, source);
  }
  // Children are built first, so joins nested deeper take their keys from the shared conjuncts
  // before this one.
  std::unique_ptr<TFrimAO> left = BuildReference(context, *ref.Left, conjuncts);
  std::unique_ptr<TFrimAO> right = BuildReference(context, *ref.Right, conjuncts);
  const auto type = static_cast<TFrimAOJoin::TJoinType>(ref.JoinType);
  auto join = std::make_unique<TFrimAOJoin>(context, std::move(left), std::move(right), type);
  // A CROSS JOIN takes no keys, not even from WHERE; conjuncts on its columns later become filters
  // through PushDown.
  if (ref.JoinType == 0) return join;
  // The right input's columns follow the left's in the join's numbering, so right column j is join
  // column left_count + j; with three left columns, right column 1 is join column 4.
  const int left_count = join->Left()->ColumnCount();
  if (ref.Natural || !ref.Using.empty()) {
    // The same name on both sides.
    std::vector<std::string> names = ref.Using;
    // NATURAL without a USING list collects the names of the left's non-expression columns that
    // the right also has.
    if (ref.Natural && names.empty()) {
      for (int i = 0; i < left_count; ++i) {
        int j = -1;
        const std::string& name = join->Left()->Column(i).ColumnName;
        if (!join->Left()->Column(i).Expression && join->Right()->FindColumns("", name, j) >= 1) names.push_back(name);
      }
    }
    for (const std::string& name : names) {
      int i = -1;
      int j = -1;
      // A name missing on either side raises 33 naming it.
      if (join->Left()->FindColumns("", name, i) == 0 || join->Right()->FindColumns("", name, j) == 0) {
        throw FTblException(33, "", {name});
      }
      join->AddKey(i, left_count + j);
    }
  }
  Conjuncts on;
  SplitConjuncts(CloneOrNull(ref.On), on);
  for (auto& conjunct : on) ResolveAliases(*conjunct);
  // With USING or NATURAL the keys come from names only, so ON equalities stay conditions;
  // otherwise ON equalities become keys first.
  if (ref.Using.empty() && !ref.Natural) {
    TakeJoinKeys(*join, on);
    // An inner join also takes its keys from WHERE; an outer one must not,
    // or rows WHERE refuses would come back with NULLs.
    if (!join->Outer()) TakeJoinKeys(*join, conjuncts);
  }
  // ON conjuncts not used as keys join the shared list, and PushDown places them; for "ON A.x =
  // B.y AND A.z > 0", x=y becomes a key and "A.z > 0" a conjunct.
  for (auto& conjunct : on) conjuncts.push_back(std::move(conjunct));
  return join;
}

std::unique_ptr<TFrimAO> TFrimSQLSelect::Build(const TFrimQueryContext& context) {
  Conjuncts conjuncts;
  // WHERE is cloned, so where_ survives for a later Execute of the same statement.
  SplitConjuncts(CloneOrNull(where_), conjuncts);
  // Each cloned condition and each expression given to the tree receives the same reader, taken
  // from the context.
  const TFTblExprNodeSystem::LastAutoIncReader last_auto_inc = LastAutoIncReaderFor(context);
  for (auto& conjunct : conjuncts) SetLastAutoIncReader(*conjunct, last_auto_inc);

  // FROM: the first item, then each further one joined on WHERE equalities.
  std::unique_ptr<TFrimAO> tree = BuildReference(context, *from_[0], conjuncts);
  // "FROM A, B, C" builds ((A and B) joined with C), and each step can take key equalities from
  // the conjuncts that are still left.
  for (size_t i = 1; i < from_.size(); ++i) {
    std::unique_ptr<TFrimAO> next = BuildReference(context, *from_[i], conjuncts);
    auto join = std::make_unique<TFrimAOJoin>(context, std::move(tree), std::move(next), TFrimAOJoin::jtCross);
    // With keys from WHERE it is an inner join, else every combination.
    TakeJoinKeys(*join, conjuncts);
    tree = std::move(join);
  }

  // Aggregation is on with GROUP BY, or when any select-list expression holds an aggregate even
  // without GROUP BY.
  bool aggregation = !group_by_.empty();
  bool has_expression = false;
  for (const auto& item : items_) {
    if (item.IsExpression) {
      has_expression = true;
      if (!select_all_ && item.Expression->HasAggregate()) aggregation = true;
    }
  }
  // Only a single table without aggregation gets a TFrimAOTableExpr wrapper for computed columns;
  // for other roots Project adds computed columns to the root itself.
  if (!aggregation && has_expression && dynamic_cast<TFrimAOTable*>(tree.get()) != nullptr) {
    tree = std::make_unique<TFrimAOTableExpr>(context, std::move(tree));
  }
  // PushDown runs before grouping, so WHERE conjuncts filter rows before they are grouped, while
  // HAVING goes to the group node.
  PushDown(*tree, conjuncts);

  if (aggregation) {
    std::vector<int> group_columns;
    for (size_t i = 0; i < group_by_.size(); ++i) {
      int index = -1;
      const int found = tree->FindColumns(group_by_[i].Qualifier, group_by_[i].FieldName, index);
      // Each GROUP BY name must match exactly one column; 0 or an ambiguous count is reported in
      // 46 with the item's position.
      if (found != 1) {
        throw FTblException(46, "", {group_by_[i].Qualifier, group_by_[i].FieldName, static_cast<int>(i), found});
      }
      // Grouping needs an indexable column type, and AutoInc is judged as integer.
      if (!IsIndexableFieldType(tree->ColumnType(index) == ftAutoInc ? ftInteger : tree->ColumnType(index))) {
        throw FTblException(39, "", {group_by_[i].FieldName, group_by_[i].FieldName});
      }
      group_columns.push_back(index);
    }
    // The last argument records whether GROUP BY was written; without it the node aggregates its
    // whole input.
    auto group = std::make_unique<TFrimAOGroupBy>(context, std::move(tree), group_columns, !group_by_.empty());
    group->SetExpressionItems(has_expression);
    if (having_) {
      NodePtr having = having_->Clone();
      SetLastAutoIncReader(*having, last_auto_inc);
      group->SetHaving(std::move(having));
    }
    tree = std::move(group);
  }

  // Projection comes after grouping, so plain items are mapped onto group columns.
  Project(*tree, last_auto_inc);

  // WHERE conjuncts still left go to the root, or cannot be applied.
  for (auto& conjunct : conjuncts) {
    // PushDown ran before grouping and projection, so a conjunct it left is tried once more
    // against the final root before the statement fails.
    if (!conjunct->DependsOn(*tree)) {
      conjunct->Bind(*tree);  // names the missing field
      throw FTblException(1069, "", {conjunct->AsText()});
    }
    tree->AddFilter(std::move(conjunct));
  }

  // ORDER BY: columns of the root by name or output name.
  std::vector<int> sort_columns;
  std::vector<bool> descending;
  for (const auto& item : order_by_) {
    int found = -1;
    // An empty qualifier matches any column; otherwise it must equal the column's table name or
    // alias, ignoring case.
    const auto qualifies = [&](const TFTblFieldLink& link) {
      return item.Qualifier.empty() || AnsiSameText(item.Qualifier, link.TableName) ||
             AnsiSameText(item.Qualifier, link.Alias);
    };
    // A select-list name first: a column selected twice has two.
    for (size_t i = 0; i < tree->Selected().size() && found < 0; ++i) {
      const int c = tree->Selected()[i];
      if (AnsiSameText(tree->SelectedName(i), item.FieldName) && qualifies(tree->Column(c))) found = c;
    }
    // Next, two passes over all root columns: output names first, skipping hidden non-expression
    // columns, then source column names, so ORDER BY can name a column that is not selected.
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
      for (int c = 0; c < tree->ColumnCount() && found < 0; ++c) {
        const TFTblFieldLink& link = tree->Column(c);
        const std::string& name = pass == 0 ? link.OutputName : link.ColumnName;
        if (!AnsiSameText(name, item.FieldName)) continue;
        if (pass == 0 && link.Hidden && !link.Expression) continue;
        if (!item.Qualifier.empty() && !AnsiSameText(item.Qualifier, link.TableName) &&
            !AnsiSameText(item.Qualifier, link.Alias)) {
          continue;
        }
        found = c;
      }
    }
    // When no pass finds the name, 1051 names it.
    if (found < 0) throw FTblException(1051, "", {item.FieldName});
    sort_columns.push_back(found);
    descending.push_back(item.Descending);
  }
  if (!sort_columns.empty()) tree->SetSort(sort_columns, descending);
  if (distinct_) tree->SetDistinct(true);
  return tree;
}

void TFrimSQLSelect::Project(TFrimAO& root, const TFTblExprNodeSystem::LastAutoIncReader& last_auto_inc) {
  auto* table = dynamic_cast<TFrimAOTable*>(&root);
  auto* group = dynamic_cast<TFrimAOGroupBy*>(&root);
  // The flag is set before any column is selected, and only when the root is a single table.
  if (table) table->SetExplicitFields(!select_all_);
  // SELECT * selects every root column and skips the item loop.
  if (select_all_) {
    root.SelectAll();
    return;
  }
  // A name counts as taken when any root column has it as output name or column name, ignoring
  // case.
  const auto taken = [&](const std::string& name) {
    for (int c = 0; c < root.ColumnCount(); ++c) {
      if (AnsiSameText(root.Column(c).OutputName, name) || AnsiSameText(root.Column(c).ColumnName, name)) return true;
    }
    return false;
  };
  for (const auto& item : items_) {
    // With a single-table root, an item's qualifier must equal that table's name or alias, or 14
    // is raised.
    if (table && !item.TableName.empty() && !AnsiSameText(item.TableName, table->TableSource().TableName) &&
        !AnsiSameText(item.TableName, table->TableSource().Alias)) {
      throw FTblException(14, "", {table->TableSource().TableName, table->TableSource().Alias, item.TableName});
    }
    if (item.AllFields) {
      // Under grouping, "T.*" expands over the group's input, and each column must be a group
      // column, else 49.
      TFrimAO& source = group ? *root.Left() : root;
      for (int c = 0; c < source.ColumnCount(); ++c) {
        const TFTblFieldLink& link = source.Column(c);
        if (link.Expression) continue;
        if (!item.TableName.empty() && !AnsiSameText(item.TableName, link.TableName) &&
            !AnsiSameText(item.TableName, link.Alias)) {
          continue;
        }
        if (group) {
          const int g = group->GroupColumnOf(c);
          if (g < 0) throw FTblException(49, "", {link.TableName, link.ColumnName, c, link.ColumnName});
          root.Select(g, link.ColumnName);
        } else {
          root.Select(c, link.ColumnName);
        }
      }
      continue;
    }
    if (item.IsExpression) {
      std::string name = item.Alias;
      if (name.empty()) {
        // Generated names start at GeneratedNameNumber and wrap after 99999: when "Expr99999" is
        // taken, the next try is "Expr0".
        int32_t number = GeneratedNameNumber();
        name = "Expr" + std::to_string(number);
        // A generated name that is taken gives way to the next free one.
        while (taken(name)) {
          number = (number + 1) % 100000;
          name = "Expr" + std::to_string(number);
        }
      }
      // The expression is cloned so items_ stays usable for the next Execute.
      NodePtr expression = item.Expression->Clone();
      SetLastAutoIncReader(*expression, last_auto_inc);
      const int column = root.AddComputedColumn(std::move(expression), name);
      root.Select(column, name);
      continue;
    }
    const std::string output = item.Alias.empty() ? item.FieldName : item.Alias;
    // Under grouping, a plain item is looked up in the group's input: no match raises 48, and a
    // column that is not a group column raises 49.
    if (group) {
      int index = -1;
      if (root.Left()->FindColumns(item.TableName, item.FieldName, index) == 0) {
        throw FTblException(48, "", {item.TableName, item.FieldName});
      }
      const int g = group->GroupColumnOf(index);
      if (g < 0) {
        throw FTblException(49, "", {item.TableName, item.FieldName, index, root.Left()->Column(index).ColumnName});
      }
      root.Select(g, output);
      continue;
    }
    int index = -1;
    // Without grouping, a name that matches no root column raises 33.
    if (root.FindColumns(item.TableName, item.FieldName, index) == 0) throw FTblException(33, "", {item.FieldName});
    root.Select(index, output);
  }
}

void TFrimSQLSelect::Execute(const TFrimQueryContext& context) {
  // The old tree is dropped first, and the new one is kept only once Open returns, so a failed
  // build or open leaves no tree.
  root_.reset();
  std::unique_ptr<TFrimAO> root = Build(context);
  root->Open(true);
  root_ = std::move(root);
}

// --- TFrimSQLUnion ---

TFrimSQLUnion::TFrimSQLUnion(TFrimLexer& lexer) : TFrimSQLCursorCommand(lexer) {
  const TSQLCommand& command = lexer.CurrentCommand();
  // A non-zero TooDeepLine fails the statement with 1006 at the position the lexer recorded,
  // before any token is parsed.
  if (command.TooDeepLine != 0) {
    FTblException error(1006, "", {"(", command.TooDeepLine, command.TooDeepColumn});
    error.SetDetail("Parentheses are nested deeper than " + std::to_string(kMaxSqlNesting) + " levels");
    throw error;
  }
  // A command with no tokens raises 1004.
  if (!HasToken()) throw FTblException(1004, "");
  expr_ = ParseExpression();
  SyncWithLexer();
  // Any token left after the whole expression raises 1006.
  CheckNoTokensLeft(1006);
  // INTO is taken only from a bare SELECT; a SELECT inside a set operation keeps its INTO fields
  // unused here.
  if (expr_->Operation == 0) {
    into_table_ = expr_->Select->IntoTableName();
    into_database_ = expr_->Select->IntoDatabaseName();
    into_memory_ = expr_->Select->IntoMemory();
  }
}

TFrimSQLUnion::~TFrimSQLUnion() {
  // The tree goes before the statements whose expressions it copied.
  root_.reset();
}

// ALL comes first, then CORRESPONDING with an optional BY list, which must hold at least one name
// in parentheses.
void TFrimSQLUnion::ParseSetOptions(TFTblQueryExprNode& node) {
  if (IsWord(ReservedWordIndex("ALL"))) {
    node.All = true;
    Advance();
  }
  if (IsWord(ReservedWordIndex("CORRESPONDING"))) {
    node.Corresponding = true;
    Advance();
    if (IsWord(ReservedWordIndex("BY"))) {
      Advance();
      if (Token().Kind != tktLeftParenthesis) ErrorAtToken(1060, "(");
      Advance();
      for (;;) {
        // An empty list or the end of the command raises 1060 naming the missing parenthesis.
        if (Token().Kind == tktRightParenthesis || !HasToken()) ErrorAtToken(1060, ")");
        node.CorrespondingBy.push_back(Token().Text);
        Advance();
        if (Token().Kind != tktComma) break;
        Advance();
      }
      if (Token().Kind != tktRightParenthesis) ErrorAtToken(1060, ")");
      Advance();
    }
  }
}

// INTERSECT is handled inside ParseTerm, so it binds tighter: "A UNION B INTERSECT C" parses as A
// UNION (B INTERSECT C), while UNION and EXCEPT chain left to right.
std::unique_ptr<TFTblQueryExprNode> TFrimSQLUnion::ParseExpression() {
  auto left = ParseTerm();
  for (;;) {
    int op = 0;
    if (IsWord(ReservedWordIndex("UNION"))) {
      op = 1;
    } else if (IsWord(ReservedWordIndex("EXCEPT")) || IsWord(ReservedWordIndex("MINUS"))) {
      op = 2;
    } else {
      return left;
    }
    Advance();
    auto node = std::make_unique<TFTblQueryExprNode>();
    node->Operation = op;
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParseTerm();
    left = std::move(node);
  }
}

std::unique_ptr<TFTblQueryExprNode> TFrimSQLUnion::ParseTerm() {
  auto left = ParsePrimary();
  while (IsWord(ReservedWordIndex("INTERSECT"))) {
    Advance();
    auto node = std::make_unique<TFTblQueryExprNode>();
    node->Operation = 3;
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParsePrimary();
    left = std::move(node);
  }
  return left;
}

std::unique_ptr<TFTblQueryExprNode> TFrimSQLUnion::ParsePrimary() {
  if (Token().Kind == tktLeftParenthesis) {
    Advance();
    auto inner = ParseExpression();
    if (Token().Kind != tktRightParenthesis) ErrorAtToken(1006);
    Advance();
    return inner;
  }
  if (!IsWord(rw::kSelect)) ErrorAtToken(1061, "SELECT");
  // SELECTs are counted across the whole expression, nested parentheses included.
  if (++selects_ > kMaxUnionedSelects) {
    TooMany(Token(), "A query expression may combine at most " + std::to_string(kMaxUnionedSelects) + " SELECTs");
  }
  auto node = std::make_unique<TFTblQueryExprNode>();
  // Every SELECT gets the same tables_ counter, so the join limit applies to the whole expression.
  node->Select = std::make_unique<TFrimSQLSelect>(Lexer(), tables_);
  SyncWithLexer();
  return node;
}

std::unique_ptr<TFrimAO> TFrimSQLUnion::Build(const TFrimQueryContext& context, TFTblQueryExprNode& node) {
  // A node with Operation 0 holds one SELECT and builds its tree directly.
  if (node.Operation == 0) return node.Select->Build(context);
  std::unique_ptr<TFrimAO> left = Build(context, *node.Left);
  std::unique_ptr<TFrimAO> right = Build(context, *node.Right);
  std::vector<int> left_columns;
  std::vector<int> right_columns;
  // Without CORRESPONDING, the columns pair by their place in each select list.
  if (!node.Corresponding) {
    left_columns = left->Selected();
    right_columns = right->Selected();
  } else {
    // Gives the root column of the first select-list entry with that output name, ignoring case,
    // or -1.
    const auto find = [](TFrimAO& side, const std::string& name) {
      for (size_t i = 0; i < side.Selected().size(); ++i) {
        if (AnsiSameText(side.SelectedName(i), name)) return side.Selected()[i];
      }
      return -1;
    };
    std::vector<std::string> names = node.CorrespondingBy;
    // CORRESPONDING without BY pairs the left's selected names that the right also selects, in the
    // left's order.
    if (names.empty()) {
      for (size_t i = 0; i < left->Selected().size(); ++i) {
        if (find(*right, left->SelectedName(i)) >= 0) names.push_back(left->SelectedName(i));
      }
    }
    for (const std::string& name : names) {
      const int a = find(*left, name);
      const int b = find(*right, name);
      // A name missing on either side raises 33.
      if (a < 0 || b < 0) throw FTblException(33, "", {name});
      left_columns.push_back(a);
      right_columns.push_back(b);
    }
  }
  auto result = std::make_unique<TFrimAOUnion>(context, std::move(left), std::move(right), node.Operation, node.All,
                                               left_columns, right_columns);
  // The combined node selects all of its own columns as output.
  result->SelectAll();
  return result;
}

void TFrimSQLUnion::Execute(const TFrimQueryContext& context) {
  // As in TFrimSQLSelect::Execute, root_ is set only after Open succeeds.
  root_.reset();
  std::unique_ptr<TFrimAO> root = Build(context, *expr_);
  root->Open(true);
  root_ = std::move(root);
  // When the copy fails, the tree is dropped too, so the statement ends with no result.
  if (!into_table_.empty()) {
    try {
      CopyInto(context, *expr_->Select);
    } catch (...) {
      root_.reset();
      throw;
    }
  }
}

void TFrimSQLUnion::CopyInto(const TFrimQueryContext& context, const TFrimSQLSelect& select) {
  (void)select;
  try {
    // Rows are read from the opened root_ through a result cursor.
    TFrimResultCursor source;
    source.SetResult(*root_);
    source.Open();
    TFrimTable target;
    target.SetSessionName(context.SessionName);
    // The target is INTO's database, else the context's database name, and only when both are
    // empty, the context's file name.
    const std::string database = into_database_.empty() ? context.DatabaseName : into_database_;
    if (!database.empty()) {
      target.SetDatabaseName(database);
    } else {
      target.SetDatabaseFileName(context.DatabaseFileName);
    }
    target.SetTableName(into_table_);
    target.SetInMemory(into_memory_ || context.InMemory);
    for (int i = 0; i < source.FieldCount(); ++i) {
      const TField& field = source.Fields()[i];
      // AutoInc columns are created as integer; only string, wide string, bytes and fixed-char
      // fields keep their size, all others get 0.
      const TFieldType type = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
      const bool sized = type == ftString || type == ftWideString || type == ftBytes || type == ftFixedChar;
      target.FieldDefs().Add(field.FieldName(), type, sized ? field.Size() : 0);
    }
    target.CreateTable();
    target.Open();
    // Rows are inserted one at a time, and a failed row cancels its pending insert before the
    // error goes on.
    for (source.First(); !source.Eof(); source.Next()) {
      target.BeginDirectInsert();
      try {
        Value value;
        for (int i = 0; i < source.FieldCount(); ++i) {
          LoadValue(source.Fields()[i], value);
          StoreValue(target.Fields()[i], value);
        }
        target.EndDirectInsert();
      } catch (...) {
        target.CancelDirectInsert();
        throw;
      }
    }
    target.Close();
    source.Close();
  } catch (const Exception& e) {
    throw Exception(e.Message());
  }
}

void RegisterSelectStatements(TSQLStatementRegistry& registry) {
  // One creator serves both keys, since ParsePrimary also accepts a query expression that starts
  // with "(".
  const TSQLStatementCreator create = [](TFrimLexer& lexer) -> std::unique_ptr<TFrimSQLCommand> {
    return std::make_unique<TFrimSQLUnion>(lexer);
  };
  registry.Register("SELECT", create);
  registry.Register("(", create);
}

// The cursor was set on the statement's root, and the statement was built on this lexer, so each
// is freed before what it was made from.
TOpenedSelect::~TOpenedSelect() {
  Cursor.reset();
  Statement.reset();
  Lexer.reset();
}

std::unique_ptr<TOpenedSelect> OpenSelect(const std::string& sql, const TFrimQueryContext& context,
                                          const TParams* params) {
  auto opened = std::make_unique<TOpenedSelect>();
  opened->Lexer = std::make_unique<TFrimLexer>(sql, params);
  // Only the first command of sql is parsed; text with no command raises 1001.
  if (!opened->Lexer->NextCommand()) throw FTblException(1001, "");
  // The cursor is set back to the command's first token, as ParseStatement does before a statement
  // is built.
  opened->Lexer->SetCursor(0);
  opened->Statement = std::make_unique<TFrimSQLUnion>(*opened->Lexer);
  opened->Statement->Execute(context);
  opened->Cursor = std::make_unique<TFrimResultCursor>();
  opened->Cursor->SetResult(*opened->Statement->Root());
  opened->Cursor->Open();
  return opened;
}

}  // namespace frim
