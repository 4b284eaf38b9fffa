/*
 * Implements the in-memory store on the base class's list of open files: each TMemoryFile is added
 * once and later found by name through FindOpenFile, which the tests show ignores case.
 */
#include "engine/storage/memory_file_system.h"

#include <memory>

#include "engine/platform/text.h"
#include "engine/storage/memory_file.h"

namespace frim {

TAbstractFile* TMemoryPlainFileSystem::OpenFile(const std::string& name, bool create,
                                                bool read_only, bool exclusive) {
  if (TAbstractFile* open = FindOpenFile(name)) {
    // Reopening keeps the object: create cuts it to zero, the cursor rewinds and the read-only
    // flag follows the call, while the exclusive flag stays as first set.
    if (create) open->SetSize(0);
    open->SetPosition(0);
    open->SetReadOnly(read_only);
    return open;
  }
  auto file = std::make_unique<TMemoryFile>(this, name);
  file->SetReadOnly(read_only);
  file->SetExclusive(exclusive);
  // Open throws unless create, before AddFile runs, so a failed open leaves the store unchanged.
  file->Open(create);
  return AddFile(std::move(file));
}

bool TMemoryPlainFileSystem::DeleteFile(const std::string& name) {
  return FreeFile(FindOpenFile(name));
}

bool TMemoryPlainFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  TAbstractFile* file = FindOpenFile(old_name);
  if (!file) return false;
  // Two objects of one name would make one of them unreachable.
  TAbstractFile* other = FindOpenFile(new_name);
  if (other && other != file) return false;
  file->SetFileName(new_name);
  return true;
}

void TMemoryPlainFileSystem::ListFiles(const std::string& extension,
                                       std::vector<std::string>& names) {
  const std::string wanted = AnsiLowerCase(extension);
  for (const auto& file : files_) {
    const std::string& name = file->FileName();
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (AnsiLowerCase(ext) == wanted) names.push_back(name);
  }
}

}  // namespace frim
