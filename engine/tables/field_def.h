#pragma once
// The field vocabulary of a table: which field types a table accepts, how many
// bytes each takes in a record, which may be indexed, the field header kept in
// the table header, and the field definitions a dataset sees for a table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/field_type.h"

namespace frim {

// The table header's record-ID visibility byte.
inline constexpr uint8_t kRecordIdVisible = 240;  // shown as a trailing ftAutoInc field
inline constexpr uint8_t kRecordIdHidden = 252;

// Bytes of the record-ID column, stored behind the field data.
inline constexpr int32_t kRecordIdSize = 4;

// One stored field as the table header keeps it. Size is the stored size in
// the record (see StoredFieldSize), not the declared size.
struct TFieldHeader {
  std::string Name;
  TFieldType Type = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
};

// Types that can have a field header (ftAutoInc cannot: it becomes the
// record-ID column when a table is created).
bool IsStoredFieldType(TFieldType type);
// Types accepted in the field list of a new table: the stored ones and ftAutoInc.
bool IsTableFieldType(TFieldType type);
// Types an index may contain.
bool IsIndexableFieldType(TFieldType type);

// Bytes a field of this type and declared size takes in a record: String
// declared + 1, WideString declared + 2, Bytes declared, BLOBs 0, the others
// their fixed width (ftBCD is an 8-byte currency value). Raises Exception for a
// declared size that is not positive (or would not fit a record) where the type
// needs one, and for a type that cannot be stored.
int32_t StoredFieldSize(TFieldType type, int32_t declared_size);

// The dataset's size of a stored field: String stored − 1, WideString
// stored − 2, Bytes stored, every other type 0.
int32_t DatasetFieldSize(const TFieldHeader& header);

// Fills `defs` with the field definitions a dataset sees for a table: one per
// field header, in order, then the record-ID column as an ftAutoInc field
// (size 0, not required) when the visibility byte is kRecordIdVisible.
void BuildFieldDefs(std::span<const TFieldHeader> headers, std::string_view record_id_name,
                    uint8_t record_id_visibility, TFieldDefs& defs);

}  // namespace frim
