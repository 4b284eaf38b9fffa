#pragma once
// TFrimDataManager: the one object that serves an open table to every
// dataset that has it open. It owns the table's files T.dat, T.idx, T.bif
// and T.bdf (reached through the database's stores), reads and writes the
// table and field headers, keeps the record count and change counter, adds
// and removes records through the record cache and write-behind log,
// encrypts the records of encrypted tables, and tells the index and BLOB
// components about every record change.
//
// Every public operation holds the manager's re-entrant lock. Managers are
// shared through qzGetDataManager; the list lock may be held while a
// manager's lock is taken, never the reverse.
//
// Damaged files are refused with an error naming the table and the file:
// a header whose counts do not fit the file, a field list that cannot make
// a record, a T.dat shorter than its records. A T.dat longer than its
// records is cut back at open.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/record_data_manager.h"
#include "engine/tables/data_manager_client.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_header.h"
#include "engine/tables/table_maintenance.h"
#include "engine/tables/table_stores.h"

namespace frim {

class KeyedCipher;
class TFrimBlobStorage;
class TFieldDefs;
class TIndexDefs;
class TqzBufferLogArray;
class TqzRecordsArray;

// ConnectDataset and OpenTable results.
inline constexpr int kOpenOk = 0;
inline constexpr int kOpenFilesLocked = 252;  // a file could not be opened
inline constexpr int kOpenWrongPassword = 253;
inline constexpr int kOpenNoPassword = 254;  // a password prompt was cancelled
inline constexpr int kOpenNoTable = 255;     // the files do not exist

// A file of the table could not be opened (OpenTable reports it as 252).
class EFileOpenError : public Exception {
 public:
  using Exception::Exception;
};

class TFrimDataManager : public TRecordsDataManager {
 public:
  using IndexFactory = std::function<std::unique_ptr<TTableIndexMaintenance>(TFrimDataManager&)>;
  using BLOBFactory = std::function<std::unique_ptr<TTableBLOBMaintenance>(TFrimDataManager&)>;

  // Process-wide makers of the index and BLOB components, set by the layer
  // that provides them. Without an index maker each table keeps its indexes
  // in a TTableIndexes; without a BLOB maker a table with
  // BLOB fields keeps them in a TFrimBlobStorage.
  static void SetIndexFactory(IndexFactory factory);
  static void SetBLOBFactory(BLOBFactory factory);
  // The least time a password check spends (256 ms), slowing guessing.
  static void SetPasswordCheckTime(uint64_t milliseconds);

  TFrimDataManager(std::string table_name, TTableFileStores& stores);
  ~TFrimDataManager() override;
  TFrimDataManager(const TFrimDataManager&) = delete;
  TFrimDataManager& operator=(const TFrimDataManager&) = delete;

  std::recursive_mutex& Lock() { return lock_; }

  // 0 or a failure code (252 to 255); registers the dataset only on success.
  int ConnectDataset(TDataManagerClient& dataset);
  // Unregisters it; a different store mode for those left reopens the
  // table. Freeing the manager after the last one is qzReleaseDataManager's.
  void DisconnectDataset(TDataManagerClient& dataset);
  int DatasetCount() const;
  // Closing the table (its last dataset going) would write: records not yet
  // flushed, or an index file older than the table.
  bool CloseWrites() const;
  TFileStoreMode DetectFileStoreMode() const;

  bool OpenFiles(bool create);
  int OpenTable();
  // Before an operation that may read what another process changed: when
  // the store's generation moved since this manager last looked and any of
  // its files changed elsewhere (or its own uncommitted change was undone),
  // everything read of the table is dropped and read again, and the
  // connected datasets are told (TableReloaded). Nothing is written.
  void CatchUp();
  // Moves whenever the table was read again.
  uint64_t ReloadCount() const { return reload_count_; }
  // The table's files made from the definitions, in creator's store mode,
  // with its encryption, password and BLOB settings; left closed.
  void CreateTable(TDataManagerClient& creator, const TFieldDefs& field_defs,
                   const TIndexDefs& index_defs, int32_t cache_size, bool auto_indexes);
  void CloseTable();
  void DeleteTable();
  void RenameTable(const std::string& new_name);
  void SaveTable();
  void FlushBuffers();
  void SaveTableHeaders();

