#pragma once
// Searches over an index body (record numbers in key order) with binary
// search. Records are reached through an accessor, so the searches work on
// any source of record images (the record cache, or plain memory in tests).

#include <cstdint>
#include <functional>
#include <span>

#include "engine/tables/key_compare.h"

namespace frim {

// Hands out the image of a record by record number. A returned pointer must
// stay valid while one more record is fetched: comparisons hold two records.
using TRecordAccessor = std::function<const uint8_t*(int32_t record_no)>;

enum class TSearchDirection { kForward, kBackward };

struct TKeySearch {
  int KeyFields = -1;  // first key fields to compare; all when negative
  bool Exact = true;
  TSearchDirection Direction = TSearchDirection::kForward;
  bool Partial = false;  // texts of the last fields compare over the key's length
};

class TIndexSearcher {
 public:
  // All three must outlive the searcher; the body must be sorted by `keys`.
  TIndexSearcher(const TKeyComparer& keys, std::span<const int32_t> body, const TRecordAccessor& records);

  // The position of `key` (a record image holding the key fields). Among
  // equal keys a forward search gives the last and a backward search the
  // first. Without an equal key an exact search gives -1, otherwise the
  // position the key would take (the last position when it would go past the
  // end; -1 for an empty body).
  int32_t FindKey(const uint8_t* key, const TKeySearch& search) const;

  // Where record_no stands in the body: binary search by its key (`record` is
  // its image as the body was sorted by it), then a look at the entries 1, 2,
  // 3 ... places below and above, below first. -1 when it is not there.
  int32_t FindRecord(const uint8_t* record, int32_t record_no) const;

  // Where a new record goes: after every entry whose key is not greater, so
  // a record added last stays behind the equal keys before it.
  int32_t InsertPosition(const uint8_t* record) const;

 private:
  // First position whose key is not less than `key` (with `or_equal`: greater).
  int32_t Bound(const uint8_t* key, int key_fields, bool partial, bool or_equal) const;

  const TKeyComparer& keys_;
  std::span<const int32_t> body_;
  const TRecordAccessor& records_;
};

}  // namespace frim
