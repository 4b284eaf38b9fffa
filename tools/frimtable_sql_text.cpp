/*
 * Writes SQL text that rebuilds a table: quoting helpers turn names and stored values into forms
 * the engine's SQL reads back, and statement builders turn a TableDefinition into CREATE TABLE,
 * CREATE INDEX and INSERT text. DefinitionOf takes the snapshot from an open data manager. The
 * builders read only that snapshot and keep no state between calls. A dump would emit
 * CreateTableSql, then InsertSql per record with literals from the Sql* helpers, then
 * CreateIndexSql.
 */
#include "tools/frimtable_sql_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/dataset/field_type.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_token.h"
#include "engine/storage/compression.h"
#include "engine/tables/table_indexes.h"
#include "tools/frimtable_table_format.h"
#include "tools/frimtable_tables.h"

namespace frim::tool {
namespace {

// Only ASCII letters, digits and "_" count, starting with a letter or "_". The word is upper-cased
// before the reserved-word lookup, so "select" is not plain. An empty name is not plain, so
// SqlName writes it as "[]".
bool IsPlainWord(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name.front())) return false;
  if (!std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); })) {
    return false;
  }
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ReservedWordIndex(upper) == NoReservedWord;
}

// The type word the SQL grammar reads as `type`.
std::string TypeWord(TFieldType type) {
  // The first word whose parsed type equals the field's type is returned; a type that none of the
  // words maps to throws ToolError with its number.
  static constexpr const char* kWords[] = {"STRING", "SMALLINT", "INTEGER",  "WORD",    "BOOLEAN",    "FLOAT",
                                           "CURRENCY", "BCD",    "DATE",     "TIME",    "DATETIME",   "BYTES",
                                           "AUTOINC", "BLOB",    "MEMO",     "GRAPHIC", "FMTMEMO",    "WIDESTRING",
                                           "LARGEINT"};
  for (const char* word : kWords) {
    if (FieldTypeOfWord(word) == type) return word;
  }
  throw ToolError("a field of type " + std::to_string(static_cast<int>(type)) + " has no SQL type word");
}

// The declared size a column definition gives, from the stored size.
int32_t DeclaredSize(const TFieldHeader& field) {
  switch (field.Type) {
    case ftString: return field.Size - 1;
    case ftWideString: return field.Size - 2;
    case ftBytes: return field.Size;
    default: return 0;
  }
}

// A name that is empty is not internal.
bool IsInternalIndex(const IndexHeaderType& index) {
  return !index.Name.empty() && (index.Name[0] == '@' || index.Name[0] == '$');
}

bool IsPrimary(const IndexHeaderType& index) { return index.IndexOptions().Contains(ixPrimary); }

std::string KeyFieldName(const TableDefinition& table, int32_t field) {
  // With 3 fields, numbers 0 to 2 name fields, 3 (or kRecordIdKeyField) names the AutoInc column,
  // which is not among fields, and 4 or a negative number throws.
  if (field == kRecordIdKeyField || field == static_cast<int32_t>(table.fields.size())) {
    return table.header.AutoIncFieldName;
  }
  if (field < 0 || field > static_cast<int32_t>(table.fields.size())) {
    throw ToolError("table \"" + table.name + "\": an index names field number " + std::to_string(field));
  }
  return table.fields[static_cast<size_t>(field)].Name;
}

// Gives " PASSWORD '…'" with its leading space, or nothing for an empty password.
std::string Password(const TableDefinition& table) {
  return table.password.empty() ? "" : " PASSWORD " + SqlString(table.password);
}

