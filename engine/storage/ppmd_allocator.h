// Unit allocator of the PPMd model: one fixed memory area, addressed by 32-bit
// offsets (0 means "none"), so a model never points outside its own area.
//
// The low end of the area holds the text of coded symbols and grows upward;
// the rest is carved into 12-byte units. Blocks of 1..128 units come in 38 size
// classes, each with its own free list. When a size runs short, adjacent free
// blocks are merged, larger blocks are split, and finally the text area gives
// up units at its top. An allocation that still fails returns 0, and the
// caller restarts the model.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace frim::ppmd {

inline constexpr uint32_t kUnitSize = 12;
inline constexpr int kNumSizeClasses = 38;
inline constexpr uint32_t kMaxBlockUnits = 128;

class Allocator {
 public:
  Allocator() = default;
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // Reserves `bytes` of zeroed model memory. False when it cannot be had.
  bool Create(uint64_t bytes);
  // Forgets every block and the text: the state of a fresh model.
  void Restart();

  uint8_t* Base() const { return base_.get(); }

  // Each returns the offset of a block, or 0 when memory has run out.
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  // Grows a block of `old_units` to `old_units` + 1 (contents kept; the old
  // block may be freed).
  uint32_t ExpandUnits(uint32_t offset, uint32_t old_units);
  // Shrinks a block; never fails.
  uint32_t ShrinkUnits(uint32_t offset, uint32_t old_units, uint32_t new_units);
  void FreeUnits(uint32_t offset, uint32_t units);

  // Appends a symbol to the text. False when the text has reached the units.
  bool PutText(uint8_t symbol) {
    base_.get()[text_++] = symbol;
    return text_ < units_start_;
  }
  void UnputText() { --text_; }
  uint32_t TextEnd() const { return text_; }
  // True for offsets of unit blocks, false for positions in the text (and 0).
  bool IsUnit(uint32_t offset) const { return offset >= units_start_; }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  uint32_t AllocUnitsRare(int size_class);
  uint32_t SplitLarger(int size_class);
  void InsertNode(uint32_t offset, int size_class);
  uint32_t RemoveNode(int size_class);
  void SplitBlock(uint32_t offset, int old_class, int new_class);
  void InsertMerged(uint32_t offset, uint32_t units);
  void GlueFreeBlocks();

  std::unique_ptr<uint8_t, FreeDeleter> base_;
  uint32_t size_ = 0;
  uint32_t text_ = 0;         // next text position
  uint32_t units_start_ = 0;  // lowest unit; the text must stay below it
  uint32_t lo_unit_ = 0;      // unused gap [lo_unit_, hi_unit_) between the
  uint32_t hi_unit_ = 0;      // blocks and the contexts
  int glue_count_ = 0;          // merge again after this many text-area takes
  bool freed_since_glue_ = false;
  uint32_t free_list_[kNumSizeClasses] = {};
  std::vector<uint64_t> glue_marks_;  // one bit per unit, used while merging
};

}  // namespace frim::ppmd
