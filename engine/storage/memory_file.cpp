/*
 * Keeps a file's bytes in a vector beside a cursor: Write grows the vector to cover its last byte,
 * Read stops at the end, Seek and SetSize change the cursor and the size independently, and Open
 * and Close both empty the data and rewind.
 */
#include "engine/storage/memory_file.h"

#include <cstring>

#include "engine/platform/exception.h"

namespace frim {

void TMemoryFile::SetSize(int64_t size) {
  if (size < 0) throw Exception("TMemoryFile.SetSize - Invalid size.");
  data_.resize(static_cast<size_t>(size));
}

void TMemoryFile::Close() {
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  std::vector<uint8_t>().swap(data_);
  position_ = 0;
}

void TMemoryFile::Open(bool create) {
  if (!create) throw Exception("TMemoryFile.Open - File cannot be open, only creation is available.");
  data_.clear();
  position_ = 0;
}

int64_t TMemoryFile::Read(void* buffer, int64_t count) {
  const int64_t size = GetSize();
  // A cursor left past the end by Seek or SetSize reads nothing: with size 2 and position 5 the
  // result is 0.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryFile::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > GetSize()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryFile::Seek(int64_t offset, int origin) {
  int64_t base = 0;
  if (origin == 1) base = position_;
  if (origin == 2) base = GetSize();
  const int64_t target = base + offset;
  if (target < 0) return -1;  // the position stays, as for disk files
  position_ = target;
  return position_;
}

}  // namespace frim
