#pragma once
// The data-changing statements INSERT, UPDATE and DELETE.
//
// UPDATE and DELETE find their rows on one table by the WHERE condition,
// evaluated on each record through the table's fields, and change them while
// holding the engine lock for the whole walk. The rows are chosen before the
// first change, so a change that takes a record out of the condition (or
// moves it in the table's order) never makes the walk skip or revisit one.
// SET values are evaluated on the record being updated, all of them before
// any is stored.
//
// INSERT stores VALUES (or the rows of a SELECT, copied first into an
// in-memory table "TQorzanInsert" + number that is always removed again)
// into a new record each. A given AutoInc value must be an integer (2107)
// and unused (2158 VALUES, 2159 SELECT, 2157 UPDATE); the failing record is
// not stored. A SELECT-form insert that fails part-way names in its message
// how many rows it had stored.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_value.h"

namespace frim {

class TDataSet;
class TFrimTable;
class TField;

// Runs the SELECT of an INSERT ... SELECT and hands its rows, one
// record at a time, as a dataset positioned on each row in turn. Supplied
// by the SELECT layer (see SetInsertSelectRunner).
class TInsertSelectSource {
 public:
  virtual ~TInsertSelectSource() = default;
  // Runs the query; `visit` is called once with the result dataset open.
  virtual void Run(const TFrimQueryContext& target, const std::function<void(TDataSet& result)>& visit) = 0;
};

class TFrimSQLInsert : public TFrimChangeStatement {
 public:
  // Parses the statement; a SELECT form takes its query from `select_parser`
  // (called with the cursor on the query's first token; it must consume the
  // rest of the statement).
  using SelectParser = std::function<std::unique_ptr<TInsertSelectSource>(TFrimLexer& lexer)>;
  explicit TFrimSQLInsert(TFrimLexer& lexer, const SelectParser& select_parser = {});
  ~TFrimSQLInsert() override;
  void Execute(const TFrimQueryContext& context) override;

  const std::string& TableName() const { return table_name_; }
  bool Memory() const { return memory_; }
  const std::vector<std::string>& Columns() const { return columns_; }
  size_t ValueCount() const { return values_.size(); }
  bool HasSelect() const { return select_ != nullptr; }

 private:
  void ExecuteValues(TFrimTable& table);
  void ExecuteSelect(const TFrimQueryContext& target, TFrimTable& table);

  std::string table_name_;
  std::string password_;
  bool memory_ = false;
  std::vector<std::string> columns_;
  std::vector<std::unique_ptr<TFTblExpression>> values_;
  std::unique_ptr<TInsertSelectSource> select_;
};

// DELETE FROM [MEMORY] table [[AS] alias] [PASSWORD 'x'] [WHERE condition]
class TFrimSQLDelete : public TFrimChangeStatement {
 public:
  explicit TFrimSQLDelete(TFrimLexer& lexer);
  ~TFrimSQLDelete() override;
  void Execute(const TFrimQueryContext& context) override;

  const std::string& TableName() const { return table_name_; }

 private:
  std::string table_name_;
  std::string alias_;
  std::string password_;
  bool memory_ = false;
  std::unique_ptr<TFTblExpression> where_;
};

class TFrimSQLUpdate : public TFrimChangeStatement {
 public:
  explicit TFrimSQLUpdate(TFrimLexer& lexer);
  ~TFrimSQLUpdate() override;
  void Execute(const TFrimQueryContext& context) override;

  const std::string& TableName() const { return table_name_; }
  const std::vector<std::string>& SetColumns() const { return set_columns_; }

 private:
  std::string table_name_;
  std::string password_;
  bool memory_ = false;
  std::vector<std::string> set_columns_;
  std::vector<std::unique_ptr<TFTblExpression>> set_values_;
  std::unique_ptr<TFTblExpression> where_;
};

// The "TQorzanInsert" copies that exist now (for tests of their removal).
int InsertCopiesAlive();

// Stores one row of values into a new record of `table`: `targets[i]`
// receives `values[i]`. A value for the AutoInc field follows the AutoInc
// rule, raising `duplicate_code` for a used value. Leaves no record on failure.
void InsertRecordValues(TFrimTable& table, const std::vector<TField*>& targets, std::vector<Value> values,
                        int32_t duplicate_code);

}  // namespace frim
