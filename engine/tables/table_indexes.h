#pragma once
// TTableIndexes: the index list of one open table and its file T.idx.
//
// Each index is a header (index_header.h) and a body: the record numbers in
// key order, built (sorted) lazily when first used after being marked
// unbuilt. Index 0 is the unique "@" + record-ID-column index; with
// AutoIndexes a table also gets "@" + field and, for text fields,
// case-insensitive "@@" + field indexes. Names beginning with "$" are
// temporary: kept in memory, never written.
//
// T.idx (index_file.h) is read when the table opens: a file written under
// another change counter, too short for its bodies or with a body that is not
// a permutation of the record numbers is rebuilt silently; a file with a
// missing or invalid header loses its headers, gets the default indexes back,
// is rebuilt and (for a writable table) written again.
//
// String keys are sorted under the key collation; its fingerprint is kept in
// the store as T.col beside the table's files. When it differs at open (or
// is missing), every index with a string key is sorted again.
//
// Every operation runs under the data manager's lock: callers hold it or go
// through the data manager.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/index_defs.h"
#include "engine/platform/hooks.h"
#include "engine/tables/index_header.h"
#include "engine/tables/key_compare.h"
#include "engine/tables/key_search.h"
#include "engine/tables/table_maintenance.h"

namespace frim {

class TFrimDataManager;

// The extension of the collation fingerprint file of a table.
inline constexpr std::string_view kCollationFileExtension = ".col";

// Splits an index's field list at "," and ";" (runs of them count as one),
// trimming each name and dropping empty ones.
std::vector<std::string> SplitFieldNames(std::string_view list);

// The dataset's current index after index `deleted` went: 0 when it was the
// current one or index 0, one less when it came before, else unchanged.
int CurrentIndexAfterDelete(int current, int deleted);

class TTableIndexes : public TTableIndexMaintenance {
 public:
  // percent 0 .. 100; start on the first announcement, finish on the last.
  using ProgressCallback = std::function<void(int percent, bool start, bool finish)>;
  // Milliseconds from any fixed point.
  using Clock = std::function<uint64_t()>;

  // Small tables (at most this many records) stop maintaining their other
  // indexes after kBurstInserts inserts each within kBurstInterval ms of the
  // one before.
  static constexpr int32_t kSmallTableRecords = 10;
  static constexpr int32_t kBurstInserts = 100;
  static constexpr uint64_t kBurstIntervalMs = 1000;

  explicit TTableIndexes(TFrimDataManager& data_manager);

