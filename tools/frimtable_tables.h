#pragma once
// Read-only access to the tables of a database file for `frimtable`: the
// container opened for reading, a table's headers read without its password,
// and a table opened through its data manager to read records and BLOBs.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/index_header.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_header.h"
#include "engine/tables/table_stores.h"
#include "tools/frimtable_table_format.h"

namespace frim::tool {

// A fault the tool reports as it is, on one line.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table name from the command line, checked so that it can only name a
// table file in the container's root: not empty, no path separators, no
// wildcards, no control characters. A trailing ".dat" is dropped.
std::string CheckedTableName(const std::string& name);

// Every table of a store (every "*.dat" file), case-insensitively in name order.
std::vector<std::string> TableNamesIn(TAbstractPlainFileSystem& store);

// A database file opened for reading; its tables live in the root folder.
class TableDatabase {
 public:
  TableDatabase(const std::string& file, const std::string& password);
  ~TableDatabase();
  TableDatabase(const TableDatabase&) = delete;
  TableDatabase& operator=(const TableDatabase&) = delete;

  // Every table (every "*.dat" file), case-insensitively in name order.
  std::vector<std::string> TableNames();
  bool HasTable(const std::string& table);
  TAbstractPlainFileSystem& Store() { return store_; }
  TTableFileStores& Stores() { return stores_; }

 private:
  TFSFSPlainFileSystem store_;
  TPlainTableFileStores stores_;
};

// What the table and field headers say; no password needed.
struct TableSummary {
  TTableHeader header;
  std::vector<TFieldHeader> fields;
  // The fields a dataset sees: the stored ones and a visible record-ID column.
  TFieldDefs field_defs;
  bool has_blobs = false;
};

TableSummary ReadTableSummary(TableDatabase& database, const std::string& table);

// A table opened read-only through its shared data manager, closed again
// when this goes.
class OpenedTable {
 public:
  // The password matters only for an encrypted table.
  OpenedTable(TableDatabase& database, const std::string& table, const std::string& password);
  ~OpenedTable();
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  // The columns of a row: the stored fields, then a visible record-ID column.
  std::vector<std::string> ColumnNames() const;
  std::vector<int32_t> RecordNumbersInIdOrder();
  std::vector<Cell> ReadRow(int32_t record_no);
  // The same columns as SQL literals (frimtable_sql_text.h) that store the
  // same values again.
  std::vector<std::string> ReadSqlRow(int32_t record_no);
  TFrimDataManager& Manager() { return *manager_; }

 private:
  class Client;

  int ColumnCount() const;
  Cell ReadCell(std::vector<uint8_t>& record, int field, int32_t record_no);
  Cell ReadBlobCell(TFieldType type, int field, int32_t record_no);
  std::string ReadSqlLiteral(std::vector<uint8_t>& record, int field, int32_t record_no);

  std::string table_;
  std::unique_ptr<Client> client_;
  TFrimDataManager* manager_ = nullptr;
};

// The persistent indexes as T.idx holds them, read without trusting it.
struct IndexFileImage {
  bool present = false;
  std::string fault;  // why the file does not read; empty when it does
  int32_t change_counter = 0;
  std::vector<IndexHeaderType> headers;
  // One body per header; empty when the file holds none for these records.
  std::vector<std::vector<int32_t>> bodies;
};

// The bytes of a file in the root; null when there is none.
std::optional<std::vector<uint8_t>> ReadStoreBytes(TableDatabase& database, const std::string& name);
IndexFileImage DecodeIndexFile(const std::optional<std::vector<uint8_t>>& file, const TRecordLayout& layout,
                               int32_t record_count);

// One line per persistent index: name, key fields and options.
std::vector<std::string> IndexLines(TableDatabase& database, const std::string& table, const TableSummary& summary);

// Everything that can be checked in one table: headers, T.dat length, index
// bodies, BLOB parts and values, and the CRC text of encrypted records. One
// line per problem naming the table; empty when sound. Notes are remarks
// that are not problems.
std::vector<std::string> CheckTable(TableDatabase& database, const std::string& table, const std::string& password,
                                    std::vector<std::string>& notes);

}  // namespace frim::tool
