#pragma once
// TFrimDataSet: the engine's dataset — one table served through the dataset
// layer's record-buffer protocol, reached through the shared data manager of
// the table and a database found by name in a session.
//
// What it promises:
//  - Every operation holds the engine lock, entered through the session.
//  - The cursor walks the visible list: the record numbers of the table in
//    the order of the current index, restricted by the master/detail
//    condition, the Filter (while Filtered) and a descendant's restrictions.
//    The list is rebuilt when the table's change counter differs from the one
//    it was built with, so a second dataset on the same table sees the
//    first one's changes at its next operation.
//  - Bookmarks are record IDs: they survive other records' deletion, which
//    renumbers records.
//  - Posting checks every unique index; a key held by another record raises
//    the dataset layer's EDatabaseError naming the table and the index, except
//    that an inserted record whose record ID was taken meanwhile gets a new ID.
//  - BLOB values are written through CreateBlobStream into a per-field cache
//    that goes to the table when the record is posted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/filter/record_matcher.h"
#include "engine/dataset/data_source.h"
#include "engine/dataset/dataset.h"
#include "engine/dataset/stream.h"
#include "engine/filter/search_parser.h"
#include "engine/storage/compression.h"
#include "engine/tables/data_manager_client.h"

namespace frim {

class TFrimDataManager;
class TFrimDatabase;
class TFrimDatabaseManager;
class TFrimDataSet;
class TFrimSession;
class TTableIndexes;

// Follows the master dataset of a detail: every change of the master record
// rebuilds the detail's visible list.
class TFrimMasterDataLink : public TDataLink {
 public:
  explicit TFrimMasterDataLink(TFrimDataSet& detail) : detail_(detail) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void DataSetChanged() override { RecordChanged(nullptr); }

 private:
  TFrimDataSet& detail_;
};

class TFrimDataSet : public TDataSet, public TDataManagerClient {
 public:
  using TBuildIndexesProgressEvent = std::function<void(TFrimDataSet& sender, int percent, bool start, bool finish)>;

  TFrimDataSet();
  ~TFrimDataSet() override;

  // --- Where the table is ---
  const std::string& TableName() const { return table_name_; }
  // Cuts an extension off; only on a closed dataset.
  void SetTableName(const std::string& name);
  const std::string& DatabaseName() const { return database_name_; }
  // Closes the dataset and clears DatabaseFileName.
  void SetDatabaseName(const std::string& name);
  const std::string& DatabaseFileName() const { return database_file_name_; }
  // A database file used without a database component; closes the dataset.
  void SetDatabaseFileName(const std::string& file_name);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& name);
  // The session, database and managers while open.
  TFrimDatabase* Database() const { return database_; }
  TFrimDataManager* DataManager() const { return dm_; }

  // --- Modes (TDataManagerClient) ---
  bool ReadOnly() const override { return read_only_; }
  // Closes the dataset.
  void SetReadOnly(bool read_only) override;
  bool InMemory() const override { return in_memory_; }
  std::string_view Password() const override { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }
  int32_t CacheSize() const override { return cache_size_; }
  bool CacheEnabled() const override { return cache_enabled_; }
  void SetCacheEnabled(bool enabled) { cache_enabled_ = enabled; }
  // Used when a table is created; while open, the table's own values.
  bool Encrypted() const override;
  void SetEncrypted(bool encrypted) { encrypted_ = encrypted; }
  TCompressionLevel BLOBCompression() const override;
  // Ignored on an open dataset.
  void SetBLOBCompression(TCompressionLevel level);
  int32_t BLOBBlockSize() const override;
  void SetBLOBBlockSize(int32_t size);
  // Create the per-field indexes with the table; while open, whether the
  // table has them.
  bool AutoIndexes() const;
  void SetAutoIndexes(bool value) { auto_indexes_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);

  // --- Indexes ---
  // The current index by name (clears IndexFieldNames).
  const std::string& IndexName() const { return index_name_; }
  void SetIndexName(const std::string& name);
  // The current index by its fields (clears IndexName); cleared when no
  // index fits.
  const std::string& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(const std::string& names);
  // The number of the current index in the table's index list (0: the
  // record-ID index).
  int CurrentIndex() const { return current_index_; }
  // The i-th field of the current index.
  TField& GetIndexField(int i);
  int IndexFieldCount() const;

  // --- Filtering and finding ---
  // Find operations behave as First/Last/Next/Prior with BDELikeFilter while
  // not Filtered.
  bool BDELikeFilter() const { return bde_like_filter_; }
  void SetBDELikeFilter(bool value) { bde_like_filter_ = value; }

