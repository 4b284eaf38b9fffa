/*
 * Binary-searches an index body of record numbers, fetching each image through the accessor and
 * ordering it with the key comparer. Bound is the one search: a lower bound, or an upper bound
 * with or_equal. FindKey, FindRecord and InsertPosition are built on it, so all of them rely on
 * the body being sorted by keys_.
 */
#include "engine/tables/key_search.h"

namespace frim {

TIndexSearcher::TIndexSearcher(const TKeyComparer& keys, std::span<const int32_t> body,
                               const TRecordAccessor& records)
    : keys_(keys), body_(body), records_(records) {}

int32_t TIndexSearcher::Bound(const uint8_t* key, int key_fields, bool partial, bool or_equal) const {
  size_t low = 0;
  size_t high = body_.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const int c = keys_.Compare(key, records_(body_[mid]), key_fields, partial);
    // Equal entries are passed over only with or_equal.
    if (c > 0 || (or_equal && c == 0)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return static_cast<int32_t>(low);
}

int32_t TIndexSearcher::FindKey(const uint8_t* key, const TKeySearch& search) const {
  const int32_t size = static_cast<int32_t>(body_.size());
  const int32_t first = Bound(key, search.KeyFields, search.Partial, false);
  const bool found =
      first < size && keys_.Compare(key, records_(body_[first]), search.KeyFields, search.Partial) == 0;
  if (!found) {
    if (search.Exact) return -1;
    // On an empty body size - 1 gives -1.
    return first < size ? first : size - 1;
  }
  if (search.Direction == TSearchDirection::kBackward) return first;
  // The upper bound minus one is the last equal entry.
  return Bound(key, search.KeyFields, search.Partial, true) - 1;
}

int32_t TIndexSearcher::FindRecord(const uint8_t* record, int32_t record_no) const {
  const int32_t size = static_cast<int32_t>(body_.size());
  const int32_t p = Bound(record, -1, false, false);
  if (p < size && body_[p] == record_no) return p;
  // Equal keys may stand in any record order, so the scan widens until both sides run out.
  for (int32_t d = 1;; ++d) {
    const bool below = p - d >= 0;
    const bool above = p + d < size;
    if (!below && !above) return -1;
    if (below && body_[p - d] == record_no) return p - d;
    if (above && body_[p + d] == record_no) return p + d;
  }
}

int32_t TIndexSearcher::InsertPosition(const uint8_t* record) const { return Bound(record, -1, false, true); }

}  // namespace frim
