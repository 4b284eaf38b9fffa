#include "engine/storage/huge_file.h"

#include "engine/platform/exception.h"

namespace frim {

// Placeholder so the library links while the stream is being written.

TFSFSAbstractFile::TFSFSAbstractFile(std::string file_name) : file_name_(std::move(file_name)) {}
void TFSFSAbstractFile::SetExclusive(bool exclusive) { exclusive_ = exclusive; }
void TFSFSAbstractFile::SetReadOnly(bool read_only) { read_only_ = read_only; }
void TFSFSAbstractFile::ReadBuffer(void*, int64_t) {}
void TFSFSAbstractFile::WriteBuffer(const void*, int64_t) {}
int64_t TFSFSAbstractFile::CopyFrom(TFSFSAbstractFile&, int64_t) { return 0; }

TFSFSDiskFile::TFSFSDiskFile(std::string file_name, bool exclusive, bool read_only)
    : TFSFSAbstractFile(std::move(file_name)) {
  exclusive_ = exclusive;
  read_only_ = read_only;
}
TFSFSDiskFile::~TFSFSDiskFile() = default;
void TFSFSDiskFile::SetExclusive(bool exclusive) { exclusive_ = exclusive; }
void TFSFSDiskFile::SetReadOnly(bool read_only) { read_only_ = read_only; }
void TFSFSDiskFile::SetPosition(int64_t) {}
int64_t TFSFSDiskFile::Position() const { return 0; }
void TFSFSDiskFile::SetSize(int64_t) {}
int64_t TFSFSDiskFile::Size() const { return 0; }
void TFSFSDiskFile::Close() {}
void TFSFSDiskFile::Flush() {}
bool TFSFSDiskFile::Open(bool) { return false; }
int64_t TFSFSDiskFile::Read(void*, int64_t) { return 0; }
int64_t TFSFSDiskFile::Seek(SeekOrigin, int64_t) { return 0; }
int64_t TFSFSDiskFile::Write(const void*, int64_t) { return 0; }
void TFSFSDiskFile::Reopen() {}

TFSFSMemoryFile::TFSFSMemoryFile(std::string file_name) : TFSFSAbstractFile(std::move(file_name)) {}
void TFSFSMemoryFile::SetPosition(int64_t) {}
void TFSFSMemoryFile::SetSize(int64_t) {}
void TFSFSMemoryFile::Close() {}
bool TFSFSMemoryFile::Open(bool) { return false; }
int64_t TFSFSMemoryFile::Read(void*, int64_t) { return 0; }
int64_t TFSFSMemoryFile::Seek(SeekOrigin, int64_t) { return 0; }
int64_t TFSFSMemoryFile::Write(const void*, int64_t) { return 0; }

int64_t PartSizeForFileSystem(std::string_view, int64_t) { return 0; }

TFSFSHugeFile::TFSFSHugeFile(std::string file_name, int64_t part_size, bool in_memory,
                             bool exclusive, bool read_only)
    : file_name_(std::move(file_name)),
      in_memory_(in_memory),
      exclusive_(exclusive),
      read_only_(read_only),
      part_size_(part_size) {}
TFSFSHugeFile::~TFSFSHugeFile() = default;
bool TFSFSHugeFile::InternalOpen(bool, bool) { return false; }
void TFSFSHugeFile::Close() {}
void TFSFSHugeFile::Flush() {}
int64_t TFSFSHugeFile::Read(void*, int64_t) { return 0; }
int64_t TFSFSHugeFile::Write(const void*, int64_t) { return 0; }
void TFSFSHugeFile::ReadBuffer(void*, int64_t) {}
void TFSFSHugeFile::WriteBuffer(const void*, int64_t) {}
int64_t TFSFSHugeFile::Seek(SeekOrigin, int64_t) { return 0; }
void TFSFSHugeFile::SetSize(int64_t) {}
void TFSFSHugeFile::AddPart() {}
void TFSFSHugeFile::DeleteLastPartFile() {}
void TFSFSHugeFile::DeleteAllPartFiles() {}
std::vector<std::string> TFSFSHugeFile::PartFileNames() const { return {}; }

}  // namespace frim
