#pragma once
// The definition of one index as the table keeps it in memory: its name, key
// fields (field numbers, -1 for the record-ID column), per-field ascending and
// case-insensitive bits, the two "all" bytes and the options byte. Reading and
// writing it in the index file is not this header's job.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/dataset/index_defs.h"
#include "engine/tables/record_layout.h"

namespace frim {

// Key field number of the record-ID column.
inline constexpr int32_t kRecordIdKeyField = -1;

struct IndexHeaderType {
  std::string Name;
  std::vector<int32_t> FieldNumbers;
  // Bit i % 8 of byte i / 8, least significant first; (n + 7) / 8 bytes each.
  std::vector<uint8_t> AscendingFlags;        // 1 = key field i ascending
  std::vector<uint8_t> CaseInsensitiveFlags;  // 1 = key field i ignores case
  uint8_t AllCaseInsensitive = 0;             // created with ixCaseInsensitive
  uint8_t AllDescending = 0;                  // created with ixDescending
  uint8_t Options = 0;                        // TIndexOptions as bits (primary 1, unique 2, ...)

  int FieldCount() const { return static_cast<int>(FieldNumbers.size()); }
  TIndexOptions IndexOptions() const { return TIndexOptions::FromBits(Options); }
  // The field's own bit, overridden by the "all" bytes.
  bool IsAscending(int key_field) const;
  bool IsCaseInsensitive(int key_field) const;
};

// One key field of a new index. Field is a 0-based field number; the record-ID
// column is kRecordIdKeyField or layout.FieldCount().
struct TIndexKeyField {
  int32_t Field = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Fills a header as adding an index does: the descending and case-insensitive
// options apply to every field; the case bit is kept only for String and
// WideString fields. Raises Exception for an empty field list, a field number
// outside the layout and "Error in TFrimDataManager.InternalAddIndex -
// unsupported field type!" for a type an index cannot hold.
IndexHeaderType MakeIndexHeader(std::string name, const TRecordLayout& layout,
                                std::span<const TIndexKeyField> fields, TIndexOptions options);

}  // namespace frim
