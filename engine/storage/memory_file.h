#pragma once
// TMemoryFile: a file held in a growable memory buffer. It can only be
// created, not opened; the read-only and exclusive flags are only noted.
// Close frees the buffer; Flush does nothing.

#include <vector>

#include "engine/storage/abstract_file.h"

namespace frim {

class TMemoryFile : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;

  void SetExclusive(bool exclusive) override { exclusive_ = exclusive; }
  void SetReadOnly(bool read_only) override { read_only_ = read_only; }
  void SetPosition(int64_t position) override { Seek(position, 0); }
  int64_t GetPosition() override { return position_; }
  void SetSize(int64_t size) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void Close() override;
  void Flush() override {}
  // Raises "TMemoryFile.Open - File cannot be open, only creation is available."
  // unless create.
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  // Writing past the end fills the gap with zeros.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace frim
