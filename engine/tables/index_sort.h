#pragma once
// Sorting an index body. Equal keys keep record-number order, so a sort gives
// one result whatever order the body was in. At most O(n log n) comparisons
// and a recursion depth of O(log n), whatever the input: sorted, reversed,
// all keys equal or built to defeat a pivot choice.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/tables/key_compare.h"
#include "engine/tables/key_search.h"

namespace frim {

// The most memory a sort gives to copies of the keys.
inline constexpr size_t kMaxKeyImageBytes = size_t{64} << 20;

void SortIndexBody(std::vector<int32_t>& body, const TKeyComparer& keys, const TRecordAccessor& records);

// A built body for record_count records: 0 .. record_count - 1 in key order.
std::vector<int32_t> BuildIndexBody(int32_t record_count, const TKeyComparer& keys,
                                    const TRecordAccessor& records);

}  // namespace frim
