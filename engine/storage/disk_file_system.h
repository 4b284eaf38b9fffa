#pragma once
// Stores of operating-system files.
//
// TDiskPlainFileSystem (store type 1): the files of one folder. A name may be
// open once at a time; closing frees the file object.
//
// TTemporaryPlainFileSystem (store type 4): temporary files that live in a
// private folder of their own (see temporary_folder.h), whatever name the
// store is registered under. Opening a name again returns the open object
// (emptied when create is asked); CloseFile keeps it open. A file is deleted
// when its object is freed (DeleteFile, RenameFile's old name or the store's
// end), and the private folder goes with the store.

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/abstract_file.h"

namespace frim {

class TTemporaryFolder;

class TDiskPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  explicit TDiskPlainFileSystem(const std::string& folder);
  ~TDiskPlainFileSystem() override;

  // Raises "TDiskPlainFileSystem.OpenFile - File "<path>" is already open."
  // when an object of that name is open.
  TAbstractFile* OpenFile(const std::string& name, bool create, bool read_only,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  bool FileExists(const std::string& name) override;
  // Names without their extension of the files (not folders) matching "*" + extension.
  void ListFiles(const std::string& extension, std::vector<std::string>& names) override;

  // The folder files are kept in: empty or ending with '/'.
  const std::string& Folder() const { return folder_; }

 protected:
  TDiskPlainFileSystem(const std::string& name, const std::string& folder, TFileStoreType type);
  TAbstractFile* OpenNewFile(const std::string& name, bool create, bool read_only, bool exclusive,
                             bool temporary);

  std::string folder_;
};

class TTemporaryPlainFileSystem : public TDiskPlainFileSystem {
 public:
  explicit TTemporaryPlainFileSystem(const std::string& name);
  ~TTemporaryPlainFileSystem() override;

  TAbstractFile* OpenFile(const std::string& name, bool create, bool read_only,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* /*file*/) override {}
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;

 private:
  explicit TTemporaryPlainFileSystem(const std::string& name,
                                     std::unique_ptr<TTemporaryFolder> folder);

  std::unique_ptr<TTemporaryFolder> private_folder_;
};

}  // namespace frim
