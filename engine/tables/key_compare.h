#pragma once
// Orders two records by the key of one index, reading the key fields straight
// from the record images (keys are never built). Field by field in index
// order, the first difference decides:
//  - the record-ID column compares as a signed integer;
//  - NULL is smaller than any value and two NULLs are equal, so NULLs come
//    first in an ascending field and last in a descending one;
//  - String and WideString by the key collation (key_collation.h), ignoring
//    case where the index says so; a partial comparison looks only at as many
//    characters as the first record's text has;
//  - Smallint, Integer, Largeint signed; Word unsigned; Boolean by its first
//    byte, false first; Float and Currency as doubles (NaN after every number);
//    Time by its milliseconds; Date by its day and DateTime by its value
//    rounded to the millisecond, both as date-time values equal within 1e-8;
//  - BCD values all compare equal;
//  - a descending field reverses its result.

#include <cstdint>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/record_layout.h"

namespace frim {

class TKeyComparer {
 public:
  // Raises Exception when a key field is outside the layout or of a type an
  // index cannot hold. Neither argument needs to outlive the comparer.
  TKeyComparer(const TRecordLayout& layout, const IndexHeaderType& header);

  int KeyFieldCount() const { return static_cast<int>(fields_.size()); }
  int32_t RecordSize() const { return record_size_; }

  // -1, 0 or 1 over the first key_fields fields (all of them when it is
  // negative or larger than the key). Both records hold at least RecordSize()
  // bytes.
  int Compare(const uint8_t* a, const uint8_t* b, int key_fields, bool partial) const;
  int Compare(const uint8_t* a, const uint8_t* b) const { return Compare(a, b, -1, false); }

  // The same order over key images: the key fields of a record and their
  // NULL flags copied side by side (RecordSize() of the returned comparer
  // is the size of one image). A sort that extracts each key once reads
  // every record once instead of twice per comparison.
  TKeyComparer ForKeyImages() const;
  // Writes the key image of `record` that `images` (from ForKeyImages())
  // compares.
  void ExtractKeyImage(const uint8_t* record, const TKeyComparer& images, uint8_t* image) const;

 private:
  TKeyComparer() = default;

  struct KeyField {
    TFieldType type = ftUnknown;  // ftAutoInc for the record-ID column
    int32_t offset = 0;
    int32_t size = 0;
    int32_t null_byte = 0;
    uint8_t null_mask = 0;
    bool ascending = true;
    bool case_insensitive = false;
  };

  static int CompareValues(const KeyField& f, const uint8_t* a, const uint8_t* b, bool partial);

  std::vector<KeyField> fields_;
  int32_t record_size_ = 0;
};

}  // namespace frim
