/*
 * Parses and executes the table-defining statements. CREATE TABLE and ALTER TABLE share one
 * element parser, which stores columns, primary key columns and table settings in protected
 * fields. DROP TABLE reads only a table name, while CREATE INDEX and DROP INDEX parse their own
 * forms. Each constructor consumes the whole statement and ends with CheckNoTokensLeft. Execute
 * then releases kept tables, builds a table object for the named table and applies the parsed
 * definition. Errors from the table layer are rewrapped under statement-specific codes that carry
 * the original message, except in the index statements.
 */
#include "engine/sql/sql_ddl.h"

#include <memory>

#include "engine/access/frim_table.h"
#include "engine/access/table_restructure.h"
#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"

namespace frim {

namespace {

constexpr uint8_t kAddWord = ReservedWordIndex("ADD");
constexpr uint8_t kAsc = ReservedWordIndex("ASC");
constexpr uint8_t kAutoIndexes = ReservedWordIndex("AUTOINDEXES");
constexpr uint8_t kBlobBlockSize = ReservedWordIndex("BLOBBLOCKSIZE");
constexpr uint8_t kBlobCompressionLevel = ReservedWordIndex("BLOBCOMPRESSIONLEVEL");
constexpr uint8_t kCase = ReservedWordIndex("CASE");
constexpr uint8_t kDesc = ReservedWordIndex("DESC");
constexpr uint8_t kDropWord = ReservedWordIndex("DROP");
constexpr uint8_t kIndex = ReservedWordIndex("INDEX");
constexpr uint8_t kKey = ReservedWordIndex("KEY");
constexpr uint8_t kModifyWord = ReservedWordIndex("MODIFY");
constexpr uint8_t kNew = ReservedWordIndex("NEW");
constexpr uint8_t kNoAutoIndexes = ReservedWordIndex("NOAUTOINDEXES");
constexpr uint8_t kNoCase = ReservedWordIndex("NOCASE");
constexpr uint8_t kOn = ReservedWordIndex("ON");
constexpr uint8_t kPrimary = ReservedWordIndex("PRIMARY");
constexpr uint8_t kUnique = ReservedWordIndex("UNIQUE");

// Only these types carry a declared size; every other type is passed to the field definitions with
// size 0.
bool NeedsSize(TFieldType type) { return type == ftString || type == ftBytes || type == ftWideString; }

bool IsListEnd(const TToken& token) { return token.Kind == tktComma || token.Kind == tktRightParenthesis; }

// The separator goes only between names: {"A","B"} with ";" gives "A;B", and an empty list gives
// an empty string.
std::string Join(const std::vector<std::string>& names, const char* separator) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace

// ===== TFrimDDLTableManipulation =====

void TFrimDDLTableManipulation::ParseTableName(int32_t blank_code, int32_t name_code, int32_t memory_name_code) {
  // The blank code is raised when nothing follows TABLE, as "create table" failing with 1004
  // shows.
  if (!HasToken()) throw FTblException(blank_code, "");
  if (IsWord(rw::kMemory) && IsNameToken(Lexer().TokenRef(Position() + 1))) {
    memory_ = true;
    Advance();
    // A name read after MEMORY is reported with the memory-specific code instead of the plain one.
    name_code = memory_name_code;
  }
  table_name_ = ReadName(name_code);
}

void TFrimDDLTableManipulation::ExpectListGoesOn(int32_t code) {
  // Each element must stop on ',' or ')', and the loop in ParseElements then steps over that
  // token.
  if (!HasToken()) ErrorEnd(2013);
  if (!IsListEnd(Token())) ErrorAtToken(code);
}

void TFrimDDLTableManipulation::ExpectInteger(int32_t code, int32_t& out) {
  if (!HasToken()) ErrorEnd(2013);
  int64_t value = 0;
  // Only an int token that fits int32 is accepted: "2147483648" parses as int64 but fails the
  // range check and raises `code`.
  if (Token().Kind != tktInt || !TryStrToInt64(Token().Text, value) || value < INT32_MIN || value > INT32_MAX) {
    ErrorAtToken(code);
  }
  out = static_cast<int32_t>(value);
  Advance();
}

void TFrimDDLTableManipulation::ParseElements(bool loose_columns, bool allow_new_password) {
  if (!HasToken()) ErrorEnd(2012);
  if (Token().Kind != tktLeftParenthesis) ErrorAtToken(2004);
  Advance();
  // Each pass parses one element and leaves the cursor on its ',' or ')'; the pass then steps over
  // that token and stops after ')'.
  for (;;) {
    if (!HasToken()) ErrorEnd(2012);
    const TToken& next = Lexer().TokenRef(Position() + 1);
    // PRIMARY is a key clause only when KEY follows; otherwise it falls through to the column
    // parser as a name.
    if (IsWord(kPrimary) && TFrimLexer::IsReservedWord(next, kKey)) {
      Advance();
      ParsePrimaryKey();
    } else if (IsWord(rw::kPassword)) {
      password_ = ReadPassword(2016);
      ExpectListGoesOn(2017);
    } else if (allow_new_password && IsWord(kNew) && TFrimLexer::IsReservedWord(next, rw::kPassword)) {
      Advance();
      new_password_ = ReadPassword(2016);
      new_password_given_ = true;
      ExpectListGoesOn(2017);
    } else if (IsWord(kBlobCompressionLevel)) {
      Advance();
      if (!HasToken()) ErrorEnd(2022);
      if (!IsWordToken(Token()) && Token().Kind != tktReservedWord) ErrorAtToken(2019);
      const std::string word = AnsiUpperCase(Token().Text);
      // Levels are stored as level + 1 so that 0 means none was given: MAX becomes 4, and Execute
      // passes compression level 3.
      if (word == "NONE") {
        blob_compression_ = 1;
      } else if (word == "FASTEST") {
        blob_compression_ = 2;
      } else if (word == "DEFAULT") {
        blob_compression_ = 3;
      } else if (word == "MAX") {
        blob_compression_ = 4;
      } else {
        ErrorAtToken(2020);
      }
      Advance();
      ExpectListGoesOn(2021);
    } else if (IsWord(kBlobBlockSize)) {
      Advance();
      ExpectInteger(2023, blob_block_size_);
      ExpectListGoesOn(2024);
    } else if (IsWord(rw::kLastAutoInc)) {
      Advance();
      ExpectInteger(2026, last_auto_inc_);
      last_auto_inc_given_ = true;
      ExpectListGoesOn(2027);
    } else if (IsWord(kAutoIndexes) || IsWord(kNoAutoIndexes)) {
      // AUTOINDEXES sets the flag and NOAUTOINDEXES clears it; whichever is written last wins.
      auto_indexes_ = IsWord(kAutoIndexes);
      Advance();
      ExpectListGoesOn(2044);
    } else {
      ParseColumn(loose_columns);
    }
    const bool last = Token().Kind == tktRightParenthesis;
    Advance();
    if (last) break;
  }
}

void TFrimDDLTableManipulation::ParseColumn(bool loose) {
  if (!IsNameToken(Token())) ErrorAtToken(2005);
  TFrimFieldDef def;
  def.Name = Token().Text;
  Advance();
  if (!HasToken()) ErrorEnd(2013);
  // With loose parsing, a column followed directly by ',', ')', NULL or NOT has no type, as in
  // "alter table T drop (Old)".
  const bool type_left_out = loose && (IsListEnd(Token()) || IsWord(rw::kNull) || IsWord(rw::kNot));
  if (!type_left_out) {
    if (!IsWordToken(Token()) && Token().Kind != tktBracketedString && Token().Kind != tktReservedWord) {
      ErrorAtToken(2006);
    }
    def.FieldType = FieldTypeOfWord(AnsiUpperCase(Token().Text));
    if (def.FieldType == ftUnknown) {
      throw FTblException(2007, "", {Token().Text, Token().Line, Token().Column});
    }
    def.TypeGiven = true;
    Advance();
    // Sized types need "(n)", so "string" alone fails with 2008 at the ')' that follows it.
    if (NeedsSize(def.FieldType)) {
      if (!HasToken()) ErrorEnd(2013);
      if (Token().Kind != tktLeftParenthesis) ErrorAtToken(2008);
      Advance();
      ExpectInteger(2009, def.Size);
      if (!HasToken()) ErrorEnd(2013);
      if (Token().Kind != tktRightParenthesis) ErrorAtToken(2010);
      Advance();
    }
  }
  // Trailing words up to the list end are consumed. NOT NULL and NULL set nullability, other words
  // are skipped with no effect, and only tokens that are not words raise 2044.
  while (!IsListEnd(Token())) {
    if (!HasToken()) ErrorEnd(2013);
    if (IsWord(rw::kNot)) {
      Advance();
      if (!IsWord(rw::kNull)) ErrorAtToken(2011);
      def.Nullable = false;
      def.NullGiven = true;
    } else if (IsWord(rw::kNull)) {
      def.Nullable = true;
      def.NullGiven = true;
    } else if (!IsWordToken(Token()) && Token().Kind != tktReservedWord) {
      ErrorAtToken(2044);
    }
    Advance();
  }
  columns_.push_back(std::move(def));
}

void TFrimDDLTableManipulation::ParsePrimaryKey() {
  Advance();  // past KEY
  if (!HasToken()) ErrorEnd(2013);
  if (Token().Kind != tktLeftParenthesis) ErrorAtToken(2118);
  Advance();
  for (;;) {
    if (!HasToken()) ErrorEnd(2013);
    if (!IsWordToken(Token()) && Token().Kind != tktReservedWord && Token().Kind != tktBracketedString) {
      ErrorAtToken(2119);
    }
    // Key column names are kept exactly as written; this parser does not check that they name real
    // columns.
    primary_key_.push_back(Token().Text);
    Advance();
    if (!HasToken()) ErrorEnd(2013);
    if (Token().Kind == tktRightParenthesis) break;
    if (Token().Kind != tktComma) ErrorAtToken(2120);
    Advance();
  }
  // Steps past ')' and then requires the element to end there.
  Advance();
  ExpectListGoesOn(2120);
}

std::string TFrimDDLTableManipulation::PrimaryIndexName() const {
  // For example, primary key (ID) gives "PK_ID" followed by StatementNameNumber(). The front entry
  // exists, because ParsePrimaryKey stores a name before its loop can end.
  return "PK_" + primary_key_.front() + std::to_string(StatementNameNumber());
}

void TFrimDDLTableManipulation::ApplyLastAutoInc(TFrimTable& table) const {
  if (!last_auto_inc_given_) return;
  // The table is opened only to read its header and set the next value, and it is closed again on
  // both success and failure.
  table.Open();
  try {
    if (table.DataManager()->Header().LastAutoIncValue != last_auto_inc_) {
      // Setting the next value to last + 1 means LASTAUTOINC 41 leaves 41 as the header's last
      // value, which the test reads back.
      table.SetNextAutoIncValue(last_auto_inc_ + 1);
    }
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();
}

// ===== CREATE TABLE =====

TFrimDDLCreateTable::TFrimDDLCreateTable(TFrimLexer& lexer) : TFrimDDLTableManipulation(lexer) {
  // The registry matched CREATE TABLE, so both words are skipped without being checked.
  Advance();  // CREATE
  Advance();  // TABLE
  ParseTableName(1004, 2003, 2152);
  // Neither loose columns nor NEW PASSWORD apply to a new table.
  ParseElements(false, false);
  CheckNoTokensLeft(2015);
}

void TFrimDDLCreateTable::Execute(const TFrimQueryContext& context) {
  // Kept datasets would hold the definitions being changed.
  ReleaseKeptTables();
  const TFrimQueryContext& target = context;
  std::unique_ptr<TFrimTable> table;
  try {
    // The password and the MEMORY flag go into the table object here. A name the table layer
    // refuses surfaces as 2014 with its message, e.g. "Invalid table name".
    table = MakeStatementTable(target, table_name_, password_, memory_);
  } catch (const Exception& e) {
    // A name that cannot be a table fails the creation as a bad field name does.
    throw FTblException(2014, "", {e.Message()});
  }
  // A non-empty password means an encrypted table.
  table->SetEncrypted(!password_.empty());
  table->SetAutoIndexes(auto_indexes_);
  if (blob_compression_ > 0) table->SetBLOBCompression(static_cast<TCompressionLevel>(blob_compression_ - 1));
  if (blob_block_size_ > 0) table->SetBLOBBlockSize(blob_block_size_);
  // This check comes before anything is written, so an existing table keeps its records and the
  // cleanup below never deletes it.
  if (table->Exists()) throw FTblException(2117, "", {table_name_});
  try {
    for (const TFrimFieldDef& column : columns_) {
      // Nullable columns are added as not required, and NOT NULL columns as required.
      table->FieldDefs().Add(column.Name, column.FieldType, NeedsSize(column.FieldType) ? column.Size : 0,
                             !column.Nullable);
    }
    if (!primary_key_.empty()) {
      table->IndexDefs().Add(PrimaryIndexName(), Join(primary_key_, ","), TIndexOptions{ixPrimary});
    }
    table->CreateTable();
    ApplyLastAutoInc(*table);
  } catch (const Exception& e) {
    // Whatever files the failed creation made go again.
    try {
      // Errors during cleanup are swallowed, so the message reported is the one from the original
      // failure.
      if (table->Active()) table->Close();
      table->DeleteTable();
    } catch (...) {
    }
    throw FTblException(2014, "", {e.Message()});
  }
}

// ===== DROP TABLE =====

TFrimDDLDropTable::TFrimDDLDropTable(TFrimLexer& lexer) : TFrimDDLTableManipulation(lexer) {
  Advance();  // DROP
  Advance();  // TABLE
  ParseTableName(2037, 2038, 2152);
  CheckNoTokensLeft(2034);
}

void TFrimDDLDropTable::Execute(const TFrimQueryContext& context) {
  // Kept datasets would hold the definitions being changed.
  ReleaseKeptTables();
  const TFrimQueryContext& target = context;
  // DROP TABLE takes no password, so an empty one is passed.
  std::unique_ptr<TFrimTable> table = MakeStatementTable(target, table_name_, "", memory_);
  try {
    table->DeleteTable();
  } catch (const Exception& e) {
    throw FTblException(2033, "", {e.Message()});
  }
}

// ===== ALTER TABLE =====

TFrimDDLAlterTable::TFrimDDLAlterTable(TFrimLexer& lexer) : TFrimDDLTableManipulation(lexer) {
  Advance();  // ALTER
  Advance();  // TABLE
  ParseTableName(2039, 2031, 2152);
  if (!HasToken()) ErrorEnd(2042);
  if (IsWord(kAddWord)) {
    action_ = kAdd;
  } else if (IsWord(kDropWord)) {
    action_ = kDrop;
  } else if (IsWord(kModifyWord)) {
    action_ = kModify;
  } else {
    // A reserved word in the action slot raises a different code from any other token, as "select"
    // and "rename" show.
    ErrorAtToken(Token().Kind == tktReservedWord ? 2040 : 2041);
  }
  Advance();
  if (!HasToken()) ErrorEnd(2042);
  // DROP and MODIFY may name columns without types, and NEW PASSWORD is allowed for every action.
  ParseElements(action_ != kAdd, true);
  CheckNoTokensLeft(2043);
}

void TFrimDDLAlterTable::Execute(const TFrimQueryContext& context) {
  // Kept datasets would hold the definitions being changed.
  ReleaseKeptTables();
  std::unique_ptr<TFrimTable> table = MakeStatementTable(context, table_name_, password_, memory_);
  try {
    TFieldDefs old_fields;
    TIndexDefs old_indexes;
    // The current definitions are the starting point; new ones are built from them and handed to
    // RestructureTable.
    ReadRestructureDefs(*table, old_fields, old_indexes);
    // The table is opened briefly, only to read the BLOB settings that are kept when the statement
    // gives none.
    table->Open();
    const TCompressionLevel current_compression = table->BLOBCompression();
    const int32_t current_block_size = table->BLOBBlockSize();
    table->Close();

    // Only DROP removes columns, and names compare case-insensitively, so drop (old) matches a
    // field named Old.
    const auto dropped = [this](const std::string& name) {
      if (action_ != kDrop) return false;
      for (const TFrimFieldDef& column : columns_) {
        if (AnsiSameText(column.Name, name)) return true;
      }
      return false;
    };
    TFieldDefs fields;
    for (int i = 0; i < old_fields.Count(); ++i) {
      const TFieldDef& def = old_fields[i];
      if (dropped(def.Name())) continue;
      // Kept fields retain their type, size, required flag and precision.
      fields.Add(def.Name(), def.DataType(), def.Size(), def.Required()).SetPrecision(def.Precision());
    }
    if (action_ == kAdd) {
      for (const TFrimFieldDef& column : columns_) {
        fields.Add(column.Name, column.FieldType, NeedsSize(column.FieldType) ? column.Size : 0, !column.Nullable);
      }
    } else if (action_ == kModify) {
      for (const TFrimFieldDef& column : columns_) {
        const int at = fields.IndexOf(column.Name);
        // Modifying a field the table lacks raises 2048 inside the try, which the outer handler
        // rewraps as 2047 with "Field 'Missing' not found".
        if (at < 0) throw FTblException(2048, "", {column.Name});
        TFieldDef& def = fields[at];
        // Only what was written changes: a MODIFY with just NOT NULL keeps the field's type and
        // size.
        if (column.TypeGiven) {
          def.SetDataType(column.FieldType);
          def.SetSize(NeedsSize(column.FieldType) ? column.Size : 0);
        }
        if (column.NullGiven) def.SetRequired(!column.Nullable);
      }
    }
    // The primary index goes in every action, and so does any index over a
    // dropped column.
    TIndexDefs indexes;
    for (int i = 0; i < old_indexes.Count(); ++i) {
      const TIndexDef& def = old_indexes[i];
      // Every old primary index is skipped, so an ALTER without a primary key clause leaves the
      // table with none, as the test's DROP shows.
      if (def.Options().Contains(ixPrimary)) continue;
      bool uses_dropped = false;
      for (const std::string& name : def.FieldList()) uses_dropped = uses_dropped || dropped(name);
      if (uses_dropped) continue;
      TIndexDef& copy = indexes.Add(def.Name(), def.Fields(), def.Options());
      copy.SetDescFields(def.DescFields());
      copy.SetCaseInsFields(def.CaseInsFields());
    }
    if (!primary_key_.empty()) indexes.Add(PrimaryIndexName(), Join(primary_key_, ","), TIndexOptions{ixPrimary});

    // NEW PASSWORD replaces the table's password; otherwise the password used to open it stays,
    // and an empty result means no encryption.
    const std::string password = new_password_given_ ? new_password_ : password_;
    const TCompressionLevel compression =
        blob_compression_ > 0 ? static_cast<TCompressionLevel>(blob_compression_ - 1) : current_compression;
    const int32_t block_size = blob_block_size_ > 0 ? blob_block_size_ : current_block_size;
    RestructureTable(*table, fields, indexes, !password.empty(), password, compression, block_size);
    table->SetPassword(password);
    // The last autoinc value is applied after the restructure, so it is set on the final table.
    ApplyLastAutoInc(*table);
  } catch (const Exception& e) {
    try {
      // Unlike CREATE TABLE, a failed ALTER only closes the table and deletes nothing.
      if (table->Active()) table->Close();
    } catch (...) {
    }
    throw FTblException(2047, "", {e.Message()});
  }
}

// ===== CREATE INDEX =====

TFrimDDLCreateIndex::TFrimDDLCreateIndex(TFrimLexer& lexer) : TFrimChangeStatement(lexer) {
  Advance();  // CREATE
  if (!HasToken()) throw FTblException(2051, "");
  // UNIQUE is optional, which is why the registry also routes CREATE UNIQUE here.
  if (IsWord(kUnique)) {
    unique_ = true;
    Advance();
  }
  if (!IsWord(kIndex)) ErrorAtToken(2052);
  Advance();
  index_name_ = ReadName(2053);
  if (!IsWord(kOn)) ErrorAtToken(2054);
  Advance();
  table_name_ = ReadName(2055);
  if (Token().Kind != tktLeftParenthesis) ErrorAtToken(2056);
  Advance();
  for (;;) {
    if (!HasToken()) ErrorEnd(2058);
    // PASSWORD is refused as a column name because inside the list it starts the password clause.
    if (!IsNameToken(Token()) || IsWord(rw::kPassword)) ErrorAtToken(2057);
    TFrimIndexField field;
    field.Name = Token().Text;
    Advance();
    // Ordering words after a column may repeat and the last one wins; other words are skipped.
    while ((IsWordToken(Token()) || Token().Kind == tktReservedWord) && !IsWord(rw::kPassword)) {
      if (IsWord(kDesc)) field.Descending = true;
      if (IsWord(kAsc)) field.Descending = false;
      if (IsWord(kNoCase)) field.CaseInsensitive = true;
      if (IsWord(kCase)) field.CaseInsensitive = false;
      Advance();
    }
    columns_.push_back(std::move(field));
    // A PASSWORD clause may follow any column, and a later one overrides an earlier one.
    if (IsWord(rw::kPassword)) password_ = ReadPassword(2059);
    if (!HasToken()) ErrorEnd(2058);
    if (Token().Kind == tktRightParenthesis) break;
    if (Token().Kind != tktComma) ErrorAtToken(2057);
    Advance();
  }
  Advance();
  CheckNoTokensLeft(2050);
}

void TFrimDDLCreateIndex::Execute(const TFrimQueryContext& context) {
  // Kept datasets would hold the definitions being changed.
  ReleaseKeptTables();
  const TFrimQueryContext& target = context;
  std::vector<std::string> fields, descending, caseless;
  // Descending and case-insensitive columns go into separate ';' lists: (A desc, B nocase) gives
  // fields "A;B", descending "A" and case-insensitive "B".
  for (const TFrimIndexField& column : columns_) {
    fields.push_back(column.Name);
    if (column.Descending) descending.push_back(column.Name);
    if (column.CaseInsensitive) caseless.push_back(column.Name);
  }
  // Index statements never use a memory table, and errors from AddIndex pass through without a
  // statement code.
  OpenedTable table(MakeStatementTable(target, table_name_, password_, false));
  table->AddIndex(index_name_, Join(fields, ";"), unique_ ? TIndexOptions{ixUnique} : TIndexOptions{},
                  Join(descending, ";"), Join(caseless, ";"));
}

// ===== DROP INDEX =====

TFrimDDLDropIndex::TFrimDDLDropIndex(TFrimLexer& lexer) : TFrimChangeStatement(lexer) {
  Advance();  // DROP
  Advance();  // INDEX
  if (!HasToken()) ErrorEnd(2060);
  table_name_ = ReadName(2061);
  if (!HasToken()) ErrorEnd(2063);
  // The form is table.index, and the dot error carries "." as the expected token.
  if (Token().Kind != tktDot) ErrorAtToken(2064, ".");
  Advance();
  if (!HasToken()) ErrorEnd(2065);
  index_name_ = ReadName(2061);
  // An optional PASSWORD clause follows the index name.
  if (IsWord(rw::kPassword)) password_ = ReadPassword(2066);
  CheckNoTokensLeft(2061);
}

void TFrimDDLDropIndex::Execute(const TFrimQueryContext& context) {
  // Kept datasets would hold the definitions being changed.
  ReleaseKeptTables();
  const TFrimQueryContext& target = context;
  OpenedTable table(MakeStatementTable(target, table_name_, password_, false));
  table->DeleteIndex(index_name_);
}

}  // namespace frim
