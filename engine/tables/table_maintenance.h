#pragma once
// The seams through which a data manager keeps a table's indexes and BLOBs
// in step with its records. The data manager calls them under its lock, in
// the order its operations run; an implementation reaches the table (files,
// layout, records) through the data manager it was made for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace frim {

class TIndexDefs;

// A unique index that already holds a record with the key of the one being
// posted, under another record ID.
struct TKeyViolation {
  int32_t Index = 0;
  std::string IndexName;
  int32_t RecordNo = -1;  // the record holding the key
};

class TTableIndexMaintenance {
 public:
  virtual ~TTableIndexMaintenance() = default;

  // A new table: the default indexes (with auto_indexes the per-field ones)
  // and every definition whose name does not begin with "@"; then the index
  // file is written.
  virtual void CreateIndexes(const TIndexDefs& defs, bool auto_indexes) = 0;
  // The table was opened: read the index file.
  virtual void LoadIndexes() = 0;
  // Write the index file; only_if_stale skips it when its stored change
  // counter matches the table's.
  virtual void SaveIndexes(bool only_if_stale) = 0;
  // SaveIndexes(true) would write.
  virtual bool SaveDue() const = 0;
  // The table is closing.
  virtual void FreeIndexes() = 0;
  // Build every index not built yet (temporary ones wait until they are read).
  virtual void BuildUnbuiltIndexes() = 0;

  // Record record_no was appended; the record's position in index
  // current_index (-1: no index, the record number).
  virtual int32_t RecordAdded(int32_t record_no, std::span<const uint8_t> record,
                              int32_t current_index) = 0;
  virtual void RecordModified(int32_t record_no, std::span<const uint8_t> old_record,
                              std::span<const uint8_t> new_record) = 0;
  // False when the record is missing from an index that should hold it.
  virtual bool RecordDeleted(int32_t record_no) = 0;
  // The record numbered from now stands at to (the last record filling a hole).
  virtual bool RecordMoved(int32_t from, int32_t to) = 0;

  // A table of an older version was opened and is being brought up to date.
  virtual void ConvertFromVersion(double old_version) { (void)old_version; }

  // The unique check of a post: the first unique or primary index in which
  // a record whose record ID differs from record's has an equal key.
  virtual std::optional<TKeyViolation> FindKeyViolation(std::span<const uint8_t> record) {
    (void)record;
    return std::nullopt;
  }
};

class TTableBLOBMaintenance {
 public:
  virtual ~TTableBLOBMaintenance() = default;

  // A new table: an empty BLOB information file for that many BLOB fields.
  virtual void CreateEmpty(int32_t blob_field_count) = 0;
  // The table was opened: read the BLOB information file.
  virtual void Load() = 0;
  virtual int32_t BlockSize() const = 0;
  // Records the BLOB information file knows of.
  virtual int32_t RecordCount() const = 0;
  // The BLOB entries of record_no and above go with their values.
  virtual void RemoveRecordsFrom(int32_t record_no) = 0;
  virtual void RecordAdded(int32_t record_no) = 0;
  // record_no's values go; last's entry moves to record_no.
  virtual void RecordDeleted(int32_t record_no, int32_t last) = 0;
  // Write the BLOB information file.
  virtual void Save() = 0;
  // The table is closing.
  virtual void Free() = 0;
  // Read and write back every value (a table converted from an older version).
  virtual void RewriteAllValues() = 0;
};

}  // namespace frim
