#pragma once
// The byte layout of a table's index file T.idx (little-endian):
//
//   header  16 bytes: change counter (int32), index header count (int32),
//           version (IEEE double)
//   per index header: name in a length-prefixed slot of 21 bytes (version
//           4.499 and below) or 256 bytes; field count n (int32); n field
//           numbers (int32 each); ascending flags and case-insensitive flags
//           ((n + 7) / 8 bytes each); all case-insensitive (1); all
//           descending (1); options (1, absent up to version 2.199)
//   per index body: record-count int32 record numbers, for every header in
//           order; absent when the table is empty
//
// Decoding never trusts a count: a header is refused when its name is
// empty or does not fit its slot, n is not in 1 .. (field count + 1)^2 * 10,
// a field number names no indexable field, or a part lies past the end.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/record_layout.h"

namespace frim {

inline constexpr size_t kIndexFileHeaderSize = 16;

struct TIndexFileHeader {
  int32_t ChangeCounter = 0;
  int32_t IndexCount = 0;
  double Version = 0;
};

// 21 up to version 4.499, else 256.
size_t IndexNameSlotSize(double version);
// Whether index headers of that version carry the options byte.
bool IndexOptionsStored(double version);

std::vector<uint8_t> EncodeIndexFileHeader(const TIndexFileHeader& header);
// Null when fewer than 16 bytes are given.
std::optional<TIndexFileHeader> DecodeIndexFileHeader(std::span<const uint8_t> bytes);

// Appends the header's image; raises Exception when the name does not fit
// the slot of that version.
void EncodeIndexHeader(const IndexHeaderType& header, double version, std::vector<uint8_t>& out);
// The header at offset (advanced past it), or null when it is invalid for a
// table of that layout (see above).
std::optional<IndexHeaderType> DecodeIndexHeader(std::span<const uint8_t> bytes, size_t& offset,
                                                 double version, const TRecordLayout& layout);

// Whether body holds every record number 0 .. record_count - 1 once.
bool IsRecordPermutation(std::span<const int32_t> body, int32_t record_count);

}  // namespace frim
