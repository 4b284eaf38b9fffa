#pragma once
// Growable arrays of the container layers.
//
// TIntegerArray is a plain growable list of 32-bit integers (page lists, map
// page lists). TSortedPtrArray<T> owns objects keyed by a 32-bit number, kept
// sorted by key so that lookups are binary searches; it also hands out
// increasing numbers for new keys (open-file handles, cache entries).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {

using TIntegerArray = std::vector<int32_t>;

template <typename T>
class TSortedPtrArray {
 public:
  int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }

  // Position of key, or the position where it would be inserted.
  size_t Search(int32_t key, bool& found) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const Entry& e, int32_t k) { return e.first < k; });
    found = it != items_.end() && it->first == key;
    return static_cast<size_t>(it - items_.begin());
  }

  T* Find(int32_t key) const {
    bool found = false;
    size_t pos = Search(key, found);
    return found ? items_[pos].second.get() : nullptr;
  }

  // Replaces an object already stored under key.
  T* Insert(int32_t key, std::unique_ptr<T> value) {
    bool found = false;
    size_t pos = Search(key, found);
    if (found) {
      items_[pos].second = std::move(value);
    } else {
      items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(pos), key, std::move(value));
    }
    return items_[pos].second.get();
  }

  // Removes and frees the object under key; raises when there is none.
  void Delete(int32_t key) {
    if (items_.empty()) throw Exception("TSortedPtrArray.Delete - no elements in array!");
    bool found = false;
    size_t pos = Search(key, found);
    if (!found) {
      throw Exception("TSortedPtrArray.Delete - element not found, key = " + std::to_string(key) +
                      ", itemCount = " + std::to_string(items_.size()) + "!");
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
  }

  void Clear() { items_.clear(); }

  // Key and object at a position in key order.
  int32_t KeyAt(size_t pos) const { return items_[pos].first; }
  T* ValueAt(size_t pos) const { return items_[pos].second.get(); }

  // Hands out 0, 1, 2, ... (the counter starts below zero and grows before each use).
  int32_t NextNumber() { return ++counter_; }

 private:
  using Entry = std::pair<int32_t, std::unique_ptr<T>>;
  std::vector<Entry> items_;
  int32_t counter_ = -1;
};

}  // namespace frim
