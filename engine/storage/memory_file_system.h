#pragma once
// TMemoryPlainFileSystem (store type 3): files held in memory for as long as
// the store lives. Opening a name again returns the same object (emptied
// when create is asked); CloseFile keeps it, so its data stay.

#include <string>
#include <vector>

#include "engine/storage/abstract_file.h"

namespace frim {

class TMemoryPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  explicit TMemoryPlainFileSystem(const std::string& name)
      : TAbstractPlainFileSystem(name, kStoreMemory) {}

  // A name not yet held needs create: opening it raises the memory file's
  // "File cannot be open, only creation is available." otherwise.
  TAbstractFile* OpenFile(const std::string& name, bool create, bool read_only,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* /*file*/) override {}
  bool DeleteFile(const std::string& name) override;
  // False when there is no such file or the new name is taken.
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  bool FileExists(const std::string& name) override { return FindOpenFile(name) != nullptr; }
  // Names with their extension of the files whose extension is this one.
  void ListFiles(const std::string& extension, std::vector<std::string>& names) override;
};

}  // namespace frim