  // Announcements of rebuilding every index (while opening a table too, so
  // it can be set for all tables; table names which table).
  static void SetDefaultProgress(IndexProgressHook progress);
  void SetProgress(ProgressCallback progress) { progress_ = std::move(progress); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // TTableIndexMaintenance
  void CreateIndexes(const TIndexDefs& defs, bool auto_indexes) override;
  void LoadIndexes() override;
  void SaveIndexes(bool only_if_stale) override;
  bool SaveDue() const override;
  void FreeIndexes() override;
  void BuildUnbuiltIndexes() override;
  int32_t RecordAdded(int32_t record_no, std::span<const uint8_t> record, int32_t current_index) override;
  void RecordModified(int32_t record_no, std::span<const uint8_t> old_record,
                      std::span<const uint8_t> new_record) override;
  bool RecordDeleted(int32_t record_no) override;
  bool RecordMoved(int32_t from, int32_t to) override;
  void ConvertFromVersion(double old_version) override;
  std::optional<TKeyViolation> FindKeyViolation(std::span<const uint8_t> record) override;

  // Definitions. Field lists as SplitFieldNames reads them; the descending
  // and case-insensitive lists name the fields that get those bits (all of
  // them with the ixDescending / ixCaseInsensitive options). Raises the
  // definition errors and leaves the list unchanged on failure; writes T.idx
  // when save is set.
  void InternalAddIndex(const std::string& name, const std::string& fields, bool save,
                        const std::string& case_insensitive_fields, const std::string& descending_fields,
                        TIndexOptions options);
  // Adds an unsaved "$_IDX_" + number index; its name.
  std::string CreateTemporaryIndex(const std::string& fields, const std::string& case_insensitive_fields,
                                   const std::string& descending_fields);
  // Removes it; its former position.
  int DeleteIndex(const std::string& name, bool save);

  int IndexCount() const { return static_cast<int>(indexes_.size()); }
  // -1 when no index has that name (any letter case).
  int IndexOf(std::string_view name) const;
  const IndexHeaderType& Header(int index) const { return indexes_.at(static_cast<size_t>(index)).header; }
  const TKeyComparer& Keys(int index) const { return indexes_.at(static_cast<size_t>(index)).keys; }
  bool IsBuilt(int index) const { return indexes_.at(static_cast<size_t>(index)).built; }
  static bool IsTemporaryName(std::string_view name) { return !name.empty() && name[0] == '$'; }

  // Sorts the index unless it is built.
  void BuildIndex(int index);
  // Marks every index unbuilt and builds them all, announcing progress.
  void RebuildAll();
  // The built body: record numbers in key order.
  std::span<const int32_t> Body(int index);

  // Where the record stands in the index; -1 when it is not there.
  int32_t FindRecordPosition(int index, int32_t record_no);
  // The dataset's key search over the index (key_search.h); key is a record
  // image holding the key fields.
  int32_t FindKey(int index, std::span<const uint8_t> key, const TKeySearch& search);
  // -1, 0 or 1 over the first key_fields fields of the index.
  int CompareKeys(int index, std::span<const uint8_t> a, std::span<const uint8_t> b, int key_fields,
                  bool partial) const;

 private:
  // Keys no wider than this are also kept as key images (key_compare.h), one
  // per record number, so that searches and upkeep compare small copies of
  // the keys instead of reading whole records through the record cache.
  static constexpr int32_t kMaxKeyImageWidth = 64;

  struct Index {
    Index(IndexHeaderType h, const TRecordLayout& layout)
        : header(std::move(h)), keys(layout, header), image_keys(keys.ForKeyImages()) {}
    bool KeepsImages() const { return image_keys.RecordSize() <= kMaxKeyImageWidth; }

    IndexHeaderType header;
    TKeyComparer keys;
    std::vector<int32_t> body;
    bool built = false;
    // Key images by record number, filled as records are first compared;
    // image_known[r] tells whether images holds record r's key yet.
    TKeyComparer image_keys;
    std::vector<uint8_t> images;
    std::vector<uint8_t> image_known;
  };
  // The searches over one index: by key images when it keeps them, else by
  // the records themselves.
  class Search;

  void AddDefaultIndexes(bool auto_indexes);
  void AppendIndex(IndexHeaderType header);
  // Headers and bodies from T.idx; false when a header is missing or invalid
  // (dropped_auto counts the "@" names read before that).
  bool ReadIndexFile(bool& rebuild, int& dropped_auto);
  void WriteIndexFile();
  // The fingerprint T.col holds ("" when none).
  std::string ReadCollationFile();
  void WriteCollationFile(const std::string& fingerprint);
  bool HasStringKey(const Index& index) const;
  // Whether every index is kept up to date on this insert (the burst rule).
  bool MaintainAllOnInsert(int32_t record_no);
  void Announce(int percent, bool start, bool finish);
  std::vector<uint8_t> RecordImage(int32_t record_no);
  // Sizes the images of x for the table's records (before a search, so that
  // pointers handed out during it stay valid).
  void PrepareImages(Index& x);
  // The key image of record_no, read from its record when not known yet.
  const uint8_t* KeyImage(Index& x, int32_t record_no);
  // Sets record_no's key image from its record.
  void StoreImage(Index& x, int32_t record_no, const uint8_t* record);
  const uint8_t* FetchRecord(int32_t record_no);
  Index& At(int index);

  TFrimDataManager& dm_;
  std::vector<Index> indexes_;
  TRecordAccessor accessor_;
  std::vector<uint8_t> fetched_[2];  // two records can be held at once
  int next_fetch_ = 0;

  int32_t file_change_counter_ = 0;  // the counter T.idx was last read or written with
  bool file_current_ = false;        // T.idx holds the current definitions
  std::string stored_fingerprint_;
  ProgressCallback progress_;
  Clock clock_;
  bool inserted_before_ = false;
  uint64_t last_insert_ms_ = 0;
  int32_t burst_inserts_ = 0;
};

}  // namespace frim
