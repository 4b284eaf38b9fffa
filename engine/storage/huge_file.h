#pragma once
// The byte stream under the single-file container.
//
// TFSFSAbstractFile is a simple 64-bit stream file with two kinds:
// TFSFSDiskFile (an operating-system file) and TFSFSMemoryFile (a growable
// memory buffer).
//
// TFSFSHugeFile is one logical stream spread over a chain of such files
// ("parts") so that it can outgrow the largest file a volume allows, or kept
// wholly in memory. Every part begins with a 280-byte part header:
//   "QZMVHFSS", i64 part size, 261-byte zero-terminated name of the next part
//   (empty in the last part), 3 unused bytes
// and holds part size - 280 payload bytes behind it. The first part may carry
// foreign bytes in front of its header (the prefix), found on open by looking
// for a part header followed by the container signature "QZSFSSGN". Further
// parts live in the first part's folder, named after it plus a number.
//
// Errors in format or use raise frim::Exception; short reads and writes are
// reported by the byte counts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/file.h"

namespace frim {

class TFSFSAbstractFile {
 public:
  explicit TFSFSAbstractFile(std::string file_name);
  virtual ~TFSFSAbstractFile() = default;
  TFSFSAbstractFile(const TFSFSAbstractFile&) = delete;
  TFSFSAbstractFile& operator=(const TFSFSAbstractFile&) = delete;

  const std::string& FileName() const { return file_name_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  // An open disk file is closed and reopened at the same position; a memory file only notes it.
  virtual void SetExclusive(bool exclusive);
  virtual void SetReadOnly(bool read_only);

  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetSize(int64_t size) = 0;  // the position becomes size
  virtual int64_t Size() const = 0;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual bool Open(bool create) = 0;  // create: truncate or create
  virtual bool IsOpen() const = 0;
  virtual int OpenError() const { return 0; }  // errno of a refused Open
  virtual int LastError() const { return 0; }  // errno of the last failed read, write or resize
  virtual int64_t Read(void* buffer, int64_t count) = 0;  // bytes read
  virtual int64_t Seek(SeekOrigin origin, int64_t offset) = 0;  // new position
  virtual int64_t Write(const void* buffer, int64_t count) = 0;  // bytes written
  // The pieces one after another from the position, which advances by the
  // bytes moved (the result). A write of no bytes changes nothing.
  virtual int64_t ReadV(ReadPieces pieces) = 0;
  virtual int64_t WriteV(WritePieces pieces) = 0;

  // Exactly count bytes or raise "TFSFSAbstractFile.ReadBuffer - Stream read error" /
  // "TFSFSAbstractFile.WriteBuffer - Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes of source from its position (count 0: all of source from
  // its start) in pieces of at most 61,440 bytes; returns the bytes copied.
  int64_t CopyFrom(TFSFSAbstractFile& source, int64_t count);

 protected:
  std::string file_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
};

class TFSFSDiskFile : public TFSFSAbstractFile {
 public:
  TFSFSDiskFile(std::string file_name, bool exclusive, bool read_only);
  ~TFSFSDiskFile() override;

  void SetExclusive(bool exclusive) override;
  void SetReadOnly(bool read_only) override;
  void SetPosition(int64_t position) override;
  int64_t Position() const override;
  // Raises frim::EOSError when the system refuses.
  void SetSize(int64_t size) override;
  int64_t Size() const override;
  void Close() override;  // flushes first
  void Flush() override;
  // Closes without flushing, for a file that is about to be deleted.
  void Discard() { file_.Close(); }
  // Read-only or read-write, shared unless exclusive; false instead of raising.
  bool Open(bool create) override;
  bool IsOpen() const override { return file_.IsOpen(); }
  int OpenError() const override { return file_.LastError(); }
  int LastError() const override { return file_.LastError(); }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(SeekOrigin origin, int64_t offset) override;
  // A write of 0 bytes sets the end of file at the position.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t ReadV(ReadPieces pieces) override;   // one system call per IOV_MAX pieces
  int64_t WriteV(WritePieces pieces) override;

 private:
  void Reopen();
  PlatformFile file_;
};

class TFSFSMemoryFile : public TFSFSAbstractFile {
 public:
  explicit TFSFSMemoryFile(std::string file_name);

