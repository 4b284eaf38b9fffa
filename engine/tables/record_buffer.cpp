/*
 * Reads and writes one record buffer laid out by TRecordLayout: the record image, then the
 * bookmark and its flag, then the calculated-field area. The constructor checks the buffer size
 * once. Every calculated-field access goes through CalcSlot, which bounds-checks the slot before
 * handing back a span over it.
 */
#include "engine/tables/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/platform/exception.h"
#include "engine/tables/field_codec.h"

namespace frim {

TRecordBufferView::TRecordBufferView(const TRecordLayout& layout, std::span<uint8_t> buffer,
                                     int32_t calc_fields_size)
    : layout_(layout), buffer_(buffer), calc_fields_size_(std::max<int32_t>(calc_fields_size, 0)) {
  const int32_t needed = layout_.RecordBufferSize(calc_fields_size_);
  if (buffer_.size() < static_cast<size_t>(needed)) {
    throw Exception("Error in TRecordBufferView.Create - buffer of " +
                    std::to_string(buffer_.size()) + " bytes, " + std::to_string(needed) +
                    " needed.");
  }
}

int32_t TRecordBufferView::Bookmark() const {
  // The bookmark is the 4 bytes right behind the record, in little-endian order.
  return LoadLE<int32_t>(buffer_.data() + layout_.BookmarkOffset());
}

void TRecordBufferView::SetBookmark(int32_t record_id) {
  StoreLE<int32_t>(buffer_.data() + layout_.BookmarkOffset(), record_id);
}

uint8_t TRecordBufferView::BookmarkFlag() const { return buffer_[layout_.BookmarkFlagOffset()]; }

void TRecordBufferView::SetBookmarkFlag(uint8_t flag) {
  buffer_[layout_.BookmarkFlagOffset()] = flag;
}

std::span<uint8_t> TRecordBufferView::CalcSlot(int32_t offset, int32_t data_size,
                                               const char* operation) const {
  // The end is summed in 64 bits so a huge offset cannot wrap past the check. For a 12-byte area,
  // offset 5 with 6 data bytes ends exactly at 12 and passes; offset 6 does not.
  if (offset < 0 || data_size < 0 ||
      int64_t{offset} + CalcFieldSlotSize(data_size) > calc_fields_size_) {
    throw Exception(std::string("Error in TRecordBufferView.") + operation +
                    " - calculated field at " + std::to_string(offset) + " of " +
                    std::to_string(data_size) + " bytes outside an area of " +
                    std::to_string(calc_fields_size_) + " bytes.");
  }
  return buffer_.subspan(layout_.CalcFieldsOffset() + offset, CalcFieldSlotSize(data_size));
}

bool TRecordBufferView::GetCalcFieldData(int32_t offset, int32_t data_size,
                                         std::span<uint8_t> out) const {
  const std::span<uint8_t> slot = CalcSlot(offset, data_size, "GetCalcFieldData");
  const bool has_value = slot[0] != 0;
  // An empty out only asks whether a value is set, and nothing is copied.
  if (has_value && !out.empty()) {
    if (out.size() < static_cast<size_t>(data_size))
      throw Exception("Error in TRecordBufferView.GetCalcFieldData - buffer too small.");
    std::memcpy(out.data(), slot.data() + 1, data_size);
  }
  return has_value;
}

void TRecordBufferView::SetCalcFieldData(int32_t offset, int32_t data_size,
                                         std::optional<std::span<const uint8_t>> value) {
  const std::span<uint8_t> slot = CalcSlot(offset, data_size, "SetCalcFieldData");
  slot[0] = value ? 1 : 0;
  if (!value) return;
  // A shorter value is copied and the rest of the slot zeroed, so a 2-byte value in a 4-byte slot
  // leaves 2 zero bytes, not old data. A longer value is cut to data_size.
  const size_t n = std::min(value->size(), static_cast<size_t>(data_size));
  std::memcpy(slot.data() + 1, value->data(), n);
  std::memset(slot.data() + 1 + n, 0, data_size - n);
}

void TRecordBufferView::ClearCalcFields() {
  // Only the calculated-field area is zeroed; the record and the bookmark stay.
  std::fill_n(buffer_.begin() + layout_.CalcFieldsOffset(), calc_fields_size_, uint8_t{0});
}

}  // namespace frim
