/*
 * Parses and runs INSERT, UPDATE and DELETE against one table, which is opened again for each
 * execution. Each constructor walks the shared lexer token by token and raises a numbered error at
 * the first token that does not fit. It hands expressions to TFTblExpression and then resyncs its
 * own cursor. UPDATE and DELETE collect bookmarks of the matching records under the engine lock
 * before changing any record, then visit each bookmark. Both INSERT forms end in
 * InsertRecordValues, which guards the AutoInc counter; the SELECT form first copies the query
 * result into a temporary in-memory table and counts live copies in a process-wide atomic.
 */
#include "engine/sql/sql_dml.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/access/frim_engine.h"
#include "engine/access/frim_table.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_field_store.h"
#include "engine/sql/sql_record_scan.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"

namespace frim {

namespace {

// Reserved-word indexes fixed at compile time, for the keywords that the parsers below test with
// IsWord.
constexpr uint8_t kInto = ReservedWordIndex("INTO");
constexpr uint8_t kValues = ReservedWordIndex("VALUES");
constexpr uint8_t kWhere = ReservedWordIndex("WHERE");
constexpr uint8_t kSet = ReservedWordIndex("SET");

// Bookmarks of the records the condition holds for (every record without
// one); `where` is bound to `scan`.
std::vector<TBookmark> MatchingRecords(TRecordScan& scan, TFTblExpression* where) {
  std::vector<TBookmark> marks;
  // Only collects bookmarks, so the caller's later edits or deletes cannot disturb this walk.
  for (scan.First(); !scan.Eof(); scan.Next()) {
    if (where) {
      const Value& v = where->Evaluate();
      // A null whose type is unknown passes the check; a result of any other non-boolean type
      // raises 54 with the type number.
      if (v.Type() != ftBoolean && !(v.IsNull() && v.Type() == ftUnknown)) {
        throw FTblException(54, "", {static_cast<int>(v.Type())});
      }
      // Null and false both leave the record out, so a condition that is unknown for a record
      // never selects it.
      if (v.IsNull() || !v.AsBool()) continue;
    }
    marks.push_back(scan.Bookmark());
  }
  return marks;
}

// Resolves a target column by name; an unknown name fails with 33 and carries the name, as in SET
// Missing = 1.
TField& StatementField(TFrimTable& table, const std::string& name) {
  TField* field = table.FindField(name);
  if (!field) throw FTblException(33, "", {name});
  return *field;
}

// Parses the condition straight from the shared lexer, so the caller must then call SyncWithLexer,
// because the expression has moved the lexer past the condition. The statement argument is not
// used.
void ParseWhere(TFrimChangeStatement& statement, TFrimLexer& lexer, std::unique_ptr<TFTblExpression>& where) {
  (void)statement;
  where = std::make_unique<TFTblExpression>(lexer);
  where->ParseSearchCondition();
}

// Number of INSERT ... SELECT copy tables created and not yet removed. ExecuteSelect raises it
// once CreateTable succeeds and lowers it in its cleanup.
std::atomic<int> g_insert_copies_alive{0};

}  // namespace

int InsertCopiesAlive() { return g_insert_copies_alive.load(); }

void InsertRecordValues(TFrimTable& table, const std::vector<TField*>& targets, std::vector<Value> values,
                        int32_t duplicate_code) {
  // Index of the AutoInc target, or -1 when the row gives no AutoInc value and the table numbers
  // the record itself; if several targets are AutoInc, the last one is used.
  int auto_inc_at = -1;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i]->DataType() == ftAutoInc) auto_inc_at = static_cast<int>(i);
  }
  // Saved so that a failed insert can put the counter back exactly where it was.
  const int32_t old_last = table.DataManager()->Header().LastAutoIncValue;
  int32_t id = 0;
  if (auto_inc_at >= 0) {
    id = AutoIncValueOf(values[static_cast<size_t>(auto_inc_at)]);
    // A given ID of zero or below, or one that an existing record already has, is refused before
    // any record is appended.
    if (id <= 0 || table.Locate(targets[static_cast<size_t>(auto_inc_at)]->FieldName(), Variant(id), {})) {
      throw FTblException(duplicate_code, "", {id});
    }
    // The new record takes the given ID; the counter never moves back.
    table.SetNextAutoIncValue(id);
  }
  // Points the counter one past `last`. It does nothing when no AutoInc value was given, so an
  // ordinary insert keeps whatever counter the append produced.
  const auto restore_counter = [&](int32_t last) {
    if (auto_inc_at >= 0) table.SetNextAutoIncValue(last + 1);
  };
  table.Append();
  try {
    for (size_t i = 0; i < targets.size(); ++i) {
      // The AutoInc field is not stored directly; it takes the ID that was set on the counter
      // above.
      if (static_cast<int>(i) == auto_inc_at) continue;
      StoreFieldValue(*targets[i], std::move(values[i]));
    }
    table.Post();
  } catch (...) {
    // Cleanup errors are swallowed so that the caller sees the original exception rather than one
    // from Cancel.
    try {
      table.Cancel();
      restore_counter(old_last);
    } catch (...) {
    }
    throw;
  }
  // Example: with last 6 and a given ID of 2, next becomes 7 (max(6, 2) + 1); with a given ID of
  // 9, next becomes 10.
  restore_counter(std::max(old_last, id));
}

