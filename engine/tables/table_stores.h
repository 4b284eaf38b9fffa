#pragma once
// Where a table's files live. A data manager reaches every file through the
// stores its database hands out: the database's own store, the in-memory
// store and the temporary store. The database manager implements this; the
// table layer never touches a store registry itself.

#include <string>

namespace frim {

class TAbstractFile;
class TAbstractPlainFileSystem;

enum class TFileStoreMode {
  kNormal,     // the database's own store: its file or folder
  kInMemory,   // tables kept in memory
  kTemporary,  // temporary tables (query results)
};

class TTableFileStores {
 public:
  virtual ~TTableFileStores() = default;

  virtual bool FileExists(const std::string& name, TFileStoreMode mode) = 0;
  virtual bool DeleteFile(const std::string& name, TFileStoreMode mode) = 0;
  virtual bool RenameFile(const std::string& old_name, const std::string& new_name,
                          TFileStoreMode mode) = 0;
  // In memory, a file missing there (and not being created) is first copied
  // from the database's own store. Raises when the file cannot be opened.
  virtual TAbstractFile* OpenFile(const std::string& name, TFileStoreMode mode, bool create,
                                  bool read_only, bool exclusive) = 0;
  virtual void CloseFile(TAbstractFile* file, TFileStoreMode mode) = 0;
  // A database that is itself a single file in memory keeps in-memory
  // tables in its own store.
  virtual bool InMemoryDatabase() const { return false; }
  // The store whose commits the files of that mode take part in (for a
  // TStoreCommitGroup); null when there is none.
  virtual TAbstractPlainFileSystem* CommitStore(TFileStoreMode /*mode*/) { return nullptr; }
};

// Stores given directly: the normal store and optional in-memory and
// temporary ones (a missing one falls back to the normal store). Used where
// no database manager stands between the table and its store.
class TPlainTableFileStores : public TTableFileStores {
 public:
  explicit TPlainTableFileStores(TAbstractPlainFileSystem& normal,
                                 TAbstractPlainFileSystem* in_memory = nullptr,
                                 TAbstractPlainFileSystem* temporary = nullptr)
      : normal_(normal), in_memory_(in_memory), temporary_(temporary) {}

  bool FileExists(const std::string& name, TFileStoreMode mode) override;
  bool DeleteFile(const std::string& name, TFileStoreMode mode) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name,
                  TFileStoreMode mode) override;
  TAbstractFile* OpenFile(const std::string& name, TFileStoreMode mode, bool create,
                          bool read_only, bool exclusive) override;
  void CloseFile(TAbstractFile* file, TFileStoreMode mode) override;
  TAbstractPlainFileSystem* CommitStore(TFileStoreMode mode) override { return &Store(mode); }

  TAbstractPlainFileSystem& Store(TFileStoreMode mode);

 private:
  TAbstractPlainFileSystem& normal_;
  TAbstractPlainFileSystem* in_memory_;
  TAbstractPlainFileSystem* temporary_;
};

}  // namespace frim
