#pragma once
// TFSFSPlainFileSystem (store type 2): the files of one single-file
// container. The store owns the container; a name may be open once at a
// time, and closing frees the file object. File names go to the container
// as they are, so its root folder holds the files.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/abstract_file.h"
#include "engine/storage/container_lock.h"
#include "engine/storage/database_file_mode.h"

namespace frim {

class TFSingleFileSystem;

class TFSFSPlainFileSystem : public TAbstractPlainFileSystem {
 public:
  // Opens (or, with create, creates) the container file with the page-size
  // class; read_only opens it for reading, shared. The password is used to
  // open the container and not kept. Raises what the container raises.
  // Sets the process-wide directory page threshold to the class's extent
  // page count.
  TFSFSPlainFileSystem(const std::string& file_name, bool create, bool in_memory, bool read_only,
                       TDatabaseFileMode mode, std::string_view password,
                       int64_t busy_timeout_ms = TContainerLock::kDefaultBusyTimeoutMs);
  ~TFSFSPlainFileSystem() override;

  // Raises "TFSFSPlainFileSystem.OpenFile - File "<name>" is already open."
  // when an object of that name is open.
  TAbstractFile* OpenFile(const std::string& name, bool create, bool read_only,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  bool FileExists(const std::string& name) override;
  // Names without extension of the files in the container's root, once each.
  void ListFiles(const std::string& extension, std::vector<std::string>& names) override;

  void BeginCommitGroup() override;
  void EndCommitGroup(bool commit) override;
  void Commit() override;
  void BeginAccess(bool write) override;
  void EndAccess() override;
  void NoteChange() override;
  void RollBack() override;
  void ThrowPendingFailure() override;
  uint64_t Generation() const override;
  void SetBusyTimeout(int64_t ms) override;

  TFSingleFileSystem& Container() { return *container_; }
  bool ReadOnly() const;
  bool Encrypted() const;

 private:
  std::unique_ptr<TFSingleFileSystem> container_;
};

}  // namespace frim
