#pragma once
// The byte buffers of the write-behind log, in the order they were added,
// and the sum of their sizes (what the log measures against its memory
// budget). The list grows by steps of 10 up to 10,000.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/qz_arrays.h"

namespace frim {

class TqzBuffersArray {
 public:
  TqzBuffersArray() : buffers_(10, 10000) {}

  // Both return the new buffer's index. Add takes the buffer over;
  // AddCopy copies the bytes.
  int32_t Add(std::vector<uint8_t> buffer);
  int32_t AddCopy(std::span<const uint8_t> bytes);

  std::span<const uint8_t> Buffer(int32_t index) const { return buffers_[index]; }
  int32_t Count() const { return buffers_.Count(); }
  int64_t TotalSize() const { return total_size_; }

  // Frees the first count buffers; the others move down by count.
  void DeleteFirst(int32_t count);
  void Clear();

 private:
  TqzStepArray<std::vector<uint8_t>> buffers_;
  int64_t total_size_ = 0;
};

}  // namespace frim