const char* CompressionWord(uint8_t level) {
  // Any level not listed is written as NONE.
  switch (level) {
    case clFastest: return "FASTEST";
    case clDefault: return "DEFAULT";
    case clMax: return "MAX";
    default: return "NONE";
  }
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string IsoDate(const TTimeStamp& stamp) {
  int year = 0, month = 0, day = 0;
  // Only the date part is used, with the time set to 0.
  DecodeDate(TimeStampToDateTime({0, stamp.Date}), year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string ClockTime(int32_t ms) {
  // Milliseconds below a second are dropped and hours are not wrapped: 47107000 gives 13:05:07.
  return TwoDigits(ms / 3600000) + ":" + TwoDigits(ms / 60000 % 60) + ":" + TwoDigits(ms / 1000 % 60);
}

}  // namespace

std::string SqlName(std::string_view name) {
  // e.g. "a]b" gives "[a]]b]", and "select" gives "[select]".
  if (IsPlainWord(name)) return std::string(name);
  std::string text = "[";
  for (const char c : name) {
    text += c;
    if (c == ']') text += ']';
  }
  return text + "]";
}

// e.g. it's gives 'it''s'; zero bytes and line ends go in unchanged.
std::string SqlString(std::string_view bytes) {
  std::string text = "'";
  for (const char c : bytes) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text + "'";
}

std::string SqlInteger(int64_t value) {
  // An integer literal is read as a 32-bit Integer; a sign is an operator.
  if (value > std::numeric_limits<int32_t>::max() || value < -std::numeric_limits<int32_t>::max()) {
    return SqlString(std::to_string(value));
  }
  return std::to_string(value);
}

std::string SqlFloat(double value) {
  // SQL has no literal for these; the arithmetic of doubles makes them.
  if (std::isnan(value)) return "(1e308 * 10 - 1e308 * 10)";
  if (std::isinf(value)) return value < 0 ? "-(1e308 * 10)" : "(1e308 * 10)";
  char text[32];
  // to_chars with no precision writes the shortest text that reads back as the same double.
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string digits(text, result.ptr);
  // Without a point or an exponent the number would be an Integer literal.
  if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
  return digits;
}

std::string SqlScaled(int64_t scaled) {
  std::string digits = ScaledCell(scaled).text;
  // As in SqlFloat, a ".0" is added so that a whole value is not read as an Integer literal.
  if (digits.find('.') == std::string::npos) digits += ".0";
  return digits;
}

std::string SqlDate(const TTimeStamp& stamp) { return "TODATE('" + IsoDate(stamp) + "', 'YYYY-MM-DD')"; }

std::string SqlTime(int32_t milliseconds) {
  // e.g. 1500 ms gives a CAST of its day-time number, and 47107000 gives TODATE('13:05:07',
  // 'HH24:NN:SS').
  if (milliseconds % 1000 != 0) return "CAST(" + SqlFloat(TimeStampToDateTime({milliseconds, kDateDelta})) + " AS TIME)";
  return "TODATE('" + ClockTime(milliseconds) + "', 'HH24:NN:SS')";
}

std::string SqlDateTime(const TTimeStamp& stamp) {
  // A datetime with milliseconds goes through its day-time number, as in SqlTime; a whole-second
  // one gives date and time through TODATE.
  if (stamp.Time % 1000 != 0) return "CAST(" + SqlFloat(TimeStampToDateTime(stamp)) + " AS DATETIME)";
  return "TODATE('" + IsoDate(stamp) + " " + ClockTime(stamp.Time) + "', 'YYYY-MM-DD HH24:NN:SS')";
}

// The password is stored as given, without being checked against the table.
TableDefinition DefinitionOf(TFrimDataManager& manager, const std::string& password) {
  TableDefinition table;
  table.name = manager.TableName();
  table.header = manager.Header();
  table.fields = manager.FieldHeaders();
  const auto& indexes = static_cast<TTableIndexes&>(manager.Indexes());
  for (int i = 0; i < indexes.IndexCount(); ++i) table.indexes.push_back(indexes.Header(i));
  table.blob_block_size = manager.BLOBBlockSize();
  table.record_count = manager.RecordCount();
  table.password = password;
  return table;
}

std::string CreateTableSql(const TableDefinition& table) {
  std::vector<std::string> elements;
  for (const TFieldHeader& field : table.fields) {
    std::string element = SqlName(field.Name) + " " + TypeWord(field.Type);
    // Only sized types get a size, from DeclaredSize, e.g. STRING(10).
    if (FieldTypeTraits(field.Type).Sized) element += "(" + std::to_string(DeclaredSize(field)) + ")";
    if (field.Required) element += " NOT NULL";
    elements.push_back(element);
  }
  const bool visible_id = table.header.RecordIdVisibility == kRecordIdVisible;
  if (visible_id) elements.push_back(SqlName(table.header.AutoIncFieldName) + " AUTOINC");
  const auto primary = std::find_if(table.indexes.begin(), table.indexes.end(), IsPrimary);
  if (primary != table.indexes.end()) {
    std::string key;
    for (const int32_t field : primary->FieldNumbers) {
      key += (key.empty() ? "" : ", ") + SqlName(KeyFieldName(table, field));
    }
    elements.push_back("PRIMARY KEY (" + key + ")");
  }
  if (!table.password.empty()) elements.push_back("PASSWORD " + SqlString(table.password));
  // The BLOB settings are written only when some field is a BLOB type.
  if (std::any_of(table.fields.begin(), table.fields.end(), [](const TFieldHeader& f) { return IsBlobType(f.Type); })) {
    elements.push_back(std::string("BLOBCOMPRESSIONLEVEL ") + CompressionWord(table.header.BLOBCompression));
    elements.push_back("BLOBBLOCKSIZE " + std::to_string(table.blob_block_size));
  }
  const auto auto_named = std::count_if(table.indexes.begin(), table.indexes.end(), [](const IndexHeaderType& i) {
    return !i.Name.empty() && i.Name[0] == '@';
  });
  // Written only when more than one index name begins with "@".
  if (auto_named > 1) elements.push_back("AUTOINDEXES");
  const int32_t last = visible_id ? table.header.LastAutoIncValue
                                  : std::max(0, table.header.LastAutoIncValue - table.record_count);
  if (last != 0) elements.push_back("LASTAUTOINC " + std::to_string(last));

  std::string sql = "CREATE TABLE " + SqlName(table.name) + " (";
  // Each element goes on its own line indented two spaces, with commas at the line ends and ")" on
  // a line of its own.
  for (size_t i = 0; i < elements.size(); ++i) sql += (i ? ",\n  " : "\n  ") + elements[i];
  return sql + "\n)";
}

std::vector<std::string> CreateIndexSql(const TableDefinition& table) {
  std::vector<std::string> statements;
  for (const IndexHeaderType& index : table.indexes) {
    if (IsInternalIndex(index) || IsPrimary(index)) continue;
    const bool unique = index.IndexOptions().Contains(ixUnique);
    std::string columns;
    for (int i = 0; i < index.FieldCount(); ++i) {
      columns += (i ? ", " : "") + SqlName(KeyFieldName(table, index.FieldNumbers[static_cast<size_t>(i)]));
      // DESC and NOCASE are added per key field, after the field's name.
      if (!index.IsAscending(i)) columns += " DESC";
      if (index.IsCaseInsensitive(i)) columns += " NOCASE";
    }
    statements.push_back(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + SqlName(index.Name) +
                         " ON " + SqlName(table.name) + " (" + columns + Password(table) + ")");
  }
  return statements;
}

std::string InsertSql(const TableDefinition& table, const std::vector<std::string>& literals) {
  // Every literal is copied as given; their count must match the table's columns.
  std::string sql = "INSERT INTO " + SqlName(table.name) + Password(table) + " VALUES (";
  for (size_t i = 0; i < literals.size(); ++i) sql += (i ? ", " : "") + literals[i];
  return sql + ")";
}

}  // namespace frim::tool
