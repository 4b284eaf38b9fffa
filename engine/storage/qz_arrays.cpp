/*
 * Implements the search and copy helpers of the integer arrays. The sorted array sends Insert,
 * Find and Delete through one binary search, so all three rely on the entries staying ordered by
 * key.
 */
#include "engine/storage/qz_arrays.h"

#include <string>

#include "engine/platform/exception.h"

namespace frim {

bool TqzIntArray::Contains(int32_t value) const { return std::find(begin(), end(), value) != end(); }

void TqzIntArray::CopyRange(int32_t first, int32_t count, std::span<int32_t> destination) const {
  if (count <= 0) return;
  std::copy_n(begin() + first, count, destination.begin());
}

void TqzIntArray::CopyFrom(const TqzIntArray& other) {
  // SetCount sizes this array first, so the copy only writes into entries that exist. This array's
  // own step rule, not other's, decides the capacity.
  SetCount(other.Count());
  std::copy(other.begin(), other.end(), begin());
}

// lower_bound returns the first entry whose key is not less than key. With keys 10, 20 and 30,
// searching 25 gives position 2 with found false, and searching 20 gives 1 with found true.
int32_t TqzSortedIntArray::Search(int32_t key, bool& found) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const TEntry& e, int32_t k) { return e.Key < k; });
  found = it != entries_.end() && it->Key == key;
  return static_cast<int32_t>(it - entries_.begin());
}

void TqzSortedIntArray::Insert(int32_t key, int32_t value) {
  bool found = false;
  // found is ignored, so a duplicate key goes in before the equal keys already there. Find and
  // Delete then reach that newest entry first.
  entries_.Insert(Search(key, found), TEntry{key, value});
}

int32_t TqzSortedIntArray::Find(int32_t key) const {
  bool found = false;
  const int32_t position = Search(key, found);
  return found ? entries_[position].Value : -1;
}

void TqzSortedIntArray::Delete(int32_t key) {
  if (entries_.Empty()) throw Exception("TqzSortedIntArray.Delete - no elements in array!");
  bool found = false;
  const int32_t position = Search(key, found);
  // A missing key is an error even when one entry is left: deleting that
  // entry instead would drop a mapping that is still in use.
  if (!found) {
    throw Exception("TqzSortedIntArray.Delete - element not found, key = " + std::to_string(key) +
                    ", itemCount = " + std::to_string(entries_.Count()) + "!");
  }
  entries_.Delete(position);
}

}  // namespace frim
