/*
 * Provides two stores over operating-system folders. TDiskPlainFileSystem joins its folder, given
 * a trailing '/', to each name. It opens TDiskFile objects and registers them with the base store,
 * which frees them on CloseFile or when the store is destroyed. TTemporaryPlainFileSystem owns a
 * TTemporaryFolder whose path becomes the store folder. It marks every file it opens as temporary
 * and returns an already open object instead of opening the name twice. It also keeps files open
 * across CloseFile, so their data last until DeleteFile, RenameFile or the store's end.
 */
#include "engine/storage/disk_file_system.h"

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/directory.h"
#include "engine/storage/disk_file.h"
#include "engine/storage/temporary_folder.h"

namespace frim {
namespace {

std::string WithSeparator(const std::string& folder) {
  // "db" becomes "db/" and "db/" is kept; an empty folder stays empty, so names are used as they
  // are.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// The name without its last extension (".dat"); a leading dot is no extension.
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot at index 0 keeps names such as ".dat" whole; "a.b.dat" gives "a.b".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

TDiskPlainFileSystem::TDiskPlainFileSystem(const std::string& folder)
    : TDiskPlainFileSystem(folder, folder, kStoreDisk) {}

TDiskPlainFileSystem::TDiskPlainFileSystem(const std::string& name, const std::string& folder,
                                           TFileStoreType type)
    : TAbstractPlainFileSystem(name, type), folder_(WithSeparator(folder)) {}

// Frees every registered file, closing its handle, while folder_ is still alive.
TDiskPlainFileSystem::~TDiskPlainFileSystem() { FreeAllFiles(); }

TAbstractFile* TDiskPlainFileSystem::OpenNewFile(const std::string& name, bool create,
                                                 bool read_only, bool exclusive, bool temporary) {
  // The flags are set while no handle is open, so the setters only record them and do not reopen.
  auto file = std::make_unique<TDiskFile>(this, name, folder_);
  file->SetReadOnly(read_only);
  file->SetExclusive(exclusive);
  file->SetTemporary(temporary);
  // If Open raises, the unique_ptr frees the object and nothing is registered.
  file->Open(create);
  return AddFile(std::move(file));
}

TAbstractFile* TDiskPlainFileSystem::OpenFile(const std::string& name, bool create, bool read_only,
                                              bool exclusive) {
  // The lookup belongs to the base store; the tests show that "t.DAT" finds an open "T.dat".
  if (FindOpenFile(name)) {
    throw Exception("TDiskPlainFileSystem.OpenFile - File \"" + folder_ + name +
                    "\" is already open.");
  }
  return OpenNewFile(name, create, read_only, exclusive, false);
}

void TDiskPlainFileSystem::CloseFile(TAbstractFile* file) { FreeFile(file); }

bool TDiskPlainFileSystem::DeleteFile(const std::string& name) {
  return ::frim::DeleteFile(folder_ + name);
}

bool TDiskPlainFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  return ::frim::RenameFile(folder_ + old_name, folder_ + new_name);
}

bool TDiskPlainFileSystem::FileExists(const std::string& name) {
  return ::frim::FileExists(folder_ + name);
}

void TDiskPlainFileSystem::ListFiles(const std::string& extension, std::vector<std::string>& names) {
  const std::string mask = "*" + extension;
  // An empty folder lists the working directory.
  for (const DirectoryEntry& entry : ListDirectory(folder_.empty() ? "." : folder_)) {
    // Folders are skipped even when their names match the mask.
    if (!entry.is_directory && MatchesMask(entry.name, mask)) {
      names.push_back(WithoutExtension(entry.name));
    }
  }
}

TTemporaryPlainFileSystem::TTemporaryPlainFileSystem(const std::string& name)
    : TTemporaryPlainFileSystem(name, std::make_unique<TTemporaryFolder>()) {}

TTemporaryPlainFileSystem::TTemporaryPlainFileSystem(const std::string& name,
                                                     std::unique_ptr<TTemporaryFolder> folder)
    : TDiskPlainFileSystem(name, folder->Path(), kStoreTemporary),
      private_folder_(std::move(folder)) {}

TTemporaryPlainFileSystem::~TTemporaryPlainFileSystem() {
  // The files go before their folder does.
  FreeAllFiles();
}

TAbstractFile* TTemporaryPlainFileSystem::OpenFile(const std::string& name, bool create,
                                                   bool read_only, bool exclusive) {
  if (TAbstractFile* open = FindOpenFile(name)) {
    // With create, the open object is emptied instead of getting a new handle; in every case it is
    // rewound to 0.
    if (create) open->SetSize(0);
    open->SetPosition(0);
    return open;
  }
  return OpenNewFile(name, create, read_only, exclusive, true);
}

bool TTemporaryPlainFileSystem::DeleteFile(const std::string& name) {
  // Freeing an open object deletes its file already.
  const bool freed = FreeFile(FindOpenFile(name));
  // Also runs when the object was freed, so a file left on disk without an object is removed too;
  // either success makes the result true.
  const bool deleted = TDiskPlainFileSystem::DeleteFile(name);
  return freed || deleted;
}

bool TTemporaryPlainFileSystem::RenameFile(const std::string& old_name,
                                           const std::string& new_name) {
  // Closed without being deleted, or there would be nothing left to rename;
  // the private folder still takes the file with it when the store goes.
  if (TAbstractFile* open = FindOpenFile(old_name)) {
    // With the temporary flag off, freeing the object closes the file without deleting it, so the
    // disk rename below has a file to move.
    open->SetTemporary(false);
    FreeFile(open);
  }
  return TDiskPlainFileSystem::RenameFile(old_name, new_name);
}

}  // namespace frim
