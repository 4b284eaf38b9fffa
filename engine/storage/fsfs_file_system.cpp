/*
 * Implements the plain file system on one single-file container. The constructor derives the open
 * mode and page geometry and builds the container. Files are TFSFSFile objects bound to that
 * container and tracked by the base class, one per name. Deletes, renames, lookups, listings,
 * access brackets, commit groups, rollback and generation go straight to the container.
 */
#include "engine/storage/fsfs_file_system.h"

#include <algorithm>

#include "engine/platform/exception.h"
#include "engine/storage/directory.h"
#include "engine/storage/fsfs_file.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"

namespace frim {
namespace {

// Read and write, others may only read.
constexpr uint16_t kModeReadWriteDenyWrite = 0x22;
// Read, shared.
constexpr uint16_t kModeReadShared = 0x40;
// Attribute filter for FindFirst; folders are dropped afterwards by the kFolderAttribute test.
constexpr uint32_t kAnyAttributes = 63;

// Drops the last extension only: "a.b.dat" gives "a.b". A name without a dot, or whose only dot is
// its first character such as ".cfg", is kept whole.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

TFSFSPlainFileSystem::TFSFSPlainFileSystem(const std::string& file_name, bool create,
                                           bool in_memory, bool read_only, TDatabaseFileMode mode,
                                           std::string_view password, int64_t busy_timeout_ms)
    : TAbstractPlainFileSystem(file_name, kStoreContainer) {
  // create takes precedence over read_only.
  const uint16_t open_mode =
      create ? kCreateMode : (read_only ? kModeReadShared : kModeReadWriteDenyWrite);
  const TPageSizeClass size_class = PageSizeClassOf(mode);
  // The threshold is set through a static call on TDIRManager, before the container is built.
  TDIRManager::SetDirectoryPageThreshold(size_class.ExtentPageCount);
  container_ = std::make_unique<TFSingleFileSystem>(
      file_name, TFSFSHugeFile::kAutomaticPartSize, size_class.ExtentPageCount, size_class.PageSize,
      std::string_view(), std::string_view(), password, in_memory, open_mode, busy_timeout_ms);
}

// Each TFSFSFile's destructor calls Close, which flushes and closes its handle in the container.
TFSFSPlainFileSystem::~TFSFSPlainFileSystem() {
  // The file objects close through the container, which must still be there.
  FreeAllFiles();
}

TAbstractFile* TFSFSPlainFileSystem::OpenFile(const std::string& name, bool create, bool read_only,
                                              bool exclusive) {
  // A second open of the same name throws instead of sharing the open object.
  if (FindOpenFile(name)) {
    throw Exception("TFSFSPlainFileSystem.OpenFile - File \"" + name + "\" is already open.");
  }
  auto file = std::make_unique<TFSFSFile>(this, *container_, name, read_only, exclusive);
  // If Open throws, the unique_ptr destroys the file before it is added; its handle is -1, so its
  // Close does nothing.
  file->Open(create);
  return AddFile(std::move(file));
}

void TFSFSPlainFileSystem::CloseFile(TAbstractFile* file) { FreeFile(file); }

bool TFSFSPlainFileSystem::DeleteFile(const std::string& name) {
  return container_->FileDelete(name);
}

bool TFSFSPlainFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  return container_->FileRename(old_name, new_name);
}

bool TFSFSPlainFileSystem::FileExists(const std::string& name) {
  return container_->FileExists(name);
}

// Duplicates are checked only among names added by this call, from index first on. With extension
// "" the pattern is "*", and "a.dat" and "a.idx" both yield "a", which is added once.
void TFSFSPlainFileSystem::ListFiles(const std::string& extension, std::vector<std::string>& names) {
  TFSFSSearchRec search;
  const size_t first = names.size();
  for (int32_t found = container_->FindFirst("*" + extension, kAnyAttributes, search); found == 0;
       found = container_->FindNext(search)) {
    if (search.Attr & kFolderAttribute) continue;
    const std::string name = WithoutExtension(search.Name);
    if (std::find(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(), name) ==
        names.end()) {
      names.push_back(name);
    }
  }
  container_->FindClose(search);
}

bool TFSFSPlainFileSystem::ReadOnly() const { return container_->ReadOnly(); }

void TFSFSPlainFileSystem::BeginAccess(bool write) { container_->BeginAccess(write); }

void TFSFSPlainFileSystem::EndAccess() { container_->EndAccess(); }

void TFSFSPlainFileSystem::NoteChange() { container_->NoteChange(); }

void TFSFSPlainFileSystem::RollBack() { container_->RollBack(); }

void TFSFSPlainFileSystem::ThrowPendingFailure() { container_->ThrowPendingFailure(); }

uint64_t TFSFSPlainFileSystem::Generation() const { return container_->Generation(); }

void TFSFSPlainFileSystem::SetBusyTimeout(int64_t ms) { container_->SetBusyTimeout(ms); }

void TFSFSPlainFileSystem::BeginCommitGroup() { container_->BeginCommitGroup(); }

void TFSFSPlainFileSystem::EndCommitGroup(bool commit) { container_->EndCommitGroup(commit); }

void TFSFSPlainFileSystem::Commit() {
  // On a read-only container, Commit does nothing.
  if (!container_->ReadOnly()) container_->Flush();
}

bool TFSFSPlainFileSystem::Encrypted() const { return container_->PageFile().Encrypted(); }

}  // namespace frim