  void SetPosition(int64_t position) override;
  int64_t Position() const override { return position_; }
  void SetSize(int64_t size) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Close() override;  // frees the buffer
  void Flush() override {}
  // Without create raises "TFSFSMemoryFile.Open - File cannot be open, only creation is available.".
  bool Open(bool create) override;
  bool IsOpen() const override { return open_; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(SeekOrigin origin, int64_t offset) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t ReadV(ReadPieces pieces) override;   // copies piece by piece
  int64_t WriteV(WritePieces pieces) override;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
  bool open_ = false;
};

// Part size for the automatic setting (-1) by file-system kind as told by
// frim::FileSystemKind; free_bytes is used for "udf". 0 means "cannot hold a container".
int64_t PartSizeForFileSystem(std::string_view kind, int64_t free_bytes);

class TFSFSHugeFile {
 public:
  static constexpr int64_t kPartHeaderSize = 280;
  static constexpr int64_t kMinPartSize = 380;
  static constexpr int64_t kAutomaticPartSize = -1;

  // part_size -1 asks the volume of file_name. A payload below 100 bytes raises
  // "File part size is too small. Minimal part size is 380".
  TFSFSHugeFile(std::string file_name, int64_t part_size, bool in_memory, bool exclusive,
                bool read_only);
  ~TFSFSHugeFile();
  TFSFSHugeFile(const TFSFSHugeFile&) = delete;
  TFSFSHugeFile& operator=(const TFSFSHugeFile&) = delete;

  // create: delete the existing chain and start an empty stream. Otherwise follow
  // the chain from the first part; true when a part was loaded and the chain was
  // complete or accept_partial is set.
  bool InternalOpen(bool create, bool accept_partial);
  // When InternalOpen failed because a part could not be opened at all: the
  // system's error (EBUSY when another holder locks it) and that part's name;
  // 0 when it failed on the contents.
  int OpenError() const { return open_error_; }
  const std::string& OpenErrorPart() const { return open_error_part_; }
  // A disk stream frees its parts; an in-memory stream keeps them for a reopen.
  void Close();
  // Follows the chain again from the first part, for the size and parts
  // another process may have given the stream since it was opened. An
  // in-memory stream stays as it is. False when the parts cannot be opened.
  bool Reload();
  // errno of the part write that last fell short (0 when none did).
  int LastError() const { return last_error_; }
  void Flush();
  bool IsOpen() const { return open_; }

  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // Read and Write for a list of pieces that follow one another in the
  // stream; each part gets one vectored call for its share of the pieces.
  int64_t ReadV(ReadPieces pieces);
  int64_t WriteV(WritePieces pieces);
  // Exactly count bytes or raise "TFSFSHugeFile.ReadBuffer - Stream read error" /
  // "TFSFSHugeFile.WriteBuffer - Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  int64_t Seek(SeekOrigin origin, int64_t offset);
  int64_t Position() const { return position_; }
  int64_t Size() const { return size_; }
  void SetSize(int64_t size);

  void AddPart();
  // Raises "TFSFSHugeFile.DeleteLastPartFile - No parts to delete." with one part or none.
  void DeleteLastPartFile();
  // Deletes every part of the chain (in memory: frees them).
  void DeleteAllPartFiles();

  const std::string& FileName() const { return file_name_; }
  int64_t PartSize() const { return part_size_; }
  int64_t Prefix() const { return prefix_; }
  bool InMemory() const { return in_memory_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  int PartCount() const { return static_cast<int>(parts_.size()); }
  // File names of the loaded parts, first part first.
  std::vector<std::string> PartFileNames() const;

 private:
  struct Location {
    size_t part;
    int64_t offset;  // payload offset (without the prefix)
  };
  Location Map(int64_t position) const;
  int64_t PartFileOffset(size_t part, int64_t payload_offset) const;
  int64_t PartCapacity(size_t part) const;
  std::unique_ptr<TFSFSAbstractFile> MakePart(const std::string& name) const;
  void WritePartHeader(TFSFSAbstractFile& part, int64_t at, const std::string& next_name);
  std::string NextPartName() const;
  int64_t FindPrefix(TFSFSAbstractFile& part);
  bool OpenPart(const std::string& name, std::unique_ptr<TFSFSAbstractFile>& part);

  std::string file_name_;
  std::string folder_;
  bool in_memory_;
  bool exclusive_;
  bool read_only_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t part_size_ = 0;
  int64_t payload_size_ = 0;
  std::vector<std::unique_ptr<TFSFSAbstractFile>> parts_;
  bool open_ = false;
  int64_t prefix_ = 0;
  int open_error_ = 0;
  std::string open_error_part_;
  int last_error_ = 0;
};

}  // namespace frim
