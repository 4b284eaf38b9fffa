/*
 * Builds a record's layout from its field headers. Each header's size is checked against its type,
 * and offsets are running sums of the sizes. The null-flag count, record size and record-buffer
 * size are then derived, with every total kept below 65,536 bytes.
 */
#include "engine/tables/record_layout.h"

#include <algorithm>
#include <string>

#include "engine/platform/exception.h"

namespace frim {
namespace {

[[noreturn]] void RaiseTooLarge(int64_t size) {
  throw Exception("Error in TRecordLayout - record buffer of " + std::to_string(size) +
                  " bytes exceeds the limit of " + std::to_string(kMaxRecordBufferSize) +
                  " bytes.");
}

bool SizeMatchesType(const TFieldHeader& h) {
  const TFieldTypeTraits& traits = FieldTypeTraits(h.Type);
  // A type that is not stored in the record is refused, whatever its size.
  if (!traits.Stored) return false;
  // A sized type holds at least one byte or character of data.
  return traits.Sized ? h.Size >= traits.SizeOverhead + 1 : h.Size == traits.DataSize;
}

}  // namespace

TRecordLayout::TRecordLayout(std::vector<TFieldHeader> fields, bool eight_null_flag_bytes)
    : fields_(std::move(fields)) {
  // Sizes come from a file header: add them up wide so that a damaged header
  // is refused instead of wrapping.
  int64_t data_size = 0;
  offsets_.reserve(fields_.size());
  for (const TFieldHeader& h : fields_) {
    if (!SizeMatchesType(h)) {
      throw Exception("Error in TRecordLayout - field \"" + h.Name + "\" of type " +
                      std::to_string(static_cast<int>(h.Type)) + " has invalid size " +
                      std::to_string(h.Size) + ".");
    }
    // The offset is the sum before this field, which already passed the limit check, so it fits in
    // 32 bits.
    offsets_.push_back(static_cast<int32_t>(data_size));  // <= the limit, checked below
    data_size += h.Size;
    if (data_size > kMaxRecordBufferSize) RaiseTooLarge(data_size);
  }
  // Eight bytes hold 64 flag bits, one per field.
  if (eight_null_flag_bytes && fields_.size() > 64) {
    throw Exception("Error in TRecordLayout - a table with 8 null-flag bytes cannot have " +
                    std::to_string(fields_.size()) + " fields.");
  }
  const int64_t null_flag_bytes =
      eight_null_flag_bytes ? 8 : (static_cast<int64_t>(fields_.size()) + 7) / 8;
  const int64_t record_size =
      data_size + std::max<int64_t>(null_flag_bytes + kRecordIdSize + kCrcSlotSize, 32);
  if (record_size + kRecordBufferTailSize > kMaxRecordBufferSize)
    RaiseTooLarge(record_size + kRecordBufferTailSize);
  data_size_ = static_cast<int32_t>(data_size);
  null_flag_bytes_ = static_cast<int32_t>(null_flag_bytes);
  record_size_ = static_cast<int32_t>(record_size);
}

int32_t TRecordLayout::RecordBufferSize(int32_t calc_fields_size) const {
  const int64_t size =
      int64_t{record_size_} + kRecordBufferTailSize + std::max<int32_t>(calc_fields_size, 0);
  if (size > kMaxRecordBufferSize) RaiseTooLarge(size);
  return static_cast<int32_t>(size);
}

}  // namespace frim