// ===== INSERT =====

TFrimSQLInsert::TFrimSQLInsert(TFrimLexer& lexer, const SelectParser& select_parser) : TFrimChangeStatement(lexer) {
  Advance();  // INSERT
  if (!HasToken()) throw FTblException(2070, "");
  if (!IsWord(kInto)) ErrorAtToken(2071);
  Advance();
  if (!HasToken()) ErrorEnd(2073);
  int32_t name_code = 2072;
  // MEMORY counts as the keyword only when a name token follows it; otherwise it is left for
  // ReadName.
  if (IsWord(rw::kMemory) && IsNameToken(Lexer().TokenRef(Position() + 1))) {
    memory_ = true;
    // A missing or bad name after MEMORY is reported under its own code.
    name_code = 2150;
    Advance();
  }
  table_name_ = ReadName(name_code);
  if (IsWord(rw::kPassword)) password_ = ReadPassword(2080);
  if (Token().Kind == tktLeftParenthesis) {
    Advance();
    for (;;) {
      if (!HasToken()) ErrorEnd(2075);
      if (!IsNameToken(Token())) ErrorAtToken(2156);
      // Column names are kept as text and resolved against the table only in Execute.
      columns_.push_back(Token().Text);
      Advance();
      if (!HasToken()) ErrorEnd(2076);
      if (Token().Kind == tktRightParenthesis) break;
      if (Token().Kind != tktComma) ErrorAtToken(2074);
      Advance();
    }
    // Steps over the closing parenthesis that the loop stopped on.
    Advance();
  }
  if (!HasToken()) ErrorEnd(2079);
  if (IsWord(kValues)) {
    Advance();
    if (Token().Kind != tktLeftParenthesis) {
      if (!HasToken()) ErrorEnd(2079);
      ErrorAtToken(2077);
    }
    Advance();
    for (;;) {
      // Each value expression consumes tokens from the shared lexer itself; SyncWithLexer then
      // moves this statement's cursor to where the expression stopped.
      auto value = std::make_unique<TFTblExpression>(Lexer());
      value->ParseValueExpression();
      values_.push_back(std::move(value));
      SyncWithLexer();
      if (!HasToken()) ErrorEnd(2079);
      if (Token().Kind == tktRightParenthesis) break;
      if (Token().Kind != tktComma) ErrorAtToken(2074);
      Advance();
    }
    Advance();
    CheckNoTokensLeft(2068);
    return;
  }
  // Anything other than VALUES is taken as a query; without a select_parser the statement cannot
  // hold one, so it fails with 2078.
  if (!select_parser) throw FTblException(2078, "");
  select_ = select_parser(Lexer());
  SyncWithLexer();
  CheckNoTokensLeft(2068);
}

