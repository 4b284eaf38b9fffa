#include "engine/tables/index_sort.h"

#include <algorithm>
#include <numeric>

namespace frim {

void SortIndexBody(std::vector<int32_t>& body, const TKeyComparer& keys, const TRecordAccessor& records) {
  // Introsort falls back to heapsort before its recursion gets deep; the record
  // number as the last key makes the order total, which it relies on.
  std::sort(body.begin(), body.end(), [&](int32_t x, int32_t y) {
    if (x == y) return false;
    const int c = keys.Compare(records(x), records(y));
    return c < 0 || (c == 0 && x < y);
  });
}

std::vector<int32_t> BuildIndexBody(int32_t record_count, const TKeyComparer& keys,
                                    const TRecordAccessor& records) {
  std::vector<int32_t> body(static_cast<size_t>(std::max(record_count, 0)));
  std::iota(body.begin(), body.end(), 0);
  SortIndexBody(body, keys, records);
  return body;
}

}  // namespace frim
