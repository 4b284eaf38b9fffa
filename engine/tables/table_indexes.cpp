/*
 * Keeps a table's indexes in memory as sorted arrays of record numbers (bodies). It builds them
 * from the records, keeps them in step as records are added, changed, deleted and moved, and loads
 * and saves them through the index file and a side file that holds the key collation fingerprint.
 * An index may also keep a copy of each record's key image, so that searches and sorts compare
 * those copies instead of fetching records; Search hides which of the two a given index uses.
 * Bodies are built lazily: built marks a usable body, and any path that cannot update a body
 * clears that flag so that the next read rebuilds it. file_current_ and file_change_counter_ track
 * whether the index file still matches the in-memory definitions and the header's change counter,
 * and SaveIndexes and SaveDue use them to decide when to write.
 */
#include "engine/tables/table_indexes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/platform/hooks.h"
#include "engine/platform/exception.h"
#include "engine/platform/system.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/index_file.h"
#include "engine/tables/index_sort.h"
#include "engine/tables/key_collation.h"

namespace frim {
namespace {


// Field names in the descending and case-insensitive lists match regardless of letter case.
bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return AnsiSameText(n, name); });
}

bool IsUnique(const IndexHeaderType& h) { return (h.Options & (1u | 2u)) != 0; }  // primary or unique

const char* kAdd = "Error in TFrimDataManager.InternalAddIndex - ";
const char* kDelete = "Error in TFrimDataManager.DeleteIndex - ";

}  // namespace

