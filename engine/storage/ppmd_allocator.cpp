/*
 * Manages PPMd model memory as one block of 12-byte units inside a single area, with 38 free lists
 * threaded through the free blocks themselves. Each block's first four bytes hold the next free
 * offset, and 0 ends a list. An allocation tries, in order, its class's free list, the gap between
 * lo_unit_ and hi_unit_, then AllocUnitsRare: merging adjacent free blocks, splitting a larger
 * free block, taking units from the top of the text area, and merging once more. Block sizes are
 * always class sizes, so callers pass unit counts and the tables map them to classes.
 */
#include "engine/storage/ppmd_allocator.h"

#include <array>
#include <bit>
#include <cstring>

namespace frim::ppmd {
namespace {

// Size classes: steps of 1, 2, 3 (four each), then steps of 4 up to 128 units.
constexpr std::array<uint8_t, kNumSizeClasses> MakeClassUnits() {
  std::array<uint8_t, kNumSizeClasses> units{};
  int u = 0;
  for (int i = 0; i < kNumSizeClasses; ++i) {
    // Gives 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, then 28 up to 128 in steps of 4.
    u += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
    units[i] = static_cast<uint8_t>(u);
  }
  return units;
}
constexpr auto kClassUnits = MakeClassUnits();
static_assert(kClassUnits[kNumSizeClasses - 1] == kMaxBlockUnits);

// Smallest class holding n + 1 units.
constexpr std::array<uint8_t, kMaxBlockUnits> MakeUnitsClass() {
  std::array<uint8_t, kMaxBlockUnits> cls{};
  int i = 0;
  for (uint32_t n = 0; n < kMaxBlockUnits; ++n) {
    while (kClassUnits[i] < n + 1) ++i;
    cls[n] = static_cast<uint8_t>(i);
  }
  return cls;
}
constexpr auto kUnitsClass = MakeUnitsClass();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

bool Allocator::Create(uint64_t bytes) {
  // Rounded down to whole units; the upper bound keeps every offset within 32 bits.
  bytes = bytes / kUnitSize * kUnitSize;
  if (bytes < 16 * 1024 || bytes > 0xFFFF0000u) return false;
  // Zeroed so that encoder and decoder see the same bytes even where the
  // model reads text it has not written yet.
  base_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (!base_) return false;
  size_ = static_cast<uint32_t>(bytes);
  glue_marks_.clear();
  Restart();
  return true;
}

void Allocator::Restart() {
  std::memset(free_list_, 0, sizeof free_list_);
  text_ = 0;
  // One eighth for the text, the rest for units; every block offset stays a
  // multiple of the unit size.
  units_start_ = size_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  lo_unit_ = units_start_;
  // Blocks from AllocUnits take the gap from its low end; contexts take it from its high end.
  hi_unit_ = size_;
  glue_count_ = 0;
  freed_since_glue_ = false;
}

void Allocator::InsertNode(uint32_t offset, int size_class) {
  // Pushes the block onto the front of its list, writing the old head into the block's first four
  // bytes.
  Store32(base_.get() + offset, free_list_[size_class]);
  free_list_[size_class] = offset;
}

uint32_t Allocator::RemoveNode(int size_class) {
  uint32_t offset = free_list_[size_class];
  // Callers check that the list is not empty; popping an empty list would read the link at offset
  // 0.
  free_list_[size_class] = Load32(base_.get() + offset);
  return offset;
}

void Allocator::SplitBlock(uint32_t offset, int old_class, int new_class) {
  // The tail after the kept part goes back to the free lists. Example: class 8 (15 units) cut to
  // class 6 (10) leaves 5; no class holds exactly 5, so a 4-unit block and a 1-unit block are
  // freed.
  uint32_t rest = kClassUnits[old_class] - kClassUnits[new_class];
  offset += kClassUnits[new_class] * kUnitSize;
  int i = kUnitsClass[rest - 1];
  if (kClassUnits[i] != rest) {
    // The next smaller class leaves at most 3 units, which are a class of their own.
    --i;
    InsertNode(offset, i);
    offset += kClassUnits[i] * kUnitSize;
    rest -= kClassUnits[i];
    i = kUnitsClass[rest - 1];
  }
  InsertNode(offset, i);
}

void Allocator::InsertMerged(uint32_t offset, uint32_t units) {
  // A merged run over 128 units is freed as 128-unit blocks, and the remainder is handled as in
  // SplitBlock.
  while (units > kMaxBlockUnits) {
    InsertNode(offset, kNumSizeClasses - 1);
    offset += kMaxBlockUnits * kUnitSize;
    units -= kMaxBlockUnits;
  }
  int i = kUnitsClass[units - 1];
  if (kClassUnits[i] != units) {
    --i;
    InsertNode(offset, i);
    offset += kClassUnits[i] * kUnitSize;
    units -= kClassUnits[i];
    i = kUnitsClass[units - 1];
  }
  InsertNode(offset, i);
}

void Allocator::GlueFreeBlocks() {
  freed_since_glue_ = false;
  const uint32_t total_units = size_ / kUnitSize;
  // Sized once per Create. The walk below clears every bit it set, so later merges find it already
  // zero.
  if (glue_marks_.empty()) glue_marks_.assign(total_units / 64 + 1, 0);
  uint8_t* base = base_.get();
  auto is_marked = [&](uint32_t u) { return (glue_marks_[u >> 6] >> (u & 63)) & 1; };
  auto unmark = [&](uint32_t u) { glue_marks_[u >> 6] &= ~(uint64_t{1} << (u & 63)); };

  // Mark the first unit of every free block and note its size in the block.
  uint32_t first_word = total_units / 64;
  for (int i = 0; i < kNumSizeClasses; ++i) {
    // Every free block is at least one unit, so the size written at offset + 4 fits inside it; the
    // link in the first four bytes is no longer needed once the lists are cleared.
    for (uint32_t offset = free_list_[i]; offset != 0; offset = Load32(base + offset)) {
      uint32_t u = offset / kUnitSize;
      glue_marks_[u >> 6] |= uint64_t{1} << (u & 63);
      Store32(base + offset + 4, kClassUnits[i]);
      if ((u >> 6) < first_word) first_word = u >> 6;
    }
    free_list_[i] = 0;
  }
  // Walk the marks in address order, merging each block with its free neighbours.
  for (uint32_t w = first_word; w < glue_marks_.size(); ++w) {
    while (glue_marks_[w] != 0) {
      uint32_t u = w * 64 + static_cast<uint32_t>(std::countr_zero(glue_marks_[w]));
      unmark(u);
      uint32_t units = Load32(base + u * kUnitSize + 4);
      // Absorbs following blocks only while the next one starts exactly at this block's end, that
      // is, while its first unit is marked.
      while (u + units < total_units && is_marked(u + units)) {
        uint32_t next = u + units;
        unmark(next);
        units += Load32(base + next * kUnitSize + 4);
      }
      InsertMerged(u * kUnitSize, units);
    }
  }
}

uint32_t Allocator::SplitLarger(int size_class) {
  // Takes the smallest larger class that has a free block; 0 when none does.
  for (int i = size_class + 1; i < kNumSizeClasses; ++i) {
    if (free_list_[i] != 0) {
      uint32_t offset = RemoveNode(i);
      SplitBlock(offset, i, size_class);
      return offset;
    }
  }
  return 0;
}

uint32_t Allocator::AllocUnitsRare(int size_class) {
  // glue_count_ is 0 after Restart, so the first rare allocation merges; later merges come after
  // 255 takes from the text area.
  if (glue_count_ == 0) {
    glue_count_ = 255;
    GlueFreeBlocks();
    if (free_list_[size_class] != 0) return RemoveNode(size_class);
  }
  if (uint32_t offset = SplitLarger(size_class)) return offset;
  // Take units from the top of the text area.
  --glue_count_;
  uint32_t bytes = kClassUnits[size_class] * kUnitSize;
  // Strictly greater, so units_start_ stays above the current text end after the take.
  if (units_start_ - text_ > bytes) {
    units_start_ -= bytes;
    return units_start_;
  }
  // Before giving up, merge what was freed since the last merge.
  if (freed_since_glue_) {
    glue_count_ = 255;
    GlueFreeBlocks();
    if (free_list_[size_class] != 0) return RemoveNode(size_class);
    return SplitLarger(size_class);
  }
  return 0;
}

uint32_t Allocator::AllocContext() {
  // Contexts are single units and come from the top of the gap while it lasts.
  if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnitSize;
  if (free_list_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t Allocator::AllocUnits(uint32_t units) {
  // units must be 1..128; a larger count would index past the table.
  int i = kUnitsClass[units - 1];
  if (free_list_[i] != 0) return RemoveNode(i);
  uint32_t bytes = kClassUnits[i] * kUnitSize;
  if (hi_unit_ - lo_unit_ >= bytes) {
    uint32_t offset = lo_unit_;
    lo_unit_ += bytes;
    return offset;
  }
  return AllocUnitsRare(i);
}

uint32_t Allocator::ExpandUnits(uint32_t offset, uint32_t old_units) {
  int i0 = kUnitsClass[old_units - 1];
  int i1 = kUnitsClass[old_units];
  // The next size fits the same class, so the block already has room; for example, 5 units live in
  // a 6-unit block and grow in place.
  if (i0 == i1) return offset;
  uint32_t grown = AllocUnits(old_units + 1);
  if (grown != 0) {
    std::memcpy(base_.get() + grown, base_.get() + offset, old_units * kUnitSize);
    // The old block is freed only after its contents are copied to the new one.
    InsertNode(offset, i0);
    freed_since_glue_ = true;
  }
  return grown;
}

uint32_t Allocator::ShrinkUnits(uint32_t offset, uint32_t old_units, uint32_t new_units) {
  int i0 = kUnitsClass[old_units - 1];
  int i1 = kUnitsClass[new_units - 1];
  if (i0 == i1) return offset;
  // A free block of the smaller class is used when one exists, and the contents move into it;
  // otherwise the block is split in place, which needs no allocation, so shrinking never fails.
  if (free_list_[i1] != 0) {
    uint32_t shrunk = RemoveNode(i1);
    std::memcpy(base_.get() + shrunk, base_.get() + offset, new_units * kUnitSize);
    InsertNode(offset, i0);
    freed_since_glue_ = true;
    return shrunk;
  }
  SplitBlock(offset, i0, i1);
  freed_since_glue_ = true;
  return offset;
}

void Allocator::FreeUnits(uint32_t offset, uint32_t units) {
  // Freed by the class of its unit count, the same class it was allocated in.
  InsertNode(offset, kUnitsClass[units - 1]);
  freed_since_glue_ = true;
}

}  // namespace frim::ppmd
