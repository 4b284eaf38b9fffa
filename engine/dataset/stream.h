#pragma once
// TStream: a byte stream with a position, through which BLOB field values are
// read and written; TMemoryStream keeps its bytes in memory. Engines return
// their own TStream from TDataSet::CreateBlobStream.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"

namespace frim {

// A read or write that could not move every byte, or a bad position or size.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Bytes transferred at the position, which advances; fewer at the end.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position. Positions below 0 are refused (EStreamError).
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::kBegin); }

  // Like Read/Write, but raise EStreamError when not every byte moves.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies `count` bytes from source's position (all of source from its
  // start when count is 0); returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Everything from the start, as bytes; the position ends at the end.
  std::string ReadAllAsString();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear() {
    data_.clear();
    position_ = 0;
  }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace frim
