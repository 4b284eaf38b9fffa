#pragma once
// TFSFSFile: a file inside a single-file container, reached through a handle
// of the container (-1 while closed). Close and Flush flush the container's
// stream; the other operations are the container's operations on the handle.
// An existing file that cannot be opened for writing is opened read-only.

#include <string>

#include "engine/storage/abstract_file.h"

namespace frim {

class TFSingleFileSystem;

class TFSFSFile : public TAbstractFile {
 public:
  TFSFSFile(TAbstractPlainFileSystem* store, TFSingleFileSystem& container, std::string file_name,
            bool read_only, bool exclusive);
  ~TFSFSFile() override;

  void SetExclusive(bool exclusive) override;
  void SetReadOnly(bool read_only) override;
  void SetPosition(int64_t position) override { Seek(position, 0); }
  int64_t GetPosition() override { return Seek(0, 1); }
  void SetSize(int64_t size) override;
  int64_t GetSize() override;
  void Close() override;
  void Flush() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  bool TakeChangedElsewhere() override;

  int32_t Handle() const { return handle_; }

 private:
  uint16_t OpenMode() const;
  void Reopen();

  TFSingleFileSystem& container_;
  int32_t handle_ = -1;
};

}  // namespace frim
