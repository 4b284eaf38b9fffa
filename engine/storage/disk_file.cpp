/*
 * Wraps one operating-system file at the store's folder plus its file name, opened through a
 * platform handle. Open builds access, sharing and creation modes from the read_only_, exclusive_
 * and create flags through TryOpen. Changing the exclusive or read-only flag on an open file
 * closes the handle and opens it again at the same position. CloseHandle flushes only files that
 * are writable and not temporary, and Close also deletes a temporary file that was open. Read and
 * Write report negative platform results as 0 bytes.
 */
#include "engine/storage/disk_file.h"

#include <sys/stat.h>

#include "engine/platform/exception.h"

namespace frim {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TDiskFile::TDiskFile(TAbstractPlainFileSystem* store, std::string file_name, std::string folder)
    : TAbstractFile(store, std::move(file_name)), folder_(std::move(folder)) {}

TDiskFile::~TDiskFile() {
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report; the handle is gone either way.
  }
}

bool TDiskFile::TryOpen(bool create) {
  const FileAccess access = read_only_ ? FileAccess::kRead : FileAccess::kReadWrite;
  const FileShare share = exclusive_ ? FileShare::kExclusive : FileShare::kShared;
  const FileCreation creation = create ? FileCreation::kCreateAlways : FileCreation::kOpenExisting;
  if (!file_.Open(Path(), access, share, creation)) return false;
  file_.AdviseRandomAccess();  // table files are read by record, not in sequence
  return true;
}

void TDiskFile::Open(bool create) {
  // Any handle that is already open is flushed and closed first, so Open also serves Reopen.
  CloseHandle();
  if (create) {
    // Creation has no read-only fallback: if the create open fails, Open raises straight away.
    if (!TryOpen(true)) throw Exception("Cannot create file " + Quoted(Path()));
    // Temporary files hold table data of this process only.
    if (temporary_) ::chmod(Path().c_str(), 0600);
    return;
  }
  if (TryOpen(false)) return;
  // A read-only request has no weaker mode left to try.
  if (read_only_) throw Exception("Cannot open file " + Quoted(Path()));
  // Try again for reading only; if this works the flag stays set, and ReadOnly() then reports
  // true.
  read_only_ = true;
  if (TryOpen(false)) return;
  // Both tries failed, so the caller's flag is put back before raising.
  read_only_ = false;
  throw Exception("Cannot open file " + Quoted(Path()));
}

void TDiskFile::Reopen() {
  // Taken before CloseHandle, because the position is lost with the handle.
  const int64_t position = file_.Position();
  CloseHandle();
  // May turn read_only_ on if writing is now refused.
  Open(false);
  file_.Seek(position, SeekOrigin::kBegin);
}

void TDiskFile::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  exclusive_ = exclusive;
  if (file_.IsOpen()) Reopen();
}

void TDiskFile::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  read_only_ = read_only;
  if (file_.IsOpen()) Reopen();
}

void TDiskFile::SetPosition(int64_t position) { file_.Seek(position, SeekOrigin::kBegin); }

int64_t TDiskFile::GetPosition() { return file_.Position(); }

void TDiskFile::SetSize(int64_t size) {
  if (!file_.SetSize(size)) {
    throw Exception("TDiskFile.SetSize - Cannot set the size of file " + Quoted(Path()));
  }
}

int64_t TDiskFile::GetSize() {
  // The seek to the end returns the size, and the old position is restored afterwards so the
  // caller sees no move.
  const int64_t position = file_.Position();
  const int64_t size = file_.Seek(0, SeekOrigin::kEnd);
  file_.Seek(position, SeekOrigin::kBegin);
  return size;
}

void TDiskFile::CloseHandle() {
  if (!file_.IsOpen()) return;
  // A temporary file's data die with it; flushing them would only cost time.
  if (!temporary_ && !read_only_) file_.Flush();
  file_.Close();
}

void TDiskFile::Close() {
  const bool was_open = file_.IsOpen();
  CloseHandle();
  // Deletes only when a handle was open, so a second Close does not delete again.
  if (was_open && temporary_) ::frim::DeleteFile(Path());
}

void TDiskFile::Flush() {
  if (file_.IsOpen() && !read_only_) file_.Flush();
}

int64_t TDiskFile::Read(void* buffer, int64_t count) {
  const int64_t n = file_.Read(buffer, count);
  return n < 0 ? 0 : n;
}

int64_t TDiskFile::Write(const void* buffer, int64_t count) {
  // A zero-byte write ends the file at the current position: with 10 bytes written and the
  // position at 4, the size becomes 4.
  if (count == 0) {
    file_.SetEndOfFile();
    return 0;
  }
  const int64_t n = file_.Write(buffer, count);
  return n < 0 ? 0 : n;
}

int64_t TDiskFile::Seek(int64_t offset, int origin) {
  // origin is cast straight to SeekOrigin; the tests pass 0 to seek from the start.
  return file_.Seek(offset, static_cast<SeekOrigin>(origin));
}

}  // namespace frim
