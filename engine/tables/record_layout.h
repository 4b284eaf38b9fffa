#pragma once
// Where everything lives in one record and in a dataset's record buffer.
//
// Record (the image in T.dat):
//   [0, D)            the fields in order, each at the sum of the sizes before it
//   [D, D+4)          record ID, signed 32-bit
//   [D+4, D+4+N)      null flags, bit i%8 of byte i/8 set when field i is NULL
//   [D+4+N, D+17+N)   CRC slot of encrypted tables, zero otherwise
//   ... zero padding: the record is D + max(N + 17, 32) bytes
// Record buffer: the record, 4-byte bookmark, 1-byte bookmark flag, 3 reserved
// bytes, then the calculated-field area. A record buffer must stay below
// 65,536 bytes; a layout that cannot meet that is refused when it is built.

#include <cstdint>
#include <vector>

#include "engine/tables/field_def.h"

namespace frim {

// Largest record buffer, in bytes (record + tail + calculated fields).
inline constexpr int32_t kMaxRecordBufferSize = 65535;
// Bookmark, bookmark flag and reserved bytes behind the record.
inline constexpr int32_t kRecordBufferTailSize = 8;
inline constexpr int32_t kCrcSlotSize = 13;

class TRecordLayout {
 public:
  // N = (field count + 7) / 8 null-flag bytes, or 8 for tables written before
  // version 1.24 (see NullFlagsFixedAtEight). Raises Exception when a field
  // header has a size that does not match its type, when 8 null-flag bytes
  // cannot hold a flag per field, or when the record buffer would reach 65,536
  // bytes.
  explicit TRecordLayout(std::vector<TFieldHeader> fields, bool eight_null_flag_bytes = false);

  // Tables older than version 1.24 keep 8 null-flag bytes whatever their field count.
  static bool NullFlagsFixedAtEight(double table_version) { return table_version < 1.24; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<TFieldHeader>& Fields() const { return fields_; }
  // Field numbers are 0-based; FieldCount() itself names the record-ID column.
  bool IsValidFieldNo(int field) const { return field >= 0 && field <= FieldCount(); }
  bool IsRecordIdField(int field) const { return field == FieldCount(); }
  const TFieldHeader& Field(int field) const { return fields_.at(field); }
  int32_t FieldOffset(int field) const { return offsets_.at(field); }

  int32_t DataSize() const { return data_size_; }            // D
  int32_t NullFlagBytes() const { return null_flag_bytes_; }  // N
  int32_t RecordIdOffset() const { return data_size_; }
  int32_t NullFlagsOffset() const { return data_size_ + kRecordIdSize; }
  int32_t CrcOffset() const { return NullFlagsOffset() + null_flag_bytes_; }
  // Bytes behind the field data: max(N + 17, 32).
  int32_t Overhead() const { return record_size_ - data_size_; }
  int32_t RecordSize() const { return record_size_; }

  // Offsets inside a record buffer.
  int32_t BookmarkOffset() const { return record_size_; }
  int32_t BookmarkFlagOffset() const { return record_size_ + 4; }
  int32_t CalcFieldsOffset() const { return record_size_ + kRecordBufferTailSize; }
  // Size of a record buffer with this calculated-field area; raises Exception
  // when it would reach 65,536 bytes.
  int32_t RecordBufferSize(int32_t calc_fields_size) const;

 private:
  std::vector<TFieldHeader> fields_;
  std::vector<int32_t> offsets_;
  int32_t data_size_ = 0;
  int32_t null_flag_bytes_ = 0;
  int32_t record_size_ = 0;
};

// Bytes a calculated or lookup field takes in the calculated-field area: its
// has-value flag and its data.
constexpr int32_t CalcFieldSlotSize(int32_t data_size) { return 1 + data_size; }

}  // namespace frim