TFrimSQLInsert::~TFrimSQLInsert() = default;

void TFrimSQLInsert::Execute(const TFrimQueryContext& context) {
  const TFrimQueryContext& target = context;
  OpenedTable table(MakeStatementTable(target, table_name_, password_, memory_), target.Keeper);
  if (select_) {
    // Reset first because ExecuteSelect raises the count row by row, so after a failure it shows
    // the rows already stored.
    SetRowsAffected(0);
    ExecuteSelect(target, *table);
    return;
  }
  for (auto& value : values_) value->SetLastAutoIncReader(LastAutoIncReaderFor(target));
  ExecuteValues(*table);
  // Set only after the record is posted; a failure leaves the count untouched.
  SetRowsAffected(1);
}

void TFrimSQLInsert::ExecuteValues(TFrimTable& table) {
  std::vector<TField*> targets;
  std::vector<Value> values;
  // Names choose the targets only when the column list and the values match in count. Otherwise
  // the list is ignored and values fill the table's fields from the first, so (B, A) values (4)
  // stores 4 in A.
  const bool by_name = columns_.size() == values_.size();
  for (size_t i = 0; i < values_.size(); ++i) {
    if (by_name) {
      targets.push_back(&StatementField(table, columns_[i]));
    } else {
      // More values than fields fails with 35, which gives both counts.
      if (static_cast<int>(i) >= table.FieldCount()) {
        throw FTblException(35, "", {table.FieldCount(), static_cast<int>(values_.size())});
      }
      targets.push_back(&table.Fields()[static_cast<int>(i)]);
    }
    values.push_back(values_[i]->Evaluate());
  }
  // 2158 is the used-AutoInc error of the VALUES form.
  InsertRecordValues(table, targets, std::move(values), 2158);
}

void TFrimSQLInsert::ExecuteSelect(const TFrimQueryContext& target, TFrimTable& table) {
  // The rows are copied first, so a SELECT over the target table itself
  // reads a fixed set of rows.
  std::unique_ptr<TFrimTable> copy =
      MakeStatementTable(target, "TQorzanInsert" + std::to_string(StatementNameNumber()), "", true);
  // True only while a created copy is counted in g_insert_copies_alive, so cleanup lowers the
  // count once, and only for a table that was actually created.
  bool copy_made = false;
  const auto remove_copy = [&copy, &copy_made] {
    try {
      if (copy->Active()) copy->Close();
      // Errors from closing or deleting are swallowed so that cleanup never replaces the exception
      // being handled.
      copy->DeleteTable();
    } catch (...) {
    }
    if (copy_made) --g_insert_copies_alive;
    copy_made = false;
  };
  int stored = 0;
  try {
    select_->Run(target, [&](TDataSet& result) {
      for (int i = 0; i < result.FieldCount(); ++i) {
        const TField& f = result.Fields()[i];
        // AutoInc result columns become plain integers in the copy, so their values are carried
        // over as given rather than renumbered.
        const TFieldType type = f.DataType() == ftAutoInc ? ftInteger : f.DataType();
        // Only types whose traits mark them as sized keep the result field's size; all others get
        // 0.
        copy->FieldDefs().Add(f.FieldName(), type, FieldTypeTraits(type).Sized ? f.Size() : 0, false);
      }
      copy->CreateTable();
      copy_made = true;
      ++g_insert_copies_alive;
      copy->Open();
      TDataSetExprSource source(result);
      for (result.First(); !result.Eof(); result.Next()) {
        copy->Append();
        for (int i = 0; i < result.FieldCount(); ++i) {
          Value v;
          source.ReadColumn(i, v);
          StoreFieldValue(copy->Fields()[i], std::move(v));
        }
        copy->Post();
      }
    });
    const int columns = copy->FieldCount();
    // Same rule as the VALUES form: the column list is used only when its length equals the
    // query's column count.
    const bool by_name = static_cast<int>(columns_.size()) == columns;
    std::vector<TField*> targets;
    for (int i = 0; i < columns; ++i) {
      if (by_name) {
        targets.push_back(&StatementField(table, columns_[static_cast<size_t>(i)]));
      } else {
        if (i >= table.FieldCount()) throw FTblException(35, "", {table.FieldCount(), columns});
        targets.push_back(&table.Fields()[i]);
      }
    }
    TDataSetExprSource source(*copy);
    for (copy->First(); !copy->Eof(); copy->Next()) {
      std::vector<Value> values(static_cast<size_t>(columns));
      for (int i = 0; i < columns; ++i) source.ReadColumn(i, values[static_cast<size_t>(i)]);
      // Each row is a separate insert, so rows stored before a failing one stay; 2159 is this
      // form's used-AutoInc error.
      InsertRecordValues(table, targets, std::move(values), 2159);
      SetRowsAffected(++stored);
    }
  } catch (Exception& e) {
    remove_copy();
    // Example: two rows are stored and the third fails, so the message gains a line saying that 2
    // rows were inserted before the failure.
    e.SetMessage(e.Message() + "\r\n" + std::to_string(stored) +
                 (stored == 1 ? " row was" : " rows were") + " inserted before the failure.");
    throw;
  } catch (...) {
    remove_copy();
    throw;
  }
  // The copy is removed on success as well, which lowers the live-copy count.
  remove_copy();
}

