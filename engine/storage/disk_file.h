#pragma once
// TDiskFile: an operating-system file at the store's folder + file name.
//
// Read-only files are opened for reading only, others for reading and
// writing; files are shared for reading and writing unless exclusive. Opening
// an existing file that cannot be opened for writing opens it read-only
// instead and sets the read-only flag. Close flushes first; a temporary file
// is deleted when it is closed. A write of 0 bytes cuts the file at the
// current position.

#include <string>

#include "engine/platform/file.h"
#include "engine/storage/abstract_file.h"

namespace frim {

class TDiskFile : public TAbstractFile {
 public:
  // folder is empty or ends with '/'.
  TDiskFile(TAbstractPlainFileSystem* store, std::string file_name, std::string folder);
  ~TDiskFile() override;

  void SetExclusive(bool exclusive) override;
  void SetReadOnly(bool read_only) override;
  void SetPosition(int64_t position) override;
  int64_t GetPosition() override;
  void SetSize(int64_t size) override;
  int64_t GetSize() override;
  void Close() override;
  void Flush() override;
  void Open(bool create) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

  std::string Path() const { return folder_ + file_name_; }
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  bool TryOpen(bool create);
  // Closes and opens again without creating, at the same position.
  void Reopen();
  void CloseHandle();

  std::string folder_;
  PlatformFile file_;
};

}  // namespace frim
