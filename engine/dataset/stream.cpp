/*
 * Implements the stream helpers on top of the virtual Read, Write, Seek and Size, and a memory
 * stream backed by a byte vector with a separate position. ReadBuffer and WriteBuffer turn short
 * transfers into EStreamError, and CopyFrom and ReadAllAsString build on them. The memory stream
 * lets the position pass the end.
 */
#include "engine/dataset/stream.h"

#include <algorithm>
#include <cstring>

namespace frim {

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of 0 or less does nothing and never throws.
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source, which is rewound first, so its earlier position is
  // ignored.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Data moves through an 8192-byte buffer; e.g. 20,000 bytes go as 8192, 8192 and 3616. A short
  // source read throws before that chunk is written.
  char chunk[8192];
  int64_t copied = 0;
  while (copied < count) {
    int64_t n = std::min<int64_t>(sizeof chunk, count - copied);
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    copied += n;
  }
  return copied;
}

std::string TStream::ReadAllAsString() {
  SetPosition(0);
  std::string bytes(static_cast<size_t>(Size()), '\0');
  ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // available is negative after a seek past the end; the clamp makes such a read, or a negative
  // count, return 0.
  int64_t available = Size() - position_;
  int64_t n = std::clamp<int64_t>(count, 0, std::max<int64_t>(available, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows data_ to position + count, and resize zero-fills any gap left by a
  // seek beyond the end.
  if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  // Seeking past the end is allowed; only a result below 0 is refused, before position_ changes.
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
  if (base + offset < 0) throw EStreamError("Stream seek before the start");
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Negative stream size");
  data_.resize(static_cast<size_t>(size));
  // Shrinking below the position pulls the position back to the new end.
  position_ = std::min(position_, size);
}

}  // namespace frim
