#pragma once
// Walking a table's records for a statement by reading record images from
// the table's data manager, in the order of the dataset's current index.
// Moving a dataset cursor instead searches the record-ID index on every
// step; a statement that looks at every record (a WHERE without an index, an
// aggregate, a join input) pays that once per row.
//
// Values are those the dataset's fields give (LoadValue). A field the record
// image cannot give alone (a BLOB that is not NULL, WideString, BCD, bytes)
// is read through the dataset, positioned on the record first. The walk
// takes the records that exist when First() is called; the dataset must
// stay open and have no range, filter or master restrictions of its own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/dataset/dataset_types.h"
#include "engine/sql/sql_expression.h"

namespace frim {

class TFrimTable;
class TRecordLayout;
class TqzRecordsArray;

// Field `layout_field` of a record image as LoadValue reads it from the
// dataset's field; false (out untouched) when the image alone cannot give it.
bool LoadRecordValue(const TRecordLayout& layout, std::span<const uint8_t> record, int layout_field, Value& out);

class TRecordScan {
 public:
  // `record_order`: by record number instead of the current index.
  explicit TRecordScan(TFrimTable& table, bool record_order = false);
  ~TRecordScan();
  TRecordScan(const TRecordScan&) = delete;
  TRecordScan& operator=(const TRecordScan&) = delete;

  void First();
  void Next();
  bool Eof() const { return at_ >= order_.size(); }
  // The current record's ID and bookmark.
  int32_t RecordId() const;
  TBookmark Bookmark() const;
  // Field `field` (the dataset's field index) of the current record.
  void Read(int field, Value& out);
  TFrimTable& Table() const { return table_; }

 private:
  void Load();
  // Makes order_[at_] current: its bytes are read in the table's record
  // cache, whose page stays locked (so in place) while the scan is on it.
  void Enter();
  void Unlock();

  TFrimTable& table_;
  bool record_order_;
  std::vector<int32_t> order_;  // record numbers
  size_t at_ = 0;
  std::span<const uint8_t> record_;  // the current record's cached bytes
  TqzRecordsArray* records_ = nullptr;
  int32_t locked_ = -1;  // a record of the locked page, -1: none
  int32_t per_page_ = 1;
  std::vector<int> layout_fields_;  // per dataset field
};

// The fields of a scanned table as expression columns (dataset field
// indices), answering to the table's name or alias as a qualifier.
class TRecordScanSource : public TExprSource {
 public:
  TRecordScanSource(TRecordScan& scan, std::string table_name, std::string alias = "");
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override;
  void ReadColumn(int index, Value& out) const override;
  TFieldType ColumnType(int index) const override;
  int ColumnSize(int index) const override;

 private:
  TRecordScan& scan_;
  TDataSetExprSource fields_;
};

}  // namespace frim
