/*
 * Runs one chunk through the PPMd coder. Each call checks the order and memory size, reserves that
 * much zeroed model memory, builds a model on the heap over it and drives a range encoder or
 * decoder. Every call builds its own allocator and model, so calls do not share model state.
 */
#include "engine/storage/ppmd.h"

#include <memory>

#include "engine/storage/ppmd_allocator.h"
#include "engine/storage/ppmd_model.h"
#include "engine/storage/ppmd_range_coder.h"

namespace frim {
namespace {

constexpr int kMaxMemoryMb = 256;  // what the chunk header's 8-bit field can name

bool ValidParameters(int order, int memory_mb) {
  return order >= ppmd::kMinOrder && order <= ppmd::kMaxOrder && memory_mb >= 1 && memory_mb <= kMaxMemoryMb;
}

}  // namespace

bool PpmdEncode(std::span<const uint8_t> input, int order, int memory_mb, std::vector<uint8_t>& out) {
  if (!ValidParameters(order, memory_mb)) return false;
  ppmd::Allocator allocator;
  // Megabytes become bytes: 256 MB is 268435456, below the allocator's upper bound, and 1 MB
  // passes its 16 KB minimum.
  if (!allocator.Create(uint64_t(memory_mb) << 20)) return false;
  // The model's tables are large; keep them off the stack.
  auto model = std::make_unique<ppmd::Model>(allocator, order);
  ppmd::RangeEncoder coder(out);
  model->EncodeAll(input, coder);
  return true;
}

int64_t PpmdDecode(std::span<const uint8_t> input, int order, int memory_mb, std::span<uint8_t> output) {
  // Bad parameters give the same -1 as undecodable data.
  if (!ValidParameters(order, memory_mb)) return -1;
  ppmd::Allocator allocator;
  if (!allocator.Create(uint64_t(memory_mb) << 20)) return -1;
  auto model = std::make_unique<ppmd::Model>(allocator, order);
  ppmd::RangeDecoder coder(input);
  return model->DecodeAll(coder, output);
}

}  // namespace frim
