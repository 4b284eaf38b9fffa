#pragma once
// The table-defining statements: CREATE TABLE, DROP TABLE, ALTER TABLE,
// CREATE INDEX and DROP INDEX. Each parses its statement when constructed
// (cursor on the statement's first token; parse errors are FTblException
// with the offending token's place) and changes the database when executed.
//
// A CREATE TABLE that fails takes away whatever files it had made, so a
// failed statement never leaves a half-made table behind.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/field_type.h"
#include "engine/sql/sql_change_statement.h"

namespace frim {

class TFrimTable;

struct TFrimFieldDef {
  std::string Name;
  TFieldType FieldType = ftUnknown;
  int32_t Size = 0;
  bool Nullable = true;
  // Whether NULL or NOT NULL was written (MODIFY keeps the flag otherwise).
  bool NullGiven = false;
  // Whether a type word was written (DROP and MODIFY may leave it out).
  bool TypeGiven = false;
};

struct TFrimIndexField {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// What CREATE TABLE and ALTER TABLE share: the table and its elements.
class TFrimDDLTableManipulation : public TFrimChangeStatement {
 public:
  using TFrimChangeStatement::TFrimChangeStatement;

  const std::string& TableName() const { return table_name_; }
  bool Memory() const { return memory_; }
  const std::string& Password() const { return password_; }
  int32_t BlobBlockSize() const { return blob_block_size_; }
  // 0 when none was given, else the compression level + 1.
  int32_t BlobCompressionLevel() const { return blob_compression_; }
  bool LastAutoIncGiven() const { return last_auto_inc_given_; }
  int32_t LastAutoInc() const { return last_auto_inc_; }
  bool AutoIndexes() const { return auto_indexes_; }
  const std::vector<TFrimFieldDef>& Columns() const { return columns_; }
  const std::vector<std::string>& PrimaryKey() const { return primary_key_; }

 protected:
  // Codes of the element parse that differ between CREATE and ALTER.
  struct ElementCodes {
    int32_t end = 2012;
  };
  // TABLE [MEMORY] name; cursor on the word after TABLE.
  void ParseTableName(int32_t blank_code, int32_t name_code, int32_t memory_name_code);
  // "(" element { "," element } ")"; with `loose_columns` a column may
  // leave out its type (ALTER's DROP and MODIFY).
  void ParseElements(bool loose_columns, bool allow_new_password);
  // The primary index definition name: "PK_" + first key column + a number.
  std::string PrimaryIndexName() const;
  // Applies LASTAUTOINC to a closed table when it differs from the table's.
  void ApplyLastAutoInc(TFrimTable& table) const;

  std::string table_name_;
  bool memory_ = false;
  std::string password_;
  int32_t blob_block_size_ = 0;
  int32_t blob_compression_ = 0;
  bool last_auto_inc_given_ = false;
  int32_t last_auto_inc_ = 0;
  bool auto_indexes_ = false;
  std::vector<TFrimFieldDef> columns_;
  std::vector<std::string> primary_key_;
  bool new_password_given_ = false;
  std::string new_password_;

 private:
  void ParseColumn(bool loose);
  void ParsePrimaryKey();
  void ExpectListGoesOn(int32_t code);
  void ExpectInteger(int32_t code, int32_t& out);
};

class TFrimDDLCreateTable : public TFrimDDLTableManipulation {
 public:
  explicit TFrimDDLCreateTable(TFrimLexer& lexer);
  void Execute(const TFrimQueryContext& context) override;
};

class TFrimDDLDropTable : public TFrimDDLTableManipulation {
 public:
  explicit TFrimDDLDropTable(TFrimLexer& lexer);
  void Execute(const TFrimQueryContext& context) override;
};

class TFrimDDLAlterTable : public TFrimDDLTableManipulation {
 public:
  enum Action : uint8_t { kAdd = 0, kDrop = 1, kModify = 2 };
  explicit TFrimDDLAlterTable(TFrimLexer& lexer);
  void Execute(const TFrimQueryContext& context) override;
  Action ActionKind() const { return action_; }
  bool NewPasswordGiven() const { return new_password_given_; }
  const std::string& NewPassword() const { return new_password_; }

 private:
  Action action_ = kAdd;
};

class TFrimDDLCreateIndex : public TFrimChangeStatement {
 public:
  explicit TFrimDDLCreateIndex(TFrimLexer& lexer);
  void Execute(const TFrimQueryContext& context) override;

  bool Unique() const { return unique_; }
  const std::string& IndexName() const { return index_name_; }
  const std::string& TableName() const { return table_name_; }
  const std::vector<TFrimIndexField>& Columns() const { return columns_; }

 private:
  bool unique_ = false;
  std::string index_name_;
  std::string table_name_;
  std::string password_;
  std::vector<TFrimIndexField> columns_;
};

class TFrimDDLDropIndex : public TFrimChangeStatement {
 public:
  explicit TFrimDDLDropIndex(TFrimLexer& lexer);
  void Execute(const TFrimQueryContext& context) override;

  const std::string& TableName() const { return table_name_; }
  const std::string& IndexName() const { return index_name_; }

 private:
  std::string table_name_;
  std::string index_name_;
  std::string password_;
};

}  // namespace frim