// ===== DELETE =====

TFrimSQLDelete::TFrimSQLDelete(TFrimLexer& lexer) : TFrimChangeStatement(lexer) {
  Advance();  // DELETE
  if (!IsWord(rw::kFrom)) ErrorAtToken(1014);
  Advance();
  if (!HasToken()) ErrorAtToken(1015);
  if (IsWord(rw::kMemory) && IsNameToken(Lexer().TokenRef(Position() + 1))) {
    memory_ = true;
    Advance();
  }
  table_name_ = ReadName(1016);
  if (IsWord(rw::kAs)) {
    Advance();
    // After AS, a reserved word is refused as an alias even if it would otherwise pass as a name.
    if (!IsNameToken(Token()) || Token().Kind == tktReservedWord) ErrorAtToken(1018);
    alias_ = Token().Text;
    Advance();
  } else if (IsPlainNameToken(Token())) {
    alias_ = Token().Text;
    Advance();
  }
  if (IsWord(rw::kPassword)) password_ = ReadPassword(1058);
  if (IsWord(kWhere)) {
    Advance();
    ParseWhere(*this, Lexer(), where_);
    SyncWithLexer();
  }
  CheckNoTokensLeft(2067);
}

TFrimSQLDelete::~TFrimSQLDelete() = default;

void TFrimSQLDelete::Execute(const TFrimQueryContext& context) {
  const TFrimQueryContext& target = context;
  OpenedTable table(MakeStatementTable(target, table_name_, password_, memory_), target.Keeper);
  TRecordScan scan(*table);
  // The condition is bound to the scan, so it reads whichever record the walk stands on.
  TRecordScanSource source(scan, table_name_, alias_);
  if (where_) {
    where_->SetLastAutoIncReader(LastAutoIncReaderFor(target));
    where_->Bind(source);
  }
  // Held across both the collection of bookmarks and the deletes, so other holders of the engine
  // lock cannot run between choosing the records and removing them.
  std::lock_guard<std::recursive_mutex> lock(TFrimEngine::Instance().EngineLock());
  const std::vector<TBookmark> marks = MatchingRecords(scan, where_.get());
  SetRowsAffected(0);
  for (const TBookmark& mark : marks) {
    table->GotoBookmark(mark);
    table->Delete();
    // Counted for each deleted record, so after a failing Delete the count shows how many records
    // went before it.
    SetRowsAffected(RowsAffected() + 1);
  }
}

// ===== UPDATE =====

