#pragma once
// Growable arrays of the table layer (indexes, BLOB lists, the record cache
// and the write-behind log).
//
// TqzStepArray<T> reserves capacity by steps instead of the library's
// doubling: every growth first doubles the grow step (up to a maximum) and
// then reserves the larger of the new count and capacity + step; a shrink
// cuts the capacity to the count only when more than the shrink step would
// lie unused, and that step then doubles likewise. Emptying frees everything
// and restarts both steps. Capacity() is what the rule has reserved; the
// vector underneath always holds at least that much.
//
// TqzIntArray is a list of 32-bit integers on that rule; TqzSortedIntArray
// keeps (key, value) pairs sorted by key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/storage_arrays.h"

namespace frim {

template <typename T>
class TqzStepArray {
 public:
  // reset_step: where both steps restart after the array was emptied
  // (0: the initial step).
  TqzStepArray(int32_t initial_step, int32_t max_step, int32_t reset_step = 0)
      : max_step_(std::max<int32_t>(max_step, 1)),
        reset_step_(reset_step > 0 ? reset_step : initial_step),
        grow_step_(std::max<int32_t>(initial_step, 1)),
        shrink_step_(grow_step_) {}

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  size_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return grow_step_; }
  int32_t ShrinkStep() const { return shrink_step_; }

  T& operator[](int32_t index) { return items_[static_cast<size_t>(index)]; }
  const T& operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::span<T> Items() { return items_; }
  std::span<const T> Items() const { return items_; }

  // New entries are value-initialised (zero for numbers).
  void SetCount(int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n == 0) {
      std::vector<T>().swap(items_);
      capacity_ = 0;
      grow_step_ = shrink_step_ = std::max<int32_t>(reset_step_, 1);
      return;
    }
    if (n > items_.size()) {
      GrowTo(n);
      items_.resize(n);
    } else if (n < items_.size()) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.end());
      ShrinkTo(n);
    }
  }
  void Clear() { SetCount(0); }

  void Append(T value) {
    GrowTo(items_.size() + 1);
    items_.push_back(std::move(value));
  }
  void Insert(int32_t index, T value) {
    GrowTo(items_.size() + 1);
    items_.insert(items_.begin() + index, std::move(value));
  }
  void Delete(int32_t index) { DeleteRange(index, 1); }
  void DeleteRange(int32_t first, int32_t count) {
    if (count <= 0) return;
    if (first == 0 && count == Count()) {
      Clear();
      return;
    }
    items_.erase(items_.begin() + first, items_.begin() + first + count);
    ShrinkTo(items_.size());
  }
  // The entry at from ends up at to; the ones between close the gap.
  void Move(int32_t from, int32_t to) {
    if (from < to) {
      std::rotate(items_.begin() + from, items_.begin() + from + 1, items_.begin() + to + 1);
    } else if (from > to) {
      std::rotate(items_.begin() + to, items_.begin() + from, items_.begin() + from + 1);
    }
  }

 private:
  void GrowTo(size_t n) {
    if (n <= capacity_) return;
    grow_step_ = std::min(grow_step_ * 2, max_step_);
    capacity_ = std::max(n, capacity_ + static_cast<size_t>(grow_step_));
    items_.reserve(capacity_);
  }
  void ShrinkTo(size_t n) {
    if (n == 0) {
      Clear();
      return;
    }
    if (capacity_ - n <= static_cast<size_t>(shrink_step_)) return;
    shrink_step_ = std::min(shrink_step_ * 2, max_step_);
    capacity_ = n;
    std::vector<T> cut;
    cut.reserve(n);
    std::move(items_.begin(), items_.end(), std::back_inserter(cut));
    items_.swap(cut);
  }

  std::vector<T> items_;
  size_t capacity_ = 0;
  int32_t max_step_;
  int32_t reset_step_;
  int32_t grow_step_;
  int32_t shrink_step_;
};

// 32-bit integers with the steps its creator gives (index bodies, record lists).
class TqzIntArray : public TqzStepArray<int32_t> {
 public:
  using TqzStepArray<int32_t>::TqzStepArray;

  bool Contains(int32_t value) const;
  // count entries from first into destination (which must hold them).
  void CopyRange(int32_t first, int32_t count, std::span<int32_t> destination) const;
  // Becomes a copy of other's entries; keeps its own steps.
  void CopyFrom(const TqzIntArray& other);
  TIntegerArray ToIntegerArray() const { return {begin(), end()}; }
};

// (key, value) pairs of 32-bit integers sorted by key; steps 1,000 up to 10,000.
class TqzSortedIntArray {
 public:
  struct TEntry {
    int32_t Key;
    int32_t Value;
  };

  TqzSortedIntArray() : entries_(1000, 10000) {}

  int32_t Count() const { return entries_.Count(); }
  size_t Capacity() const { return entries_.Capacity(); }
  int32_t KeyAt(int32_t position) const { return entries_[position].Key; }
  int32_t ValueAt(int32_t position) const { return entries_[position].Value; }

  // The position of an entry with key (found) or where it would be inserted.
  int32_t Search(int32_t key, bool& found) const;
  // Keeps the order; an equal key goes before the entries already there.
  void Insert(int32_t key, int32_t value);
  // The value stored under key, or -1.
  int32_t Find(int32_t key) const;
  // Raises when the array is empty or the key is missing.
  void Delete(int32_t key);
  void Clear() { entries_.Clear(); }

 private:
  TqzStepArray<TEntry> entries_;
};

}  // namespace frim
