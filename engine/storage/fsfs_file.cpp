/*
 * Implements TFSFSFile by passing each file operation to the container's handle-based calls, with
 * no buffering of its own. Open turns the inherited read_only_ and exclusive_ flags into a
 * container open mode. SetReadOnly and SetExclusive change a flag and, if a handle is open, close
 * and reopen it at the same position so the new mode takes effect. Read and Write report a
 * container error as 0 bytes.
 */
#include "engine/storage/fsfs_file.h"

#include "engine/platform/exception.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"

namespace frim {
namespace {

// Used in OpenMode whenever exclusive_ is false.
constexpr uint16_t kModeShared = 0x40;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The constructor does not open anything; handle_ stays -1 until Open succeeds.
TFSFSFile::TFSFSFile(TAbstractPlainFileSystem* store, TFSingleFileSystem& container,
                     std::string file_name, bool read_only, bool exclusive)
    : TAbstractFile(store, std::move(file_name)), container_(container) {
  read_only_ = read_only;
  exclusive_ = exclusive;
}

TFSFSFile::~TFSFSFile() {
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report; the container writes what waits when it goes.
  }
}

// The read/write bits come from read_only_ and the sharing bits from exclusive_, so the four flag
// combinations give four modes.
uint16_t TFSFSFile::OpenMode() const {
  return static_cast<uint16_t>((read_only_ ? kModeReadOnly : kModeReadWrite) |
                               (exclusive_ ? kModeExclusive : kModeShared));
}

// Closing first means a reopen never leaves the previous handle open in the container.
void TFSFSFile::Open(bool create) {
  Close();
  if (create) {
    handle_ = container_.FileOpen(file_name_, kCreateMode);
    if (handle_ < 0) {
      handle_ = -1;
      throw Exception("Cannot create file " + Quoted(file_name_));
    }
    return;
  }
  handle_ = container_.FileOpen(file_name_, OpenMode());
  if (handle_ >= 0) return;
  // A caller that asked for read-only gets no fallback; otherwise a read-only open is tried next,
  // and on success read_only_ stays true so the caller can see how the file was opened.
  if (read_only_) {
    handle_ = -1;
    throw Exception("Cannot open file " + Quoted(file_name_));
  }
  read_only_ = true;
  handle_ = container_.FileOpen(file_name_, OpenMode());
  if (handle_ >= 0) return;
  handle_ = -1;
  // Both attempts failed, so the flag goes back to what the caller asked for.
  read_only_ = false;
  throw Exception("Cannot open file " + Quoted(file_name_));
}

// The position is read before Close because it is read through the handle. If Open throws, the
// file is left closed.
void TFSFSFile::Reopen() {
  const int64_t position = GetPosition();
  Close();
  Open(false);
  SetPosition(position);
}

void TFSFSFile::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  exclusive_ = exclusive;
  if (handle_ >= 0) Reopen();
}

void TFSFSFile::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  read_only_ = read_only;
  if (handle_ >= 0) Reopen();
}

void TFSFSFile::SetSize(int64_t size) {
  if (container_.FileSetSize(handle_, size) < 0) {
    throw Exception("TFSFSFile.SetSize - Cannot set the size of file " + Quoted(file_name_) +
                    ", error code = " + std::to_string(container_.LastError()));
  }
}

// Origin 1 is the current position and 2 the end; the position is then restored with origin 0.
// Seek passes origin before offset, matching FileSeek's order.
int64_t TFSFSFile::GetSize() {
  const int64_t position = Seek(0, 1);
  const int64_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

void TFSFSFile::Close() {
  if (handle_ < 0) return;
  const int32_t handle = handle_;
  // handle_ is cleared before flushing, so if Flush throws, a later Close, such as the
  // destructor's, returns at once.
  handle_ = -1;
  if (!container_.ReadOnly()) container_.Flush();
  container_.FileClose(handle);
}

void TFSFSFile::Flush() {
  if (!container_.ReadOnly()) container_.Flush();
}

int64_t TFSFSFile::Read(void* buffer, int64_t count) {
  const int64_t n = container_.FileRead(handle_, buffer, count);
  return n < 0 ? 0 : n;
}

int64_t TFSFSFile::Write(const void* buffer, int64_t count) {
  const int64_t n = container_.FileWrite(handle_, buffer, count);
  return n < 0 ? 0 : n;
}

// A closed file reports false without asking the container.
bool TFSFSFile::TakeChangedElsewhere() { return handle_ >= 0 && container_.TakeChangedElsewhere(handle_); }

int64_t TFSFSFile::Seek(int64_t offset, int origin) {
  return container_.FileSeek(handle_, origin, offset);
}

}  // namespace frim