TFrimSQLUpdate::TFrimSQLUpdate(TFrimLexer& lexer) : TFrimChangeStatement(lexer) {
  Advance();  // UPDATE
  if (!HasToken()) throw FTblException(2082, "");
  int32_t name_code = 2083;
  // MEMORY counts as the keyword only when a name token follows, as in INSERT.
  if (IsWord(rw::kMemory) && IsNameToken(Lexer().TokenRef(Position() + 1))) {
    memory_ = true;
    name_code = 2151;
    Advance();
  }
  table_name_ = ReadName(name_code);
  if (IsWord(rw::kPassword)) password_ = ReadPassword(2084);
  if (!IsWord(kSet)) ErrorAtToken(2085);
  Advance();
  for (;;) {
    if (!HasToken()) ErrorEnd(2087);
    if (!IsNameToken(Token())) ErrorAtToken(2086);
    set_columns_.push_back(Token().Text);
    Advance();
    if (!IsSymbol("=")) ErrorAtToken(2086);
    Advance();
    auto value = std::make_unique<TFTblExpression>(Lexer());
    value->ParseValueExpression();
    set_values_.push_back(std::move(value));
    SyncWithLexer();
    // After each assignment, a comma starts another and the end of input finishes. WHERE parses
    // the condition and ends the list; anything else fails with 2088.
    if (Token().Kind == tktComma) {
      Advance();
      continue;
    }
    if (!HasToken()) break;
    if (IsWord(kWhere)) {
      Advance();
      ParseWhere(*this, Lexer(), where_);
      SyncWithLexer();
      break;
    }
    ErrorAtToken(2088, ",");
  }
  CheckNoTokensLeft(2069);
}

TFrimSQLUpdate::~TFrimSQLUpdate() = default;

void TFrimSQLUpdate::Execute(const TFrimQueryContext& context) {
  const TFrimQueryContext& target = context;
  OpenedTable table(MakeStatementTable(target, table_name_, password_, memory_), target.Keeper);
  // SET values read the table's current record through this source, which is the record that
  // GotoBookmark stands on when they are evaluated.
  TDataSetExprSource source(*table, table_name_);
  std::vector<TField*> fields;
  // Unknown SET columns fail with 33 before any record is touched.
  for (const std::string& name : set_columns_) fields.push_back(&StatementField(*table, name));
  for (auto& value : set_values_) {
    value->SetLastAutoIncReader(LastAutoIncReaderFor(target));
    value->Bind(source);
  }
  TRecordScan scan(*table);
  // The condition reads through the scan instead, which does the walk in MatchingRecords.
  TRecordScanSource scan_source(scan, table_name_);
  if (where_) {
    where_->SetLastAutoIncReader(LastAutoIncReaderFor(target));
    where_->Bind(scan_source);
  }
  std::lock_guard<std::recursive_mutex> lock(TFrimEngine::Instance().EngineLock());
  const std::vector<TBookmark> marks = MatchingRecords(scan, where_.get());
  SetRowsAffected(0);
  for (const TBookmark& mark : marks) {
    table->GotoBookmark(mark);
    table->Edit();
    try {
      // Every value sees the record as it was before this update.
      std::vector<Value> values;
      for (auto& value : set_values_) values.push_back(value->Evaluate());
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i]->DataType() == ftAutoInc) {
          // The record ID never changes; a value another record holds is refused.
          const int32_t id = AutoIncValueOf(values[i]);
          // Setting the ID to its current value is allowed and changes nothing; a different value
          // is only checked and is never stored.
          if (id != fields[i]->AsInteger()) {
            const Variant found = table->Lookup(fields[i]->FieldName(), Variant(id), fields[i]->FieldName());
            // A found value means another record holds the ID, so 2157 is raised and the edit is
            // cancelled below.
            if (!found.IsClear()) throw FTblException(2157, "", {id});
          }
          continue;
        }
        StoreFieldValue(*fields[i], std::move(values[i]));
      }
      table->Post();
      // Counted after each post, so records posted before a failing one stay changed and counted.
      SetRowsAffected(RowsAffected() + 1);
    } catch (...) {
      // Cancel errors are swallowed so that the original exception is the one rethrown.
      try {
        table->Cancel();
      } catch (...) {
      }
      throw;
    }
  }
}

}  // namespace frim