// Splits on commas and semicolons alike, trims bytes up to the space character from each piece and
// drops empty pieces: "A; B,,C " gives A, B and C, and an empty list gives no names.
std::vector<std::string> SplitFieldNames(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets the piece after the last separator be read; end then equals the size, and start
  // moves past the end.
  while (start <= list.size()) {
    size_t end = list.find_first_of(",;", start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(start, end - start);
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// Maps the current index number after an index is removed. Deleting 1 while 3 is current gives 2,
// and deleting a later one keeps 3. Deleting the current index or index 0 falls back to 0.
int CurrentIndexAfterDelete(int current, int deleted) {
  if (deleted == current || deleted == 0) return 0;
  return deleted < current ? current - 1 : current;
}

TTableIndexes::TTableIndexes(TFrimDataManager& data_manager)
    : dm_(data_manager), accessor_([this](int32_t n) { return FetchRecord(n); }), clock_([] { return TickCount(); }) {
  // progress_ keeps the hook as found at construction and passes the table name with each report.
  // A hook set afterwards does not reach this instance, and without one progress_ stays empty.
  if (IndexProgressHook hook = CurrentIndexProgressHook()) {
    progress_ = [this, hook](int percent, bool start, bool finish) { hook(dm_.TableName(), percent, start, finish); };
  }
}

void TTableIndexes::SetDefaultProgress(IndexProgressHook progress) { SetIndexProgressHook(std::move(progress)); }

// ---------------------------------------------------------------------------
// Records

const uint8_t* TTableIndexes::FetchRecord(int32_t record_no) {
  // The cache's pointers last only until its next call, so records are
  // copied, alternating between two slots as comparisons need.
  std::vector<uint8_t>& slot = fetched_[next_fetch_];
  // Flipping between two slots keeps the two most recent pointers valid together; the third call
  // overwrites the first.
  next_fetch_ ^= 1;
  slot.resize(static_cast<size_t>(dm_.RecordSize()));
  dm_.ReadRecord(record_no, slot);
  return slot.data();
}

// Returns an owned copy, for a key that must outlive later fetches.
std::vector<uint8_t> TTableIndexes::RecordImage(int32_t record_no) {
  std::vector<uint8_t> image(static_cast<size_t>(dm_.RecordSize()));
  dm_.ReadRecord(record_no, image);
  return image;
}

void TTableIndexes::PrepareImages(Index& x) {
  // resize keeps the existing images and adds new ones as not yet known, so the arrays grow with
  // the table without losing extracted keys.
  const size_t records = static_cast<size_t>(std::max(dm_.RecordCount(), 0));
  x.images.resize(records * static_cast<size_t>(x.image_keys.RecordSize()));
  x.image_known.resize(records, 0);
}

const uint8_t* TTableIndexes::KeyImage(Index& x, int32_t record_no) {
  const size_t width = static_cast<size_t>(x.image_keys.RecordSize());
  uint8_t* image = x.images.data() + static_cast<size_t>(record_no) * width;
  uint8_t& known = x.image_known.at(static_cast<size_t>(record_no));
  // Keys are extracted on first access and cached; at() throws for a record number past the
  // prepared arrays.
  if (!known) {
    TRecordViewer viewer(dm_);
    x.keys.ExtractKeyImage(viewer.View(record_no).data(), x.image_keys, image);
    known = 1;
  }
  return image;
}

void TTableIndexes::StoreImage(Index& x, int32_t record_no, const uint8_t* record) {
  if (!x.KeepsImages()) return;
  // Prepares the arrays first, so a record number just added to the table has room.
  PrepareImages(x);
  const size_t width = static_cast<size_t>(x.image_keys.RecordSize());
  x.keys.ExtractKeyImage(record, x.image_keys, x.images.data() + static_cast<size_t>(record_no) * width);
  x.image_known.at(static_cast<size_t>(record_no)) = 1;
}

class TTableIndexes::Search {
 public:
  // An index that keeps images compares extracted key images, both for the stored entries and for
  // a probe key. Otherwise both sides are whole records from the shared accessor.
  Search(TTableIndexes& owner, Index& x) : x_(x), by_images_(x.KeepsImages()) {
    if (by_images_) {
      owner.PrepareImages(x);
      records_ = [&owner, &x](int32_t record_no) { return owner.KeyImage(x, record_no); };
      key_.resize(static_cast<size_t>(x.image_keys.RecordSize()));
    } else {
      records_ = owner.accessor_;
    }
  }
  // A record image as the searches compare it. Valid until the next call.
  const uint8_t* Key(const uint8_t* record) {
    if (!by_images_) return record;
    x_.keys.ExtractKeyImage(record, x_.image_keys, key_.data());
    return key_.data();
  }
  // Over the body as it is now.
  TIndexSearcher Searcher() const { return TIndexSearcher(Keys(), x_.body, records_); }
  const TKeyComparer& Keys() const { return by_images_ ? x_.image_keys : x_.keys; }
  const uint8_t* Entry(int32_t record_no) const { return records_(record_no); }

 private:
  Index& x_;
  bool by_images_;
  TRecordAccessor records_;
  std::vector<uint8_t> key_;
};

TTableIndexes::Index& TTableIndexes::At(int index) {
  if (index < 0 || index >= IndexCount()) {
    throw Exception("Error in TFrimDataManager - index number " + std::to_string(index) + " out of range, index count = " +
                    std::to_string(IndexCount()) + ".");
  }
  return indexes_[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------
// Definitions

int TTableIndexes::IndexOf(std::string_view name) const {
  // Linear and case-insensitive; returns -1 when no index has that name.
  for (size_t i = 0; i < indexes_.size(); ++i) {
    if (AnsiSameText(indexes_[i].header.Name, name)) return static_cast<int>(i);
  }
  return -1;
}

void TTableIndexes::AppendIndex(IndexHeaderType header) {
  indexes_.emplace_back(std::move(header), dm_.Layout());
  // Only persistent definitions make the index file stale; temporary ones never reach it.
  if (!IsTemporaryName(indexes_.back().header.Name)) file_current_ = false;
}

void TTableIndexes::AddDefaultIndexes(bool auto_indexes) {
  const TRecordLayout& layout = dm_.Layout();
  const TIndexKeyField id_field{kRecordIdKeyField, false, false};
  // The record-ID index always comes first: it is named "@" plus the auto-increment field name and
  // is unique over the record-ID key field.
  AppendIndex(MakeIndexHeader("@" + dm_.Header().AutoIncFieldName, layout, std::span(&id_field, 1),
                              TIndexOptions{ixUnique}));
  if (!auto_indexes) return;
  for (int f = 0; f < layout.FieldCount(); ++f) {
    const TFieldHeader& field = layout.Field(f);
    // Byte, BLOB and non-indexable fields get no automatic index. String fields also get a second
    // "@@" index with the case-insensitive option.
    if (field.Type == ftBytes || IsBlobType(field.Type) || !FieldTypeTraits(field.Type).Indexable) continue;
    const TIndexKeyField key{f, false, false};
    AppendIndex(MakeIndexHeader("@" + field.Name, layout, std::span(&key, 1), TIndexOptions{}));
    if (field.Type == ftString || field.Type == ftWideString) {
      AppendIndex(MakeIndexHeader("@@" + field.Name, layout, std::span(&key, 1), TIndexOptions{ixCaseInsensitive}));
    }
  }
}

void TTableIndexes::CreateIndexes(const TIndexDefs& defs, bool auto_indexes) {
  FreeIndexes();
  AddDefaultIndexes(auto_indexes);
  for (int i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = defs[i];
    // Definitions whose name starts with '@' are skipped, so automatic indexes come only from
    // AddDefaultIndexes.
    if (!def.Name().empty() && def.Name()[0] == '@') continue;
    InternalAddIndex(def.Name(), def.Fields(), false, def.CaseInsFields(), def.DescFields(), def.Options());
  }
  file_current_ = false;
}

void TTableIndexes::InternalAddIndex(const std::string& name, const std::string& fields, bool save,
                                     const std::string& case_insensitive_fields,
                                     const std::string& descending_fields, TIndexOptions options) {
  const std::vector<std::string> names = SplitFieldNames(fields);
  const std::vector<std::string> down = SplitFieldNames(descending_fields);
  const std::vector<std::string> caseless = SplitFieldNames(case_insensitive_fields);
  std::vector<TIndexKeyField> keys;
  for (const std::string& field : names) {
    const int number = dm_.InternalGetFieldNo(field, false);
    // A result of -2 ends the add with error 1067, naming the field; a result of -1 is keyed as
    // the record ID.
    if (number == -2) throw FTblException(1067, "", {field});
    // A field is descending or caseless when the options say so for all fields, or when the
    // matching list names it.
    keys.push_back({number == -1 ? kRecordIdKeyField : number,
                    options.Contains(ixDescending) || ContainsName(down, field),
                    options.Contains(ixCaseInsensitive) || ContainsName(caseless, field)});
  }
  if (name.empty()) throw Exception(std::string(kAdd) + "name is empty.");
  // Tables of version 4.49 or below allow index names of 20 characters, later ones 255.
  const size_t limit = dm_.Header().Version <= 4.49 ? 20 : 255;
  if (name.size() > limit) throw Exception(std::string(kAdd) + "name length > ." + "253");
  if (keys.empty()) throw Exception(std::string(kAdd) + "empty field name list");
  // Duplicate names are found case-insensitively.
  if (IndexOf(name) >= 0) throw Exception(std::string(kAdd) + "index \"" + name + "\" already exists!");
  // A new index keeps to the names CreateTable accepts, or the next restructure would refuse the table.
  if (save) CheckIndexName(name);
  AppendIndex(MakeIndexHeader(name, dm_.Layout(), keys, options));
  try {
    // A unique index over keys that already repeat would promise what the
    // records break: every later post of those records would fail. Any
    // other index is built when first used: a query's ordering may only
    // ever sort the few records that pass its condition.
    const Index& added = indexes_.back();
    if (IsUnique(added.header)) {
      BuildIndex(IndexCount() - 1);
      // The body is sorted, so equal keys are neighbours and n-1 comparisons find any repeat: a
      // body 4, 1, 7 compares record 4 with 1, then 1 with 7. FetchRecord's two slots keep both
      // pointers valid for each comparison.
      for (size_t p = 1; p < added.body.size(); ++p) {
        const uint8_t* before = FetchRecord(added.body[p - 1]);
        const uint8_t* here = FetchRecord(added.body[p]);
        if (added.keys.Compare(before, here) == 0) {
          throw Exception(std::string(kAdd) + "unique index \"" + name + "\" cannot be added: records " +
                          std::to_string(std::min(added.body[p - 1], added.body[p])) + " and " +
                          std::to_string(std::max(added.body[p - 1], added.body[p])) + " have the same key.");
        }
      }
    }
  } catch (...) {
    // Whatever fails after AppendIndex, the new definition is removed again before the exception
    // goes on.
    indexes_.pop_back();
    throw;
  }
  // Saving needs both the caller's request and a persistent name.
  if (save && !IsTemporaryName(name)) SaveIndexes(false);
}

std::string TTableIndexes::CreateTemporaryIndex(const std::string& fields, const std::string& case_insensitive_fields,
                                                const std::string& descending_fields) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> number(0, 99999);
  std::string name;
  // Draws numbers from 0 to 99999 until the name is free, so the loop can end only while some
  // number is unused.
  do {
    name = "$_IDX_" + std::to_string(number(random));
  } while (IndexOf(name) >= 0);
  // The index is added unsaved and, not being unique, is built on its first read.
  InternalAddIndex(name, fields, false, case_insensitive_fields, descending_fields, TIndexOptions{});
  return name;
}

int TTableIndexes::DeleteIndex(const std::string& name, bool save) {
  if (!dm_.Active()) throw Exception(std::string(kDelete) + "table is not opened.");
  if (name.empty()) throw Exception(std::string(kDelete) + "name is empty.");
  const int position = IndexOf(name);
  if (position < 0) throw Exception(std::string(kDelete) + "index \"" + name + "\" doesn't exist!");
  // At least one index must remain.
  if (IndexCount() == 1) throw Exception("TFrimDataManager.DeleteIndex - last index deleted!");
  const bool persistent = !IsTemporaryName(indexes_[static_cast<size_t>(position)].header.Name);
  // The removed index's former position is returned; later indexes have moved down by one.
  indexes_.erase(indexes_.begin() + position);
  if (persistent) {
    file_current_ = false;
    if (save) SaveIndexes(false);
  }
  return position;
}

void TTableIndexes::ConvertFromVersion(double old_version) {
  // Only tables older than 2.099 are converted. Each string field with an "@" index but no "@@"
  // one gets a case-insensitive "@@" index appended.
  if (old_version >= 2.099) return;
  const TRecordLayout& layout = dm_.Layout();
  for (int f = 0; f < layout.FieldCount(); ++f) {
    const TFieldHeader& field = layout.Field(f);
    if (field.Type != ftString && field.Type != ftWideString) continue;
    if (IndexOf("@" + field.Name) < 0 || IndexOf("@@" + field.Name) >= 0) continue;
    const TIndexKeyField key{f, false, true};
    AppendIndex(MakeIndexHeader("@@" + field.Name, layout, std::span(&key, 1), TIndexOptions{ixCaseInsensitive}));
  }
}

void TTableIndexes::FreeIndexes() {
  indexes_.clear();
  // Clears the two fetched record copies along with the definitions.
  fetched_[0].clear();
  fetched_[1].clear();
  file_current_ = false;
}

// ---------------------------------------------------------------------------
// Building

void TTableIndexes::BuildIndex(int index) {
  Index& x = At(index);
  // A built body is reused as it is; this check makes every caller's build lazy.
  if (x.built) return;
  // Images are recomputed from scratch, so none from an older state of the table survives.
  x.images.clear();
  x.image_known.clear();
  if (x.KeepsImages()) {
    // Every key is copied out once, in record order, and the copies sorted.
    const int32_t records = dm_.RecordCount();
    PrepareImages(x);
    const size_t width = static_cast<size_t>(x.image_keys.RecordSize());
    TRecordViewer viewer(dm_);
    // Extracting in record order reads each record once.
    for (int32_t r = 0; r < records; ++r) {
      x.keys.ExtractKeyImage(viewer.View(r).data(), x.image_keys, x.images.data() + static_cast<size_t>(r) * width);
    }
    std::fill(x.image_known.begin(), x.image_known.end(), uint8_t{1});
    // The sort's accessor addresses the contiguous images, width bytes per record.
    const TRecordAccessor images = [&](int32_t r) { return x.images.data() + static_cast<size_t>(r) * width; };
    x.body = BuildIndexBody(records, x.image_keys, images);
    x.built = true;
    return;
  }
  // Comparisons look at the records where the cache holds them: copying two
  // whole records for each of n log n comparisons cost more than the sort.
  TRecordViewer first(dm_);
  TRecordViewer second(dm_);
  bool use_first = true;
  // Two viewers alternate so that both records of a comparison stay readable together; a third
  // call reuses the first viewer.
  const TRecordAccessor in_cache = [&](int32_t record_no) {
    TRecordViewer& viewer = use_first ? first : second;
    use_first = !use_first;
    return viewer.View(record_no).data();
  };
  x.body = BuildIndexBody(dm_.RecordCount(), x.keys, in_cache);
  x.built = true;
}

void TTableIndexes::BuildUnbuiltIndexes() {
  // A temporary index (a query's ORDER BY) is built when it is first read:
  // building it for a change would then cost every later insert its upkeep.
  for (int i = 0; i < IndexCount(); ++i) {
    if (!IsTemporaryName(indexes_[static_cast<size_t>(i)].header.Name)) BuildIndex(i);
  }
}

void TTableIndexes::Announce(int percent, bool start, bool finish) {
  if (progress_) progress_(percent, start, finish);
}

void TTableIndexes::RebuildAll() {
  // Reports the start, then (i+1)*100/count after each index: with 4 indexes that is 25, 50, 75
  // and 100. With no indexes the loop never divides.
  Announce(0, true, false);
  const int count = IndexCount();
  try {
    for (int i = 0; i < count; ++i) {
      // Clearing built makes BuildIndex redo even bodies that looked current.
      indexes_[static_cast<size_t>(i)].built = false;
      BuildIndex(i);
      Announce((i + 1) * 100 / count, false, false);
    }
  } catch (...) {
    // Whoever shows the progress must hear the end, also of a failed build.
    Announce(100, false, true);
    throw;
  }
  Announce(100, false, true);
}

std::span<const int32_t> TTableIndexes::Body(int index) {
  // The span points into the body and lasts until that body or the index list changes.
  BuildIndex(index);
  return indexes_[static_cast<size_t>(index)].body;
}

bool TTableIndexes::HasStringKey(const Index& index) const {
  const TRecordLayout& layout = dm_.Layout();
  return std::any_of(index.header.FieldNumbers.begin(), index.header.FieldNumbers.end(), [&](int32_t f) {
    // Field numbers outside the layout count as no string key.
    if (f < 0 || f >= layout.FieldCount()) return false;
    const TFieldType type = layout.Field(f).Type;
    return type == ftString || type == ftWideString;
  });
}

// ---------------------------------------------------------------------------
// Searching

int32_t TTableIndexes::FindRecordPosition(int index, int32_t record_no) {
  BuildIndex(index);
  Index& x = indexes_[static_cast<size_t>(index)];
  Search search(*this, x);
  // With images, the entry is the stored image of record_no, which stays in place. Without them it
  // comes from a fetch slot that the search's own comparisons would overwrite, so an owned copy is
  // used instead.
  const uint8_t* key = search.Entry(record_no);
  std::vector<uint8_t> image;
  if (!x.KeepsImages()) {
    image = RecordImage(record_no);
    key = image.data();
  }
  return search.Searcher().FindRecord(key, record_no);
}

int32_t TTableIndexes::FindKey(int index, std::span<const uint8_t> key, const TKeySearch& search) {
  BuildIndex(index);
  Index& x = indexes_[static_cast<size_t>(index)];
  // The key is laid out like a whole record, so the buffer must be at least one record long; Key()
  // turns it into an image when the index keeps images.
  if (key.size() < static_cast<size_t>(dm_.RecordSize())) throw Exception("Error in TFrimDataManager - key buffer too short");
  Search over(*this, x);
  return over.Searcher().FindKey(over.Key(key.data()), search);
}

int TTableIndexes::CompareKeys(int index, std::span<const uint8_t> a, std::span<const uint8_t> b, int key_fields,
                               bool partial) const {
  // Compares record-layout buffers with the index's own key order, never images; key_fields and
  // partial are passed on to the comparer.
  const Index& x = indexes_.at(static_cast<size_t>(index));
  const size_t size = static_cast<size_t>(x.keys.RecordSize());
  if (a.size() < size || b.size() < size) throw Exception("Error in TFrimDataManager - key buffer too short");
  return x.keys.Compare(a.data(), b.data(), key_fields, partial);
}

std::optional<TKeyViolation> TTableIndexes::FindKeyViolation(std::span<const uint8_t> record) {
  if (record.size() < static_cast<size_t>(dm_.RecordSize())) throw Exception("Error in TFrimDataManager - record buffer too short");
  const int32_t id_offset = dm_.Layout().RecordIdOffset();
  int32_t id;
  // The record ID is copied out byte by byte, because its offset need not be aligned for an
  // int32_t.
  std::memcpy(&id, record.data() + id_offset, 4);
  for (int i = 0; i < IndexCount(); ++i) {
    if (!IsUnique(indexes_[static_cast<size_t>(i)].header)) continue;
    BuildIndex(i);
    Index& x = indexes_[static_cast<size_t>(i)];
    Search search(*this, x);
    const uint8_t* key = search.Key(record.data());
    // The last of the run of equal keys; walk the run back for another record.
    for (int32_t p = search.Searcher().FindKey(key, TKeySearch{}); p >= 0; --p) {
      const int32_t record_no = x.body[static_cast<size_t>(p)];
      // Equal keys are contiguous, so the walk stops at the first entry whose key differs.
      if (search.Keys().Compare(key, search.Entry(record_no)) != 0) break;
      const uint8_t* other = FetchRecord(record_no);
      int32_t other_id;
      std::memcpy(&other_id, other + id_offset, 4);
      // A record with the same ID is this record itself, so only a different ID breaks uniqueness.
      // The result carries the index number, its name and the clashing record.
      if (other_id != id) return TKeyViolation{i, x.header.Name, record_no};
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Maintenance

bool TTableIndexes::MaintainAllOnInsert(int32_t record_no) {
  const uint64_t now = clock_();
  // An insert within kBurstIntervalMs of the previous one extends the burst; the first insert, or
  // one after a longer pause, resets it to zero.
  if (inserted_before_ && now - last_insert_ms_ < kBurstIntervalMs) {
    ++burst_inserts_;
  } else {
    burst_inserts_ = 0;
  }
  inserted_before_ = true;
  last_insert_ms_ = now;
  // Record numbers above kSmallTableRecords always keep every index. Below that, once a burst
  // exceeds kBurstInserts only the current index is kept, and the others are rebuilt on next use.
  return record_no > kSmallTableRecords || burst_inserts_ <= kBurstInserts;
}

int32_t TTableIndexes::RecordAdded(int32_t record_no, std::span<const uint8_t> record, int32_t current_index) {
  // Expects the table's record count to include record_no already: StoreImage sizes the image
  // arrays by it.
  const bool maintain_all = MaintainAllOnInsert(record_no);
  int32_t position = record_no;
  for (int i = 0; i < IndexCount(); ++i) {
    Index& x = indexes_[static_cast<size_t>(i)];
    // A skipped index loses built, since its body now lacks the new record.
    if (!x.built || !(maintain_all || i == current_index)) {
      x.built = false;
      continue;
    }
    Search search(*this, x);
    const int32_t at = search.Searcher().InsertPosition(search.Key(record.data()));
    x.body.insert(x.body.begin() + at, record_no);
    StoreImage(x, record_no, record.data());
    // Records the new record's place in the current index; with no usable current index, the
    // record number itself is returned.
    if (i == current_index) position = at;
  }
  // A current index that was unbuilt was skipped above, so FindRecordPosition builds it, new
  // record included, and then locates the record.
  if (current_index >= 0 && current_index < IndexCount() && !IsBuilt(current_index)) {
    position = FindRecordPosition(current_index, record_no);
  }
  return position;
}

void TTableIndexes::RecordModified(int32_t record_no, std::span<const uint8_t> old_record,
                                   std::span<const uint8_t> new_record) {
  for (Index& x : indexes_) {
    if (!x.built) continue;
    if (x.keys.Compare(old_record.data(), new_record.data()) != 0) {
      // The cache (and the key image) still hold the old key, so the body is
      // sorted by it.
      Search search(*this, x);
      const int32_t at = search.Searcher().FindRecord(search.Key(old_record.data()), record_no);
      // A body that does not hold the record where its old key says is marked unbuilt instead of
      // patched.
      if (at < 0) {
        x.built = false;
        continue;
      }
      // Erasing first keeps the record's stale image out of the comparisons that place the new
      // key.
      x.body.erase(x.body.begin() + at);
      const int32_t to = search.Searcher().InsertPosition(search.Key(new_record.data()));
      x.body.insert(x.body.begin() + to, record_no);
    }
    // Equal keys may still differ in their bytes (letter case, say).
    if (static_cast<size_t>(record_no) < x.image_known.size()) StoreImage(x, record_no, new_record.data());
  }
}

bool TTableIndexes::RecordDeleted(int32_t record_no) {
  // Must run while the record is still in the table, since its key is read from the stored record
  // to find each body entry.
  if (record_no < 0 || record_no >= dm_.RecordCount()) return false;
  const std::vector<uint8_t> image = RecordImage(record_no);
  for (Index& x : indexes_) {
    if (!x.built) continue;
    Search search(*this, x);
    const int32_t at = search.Searcher().FindRecord(search.Key(image.data()), record_no);
    // Returns false when a built index has no entry for the record.
    if (at < 0) return false;
    x.body.erase(x.body.begin() + at);
  }
  return true;
}

bool TTableIndexes::RecordMoved(int32_t from, int32_t to) {
  // A record moves only to a lower number: to must be below from, and both must lie within the
  // table.
  if (from < 0 || from >= dm_.RecordCount() || to < 0 || to >= from) return false;
  const std::vector<uint8_t> image = RecordImage(from);
  for (Index& x : indexes_) {
    if (!x.built) continue;
    Search search(*this, x);
    const int32_t at = search.Searcher().FindRecord(search.Key(image.data()), from);
    if (at < 0) return false;
    // Only the entry is renumbered; its position stays, since the record's key is unchanged.
    x.body[static_cast<size_t>(at)] = to;
    // `from` is the last record: its key image takes `to`'s place and goes.
    if (x.KeepsImages()) {
      const size_t width = static_cast<size_t>(x.image_keys.RecordSize());
      std::copy_n(x.images.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(from) * width), width,
                  x.images.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(to) * width));
      x.image_known[static_cast<size_t>(to)] = x.image_known[static_cast<size_t>(from)];
      x.image_known[static_cast<size_t>(from)] = 0;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The index file

bool TTableIndexes::ReadIndexFile(bool& rebuild, int& dropped_auto) {
  TAbstractFile* file = dm_.IndexFile();
  if (!file) return false;
  const int64_t size = file->GetSize();
  // A missing file, a file too short for its header, or a header that fails to decode all make the
  // file invalid (false).
  if (size < static_cast<int64_t>(kIndexFileHeaderSize)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file->SetPosition(0);
  file->ReadBuffer(bytes.data(), size);
  const std::optional<TIndexFileHeader> head = DecodeIndexFileHeader(bytes);
  if (!head || head->IndexCount <= 0) return false;
  size_t offset = kIndexFileHeaderSize;
  std::vector<IndexHeaderType> headers;
  // Each header takes at least a name slot and a count, so a count the file
  // cannot hold fails on the first missing header, never by allocating.
  for (int32_t i = 0; i < head->IndexCount; ++i) {
    std::optional<IndexHeaderType> h = DecodeIndexHeader(bytes, offset, head->Version, dm_.Layout());
    if (!h) return false;
    // Counted for every '@' definition read, even when a later header fails; LoadIndexes uses the
    // count to tell whether the file had automatic field indexes besides the record-ID one.
    if (h->Name[0] == '@') ++dropped_auto;
    headers.push_back(std::move(*h));
  }
  // Definitions are appended only after every header has decoded, so a broken file adds none.
  for (IndexHeaderType& h : headers) AppendIndex(std::move(h));
  const int32_t records = dm_.RecordCount();
  file_change_counter_ = head->ChangeCounter;
  if (records == 0) {
    // With no records every body is empty, and so already built.
    for (Index& x : indexes_) x.built = true;
    return true;
  }
  const size_t body_bytes = static_cast<size_t>(records) * 4;
  // A stale change counter, or too few bytes for one body of records*4 bytes per index, keeps the
  // definitions but asks for a rebuild. For example, 10 records and 3 indexes need 120 bytes after
  // the headers.
  if (head->ChangeCounter != dm_.Header().ChangeCounter || (bytes.size() - offset) / body_bytes < indexes_.size()) {
    rebuild = true;
    return true;
  }
  for (Index& x : indexes_) {
    x.body.resize(static_cast<size_t>(records));
    std::memcpy(x.body.data(), bytes.data() + offset, body_bytes);
    offset += body_bytes;
    x.built = true;
    // A body that is not a permutation of 0..records-1 is loaded but triggers a full rebuild.
    if (!IsRecordPermutation(x.body, records)) rebuild = true;
  }
  return true;
}

void TTableIndexes::LoadIndexes() {
  FreeIndexes();
  bool rebuild = false;
  int dropped_auto = 0;
  bool valid = ReadIndexFile(rebuild, dropped_auto);
  if (!valid) {
    // A damaged file keeps none of its definitions.
    indexes_.clear();
    // Automatic field indexes are recreated only when the file held more than one '@' definition.
    AddDefaultIndexes(dropped_auto > 1);
    rebuild = true;
  }
  stored_fingerprint_ = ReadCollationFile();
  // The order of string keys depends on the collation, so a changed fingerprint can leave those
  // bodies sorted in an order the current collation disagrees with.
  const bool collation_changed = stored_fingerprint_ != KeyCollationFingerprint();
  // Only a valid file that needs no rebuild matches memory.
  file_current_ = valid && !rebuild;
  if (rebuild) {
    RebuildAll();
  } else if (collation_changed) {
    for (Index& x : indexes_) {
      // Only string-keyed indexes are rebuilt; the others keep their loaded bodies.
      if (HasStringKey(x)) x.built = false;
    }
    BuildUnbuiltIndexes();
    file_current_ = false;
  }
  // Writes back when the file was invalid or the collation changed, unless the table is read-only.
  // A counter mismatch alone leaves the file stale for SaveDue to report.
  if (!dm_.ReadOnly() && (!valid || collation_changed)) SaveIndexes(false);
}

bool TTableIndexes::SaveDue() const {
  // True when the table is writable, has an index file, and that file lags either the definitions
  // or the header's change counter.
  return !dm_.ReadOnly() && dm_.IndexFile() && !(file_current_ && file_change_counter_ == dm_.Header().ChangeCounter);
}

void TTableIndexes::SaveIndexes(bool only_if_stale) {
  if (dm_.ReadOnly() || !dm_.IndexFile()) return;
  const bool counter_current = file_change_counter_ == dm_.Header().ChangeCounter;
  // With only_if_stale false the index file is always rewritten; with true, it is rewritten only
  // when it lags.
  if (!(only_if_stale && file_current_ && counter_current)) WriteIndexFile();
  const std::string fingerprint = KeyCollationFingerprint();
  // The collation file is written separately, whenever the stored fingerprint differs from the
  // current one.
  if (stored_fingerprint_ != fingerprint) WriteCollationFile(fingerprint);
}

void TTableIndexes::WriteIndexFile() {
  const double version = dm_.Header().Version;
  const int32_t records = dm_.RecordCount();
  std::vector<uint8_t> bytes;
  int32_t persistent = 0;
  // The count written must match the headers actually encoded, so temporary indexes are left out
  // of both.
  for (const Index& x : indexes_) persistent += IsTemporaryName(x.header.Name) ? 0 : 1;
  bytes = EncodeIndexFileHeader({dm_.Header().ChangeCounter, persistent, version});
  for (const Index& x : indexes_) {
    if (!IsTemporaryName(x.header.Name)) EncodeIndexHeader(x.header, version, bytes);
  }
  // With no records no bodies are written, which matches ReadIndexFile's handling of an empty
  // table.
  if (records > 0) {
    for (int i = 0; i < IndexCount(); ++i) {
      if (IsTemporaryName(indexes_[static_cast<size_t>(i)].header.Name)) continue;
      // Bodies follow all the headers in the same order, records*4 bytes each; BuildIndex first
      // fills any unbuilt one.
      BuildIndex(i);
      const std::vector<int32_t>& body = indexes_[static_cast<size_t>(i)].body;
      const size_t at = bytes.size();
      bytes.resize(at + body.size() * 4);
      std::memcpy(bytes.data() + at, body.data(), body.size() * 4);
    }
  }
  TAbstractFile* file = dm_.IndexFile();
  // Truncating first leaves no tail from a longer earlier file.
  file->SetSize(0);
  file->SetPosition(0);
  file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  file->Flush();
  // The file now matches memory and the current change counter.
  file_change_counter_ = dm_.Header().ChangeCounter;
  file_current_ = true;
}

std::string TTableIndexes::ReadCollationFile() {
  const std::string name = dm_.FileName(kCollationFileExtension);
  TTableFileStores& stores = dm_.Stores();
  const TFileStoreMode mode = dm_.FileStoreMode();
  // A missing file yields empty text.
  if (!stores.FileExists(name, mode)) return {};
  TAbstractFile* file = stores.OpenFile(name, mode, false, true, false);
  std::string text;
  try {
    // A fingerprint is a short line; anything longer is not one.
    const int64_t size = std::min<int64_t>(file->GetSize(), 4096);
    text.resize(static_cast<size_t>(size));
    file->SetPosition(0);
    file->ReadBuffer(text.data(), size);
  } catch (...) {
    // The file is closed on both the failing and the normal path.
    stores.CloseFile(file, mode);
    throw;
  }
  stores.CloseFile(file, mode);
  return text;
}

void TTableIndexes::WriteCollationFile(const std::string& fingerprint) {
  const std::string name = dm_.FileName(kCollationFileExtension);
  TTableFileStores& stores = dm_.Stores();
  const TFileStoreMode mode = dm_.FileStoreMode();
  TAbstractFile* file = stores.OpenFile(name, mode, true, false, false);
  try {
    file->SetSize(0);
    file->SetPosition(0);
    file->WriteBuffer(fingerprint.data(), static_cast<int64_t>(fingerprint.size()));
    file->Flush();
  } catch (...) {
    stores.CloseFile(file, mode);
    throw;
  }
  stores.CloseFile(file, mode);
  // The fingerprint is recorded only after the write succeeds, so a failed write is tried again on
  // the next save.
  stored_fingerprint_ = fingerprint;
}

}  // namespace frim
