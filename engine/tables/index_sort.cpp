#include "engine/tables/index_sort.h"

#include <algorithm>
#include <numeric>

namespace frim {

void SortIndexBody(std::vector<int32_t>& body, const TKeyComparer& keys, const TRecordAccessor& records) {
  // Each record's key is copied out once, in record order, and the copies are
  // sorted: comparing records where they lie reads two records per
  // comparison, which costs more than the sort once a table outgrows the
  // record cache. Past kMaxKeyImageBytes (wide text keys over a huge table)
  // the records are compared in place instead.
  const TKeyComparer images = keys.ForKeyImages();
  const size_t width = static_cast<size_t>(images.RecordSize());
  const auto in_place = [&](int32_t x, int32_t y) {
    if (x == y) return false;
    const int c = keys.Compare(records(x), records(y));
    return c < 0 || (c == 0 && x < y);
  };
  if (width == 0 || body.size() > kMaxKeyImageBytes / width) {
    // Introsort falls back to heapsort before its recursion gets deep; the
    // record number as the last key makes the order total, which it relies on.
    std::sort(body.begin(), body.end(), in_place);
    return;
  }
  std::vector<uint8_t> key_images(body.size() * width);
  std::vector<size_t> order(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    keys.ExtractKeyImage(records(body[i]), images, key_images.data() + i * width);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (x == y) return false;
    const int c = images.Compare(key_images.data() + x * width, key_images.data() + y * width);
    return c < 0 || (c == 0 && body[x] < body[y]);
  });
  std::vector<int32_t> sorted(body.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = body[order[i]];
  body = std::move(sorted);
}

std::vector<int32_t> BuildIndexBody(int32_t record_count, const TKeyComparer& keys,
                                    const TRecordAccessor& records) {
  std::vector<int32_t> body(static_cast<size_t>(std::max(record_count, 0)));
  std::iota(body.begin(), body.end(), 0);
  SortIndexBody(body, keys, records);
  return body;
}

}  // namespace frim