  void CountBufferCrc(uint8_t* record);
  void ChangeBufferEncryption(uint8_t* record, bool encrypt);

  // -1 for the record-ID column, -2 when not found (or the message when raise).
  int InternalGetFieldNo(const std::string& field_name, bool raise);

  // Appends a record (RecordSize() bytes, plain, its record ID set); the
  // position in index current_index (-1: the record number).
  int32_t Add(std::span<const uint8_t> record, int32_t current_index = -1);
  // The last record fills the hole, so it takes record_no's number.
  void qzDeleteRecord(int32_t current_index, int32_t record_no);
  void ModifyRecord(int32_t record_no, std::span<const uint8_t> record);
  // The plain bytes of a record.
  void ReadRecord(int32_t record_no, std::span<uint8_t> out);

  // Off during a post so that its changes are logged together; turning it
  // back on runs the flush check once.
  bool AutoFlush() const { return auto_flush_; }
  void SetAutoFlush(bool auto_flush);

  // Field definitions as a dataset sees them.
  void GetFieldDefs(TFieldDefs& defs);

  const std::string& TableName() const { return table_name_; }
  std::string FileName(std::string_view extension) const { return table_name_ + std::string(extension); }
  const TTableHeader& Header() const { return header_; }
  void SetLastAutoIncValue(int32_t value);
  const TRecordLayout& Layout() const { return *layout_; }
  const std::vector<TFieldHeader>& FieldHeaders() const { return fields_; }
  bool Active() const { return active_; }
  bool FullyOpened() const { return fully_opened_; }
  bool ReadOnly() const { return read_only_; }
  bool ForcedReadOnly() const { return forced_read_only_; }
  bool HasBLOBFields() const { return has_blob_fields_; }
  int32_t BLOBFieldCount() const { return blob_field_count_; }
  TFileStoreMode FileStoreMode() const { return store_mode_; }
  int64_t HeaderLength() const { return header_length_; }
  TTableFileStores& Stores() const { return stores_; }
  TAbstractFile* IndexFile() { return idx_file_; }
  TAbstractFile* BLOBInfoFile() { return bif_file_; }
  // Raises while the table is not open (also when reading it again failed).
  TTableIndexMaintenance& Indexes() {
    if (!indexes_) RequireOpen("Indexes");
    return *indexes_;
  }
  TTableBLOBMaintenance* BLOBs() { return blobs_.get(); }
  // The table's BLOB values while it is open with the default BLOB
  // component; null otherwise.
  TFrimBlobStorage* BlobStorage();
  // For the components that encrypt with it; valid while the table is open.
  std::string_view TablePassword() const { return password_; }
  TqzRecordsArray* Records() { return records_.get(); }

  // TRecordsDataManager
  int32_t RecordSize() const override { return layout_ ? layout_->RecordSize() : 0; }
  int32_t RecordCount() const override { return header_.RecordCount; }
  int64_t DataOffset() const override { return header_length_; }
  int32_t CacheSize() const override { return cache_size_; }
  bool CacheDisabled() const override { return !cache_enabled_; }
  bool Encrypted() const override { return header_.Encrypted != 0; }
  void DecryptRecord(uint8_t* record) override { ChangeBufferEncryption(record, false); }
  TAbstractFile* DataFile() override { return dat_file_; }
  TAbstractFile* BLOBDataFile() override { return bdf_file_; }
  int32_t BLOBBlockSize() const override { return blob_block_size_; }
  TqzBufferLogArray* BufferLog() override { return buffer_log_.get(); }

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;

  void ResetHeader(const TDataManagerClient* dataset);
  // Notes an in-memory change that is written before the next commit: the
  // store keeps the writer's lock until then.
  void BeginChange();
  bool ChangedOnFile();
  uint64_t StoreGeneration() const;
  TAbstractFile* OpenOneFile(std::string_view extension, bool create);
  void CloseFiles();
  void ReadTableHeader();
  [[noreturn]] void Damaged(std::string_view file_extension, const std::string& fault) const;
  bool CheckPassword();
  void ConvertTableFile();
  void ConvertToCurrentTable(double old_version);
  void CutDataFile();
  void WriteHeaderBytes();
  void AfterRecordChange();
  void LogRecord(int32_t record_no, std::span<const uint8_t> plain);
  void RequireOpen(const char* operation) const;
  void WipePassword();
  void MakeComponents();
  std::string PasswordText() const { return password_; }

