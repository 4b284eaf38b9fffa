/*
 * Stores the log's buffers in adding order with a running total of their sizes, updated on each
 * add and delete, so TotalSize needs no scan.
 */
#include "engine/storage/buffer_log_buffers.h"

#include <utility>

namespace frim {

int32_t TqzBuffersArray::Add(std::vector<uint8_t> buffer) {
  total_size_ += static_cast<int64_t>(buffer.size());
  buffers_.Append(std::move(buffer));
  return buffers_.Count() - 1;
}

int32_t TqzBuffersArray::AddCopy(std::span<const uint8_t> bytes) {
  return Add(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TqzBuffersArray::DeleteFirst(int32_t count) {
  // Sizes are subtracted before DeleteRange, while the first count buffers still sit at indexes 0
  // to count - 1.
  for (int32_t i = 0; i < count; ++i) total_size_ -= static_cast<int64_t>(buffers_[i].size());
  buffers_.DeleteRange(0, count);
}

void TqzBuffersArray::Clear() {
  buffers_.Clear();
  total_size_ = 0;
}

}  // namespace frim
