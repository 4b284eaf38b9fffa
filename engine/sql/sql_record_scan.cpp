/*
 * Reads a table's record images straight from its data manager's record cache, for statements that
 * visit rows in bulk. LoadRecordValue turns one stored field into a Value the way the dataset
 * field would, or reports that it cannot. TRecordScan takes a snapshot of record numbers at
 * First(), either the current index's body or plain numbering, and Enter() keeps the cache page of
 * the current record locked so the span it holds stays valid, moving the lock only when the walk
 * crosses a page. Read falls back to positioning the dataset by bookmark, and TRecordScanSource
 * hands Read to expressions.
 */
#include "engine/sql/sql_record_scan.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <algorithm>

#include "engine/access/frim_engine.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/platform/datetime.h"
#include "engine/platform/text.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_access.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_indexes.h"
#include "engine/storage/records_array.h"
#include "engine/platform/exception.h"

namespace frim {

namespace {

// Copies the first sizeof(T) bytes of the span into a T with memcpy, so record bytes need no
// alignment; the span must hold at least that many bytes.
template <typename T>
T Native(std::span<const uint8_t> bytes) {
  T v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

}  // namespace

// Returns true with out set for the record ID, for every NULL field of a type handled here, and
// for non-NULL strings, integers, booleans, floats, currency and date-time values; any other case
// leaves out untouched and returns false. The NULL cases break out of the switch to the shared
// SetNull at the end.
bool LoadRecordValue(const TRecordLayout& layout, std::span<const uint8_t> record, int layout_field, Value& out) {
  // Only read here; the view's setters are never called.
  TFieldAccess access(layout, std::span<uint8_t>(const_cast<uint8_t*>(record.data()), record.size()));
  if (layout.IsRecordIdField(layout_field)) {
    out.SetAutoInc(access.RecordId());
    return true;
  }
  const TFieldType type = layout.Field(layout_field).Type;
  const bool null = access.IsNull(layout_field);
  uint8_t bytes[8];
  switch (type) {
    case ftString:
    case ftFixedChar: {
      if (null) break;
      // As the string field reads it: the stored text up to its first zero byte.
      const int size = layout.Field(layout_field).Size;
      // The buffer has the field's declared size; when the stored text fills all Size bytes, the
      // std::string's own terminator after the last byte still stops strlen.
      std::string text(static_cast<size_t>(size), '\0');
      access.GetFieldData(layout_field, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
      text.resize(std::strlen(text.c_str()));
      out.SetString(StringToUtf8(text));
      return true;
    }
    case ftSmallint:
      if (null) break;
      out.SetSmallInt(static_cast<int16_t>(*access.GetInteger(layout_field)));
      return true;
    case ftWord:
      if (null) break;
      out.SetWord(static_cast<uint16_t>(*access.GetInteger(layout_field)));
      return true;
    case ftInteger:
      if (null) break;
      out.SetInteger(static_cast<int32_t>(*access.GetInteger(layout_field)));
      return true;
    case ftLargeint:
      if (null) break;
      out.SetLargeInt(*access.GetInteger(layout_field));
      return true;
    case ftBoolean:
      if (null) break;
      out.SetBoolean(*access.GetBoolean(layout_field));
      return true;
    case ftFloat:
      if (null) break;
      out.SetFloat(*access.GetFloat(layout_field));
      return true;
    case ftCurrency:
      if (null) break;
      out.SetCurrency(*access.GetFloat(layout_field));
      return true;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (null) break;
      // As the date-time field converts its stored form.
      access.GetFieldData(layout_field, bytes);
      TDateTime value;
      if (type == ftDate) {
        // A date is stored as an int32 day number, taken as a time stamp at time zero.
        value = TimeStampToDateTime(TTimeStamp{0, Native<int32_t>(bytes)});
      } else if (type == ftTime) {
        // A time is stored as int32 milliseconds and scaled to a fraction of a day: half of
        // kMSecsPerDay gives 0.5.
        value = static_cast<double>(Native<int32_t>(bytes)) / kMSecsPerDay;
      } else {
        // A date-time is a double count of milliseconds: it is rounded, then split into whole days
        // and the rest; floor keeps the rest in 0..kMSecsPerDay-1 even for negative counts, so 2.5
        // times kMSecsPerDay gives day 2 and half a day.
        const double ms = std::round(Native<double>(bytes));
        const double day = std::floor(ms / kMSecsPerDay);
        value = TimeStampToDateTime(
            TTimeStamp{static_cast<int32_t>(ms - day * kMSecsPerDay), static_cast<int32_t>(day)});
      }
      out.SetDayTime(type, value);
      return true;
    }
    default:
      // BLOBs keep no bytes in the record: only their NULL flag is here.
      if (null && IsBlobType(type)) break;
      return false;
  }
  out.SetNull(type);
  return true;
}

// --- TRecordScan ---

TRecordScan::TRecordScan(TFrimTable& table, bool record_order) : table_(table), record_order_(record_order) {}

// Unlock can throw; the catch keeps the exception from leaving the destructor.
TRecordScan::~TRecordScan() {
  try {
    Unlock();
  } catch (...) {
    // The page stays locked; the cache only holds one page more.
  }
}

void TRecordScan::Load() {
  TFrimDataManager& dm = *table_.DataManager();
  std::lock_guard<std::recursive_mutex> lock(dm.Lock());
  if (record_order_) {
    // With record order the numbers are 0..RecordCount()-1; a negative count gives an empty walk.
    order_.resize(static_cast<size_t>(std::max(dm.RecordCount(), 0)));
    std::iota(order_.begin(), order_.end(), 0);
  } else {
    auto& indexes = static_cast<TTableIndexes&>(dm.Indexes());
    int index = table_.CurrentIndex();
    // An out-of-range current index falls back to index 0. The index is built before its body is
    // copied, so the walk sees it current and is not changed by later index updates.
    if (index < 0 || index >= indexes.IndexCount()) index = 0;
    indexes.BuildIndex(index);
    const std::span<const int32_t> body = indexes.Body(index);
    order_.assign(body.begin(), body.end());
  }
  const TRecordLayout& layout = dm.Layout();
  layout_fields_.clear();
  for (int i = 0; i < table_.FieldCount(); ++i) {
    // Dataset field numbers count from 1; a number of 0 or below maps to -1, which Read always
    // sends through the dataset.
    const int f = table_.Fields()[i].FieldNo() - 1;
    layout_fields_.push_back(f >= 0 && f <= layout.FieldCount() ? f : -1);
  }
}

void TRecordScan::Unlock() {
  if (locked_ < 0) return;
  TFrimDataManager* dm = table_.DataManager();
  const int32_t locked = locked_;
  // Reset before the cache is asked to unlock, so a throwing UnlockRecordPage is not tried again
  // by the destructor.
  locked_ = -1;
  record_ = {};
  // A cache made again since (the table reopened) holds no lock of ours.
  if (dm == nullptr || dm->Records() != records_) return;
  std::lock_guard<std::recursive_mutex> lock(dm->Lock());
  records_->UnlockRecordPage(locked);
}

void TRecordScan::Enter() {
  TFrimDataManager& dm = *table_.DataManager();
  std::lock_guard<std::recursive_mutex> lock(dm.Lock());
  const int32_t record_no = order_[at_];
  // The lock moves when nothing is locked, the cache was replaced, or the record lies on another
  // page: with 10 records per page and record 23 locked, record 27 (page 2) keeps it and record 30
  // (page 3) moves it.
  if (locked_ < 0 || dm.Records() != records_ || record_no / per_page_ != locked_ / per_page_) {
    Unlock();
    records_ = dm.Records();
    if (records_ == nullptr) throw Exception("TRecordScan - the table is not open.");
    // At least 1, so the page division never divides by zero.
    per_page_ = std::max(records_->RecordsPerPage(), 1);
    records_->LockRecordPage(record_no);
    locked_ = record_no;
  }
  // Points into the page locked above; valid until the next Unlock or Enter.
  record_ = std::span<const uint8_t>(records_->RecordPtr(record_no), static_cast<size_t>(dm.RecordSize()));
}

void TRecordScan::First() {
  // Drops the page of an earlier walk and takes a fresh snapshot, so records appended since the
  // last First() are included.
  Unlock();
  Load();
  at_ = 0;
  if (!Eof()) Enter();
}

void TRecordScan::Next() {
  // At the end Next does nothing; stepping past the last record releases its page.
  if (Eof()) return;
  ++at_;
  if (Eof()) {
    Unlock();
  } else {
    Enter();
  }
}

int32_t TRecordScan::RecordId() const {
  // Needs a current record: reads the 4 ID bytes at the layout's record-ID offset of the cached
  // image.
  return Native<int32_t>(record_.subspan(static_cast<size_t>(table_.DataManager()->Layout().RecordIdOffset()), 4));
}

TBookmark TRecordScan::Bookmark() const {
  const int32_t id = RecordId();
  // The bookmark is the ID's 4 bytes in native order, the form Read hands to GotoBookmark.
  TBookmark mark(4);
  std::memcpy(mark.data(), &id, 4);
  return mark;
}

void TRecordScan::Read(int field, Value& out) {
  // at() throws std::out_of_range for a field index outside the dataset's fields as of the last
  // Load.
  const int f = layout_fields_.at(static_cast<size_t>(field));
  if (f >= 0 && LoadRecordValue(table_.DataManager()->Layout(), record_, f, out)) return;
  // The dataset reads what the image cannot give.
  table_.GotoBookmark(Bookmark());
  LoadValue(table_.Fields()[field], out);
}

// --- TRecordScanSource ---

TRecordScanSource::TRecordScanSource(TRecordScan& scan, std::string table_name, std::string alias)
    : scan_(scan), fields_(scan.Table(), std::move(table_name), std::move(alias)) {}

int TRecordScanSource::FindColumns(std::string_view qualifier, std::string_view name, int& index) const {
  // Names, types and sizes come from the table's dataset fields and only values from the scan, so
  // an index found here is the dataset field index Read takes.
  return fields_.FindColumns(qualifier, name, index);
}

void TRecordScanSource::ReadColumn(int index, Value& out) const { scan_.Read(index, out); }

TFieldType TRecordScanSource::ColumnType(int index) const { return fields_.ColumnType(index); }

int TRecordScanSource::ColumnSize(int index) const { return fields_.ColumnSize(index); }

}  // namespace frim
