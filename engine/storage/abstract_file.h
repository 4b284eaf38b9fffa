#pragma once
// File objects and file stores: how the table layer reaches every file.
//
// A store (TAbstractPlainFileSystem) hands out file objects (TAbstractFile)
// by bare name; the table layer reads, writes, seeks and resizes them through
// this one interface whether they are operating-system files in a folder,
// temporary files, memory buffers or files inside a single-file container.
// Positions and sizes are 64-bit so that no table file wraps at 2 GB.
// File objects raise frim::Exception on failure unless a call says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace frim {

class TAbstractPlainFileSystem;

enum TFileStoreType : int32_t {
  kStoreDisk = 1,       // operating-system files in a folder
  kStoreContainer = 2,  // files inside one single-file container
  kStoreMemory = 3,     // files in memory
  kStoreTemporary = 4,  // temporary operating-system files in a folder
};

class TAbstractFile {
 public:
  // CopyFrom moves at most this many bytes per read and write.
  static constexpr int64_t kCopyPieceSize = 61440;

  TAbstractFile(TAbstractPlainFileSystem* store, std::string file_name)
      : store_(store), file_name_(std::move(file_name)) {}
  virtual ~TAbstractFile() = default;
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  // Changing either flag of an open disk or container file reopens it
  // (without creating) at the same position; a memory file only notes it.
  virtual void SetExclusive(bool exclusive) = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  virtual void SetTemporary(bool temporary) { temporary_ = temporary; }
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetPosition() = 0;
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t GetSize() = 0;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  // create truncates or creates; otherwise the file must exist.
  virtual void Open(bool create) = 0;
  // Bytes moved; fewer than count at the end of the file or on failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // origin 0 start, 1 current, 2 end. The new position.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  // Whether another process changed the file since the last call (or since
  // it was opened), or removed it: what was read of it may be stale.
  virtual bool TakeChangedElsewhere() { return false; }

  // Exactly count bytes or raise "TAbstractFile.ReadBuffer - Stream read error"
  // / "TAbstractFile.WriteBuffer - Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position (count 0: the whole source
  // from its start) in pieces of at most kCopyPieceSize bytes. Bytes copied.
  int64_t CopyFrom(TAbstractFile& source, int64_t count);

  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string name) { file_name_ = std::move(name); }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  bool Temporary() const { return temporary_; }
  TAbstractPlainFileSystem* Store() const { return store_; }

 protected:
  TAbstractPlainFileSystem* store_;
  std::string file_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool temporary_ = false;
};

class TAbstractPlainFileSystem {
 public:
  TAbstractPlainFileSystem(std::string name, TFileStoreType type)
      : name_(std::move(name)), type_(type) {}
  // Frees every file object the store still has open.
  virtual ~TAbstractPlainFileSystem() = default;
  TAbstractPlainFileSystem(const TAbstractPlainFileSystem&) = delete;
  TAbstractPlainFileSystem& operator=(const TAbstractPlainFileSystem&) = delete;

  // The store keeps ownership of the file object; CloseFile gives it back.
  virtual TAbstractFile* OpenFile(const std::string& name, bool create, bool read_only,
                                  bool exclusive) = 0;
  virtual void CloseFile(TAbstractFile* file) = 0;
  virtual bool DeleteFile(const std::string& name) = 0;
  virtual bool RenameFile(const std::string& old_name, const std::string& new_name) = 0;
  virtual bool FileExists(const std::string& name) = 0;
  // Names of the files with this extension (".dat"), in the store's manner.
  virtual void ListFiles(const std::string& extension, std::vector<std::string>& names) = 0;

  // Commit groups (see TStoreCommitGroup). Stores without commits ignore them.
  virtual void BeginCommitGroup() {}
  virtual void EndCommitGroup(bool /*commit*/) {}
  // Makes every change since the last commit durable (a no-op where each
  // file's Flush already is).
  virtual void Commit() {}

  // Sharing with other processes, for stores that other processes can open
  // (a database file); the others ignore it. Access scopes nest: the
  // outermost takes the store's lock (write: the writer's) and catches up
  // with other processes' commits. NoteChange takes the writer's lock until
  // the next commit, for changes kept in memory until then. Generation()
  // moves whenever what was read from the store before may be stale.
  virtual void BeginAccess(bool /*write*/) {}
  virtual void EndAccess() {}
  virtual void NoteChange() {}
  // Drops every change since the last commit (stores that keep a journal).
  virtual void RollBack() {}
  // Raises the failure of a change that was undone since the outermost
  // access scope began (some are met where nothing can raise, as a file
  // closing): the statement or batch it happened in must not pass.
  virtual void ThrowPendingFailure() {}
  virtual uint64_t Generation() const { return 0; }
  virtual void SetBusyTimeout(int64_t /*ms*/) {}

  // The open file object of that name (any letter case), or null.
  TAbstractFile* FindOpenFile(const std::string& name) const;

  const std::string& Name() const { return name_; }
  TFileStoreType StoreType() const { return type_; }
  int OpenFileCount() const { return static_cast<int>(files_.size()); }

 protected:
  TAbstractFile* AddFile(std::unique_ptr<TAbstractFile> file);
  // Removes the object from the list and frees it (which closes it).
  // False when it is not one of this store's objects.
  bool FreeFile(TAbstractFile* file);
  // Frees every object, newest first. Stores whose files need a member of
  // theirs to close call this in their own destructor.
  void FreeAllFiles();

  std::string name_;
  TFileStoreType type_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// Holds an access scope of a store (see BeginAccess); null: none.
class TStoreAccess {
 public:
  TStoreAccess(TAbstractPlainFileSystem* store, bool write) : store_(store) {
    if (store_) store_->BeginAccess(write);
  }
  ~TStoreAccess() {
    if (store_) store_->EndAccess();
  }
  TStoreAccess(const TStoreAccess&) = delete;
  TStoreAccess& operator=(const TStoreAccess&) = delete;

 private:
  TAbstractPlainFileSystem* store_;
};

// Gathers the commits a store's files ask for while it lives into one, made
// by Commit(). Leaving the scope without Commit() (an exception) commits
// nothing: the changes go with the store's next commit.
class TStoreCommitGroup {
 public:
  explicit TStoreCommitGroup(TAbstractPlainFileSystem* store) : store_(store) {
    if (store_) store_->BeginCommitGroup();
  }
  ~TStoreCommitGroup() {
    if (store_) store_->EndCommitGroup(false);
  }
  TStoreCommitGroup(const TStoreCommitGroup&) = delete;
  TStoreCommitGroup& operator=(const TStoreCommitGroup&) = delete;

  // Commits what the group gathered, and whatever else the store holds
  // uncommitted, when this is the outermost group.
  void Commit() {
    TAbstractPlainFileSystem* store = store_;
    store_ = nullptr;
    if (!store) return;
    try {
      store->Commit();  // inside the group: only marks the commit due
    } catch (...) {
      store->EndCommitGroup(false);
      throw;
    }
    store->EndCommitGroup(true);
  }

 private:
  TAbstractPlainFileSystem* store_;
};

}  // namespace frim
