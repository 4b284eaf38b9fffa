/*
 * Fills, sums and resets the BLOB part lists and headers. AppendParts grows the array through
 * SetCount before copying, so the new slots exist when the copy writes them.
 */
#include "engine/storage/qz_arrays_blob.h"

#include <algorithm>

namespace frim {

void TqzBLOBPartsArray::AppendParts(std::span<const TBLOBPart> parts) {
  const int32_t old_count = Count();
  SetCount(old_count + static_cast<int32_t>(parts.size()));
  std::copy(parts.begin(), parts.end(), begin() + old_count);
}

int64_t TqzBLOBPartsArray::BlockTotal() const {
  // The 64-bit total keeps the sum of many 32-bit block counts from overflowing.
  int64_t total = 0;
  for (const TBLOBPart& part : *this) total += part.BlockCount;
  return total;
}

void TqzBLOBHeadersArray::ClearEntry(int32_t index) {
  TqzBLOBHeaderEntry& entry = (*this)[index];
  entry.Header.PartsCount = 0;
  entry.Header.PartsOffset = 0;
  entry.Header.StoredSize = 0;
  entry.Parts.Clear();
}

}  // namespace frim