  // --- Master/detail ---
  TDataSource* MasterSource() const { return master_link_.DataSource(); }
  // Raises "TFrimDataSet.SetDataSource - Invalid DataSource" for a circular link.
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return master_fields_; }
  void SetMasterFields(const std::string& fields);
  TDataSource* GetDataSource() const override { return master_link_.DataSource(); }
  // The condition the master's current record gives ("" without a master).
  std::string MasterCondition();

  // --- Records ---
  bool Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) override;
  Variant Lookup(const std::string& key_fields, const Variant& key_values,
                 const std::string& result_fields) override;
  void SetRecNo(int rec_no) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;

  // Writes a record bypassing the layer's buffers (query results): Begin puts
  // the dataset into the insert state with a private new record that every
  // field access uses; End posts it and returns to browse.
  void BeginDirectInsert();
  void EndDirectInsert();
  void CancelDirectInsert();

  // The next record ID a new record gets.
  void SetNextAutoIncValue(int32_t value);

  TBuildIndexesProgressEvent OnBuildIndexesProgress;

 protected:
  // TDataSet protocol
  TRecordBuffer AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool do_check) override;
  void InternalInitRecord(TRecordBuffer& buffer) override;
  bool GetFieldData(const TField& field, std::span<uint8_t> dest) override;
  void SetFieldData(TField& field, std::optional<std::span<const uint8_t>> data) override;
  void CheckFieldWriteState(const TField& field) override;
  TBookmark GetBookmarkData(const TRecordBuffer& buffer) override;
  void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) override;
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(const TRecordBuffer& buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return dm_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer& buffer, bool append) override;
  void InternalInsert() override { ClearBlobCache(); }
  void InternalEdit() override;
  void InternalCancel() override { ClearBlobCache(); }
  void InternalRefresh() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool GetCanModify() const override { return !read_only_; }
  bool FindRecord(bool restart, bool go_forward) override;
  void FilterChanged() override;
  bool RecordMatchesFilterText() override;
  void DoOnNewRecord() override;
  void EnterOperation(bool write) override;
  bool CloseWrites() const override;
  void LeaveOperation() override;
  void TableReloaded() override { list_valid_ = false; }

  // Restrictions a descendant (a query) adds to the visible list: when
  // HasRecordRestrictions, only records RecordPassesRestrictions accepts.
  virtual bool HasRecordRestrictions() const { return false; }
  virtual bool RecordPassesRestrictions(std::span<const uint8_t> record) {
    (void)record;
    return true;
  }
  // Makes the visible list again at the next operation.
  void InvalidateVisibleList() { list_valid_ = false; }
  // The master link and the filter text accept the record (the restrictions
  // a descendant's own ones apply after).
  bool PassesLinkAndFilter(std::span<const uint8_t> record);
  // Moves whenever the master link or the filter text is prepared anew.
  int64_t LinkAndFilterGeneration() const { return filter_generation_; }

  // For table maintenance: the session, database and managers without
  // opening the table. Release undoes Connect.
  void ConnectDatabase();
  void ReleaseDatabase();
  TFrimDatabaseManager* DatabaseManagerHandle() const { return db_manager_; }
  TTableIndexes& Indexes() const;
  void RefreshIndexDefs();
  void SetInMemoryFlag(bool in_memory) { in_memory_ = in_memory; }
  // Makes another index current (browse mode first) and resynchronises.
  void ChangeCurrentIndex(int index);
  void ClearIndexName() { index_name_.clear(); }
  [[noreturn]] void RaiseError(const std::string& message) const;

 private:
  friend class TFrimMasterDataLink;
  friend class TFrimBlobStream;

  struct BlobCache {
    std::unique_ptr<TMemoryStream> stream;
    bool loaded = false;
    bool changed = false;
  };

  // The buffer field access means: the direct-insert buffer, else the layer's.
  TRecordBuffer& FieldBuffer();
  std::span<uint8_t> RecordOf(TRecordBuffer& buffer) const;
  int LayoutField(const TField& field) const;
  void CheckOpen(const char* operation) const;
  int32_t RecordIdOf(std::span<const uint8_t> record) const;
  // The record number of a record ID (-1 when none).
  int32_t RecordNoOfId(int32_t record_id);
  // Where the record stands in the visible list (-1 when it is not there).
  int32_t FindPosition(int32_t record_no);
  // The list position of the record with this ID (-1: not visible); the
  // cursor's own record is recognised without a search.
  int32_t PositionOfId(int32_t record_id);
  // The place in the visible list a record image would take.
  int32_t InsertionPosition(std::span<const uint8_t> record);
  void RefreshIfStale();
  void RebuildVisibleList();
  bool HasListRestrictions() const;
  bool PassesListRestrictions(int32_t record_no, std::span<const uint8_t> record);
  void ReadRecordInto(int32_t record_no, TRecordBuffer& buffer);
  void SetCursor(int32_t position);
  void ChooseIndexAtOpen();
  int IndexForFieldNames(const std::string& names, bool exact) const;
  void CheckUniqueKeys(std::span<uint8_t> record, bool inserting, bool unique_only, const char* prefix);
  void PostRecord(std::span<uint8_t> record, bool inserting);
  void AfterAdd(int32_t record_no, int32_t index_position, std::span<const uint8_t> record);
  void ClearBlobCache();
  BlobCache& CacheFor(const TField& field);
  void LoadBlobCache(BlobCache& cache, int layout_field);
  void WriteBlobCaches(int32_t record_no);
  void BlobStreamClosed(TField& field, bool written);
  void MasterChanged();
  bool MasterActive() const;
  void PrepareFilter();
  // The visible list is made: back onto the remembered record.
  void FinishVisibleList();
  // The visible list stands in the current index's key order: the index is
  // built, or the list was sorted by its keys without it.
  bool ListInKeyOrder();
  void ReleaseConnection();
  // Records in the visible list matching every key (Locate, Lookup); -1 when none.
  int32_t FindLocateRecord(const std::string& key_fields, const Variant& key_values, bool case_insensitive,
                           bool partial);

  std::string table_name_;
  std::string database_name_;
  std::string database_file_name_;
  std::string session_name_;
  std::string password_;
  bool read_only_ = false;
  bool in_memory_ = false;
  bool encrypted_ = false;
  bool cache_enabled_ = true;
  int32_t cache_size_ = 1000;
  TCompressionLevel blob_compression_ = clNone;
  int32_t blob_block_size_ = 512;
  bool auto_indexes_ = false;
  bool exclusive_ = false;
  bool bde_like_filter_ = false;
  std::string index_name_;
  std::string index_field_names_;
  std::string master_fields_;

  // Connection.
  TFrimSession* session_ = nullptr;
  TFrimSession* locked_session_ = nullptr;
  bool locked_raw_ = false;
  // The operation under way holds an access scope of this database manager
  // (taken once the dataset knows its database, see BeginStoreAccess).
  bool in_operation_ = false;
  bool operation_writes_ = false;
  TFrimDatabaseManager* access_manager_ = nullptr;
  void BeginStoreAccess();
  TFrimDatabase* database_ = nullptr;
  TFrimDatabaseManager* db_manager_ = nullptr;
  bool registered_ = false;
  TFrimDataManager* dm_ = nullptr;
  std::unique_ptr<TRecordMatcher> matcher_;
  std::unique_ptr<TSearchParser> filter_parser_;
  std::unique_ptr<TSearchParser> master_parser_;
  std::unique_ptr<TSearchParser> find_parser_;
  bool filter_prepared_ = false;
  int64_t filter_generation_ = 0;
  bool sorted_without_index_ = false;
  bool progress_set_ = false;  // this dataset's progress handler is the table's

  // The cursor over the visible list.
  std::vector<int32_t> visible_;
  std::vector<uint8_t> id_probe_;  // a record read to learn its ID
  int32_t position_ = -1;     // -1 before the first, visible_.size() after the last
  bool on_hole_ = false;      // the cursor's record is gone; Next gives position_
  int32_t cursor_id_ = -1;    // record ID under the cursor, -1 when none
  int current_index_ = 0;
  int32_t seen_change_counter_ = 0;
  bool list_valid_ = false;

  std::vector<BlobCache> blob_caches_;  // by layout field number
  std::optional<TRecordBuffer> direct_buffer_;
  std::vector<int32_t> find_matches_;
  int32_t find_at_ = -1;

  TFrimMasterDataLink master_link_{*this};
  TCloseOnDestroy close_on_destroy_{*this};  // last: closes while the rest is here
};

// A stream over a BLOB value of a TFrimDataSet: reads go to the dataset's
// cached value (or, outside editing, a copy of the stored value); closing a
// stream that wrote sets the field's NULL flag by whether the value is empty.
// It must not outlive the dataset's current record.
class TFrimBlobStream : public TStream {
 public:
  TFrimBlobStream(TFrimDataSet& dataset, TField& field, TBlobStreamMode mode, TMemoryStream* shared,
                  std::unique_ptr<TMemoryStream> own);
  ~TFrimBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return target_->Size(); }
  void SetSize(int64_t size) override;

 private:
  void CheckWritable() const;

  TFrimDataSet& dataset_;
  TField& field_;
  TBlobStreamMode mode_;
  std::unique_ptr<TMemoryStream> own_;
  TMemoryStream* target_;
  int64_t position_ = 0;
  bool written_ = false;
};

}  // namespace frim
