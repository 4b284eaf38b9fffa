#pragma once
// A dataset's record buffer: the record image, the bookmark (the record ID),
// the bookmark flag, and the calculated-field area where every calculated or
// lookup field has a has-value byte followed by its value.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/tables/record_layout.h"

namespace frim {

class TRecordBufferView {
 public:
  // `buffer` must hold layout.RecordBufferSize(calc_fields_size) bytes; both
  // must outlive the view. Raises Exception otherwise.
  TRecordBufferView(const TRecordLayout& layout, std::span<uint8_t> buffer,
                    int32_t calc_fields_size);

  std::span<uint8_t> Record() const { return buffer_.first(layout_.RecordSize()); }

  int32_t Bookmark() const;
  void SetBookmark(int32_t record_id);
  uint8_t BookmarkFlag() const;
  void SetBookmarkFlag(uint8_t flag);

  // A calculated field at `offset` in the calculated-field area with a value
  // of `data_size` bytes. Get returns whether a value is set and copies it into
  // `out` when `out` is not empty (it must then hold data_size bytes). Set
  // stores the has-value byte and, when a value is given, data_size bytes of
  // it. A slot outside the area raises Exception.
  bool GetCalcFieldData(int32_t offset, int32_t data_size, std::span<uint8_t> out) const;
  void SetCalcFieldData(int32_t offset, int32_t data_size,
                        std::optional<std::span<const uint8_t>> value);
  // Clears the whole calculated-field area (every field without value).
  void ClearCalcFields();

 private:
  std::span<uint8_t> CalcSlot(int32_t offset, int32_t data_size, const char* operation) const;

  const TRecordLayout& layout_;
  std::span<uint8_t> buffer_;
  int32_t calc_fields_size_;
};

}  // namespace frim
