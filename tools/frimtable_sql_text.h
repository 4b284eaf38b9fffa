#pragma once
// SQL text that makes a table again, for `frimtable dump --format sql` and the
// prompt's ".schema": names and literals in forms the engine's SQL reads back
// to the same stored value, and the CREATE TABLE, INSERT and CREATE INDEX
// statements of a table.
//
// Literal forms: strings (and BLOB and Bytes contents, which SQL has no other
// way to write) between single quotes with quotes doubled and every other
// byte as it is; integers outside the range of an Integer literal as quoted
// text; floats with enough digits to read back as the same double; dates and
// whole-second times through TODATE, times with milliseconds as a CAST of
// their day-time number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/datetime.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_header.h"
#include "engine/tables/table_header.h"

namespace frim::tool {

// Bare when a plain word that is not reserved, else in brackets with "]" doubled.
std::string SqlName(std::string_view name);
std::string SqlString(std::string_view bytes);
std::string SqlInteger(int64_t value);
std::string SqlFloat(double value);
// A BCD value held as value × 10,000.
std::string SqlScaled(int64_t scaled);
std::string SqlDate(const TTimeStamp& stamp);
std::string SqlTime(int32_t milliseconds);
std::string SqlDateTime(const TTimeStamp& stamp);

// What the statements need to know of a table.
struct TableDefinition {
  std::string name;
  TTableHeader header;
  std::vector<TFieldHeader> fields;
  std::vector<IndexHeaderType> indexes;  // every index, internal ones too
  int32_t blob_block_size = 0;
  int32_t record_count = 0;
  std::string password;  // empty for a table that is not encrypted
};

// The definition of an open table.
TableDefinition DefinitionOf(TFrimDataManager& manager, const std::string& password);

// CREATE TABLE with every field, the primary key, BLOB settings, auto indexes
// and the last AutoInc value the table has once its records are inserted
// again. A table without a visible AutoInc column gives its records new IDs
// in order, so its counter is set that many below the table's.
std::string CreateTableSql(const TableDefinition& table);
// CREATE [UNIQUE] INDEX for every index but the primary and internal ones
// (names beginning with "@" or "$"), in the table's order.
std::vector<std::string> CreateIndexSql(const TableDefinition& table);
// INSERT of one record's literals, in the order of the table's columns.
std::string InsertSql(const TableDefinition& table, const std::vector<std::string>& literals);

}  // namespace frim::tool