  mutable std::recursive_mutex lock_;
  std::string table_name_;
  TTableFileStores& stores_;
  std::vector<TDataManagerClient*> datasets_;

  TTableHeader header_;
  std::vector<TFieldHeader> fields_;
  std::unique_ptr<TRecordLayout> layout_;
  bool headers_loaded_ = false;
  int64_t header_length_ = 0;
  int32_t blob_field_count_ = 0;
  bool has_blob_fields_ = false;

  TAbstractFile* dat_file_ = nullptr;
  TAbstractFile* idx_file_ = nullptr;
  TAbstractFile* bif_file_ = nullptr;
  TAbstractFile* bdf_file_ = nullptr;

  bool active_ = false;
  bool fully_opened_ = false;
  bool read_only_ = false;
  bool forced_read_only_ = false;
  bool auto_flush_ = true;
  TFileStoreMode store_mode_ = TFileStoreMode::kNormal;
  std::string password_;
  std::unique_ptr<KeyedCipher> cipher_;
  int32_t cache_size_ = kDefaultCacheSize;
  bool cache_enabled_ = true;
  int32_t blob_block_size_ = kDefaultBLOBBlockSize;
  int32_t opened_change_counter_ = 0;
  uint64_t seen_generation_ = 0;
  uint64_t reload_count_ = 0;
  bool reopening_ = false;       // a reload: the password was checked at the first open
  bool reload_pending_ = false;  // the table must be read again before it is used
  std::string reload_failure_;   // why reading it again failed

  std::unique_ptr<TqzRecordsArray> records_;
  std::unique_ptr<TqzBufferLogArray> buffer_log_;
  std::unique_ptr<TTableIndexMaintenance> indexes_;
  std::unique_ptr<TTableBLOBMaintenance> blobs_;
};

// Raise the invalid-name error ("Invalid table name "NAME". Make sure ...")
// for a table name that cannot name the table's files in the database's
// root: one holding a slash, a backslash, ".." or a control character, or
// nothing but blanks and dots; and for an index name with a character that
// CreateTable refuses in one (its length is each caller's own rule).
void CheckTableName(std::string_view name);
void CheckIndexName(const std::string& name);

// The table name without its extension: everything from the last "." on.
std::string StripTableExtension(std::string_view table_name);

// The shared manager of that table (any letter case) and database, made and
// listed when there is none. Raises "qzGetDataManager - nil pointer to
// DatabaseManager." without a database.
TFrimDataManager& qzGetDataManager(const std::string& table_name, TTableFileStores* database_manager);
// Frees the manager (closing its table) when no dataset is connected.
void qzReleaseDataManager(TFrimDataManager& manager);
// Disconnects the dataset and frees the manager after its last dataset.
void qzDisconnectDataset(TFrimDataManager& manager, TDataManagerClient& dataset);
// Flushes every open table of that database (each one commit; wrap the
// call in a TStoreCommitGroup to make it one).
void qzFlushDataManagers(TTableFileStores& database_manager);
// Lets every open table of that database catch up with another process's
// commits (TFrimDataManager::CatchUp).
// A table that cannot be read again stays closed and says why when used.
void qzCatchUpDataManagers(TTableFileStores& database_manager) noexcept;
// Frees every manager (the engine's shut-down).
void qzFreeAllDataManagers();
int qzDataManagerCount();
std::recursive_mutex& qzDataManagerListLock();

// Looks at a table's records where its cache holds them, without copying:
// the page of the record last viewed stays in the cache until another page
// is viewed or the viewer goes. A view lasts until the next View.
class TRecordViewer {
 public:
  explicit TRecordViewer(TFrimDataManager& dm) : dm_(dm) {}
  ~TRecordViewer();
  TRecordViewer(const TRecordViewer&) = delete;
  TRecordViewer& operator=(const TRecordViewer&) = delete;

  std::span<const uint8_t> View(int32_t record_no);

 private:
  void Unpin();

  TFrimDataManager& dm_;
  TqzRecordsArray* records_ = nullptr;
  int32_t pinned_ = -1;  // a record of the pinned page
  int32_t per_page_ = 1;
};

}  // namespace frim
