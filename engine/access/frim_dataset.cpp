/*
 * Provides a table cursor over a TFrimDataManager. Opening it connects through the session to a
 * TFrimDatabase, registers with that database's manager, obtains the table's data manager and
 * chooses the current index. Navigation runs over visible_, a list of record numbers in the
 * current index's key order that holds only the records passing the master link, the Filter text
 * and any record restrictions. The list is rebuilt when it was invalidated, when the table
 * header's ChangeCounter moved, or when it is no longer in key order. The cursor is kept as
 * position_, on_hole_ and cursor_id_ (a record ID) so it can find its record again after a
 * rebuild. Posts and deletes go through the data manager and patch visible_ in place when the list
 * is current. BLOB edits collect in per-field memory caches that are written at post.
 */
#include "engine/access/frim_dataset.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_engine.h"
#include "engine/access/frim_session.h"
#include "engine/dataset/db_error.h"
#include "engine/dataset/field_type.h"
#include "engine/dataset/name_compare.h"
#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_access.h"
#include "engine/tables/index_sort.h"
#include "engine/tables/key_search.h"
#include "engine/tables/modify_check.h"
#include "engine/tables/record_buffer.h"
#include "engine/tables/table_indexes.h"

namespace frim {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Maps the ConnectDataset result to its text. Any code without a case of its own, including
// kOpenOk, gets the generic "does not exist or some files of table are missed or locked" message.
std::string OpenFailureMessage(int code, const std::string& table) {
  switch (code) {
    case kOpenNoTable: return "TFrimDataset.OpenTable - table " + Quoted(table) + " does not exist.";
    case kOpenWrongPassword: return "TFrimDataset.OpenTable - invalid password.";
    case kOpenNoPassword: return "TFrimDataset.OpenTable - no password specified.";
    default:
      return "TFrimDataset.OpenTable - table " + Quoted(table) +
             " does not exist or some files of table are missed or locked.";
  }
}

// Locate's key values as text, by their variant type.
std::string KeyText(const Variant& value) {
  // All integer kinds go through AsInt64, and floats and currency through FloatToStr; for example,
  // a varByte 7 becomes "7". Any other variant type raises, so the caller must drop clear values
  // first.
  switch (value.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return std::to_string(value.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency: return FloatToStr(value.AsDouble());
    case varDate: return DateTimeToStr(value.AsDateTime());
    case varString: return value.AsString();
    case varBoolean: return value.AsBoolean() ? "true" : "false";
    default:
      throw Exception("TFrimDataset.PrepareAndLocate - Unsupported variant type " +
                      std::to_string(value.VarType()));
  }
}

// Decides whether a value gets quotes in the master condition, and whether non-exact index lookups
// skip case-insensitive indexes.
bool IsTextType(TFieldType type) { return type == ftString || type == ftWideString; }

// Every byte at or below the space character counts as blank, so both "" and " \t" are blank. The
// unsigned cast keeps bytes of 0x80 and above from counting as blank.
bool IsBlankText(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

}  // namespace

// ===== Master link =====

void TFrimMasterDataLink::ActiveChanged() { detail_.MasterChanged(); }

void TFrimMasterDataLink::RecordChanged(TField* field) {
  // Edits of the master record are followed once they are posted.
  if (field) return;
  // MasterChanged itself ignores the call while this dataset is editing or closed.
  detail_.MasterChanged();
}

// ===== Construction and properties =====

TFrimDataSet::TFrimDataSet() = default;

TFrimDataSet::~TFrimDataSet() = default;

void TFrimDataSet::RaiseError(const std::string& message) const { throw Exception(message); }

// Only allowed while the dataset is closed.
void TFrimDataSet::SetTableName(const std::string& name) {
  CheckInactive();
  // Checked before the extension goes: "../T" would otherwise become ".".
  if (!name.empty()) CheckTableName(name);
  table_name_ = StripTableExtension(name);
}

// Closes first, then clears the file name. After this call only the name identifies the database,
// until a file name is set again.
void TFrimDataSet::SetDatabaseName(const std::string& name) {
  Close();
  database_name_ = name;
  database_file_name_.clear();
}

void TFrimDataSet::SetDatabaseFileName(const std::string& file_name) {
  Close();
  database_file_name_ = file_name;
}

void TFrimDataSet::SetSessionName(const std::string& name) {
  Close();
  session_name_ = name;
}

void TFrimDataSet::SetReadOnly(bool read_only) {
  // An unchanged value returns early, so it never closes an open dataset.
  if (read_only == read_only_) return;
  // The data manager also sets it while the dataset opens (a table that can
  // only be read); Active() is still false then.
  if (Active()) Close();
  read_only_ = read_only;
}

// While open, reports the table's own setting. While closed, reports the value kept for creating a
// table.
bool TFrimDataSet::Encrypted() const { return dm_ && Active() ? dm_->Encrypted() : encrypted_; }

TCompressionLevel TFrimDataSet::BLOBCompression() const {
  return dm_ && Active() ? static_cast<TCompressionLevel>(dm_->Header().BLOBCompression) : blob_compression_;
}

void TFrimDataSet::SetBLOBCompression(TCompressionLevel level) {
  // Ignored while open, because the open table's header decides the value.
  if (!Active()) blob_compression_ = level;
}

int32_t TFrimDataSet::BLOBBlockSize() const {
  return dm_ && Active() ? dm_->BLOBBlockSize() : blob_block_size_;
}

void TFrimDataSet::SetBLOBBlockSize(int32_t size) {
  if (!Active()) blob_block_size_ = size;
}

// While open, counts the indexes whose names start with '@' and reports true only for more than
// one. For example, two '@' names give true and one gives false. While closed, returns the stored
// setting.
bool TFrimDataSet::AutoIndexes() const {
  if (!dm_ || !Active()) return auto_indexes_;
  const TTableIndexes& indexes = Indexes();
  int auto_names = 0;
  for (int i = 0; i < indexes.IndexCount(); ++i) {
    if (!indexes.Header(i).Name.empty() && indexes.Header(i).Name[0] == '@') ++auto_names;
  }
  return auto_names > 1;
}

void TFrimDataSet::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

// ===== Locking =====

void TFrimDataSet::EnterOperation(bool write) {
  // Looks the session up without raising. The lock is taken before in_operation_ is set, and
  // locked_raw_ records which lock LeaveOperation has to release.
  TFrimSession* session = TFrimEngine::Instance().Sessions().FindSessionOrNull(session_name_);
  if (session) {
    session->Lock();
    locked_session_ = session;
    locked_raw_ = false;
  } else {
    // An unknown session is reported by the operation itself.
    TFrimEngine::Instance().EngineLock().lock();
    locked_session_ = nullptr;
    locked_raw_ = true;
  }
  in_operation_ = true;
  operation_writes_ = write;
  // If the access scope cannot begin, the lock just taken is released before the exception
  // continues.
  try {
    BeginStoreAccess();
  } catch (...) {
    LeaveOperation();
    throw;
  }
}

// False while no table is open.
bool TFrimDataSet::CloseWrites() const { return dm_ && dm_->CloseWrites(); }

void TFrimDataSet::BeginStoreAccess() {
  // Begins a scope only inside an operation, at most once per operation (access_manager_ is the
  // guard), and only once a database manager is known. ConnectDatabase calls this again after
  // connecting, so an operation that opened the dataset also gets a scope.
  if (!in_operation_ || access_manager_ || !db_manager_) return;
  db_manager_->BeginAccess(operation_writes_);
  access_manager_ = db_manager_;
}

void TFrimDataSet::LeaveOperation() {
  // Runs in the reverse order of EnterOperation: the access scope ends first, then the lock is
  // released. Each pointer or flag is cleared before its release call.
  in_operation_ = false;
  if (TFrimDatabaseManager* manager = access_manager_) {
    access_manager_ = nullptr;
    manager->EndAccess();
  }
  if (locked_raw_) {
    locked_raw_ = false;
    TFrimEngine::Instance().EngineLock().unlock();
  } else if (locked_session_) {
    TFrimSession* session = locked_session_;
    locked_session_ = nullptr;
    session->Unlock();
  }
}

// ===== Opening and closing =====

void TFrimDataSet::ConnectDatabase() {
  // Does nothing when already connected, so a second open reuses the database.
  if (database_) return;
  session_ = &TFrimEngine::Instance().Sessions().FindSession(session_name_);
  database_ = &session_->OpenDatabase(database_name_, database_file_name_, nullptr);
  db_manager_ = database_->DatabaseManager();
  database_->AttachDataSet(*this);
  // An operation that had no database yet reads under its scope from now on.
  BeginStoreAccess();
}

void TFrimDataSet::ReleaseDatabase() {
  // Unregisters while db_manager_ is still set, then detaches. database_ is cleared before
  // DetachDataSet and CloseDatabase, so any call back into this dataset during them finds no
  // database.
  if (registered_ && db_manager_) {
    registered_ = false;
    db_manager_->UnregisterDataSet(*this);
  }
  db_manager_ = nullptr;
  if (database_) {
    TFrimDatabase* database = database_;
    database_ = nullptr;
    database->DetachDataSet(*this);
    session_->CloseDatabase(*database);
  }
  session_ = nullptr;
}

void TFrimDataSet::ReleaseConnection() {
  // Serves both a normal close and an open that failed partway. It resets every piece of cursor,
  // filter and cache state so a later open starts clean.
  ClearBlobCache();
  visible_.clear();
  position_ = -1;
  on_hole_ = false;
  cursor_id_ = -1;
  list_valid_ = false;
  filter_parser_.reset();
  master_parser_.reset();
  find_parser_.reset();
  matcher_.reset();
  filter_prepared_ = false;
  direct_buffer_.reset();
  // The progress callback is cleared only when this dataset installed it and the data manager is
  // still active.
  if (dm_ && progress_set_ && dm_->Active()) Indexes().SetProgress({});
  progress_set_ = false;
  if (dm_) {
    TFrimDataManager* dm = dm_;
    // dm_ is cleared before the data manager is disconnected, so nothing here uses it during or
    // after the disconnect.
    dm_ = nullptr;
    qzDisconnectDataset(*dm, *this);
  }
  ReleaseDatabase();
}

void TFrimDataSet::InternalOpen() {
  // Each step needs the one before it: the database connection, the registration, the data
  // manager, then the index choice. Any failure unwinds through ReleaseConnection.
  try {
    ConnectDatabase();
    bool read_only = read_only_;
    // An in/out flag: a manager that is already read-only turns it true, and the dataset keeps
    // whatever comes back.
    db_manager_->RegisterDataSet(*this, read_only);
    registered_ = true;
    read_only_ = read_only;
    TFrimDataManager& dm = qzGetDataManager(table_name_, db_manager_);
    const int code = dm.ConnectDataset(*this);
    // dm_ is not yet set at this point, so ReleaseConnection would not release this data manager;
    // it is released explicitly here.
    if (code != kOpenOk) {
      qzReleaseDataManager(dm);
      throw Exception(OpenFailureMessage(code, table_name_));
    }
    dm_ = &dm;
    // Indexes() later static_casts without checking, so the type is checked once here.
    if (!dynamic_cast<TTableIndexes*>(&dm.Indexes())) {
      throw Exception("TFrimDataSet.InternalOpen - the table has no index list.");
    }
    matcher_ = std::make_unique<TRecordMatcher>(dm);
    blob_caches_.clear();
    // One cache per layout field, indexed by FieldNo - 1. Most of them stay unloaded.
    blob_caches_.resize(static_cast<size_t>(dm.Layout().FieldCount()));
    RefreshIndexDefs();
    ChooseIndexAtOpen();
    if (OnBuildIndexesProgress) {
      progress_set_ = true;
      // The wrapper tests the event again on each call, because it can be cleared after the
      // dataset opens.
      Indexes().SetProgress([this](int percent, bool start, bool finish) {
        if (OnBuildIndexesProgress) OnBuildIndexesProgress(*this, percent, start, finish);
      });
    }
    list_valid_ = false;
    position_ = -1;
  } catch (...) {
    ReleaseConnection();
    throw;
  }
}

void TFrimDataSet::InternalClose() { ReleaseConnection(); }

void TFrimDataSet::InternalInitFieldDefs() {
  // A closed table keeps the definitions it was given (for CreateTable).
  if (!dm_) return;
  dm_->GetFieldDefs(FieldDefs());
}

// Relies on the type check done in InternalOpen.
TTableIndexes& TFrimDataSet::Indexes() const { return static_cast<TTableIndexes&>(dm_->Indexes()); }

void TFrimDataSet::RefreshIndexDefs() {
  // Rebuilds IndexDefs from the index headers, keeping the first index of any repeated name. A
  // field number outside the layout names the auto-increment field. For example, an index on Name
  // descending, then ID, gives fields "Name;ID" with desc "Name".
  TIndexDefs& defs = IndexDefs();
  defs.Clear();
  const TTableIndexes& indexes = Indexes();
  const TRecordLayout& layout = dm_->Layout();
  for (int i = 0; i < indexes.IndexCount(); ++i) {
    const IndexHeaderType& header = indexes.Header(i);
    if (defs.IndexOf(header.Name) >= 0) continue;
    std::string fields, desc, case_ins;
    for (int k = 0; k < header.FieldCount(); ++k) {
      const int32_t f = header.FieldNumbers[static_cast<size_t>(k)];
      const std::string name = f < 0 || f >= layout.FieldCount() ? dm_->Header().AutoIncFieldName : layout.Field(f).Name;
      fields += (k ? ";" : "") + name;
      if (!header.IsAscending(k)) desc += (desc.empty() ? "" : ";") + name;
      if (header.IsCaseInsensitive(k)) case_ins += (case_ins.empty() ? "" : ";") + name;
    }
    TIndexDef& def = defs.Add(header.Name, fields, header.IndexOptions());
    def.SetDescFields(desc);
    def.SetCaseInsFields(case_ins);
  }
}

// ===== Indexes =====

int TFrimDataSet::IndexForFieldNames(const std::string& names, bool exact) const {
  // Returns the first index whose leading fields match the names in order, or -1. For example,
  // with indexes [ID], [Name, case-insensitive] and [Name;City], a non-exact "Name" skips index 1
  // (all wanted fields are text) and returns 2, while an exact "Name" returns 1.
  const std::vector<std::string> wanted = SplitFieldNames(names);
  if (wanted.empty()) return -1;
  const TTableIndexes& indexes = Indexes();
  const TRecordLayout& layout = dm_->Layout();
  bool all_strings = true;
  for (const std::string& name : wanted) {
    const int f = dm_->InternalGetFieldNo(name, false);
    if (f < 0 || !IsTextType(layout.Field(f).Type)) all_strings = false;
  }
  for (int i = 0; i < indexes.IndexCount(); ++i) {
    const IndexHeaderType& header = indexes.Header(i);
    // An index with fewer fields than wanted can never match. With exact set, the field counts
    // must be equal.
    if (header.FieldCount() < static_cast<int>(wanted.size())) continue;
    if (exact && header.FieldCount() != static_cast<int>(wanted.size())) continue;
    bool fits = true;
    for (size_t k = 0; k < wanted.size() && fits; ++k) {
      const int32_t f = header.FieldNumbers[k];
      const std::string& name = f < 0 || f >= layout.FieldCount() ? dm_->Header().AutoIncFieldName : layout.Field(f).Name;
      fits = SameName(name, wanted[k]);
    }
    if (!fits) continue;
    // Skipped only when every wanted field is text, so that a non-exact lookup keeps
    // case-sensitive ordering.
    if (!exact && all_strings && header.IndexOptions().Contains(ixCaseInsensitive)) continue;
    return i;
  }
  return -1;
}

void TFrimDataSet::ChooseIndexAtOpen() {
  // IndexName takes precedence over IndexFieldNames, and with neither set the cursor uses index 0.
  // At open, field names must match an index exactly, and unknown values raise.
  current_index_ = 0;
  if (!index_name_.empty()) {
    const int index = Indexes().IndexOf(index_name_);
    if (index < 0) throw Exception("TFrimDataSet.InternalOpen - Invalid index name '" + index_name_ + "'");
    current_index_ = index;
  } else if (!index_field_names_.empty()) {
    const int index = IndexForFieldNames(index_field_names_, true);
    if (index < 0) {
      throw Exception("TFrimDataSet.InternalOpen - Invalid index field names '" + index_field_names_ + "'");
    }
    current_index_ = index;
  }
}

void TFrimDataSet::ChangeCurrentIndex(int index) {
  // Browse mode is required before the list is thrown away. Resync then refetches the buffers from
  // the rebuilt list.
  CheckBrowseMode();
  current_index_ = index;
  list_valid_ = false;
  RefreshIfStale();
  Resync();
  DataEvent(deDataSetChange);
}

void TFrimDataSet::SetIndexName(const std::string& name) {
  // While closed, the name is only stored, and it clears the field names because the two settings
  // exclude each other. While open, an empty name selects index 0.
  TOperation operation(*this);
  if (!Active()) {
    index_name_ = name;
    index_field_names_.clear();
    return;
  }
  int index = 0;
  if (!name.empty()) {
    if (!dm_) throw Exception("Error in TFrimDataSet.OpenIndex - table is not opened.");
    if (Indexes().IndexCount() == 0) throw Exception("Error in TFrimDataSet.OpenIndex - empty index header list.");
    index = Indexes().IndexOf(name);
    if (index < 0) throw Exception("Error in TFrimDataSet.OpenIndex - index " + Quoted(name) + " not found!");
  }
  index_name_ = name;
  index_field_names_.clear();
  ChangeCurrentIndex(index);
}

void TFrimDataSet::SetIndexFieldNames(const std::string& names) {
  // Unlike at open, names that match no index do not raise: they fall back to index 0 and the
  // stored names are cleared.
  TOperation operation(*this);
  if (!Active()) {
    index_field_names_ = names;
    index_name_.clear();
    return;
  }
  const int index = names.empty() ? -1 : IndexForFieldNames(names, false);
  index_field_names_ = index < 0 ? std::string() : names;
  index_name_.clear();
  ChangeCurrentIndex(index < 0 ? 0 : index);
}

// Zero while no table is open.
int TFrimDataSet::IndexFieldCount() const { return dm_ ? Indexes().Header(current_index_).FieldCount() : 0; }

TField& TFrimDataSet::GetIndexField(int i) {
  CheckActive();
  const IndexHeaderType& header = Indexes().Header(current_index_);
  if (i < 0 || i >= header.FieldCount()) {
    throw Exception("Error in TFrimDataSet.GetIndexField - invalid index, index = " + std::to_string(i) + ".");
  }
  int32_t f = header.FieldNumbers[static_cast<size_t>(i)];
  // A negative field number stands for the auto-increment field, which sits just past the layout
  // fields. With 3 layout fields, f = -1 becomes 3, so the field sought has FieldNo 4.
  if (f < 0) f = dm_->Layout().FieldCount();
  for (const auto& field : Fields()) {
    if (field->FieldKind() == fkData && field->FieldNo() == f + 1) return *field;
  }
  throw Exception("Error in TFrimDataSet.GetIndexField - no such field, FieldNo = " + std::to_string(f + 1) + ".");
}

// ===== Record buffers and fields =====

TRecordBuffer TFrimDataSet::AllocRecordBuffer() {
  // The size covers the stored record, the calculated fields and the bookmark data, all
  // zero-filled.
  return TRecordBuffer(static_cast<size_t>(dm_->Layout().RecordBufferSize(CalcFieldsSize())), 0);
}

// Only the first RecordSize bytes are the stored record; the bookmark and its flag lie beyond
// them.
std::span<uint8_t> TFrimDataSet::RecordOf(TRecordBuffer& buffer) const {
  return std::span<uint8_t>(buffer).first(static_cast<size_t>(dm_->RecordSize()));
}

// A direct-insert or Lookup buffer takes precedence, so field reads and writes go to it instead of
// the active record.
TRecordBuffer& TFrimDataSet::FieldBuffer() { return direct_buffer_ ? *direct_buffer_ : ActiveRecordBuffer(); }

int TFrimDataSet::LayoutField(const TField& field) const {
  // f equal to FieldCount is allowed (the extra record-ID position). Only the upper bound is
  // checked here, so callers must reject negative values.
  const int f = field.FieldNo() - 1;
  if (f > dm_->Layout().FieldCount()) throw Exception("Error in TFrimDataSet.SetFieldData - FieldNo > fieldCount.");
  return f;
}

int32_t TFrimDataSet::RecordIdOf(std::span<const uint8_t> record) const {
  int32_t id;
  // The four ID bytes are copied in native byte order, exactly as the bookmarks store them.
  std::memcpy(&id, record.data() + dm_->Layout().RecordIdOffset(), 4);
  return id;
}

bool TFrimDataSet::GetFieldData(const TField& field, std::span<uint8_t> dest) {
  // Returns false with no table, or when the buffer is shorter than a record.
  if (!dm_) return false;
  TRecordBuffer& buffer = FieldBuffer();
  if (buffer.size() < static_cast<size_t>(dm_->RecordSize())) return false;
  const int f = field.FieldNo() - 1;
  if (f < 0 || f > dm_->Layout().FieldCount()) {
    throw Exception("Error in TFrimDataSet.GetFieldData - FieldNo=" + std::to_string(field.FieldNo()) + " 0 pointer!");
  }
  TFieldAccess access(dm_->Layout(), RecordOf(buffer));
  // An empty destination only asks whether the value is present.
  if (dest.empty()) return access.GetFieldData(f, {});
  // A destination shorter than the stored size gets a truncated copy through a temporary buffer.
  // For example, a field of Size 20 with an 8-byte destination reads all 20 bytes and copies the
  // first 8.
  const size_t stored = dm_->Layout().IsRecordIdField(f) ? 4u : static_cast<size_t>(dm_->Layout().Field(f).Size);
  if (dest.size() >= stored) return access.GetFieldData(f, dest);
  std::vector<uint8_t> bytes(stored, 0);
  const bool present = access.GetFieldData(f, bytes);
  std::memcpy(dest.data(), bytes.data(), dest.size());
  return present;
}

void TFrimDataSet::CheckFieldWriteState(const TField&) {
  // A direct buffer is written while the dataset is only in a temporary insert state, so the usual
  // state check is skipped.
  if (direct_buffer_) return;
  CheckCanModify(State(), Name());
}

void TFrimDataSet::SetFieldData(TField& field, std::optional<std::span<const uint8_t>> data) {
  TRecordBuffer& buffer = FieldBuffer();
  const int f = LayoutField(field);
  if (f < 0) throw Exception("Error in TFrimDataSet.SetFieldData - FieldNo=" + std::to_string(field.FieldNo()) + " 0 pointer!");
  TFieldAccess access(dm_->Layout(), RecordOf(buffer));
  // Writes to the record-ID field are ignored, because the table assigns it.
  if (dm_->Layout().IsRecordIdField(f)) return;
  if (data && IsBlobType(dm_->Layout().Field(f).Type)) {
    // A BLOB's value goes through its stream; a value here only marks it present.
    access.SetNull(f, false);
    return;
  }
  access.SetFieldData(f, data);
}

TBookmark TFrimDataSet::GetBookmarkData(const TRecordBuffer& buffer) {
  // The bookmark is the record's 4-byte ID, stored at BookmarkOffset by ReadRecordInto and
  // InternalInitRecord.
  if (buffer.empty()) throw Exception("Error in TFrimDataSet.GetBookmarkData - 0 pointer Buffer");
  const size_t at = static_cast<size_t>(dm_->Layout().BookmarkOffset());
  return TBookmark(buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

void TFrimDataSet::SetBookmarkData(TRecordBuffer& buffer, const TBookmark& bookmark) {
  if (buffer.empty()) throw Exception("Error in TFrimDataSet.SetBookmarkData - 0 pointer to Buffer.");
  if (bookmark.size() < 4) throw Exception("Error in TFrimDataSet.SetBookmarkData - 0 pointer to Buffer.");
  std::memcpy(buffer.data() + dm_->Layout().BookmarkOffset(), bookmark.data(), 4);
}

TBookmarkFlag TFrimDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) {
  if (buffer.empty()) throw Exception("Error in TFrimDataSet.GetBookmarkFlag - 0 pointer Buffer");
  return static_cast<TBookmarkFlag>(buffer[static_cast<size_t>(dm_->Layout().BookmarkFlagOffset())]);
}

void TFrimDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) {
  if (buffer.empty()) throw Exception("Error in TFrimDataSet.SetBookmarkFlag - 0 pointer Buffer");
  buffer[static_cast<size_t>(dm_->Layout().BookmarkFlagOffset())] = static_cast<uint8_t>(flag);
}

void TFrimDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  // The buffer is zeroed first, then InitRecord is given the last auto-increment value. The new
  // record's provisional ID is copied into the bookmark slot.
  std::fill(buffer.begin(), buffer.end(), 0);
  TFieldAccess access(dm_->Layout(), RecordOf(buffer));
  access.InitRecord(dm_->Header().LastAutoIncValue);
  std::memcpy(buffer.data() + dm_->Layout().BookmarkOffset(), RecordOf(buffer).data() + dm_->Layout().RecordIdOffset(), 4);
}

// ===== The visible list =====

void TFrimDataSet::CheckOpen(const char* operation) const {
  if (!dm_) throw Exception(std::string("Error in TFrimDataSet.") + operation + " - no table was opened.");
}

int32_t TFrimDataSet::RecordNoOfId(int32_t record_id) {
  // Index 0 is searched by record ID: the key is a zeroed record holding only the ID. The index is
  // built if needed. Returns the record number, or -1 when there are no records or no match.
  TTableIndexes& indexes = Indexes();
  if (indexes.IndexCount() == 0 || dm_->RecordCount() == 0) return -1;
  std::vector<uint8_t> key(static_cast<size_t>(dm_->RecordSize()), 0);
  std::memcpy(key.data() + dm_->Layout().RecordIdOffset(), &record_id, 4);
  indexes.BuildIndex(0);
  const int32_t at = indexes.FindKey(0, key, TKeySearch{});
  if (at < 0) return -1;
  return indexes.Body(0)[static_cast<size_t>(at)];
}

int32_t TFrimDataSet::FindPosition(int32_t record_no) {
  // Searches visible_ by the record's key in the current index, so the list must be in key order.
  // The accessor alternates between two slots, so each read overwrites the record fetched two
  // calls before and the two records being compared stay valid.
  if (record_no < 0 || visible_.empty()) return -1;
  TTableIndexes& indexes = Indexes();
  std::vector<uint8_t> slots[2];
  int next = 0;
  const TRecordAccessor records = [&](int32_t n) -> const uint8_t* {
    std::vector<uint8_t>& slot = slots[next];
    next ^= 1;
    slot.resize(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(n, slot);
    return slot.data();
  };
  std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
  dm_->ReadRecord(record_no, record);
  const TIndexSearcher searcher(indexes.Keys(current_index_), visible_, records);
  return searcher.FindRecord(record.data(), record_no);
}

int32_t TFrimDataSet::PositionOfId(int32_t record_id) {
  // The cursor's record, or the one before it (the last record while
  // appending, when the cursor stands past the end).
  const int32_t count = static_cast<int32_t>(visible_.size());
  // Tries the cursor's record and the one before it before the index search. On a hole, only
  // position_ - 1 is tried.
  for (const int32_t at : {on_hole_ ? -1 : position_, position_ - 1}) {
    if (at < 0 || at >= count) continue;
    id_probe_.resize(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(visible_[static_cast<size_t>(at)], id_probe_);
    if (RecordIdOf(id_probe_) == record_id) return at;
  }
  const int32_t record_no = RecordNoOfId(record_id);
  return record_no >= 0 ? FindPosition(record_no) : -1;
}

int32_t TFrimDataSet::InsertionPosition(std::span<const uint8_t> record) {
  // Returns where the record's key would go in visible_: 0 for an empty list, otherwise behind any
  // equal keys. The two-slot accessor works as in FindPosition.
  if (visible_.empty()) return 0;
  std::vector<uint8_t> slots[2];
  int next = 0;
  const TRecordAccessor records = [&](int32_t n) -> const uint8_t* {
    std::vector<uint8_t>& slot = slots[next];
    next ^= 1;
    slot.resize(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(n, slot);
    return slot.data();
  };
  const TIndexSearcher searcher(Indexes().Keys(current_index_), visible_, records);
  return searcher.InsertPosition(record.data());
}

bool TFrimDataSet::MasterActive() const {
  // The link counts only with master fields named and a master dataset attached.
  return master_link_.Active() && !master_fields_.empty() && master_link_.DataSet() != nullptr;
}

bool TFrimDataSet::HasListRestrictions() const {
  return (master_parser_ && !master_parser_->Empty()) || (filter_parser_ && !filter_parser_->Empty()) ||
         HasRecordRestrictions();
}

bool TFrimDataSet::PassesLinkAndFilter(std::span<const uint8_t> record) {
  // PrepareFilter runs first so the parsers match the current Filter and master record.
  PrepareFilter();
  if (master_parser_ && !master_parser_->Empty() && !master_parser_->Test(record)) return false;
  if (filter_parser_ && !filter_parser_->Empty() && !filter_parser_->Test(record)) return false;
  return true;
}

bool TFrimDataSet::PassesListRestrictions(int32_t record_no, std::span<const uint8_t> record) {
  (void)record_no;
  if (!PassesLinkAndFilter(record)) return false;
  if (HasRecordRestrictions() && !RecordPassesRestrictions(record)) return false;
  return true;
}

void TFrimDataSet::PrepareFilter() {
  // Runs once until filter_prepared_ is cleared. filter_generation_ counts each rebuild of the
  // parsers. A filter is parsed only when Filtered is set and the text is not blank.
  if (filter_prepared_) return;
  ++filter_generation_;
  filter_parser_.reset();
  master_parser_.reset();
  if (Filtered() && !IsBlankText(Filter())) {
    auto parser = std::make_unique<TSearchParser>(*matcher_);
    parser->Parse(Filter(), FilterOptions());
    filter_parser_ = std::move(parser);
  }
  if (MasterActive()) {
    const std::string condition = MasterCondition();
    if (!condition.empty()) {
      auto parser = std::make_unique<TSearchParser>(*matcher_);
      // foNoPartialCompare makes master values compare whole, never as prefixes.
      parser->Parse(condition, TFilterOptions{foNoPartialCompare});
      master_parser_ = std::move(parser);
    }
  }
  filter_prepared_ = true;
}

void TFrimDataSet::RebuildVisibleList() {
  // Takes one of three paths: with no restrictions it copies the index body; with restrictions and
  // a built index it walks the body; otherwise it scans record numbers and sorts only the records
  // that pass. Every path ends in FinishVisibleList.
  TTableIndexes& indexes = Indexes();
  PrepareFilter();
  const int32_t count = dm_->RecordCount();
  // Another dataset may have dropped an index: fall back on the record-ID index.
  if (current_index_ >= indexes.IndexCount()) current_index_ = 0;
  visible_.clear();
  sorted_without_index_ = false;
  if (!HasListRestrictions()) {
    const std::span<const int32_t> body = indexes.Body(current_index_);
    visible_.assign(body.begin(), body.end());
    FinishVisibleList();
    return;
  }
  TBitsArray admissible(count);
  // All bits start set, so a parser that is absent admits every record.
  std::fill(admissible.Flags().begin(), admissible.Flags().end(), uint8_t{1});
  if (master_parser_ && !master_parser_->Empty()) admissible.And(master_parser_->Evaluate());
  if (filter_parser_ && !filter_parser_->Empty()) admissible.And(filter_parser_->Evaluate());
  TRecordViewer viewer(*dm_);
  const auto passes = [&](int32_t record_no) {
    if (!admissible.Get(record_no)) return false;
    return !HasRecordRestrictions() || RecordPassesRestrictions(viewer.View(record_no));
  };
  if (indexes.IsBuilt(current_index_)) {
    for (int32_t record_no : indexes.Body(current_index_)) {
      if (passes(record_no)) visible_.push_back(record_no);
    }
    FinishVisibleList();
    return;
  }
  // Only the records that pass are put in key order: a few lines of a large
  // table must not cost sorting the whole of it. Equal keys keep record order,
  // as in a built index, so the list is the same either way.
  for (int32_t record_no = 0; record_no < count; ++record_no) {
    if (passes(record_no)) visible_.push_back(record_no);
  }
  sorted_without_index_ = true;
  // The second viewer plays the role of FindPosition's two slots: the sort compares two records,
  // and each stays in its own viewer's view.
  TRecordViewer second(*dm_);
  bool use_first = true;
  const TRecordAccessor records = [&](int32_t record_no) {
    TRecordViewer& in_cache = use_first ? viewer : second;
    use_first = !use_first;
    return in_cache.View(record_no).data();
  };
  SortIndexBody(visible_, indexes.Keys(current_index_), records);
  FinishVisibleList();
}

bool TFrimDataSet::ListInKeyOrder() {
  // A list sorted without a built index counts as key-ordered only while it is still valid.
  return (sorted_without_index_ && list_valid_) || Indexes().IsBuilt(current_index_);
}

void TFrimDataSet::FinishVisibleList() {
  // The current ChangeCounter is recorded so RefreshIfStale can tell later changes. If the
  // remembered ID is gone or filtered out, the cursor moves before the first record and the ID is
  // forgotten.
  seen_change_counter_ = dm_->Header().ChangeCounter;
  list_valid_ = true;
  // Back onto the remembered record when it is still visible.
  on_hole_ = false;
  const int32_t record_no = cursor_id_ >= 0 ? RecordNoOfId(cursor_id_) : -1;
  const int32_t at = record_no >= 0 ? FindPosition(record_no) : -1;
  if (at >= 0) {
    position_ = at;
  } else {
    position_ = -1;
    cursor_id_ = -1;
  }
}

void TFrimDataSet::RefreshIfStale() {
  // Rebuilds in three cases: the list was invalidated, any writer bumped the table's change
  // counter, or the list lost its key order.
  if (!list_valid_ || seen_change_counter_ != dm_->Header().ChangeCounter ||
      !ListInKeyOrder()) {
    RebuildVisibleList();
  }
}

void TFrimDataSet::SetCursor(int32_t position) {
  // Reads the record at the new position to remember its ID. Any position outside the list forgets
  // the ID.
  on_hole_ = false;
  position_ = position;
  if (position >= 0 && position < static_cast<int32_t>(visible_.size())) {
    std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(visible_[static_cast<size_t>(position)], record);
    cursor_id_ = RecordIdOf(record);
  } else {
    cursor_id_ = -1;
  }
}

void TFrimDataSet::ReadRecordInto(int32_t record_no, TRecordBuffer& buffer) {
  // Also stamps the bookmark with the record ID and marks the buffer bfCurrent. The cursor's
  // remembered ID follows the record just read.
  std::span<uint8_t> record = RecordOf(buffer);
  dm_->ReadRecord(record_no, record);
  const int32_t id = RecordIdOf(record);
  cursor_id_ = id;
  std::memcpy(buffer.data() + dm_->Layout().BookmarkOffset(), &id, 4);
  buffer[static_cast<size_t>(dm_->Layout().BookmarkFlagOffset())] = static_cast<uint8_t>(bfCurrent);
}

// ===== Navigation =====

TGetResult TFrimDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool do_check) {
  // Refreshing first means every mode works on a current list.
  CheckOpen("GetRecord");
  RefreshIfStale();
  const int32_t count = static_cast<int32_t>(visible_.size());
  switch (mode) {
    case gmNext:
      // On a hole, position_ already names the record that followed the one that left, so it is
      // returned without stepping. For example, with a hole at 2 in a list of 5, the next record
      // is the one at position 2.
      if (on_hole_) {
        on_hole_ = false;
      } else {
        ++position_;
      }
      // Stepping past the end parks the cursor at count, which gmPrior clamps from.
      if (position_ >= count) {
        position_ = count;
        cursor_id_ = -1;
        return grEOF;
      }
      if (position_ < 0) position_ = 0;
      break;
    case gmPrior:
      on_hole_ = false;
      // From past the end, the step back lands on the last record. From a hole, it lands on the
      // record before the hole.
      if (position_ > count) position_ = count;
      --position_;
      if (position_ < 0) {
        position_ = -1;
        cursor_id_ = -1;
        return grBOF;
      }
      break;
    case gmCurrent:
      if (on_hole_ || position_ < 0 || position_ >= count) {
        // A missing current record raises only when do_check is set; otherwise the result is
        // grError.
        if (do_check) throw Exception("TFrimDataSet.GetRecord - No records");
        return grError;
      }
      break;
  }
  ReadRecordInto(visible_[static_cast<size_t>(position_)], buffer);
  return grOK;
}

void TFrimDataSet::InternalFirst() {
  // Position -1 is before the first record, so the next gmNext returns the first one.
  CheckOpen("GetRecord");
  RefreshIfStale();
  on_hole_ = false;
  position_ = -1;
  cursor_id_ = -1;
}

void TFrimDataSet::InternalLast() {
  // Position count is past the end, so the next gmPrior returns the last record.
  CheckOpen("GetRecord");
  RefreshIfStale();
  on_hole_ = false;
  position_ = static_cast<int32_t>(visible_.size());
  cursor_id_ = -1;
}

void TFrimDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() < 4) throw Exception("Error in TFrimDataSet.InternalGoToBookmark - 0 pointer Bookmark");
  CheckOpen("GetRecord");
  RefreshIfStale();
  // The first 4 bytes of the bookmark are the record ID.
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  const int32_t at = PositionOfId(id);
  if (at >= 0) {
    on_hole_ = false;
    position_ = at;
    cursor_id_ = id;
    return;
  }
  // Gone or not visible: stay near where the cursor was, on no record.
  const int32_t count = static_cast<int32_t>(visible_.size());
  position_ = std::clamp(position_, int32_t{0}, count);
  on_hole_ = true;
  cursor_id_ = -1;
}

void TFrimDataSet::InternalSetToRecord(const TRecordBuffer& buffer) {
  CheckOpen("GetRecord");
  RefreshIfStale();
  const int32_t id = RecordIdOf(std::span<const uint8_t>(buffer).first(static_cast<size_t>(dm_->RecordSize())));
  const int32_t at = PositionOfId(id);
  if (at >= 0) {
    on_hole_ = false;
    position_ = at;
    cursor_id_ = id;
    return;
  }
  // The record went: its key still tells where its neighbours are.
  position_ = InsertionPosition(std::span<const uint8_t>(buffer).first(static_cast<size_t>(dm_->RecordSize())));
  on_hole_ = true;
  cursor_id_ = -1;
}

int TFrimDataSet::GetRecordCount() {
  if (!dm_) throw Exception("Error in TFrimDataSet.GetRecordCount - no table was opened.");
  // Filtered with an OnFilterRecord handler defers to TDataSet's count, since visible_ does not
  // apply that event.
  if (Filtered() && OnFilterRecord) return TDataSet::GetRecordCount();
  RefreshIfStale();
  return static_cast<int>(visible_.size());
}

int TFrimDataSet::GetRecNo() {
  // The result is 1-based, with 0 when there is no current record or it is not visible. An
  // unposted insert reports the table's RecordCount() + 1; for example, with 10 records the insert
  // reports 11.
  if (!dm_) throw Exception("Error in TFrimDataSet.GetRecNo - no table was opened.");
  RefreshIfStale();
  if (visible_.empty() && State() != dsInsert) return 0;
  if (!HasCurrentRecord()) return 0;
  TRecordBuffer& buffer = ActiveRecordBuffer();
  const int32_t id = RecordIdOf(RecordOf(buffer));
  const int32_t record_no = RecordNoOfId(id);
  const int32_t at = record_no >= 0 ? FindPosition(record_no) : -1;
  if (at >= 0) return at + 1;
  if (State() == dsInsert) return dm_->RecordCount() + 1;
  return 0;
}

void TFrimDataSet::SetRecNo(int rec_no) {
  TOperation operation(*this);
  if (!dm_) throw Exception("Error in TFrimDataSet.SetRecNo - no table was opened.");
  CheckBrowseMode();
  RefreshIfStale();
  const int count = static_cast<int>(visible_.size());
  // Out of range, or the current number, does nothing.
  if (rec_no < 1 || rec_no > count || rec_no == GetRecNo()) return;
  std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
  dm_->ReadRecord(visible_[static_cast<size_t>(rec_no - 1)], record);
  const int32_t id = RecordIdOf(record);
  // Moves by way of a bookmark built from the record's ID, so the usual scroll events fire.
  ScrollToBookmark(TBookmark(reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4));
}

void TFrimDataSet::InternalRefresh() {
  CheckOpen("GetRecord");
  // Only invalidates: the filter and the list are rebuilt on the next access.
  filter_prepared_ = false;
  list_valid_ = false;
}

bool TFrimDataSet::BookmarkValid(const TBookmark& bookmark) {
  TOperation operation(*this);
  // A record is valid only if it exists and is visible now.
  if (!Active() || !dm_ || bookmark.size() < 4) return false;
  RefreshIfStale();
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  const int32_t record_no = RecordNoOfId(id);
  return record_no >= 0 && FindPosition(record_no) >= 0;
}

int TFrimDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  TOperation operation(*this);
  // Bookmarks shorter than 4 bytes go to TDataSet, and equal bytes compare equal without looking
  // anything up.
  if (a.size() < 4 || b.size() < 4) return TDataSet::CompareBookmarks(a, b);
  if (a == b) return 0;
  CheckActive();
  RefreshIfStale();
  int32_t ida, idb;
  std::memcpy(&ida, a.data(), 4);
  std::memcpy(&idb, b.data(), 4);
  const int32_t ra = RecordNoOfId(ida), rb = RecordNoOfId(idb);
  // Missing records sort first: both missing gives 0, only a missing gives -1, only b missing
  // gives 1.
  if (ra < 0 || rb < 0) return ra < 0 ? (rb < 0 ? 0 : -1) : 1;
  // Orders by position in the whole current index, not in the visible list.
  const int32_t pa = Indexes().FindRecordPosition(current_index_, ra);
  const int32_t pb = Indexes().FindRecordPosition(current_index_, rb);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// ===== Changing records =====

void TFrimDataSet::InternalEdit() {
  // The BLOB caches start empty for each edit, and the cursor must stand on a visible record.
  ClearBlobCache();
  CheckOpen("GetRecord");
  RefreshIfStale();
  if (on_hole_ || position_ < 0 || position_ >= static_cast<int32_t>(visible_.size())) {
    DatabaseError(dberr::kRecordNotFound);
  }
}

void TFrimDataSet::CheckUniqueKeys(std::span<uint8_t> record, bool inserting, bool unique_only, const char* prefix) {
  // Checks unique indexes, plus primary ones unless unique_only is set. Each index is built before
  // FindKey. The record may be changed in place (a new ID), and callers copy it back.
  TTableIndexes& indexes = Indexes();
  const TRecordLayout& layout = dm_->Layout();
  for (int i = 0; i < indexes.IndexCount(); ++i) {
    const IndexHeaderType& header = indexes.Header(i);
    const TIndexOptions options = header.IndexOptions();
    if (!options.Contains(ixUnique) && (unique_only || !options.Contains(ixPrimary))) continue;
    indexes.BuildIndex(i);
    const int32_t at = indexes.FindKey(i, record, TKeySearch{});
    if (at < 0) continue;
    const int32_t found_no = indexes.Body(i)[static_cast<size_t>(at)];
    std::vector<uint8_t> found(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(found_no, found);
    const bool record_id_index = header.FieldCount() == 1 &&
                                 (header.FieldNumbers[0] < 0 || layout.IsRecordIdField(header.FieldNumbers[0]));
    // Only a single-field record-ID index counts here. On an insert, a clash is resolved instead
    // of raised.
    if (record_id_index && inserting) {
      // Another dataset took this record ID meanwhile: take the next free one.
      const int32_t id = dm_->Header().LastAutoIncValue + 1;
      std::memcpy(record.data() + layout.RecordIdOffset(), &id, 4);
      continue;
    }
    // A match with the same ID is the edited record itself.
    if (RecordIdOf(found) == RecordIdOf(record)) continue;
    throw EDatabaseError(std::string(prefix) + "\r\nTable name = " + Quoted(table_name_) +
                         ".\r\nUnique index name = " + Quoted(header.Name) + ".");
  }
}

void TFrimDataSet::AfterAdd(int32_t record_no, int32_t index_position, std::span<const uint8_t> record) {
  (void)index_position;
  // This add should have bumped the counter exactly once. Any other difference means another
  // writer changed the table, so the list is rebuilt rather than patched.
  const bool stale_elsewhere = seen_change_counter_ + 1 != dm_->Header().ChangeCounter;
  if (stale_elsewhere || !ListInKeyOrder()) {
    cursor_id_ = RecordIdOf(record);
    list_valid_ = false;
    RebuildVisibleList();
    // When the new record is not visible after the rebuild, it counts as a hole only if the cursor
    // has a position.
    if (FindPosition(record_no) < 0) on_hole_ = position_ >= 0;
    return;
  }
  std::vector<uint8_t> copy(record.begin(), record.end());
  // A record that fails the restrictions still places the cursor on a hole where it would stand.
  if (PassesListRestrictions(record_no, copy)) {
    // The new record is last in T.dat; among equal keys it goes behind them.
    const int32_t at = InsertionPosition(record);
    visible_.insert(visible_.begin() + at, record_no);
    position_ = at;
    on_hole_ = false;
    cursor_id_ = RecordIdOf(record);
  } else {
    position_ = InsertionPosition(record);
    on_hole_ = true;
    cursor_id_ = -1;
  }
  seen_change_counter_ = dm_->Header().ChangeCounter;
}

void TFrimDataSet::PostRecord(std::span<uint8_t> record, bool inserting) {
  // Auto-flush is off for the whole post, so the record and its BLOBs are written together. The
  // previous setting is restored on both paths.
  const bool had_auto_flush = dm_->AutoFlush();
  dm_->SetAutoFlush(false);
  try {
    if (inserting) {
      const int32_t position = dm_->Add(record, current_index_);
      // An added record always takes the last record number.
      const int32_t record_no = dm_->RecordCount() - 1;
      // For an insert the BLOBs are written after the add, when the record number is known. For an
      // edit they are written before the record is modified.
      WriteBlobCaches(record_no);
      AfterAdd(record_no, position, record);
    } else {
      const int32_t record_no = visible_[static_cast<size_t>(position_)];
      // Captured before ModifyRecord advances the counter.
      const bool stale_elsewhere = seen_change_counter_ != dm_->Header().ChangeCounter;
      WriteBlobCaches(record_no);
      dm_->ModifyRecord(record_no, record);
      cursor_id_ = RecordIdOf(record);
      // The record is removed first, so InsertionPosition finds its new key's place among the
      // others.
      visible_.erase(visible_.begin() + position_);
      if (stale_elsewhere || !ListInKeyOrder() || HasRecordRestrictions()) {
        list_valid_ = false;
        RebuildVisibleList();
        if (FindPosition(record_no) < 0) {
          position_ = InsertionPosition(record);
          on_hole_ = true;
        }
      } else if (PassesListRestrictions(record_no, record)) {
        const int32_t at = InsertionPosition(record);
        visible_.insert(visible_.begin() + at, record_no);
        position_ = at;
        on_hole_ = false;
      } else {
        // It left the dataset's restrictions: the cursor stays where it was.
        position_ = std::min(position_, static_cast<int32_t>(visible_.size()));
        on_hole_ = true;
        cursor_id_ = -1;
      }
      seen_change_counter_ = dm_->Header().ChangeCounter;
    }
  } catch (...) {
    dm_->SetAutoFlush(had_auto_flush);
    throw;
  }
  dm_->SetAutoFlush(had_auto_flush);
  ClearBlobCache();
}

void TFrimDataSet::InternalPost() {
  // The checks run before the key check: read-only, open, state, buffer size, then a current
  // record for edits.
  const bool direct = direct_buffer_.has_value();
  if (read_only_) throw Exception("Error in TFrimDataSet.InternalPost - table is read only.");
  if (!dm_) throw Exception("Error in TFrimDataSet.InternalPost - table is not open.");
  if (State() != dsEdit && State() != dsInsert) throw Exception("Error in TFrimDataSet.InternalPost - invalid state.");
  TRecordBuffer& buffer = direct ? *direct_buffer_ : ActiveRecordBuffer();
  if (buffer.size() < static_cast<size_t>(dm_->RecordSize())) {
    throw Exception("Error in TFrimDataSet.InternalPost - 0 pointer to buffer.");
  }
  RefreshIfStale();
  const bool inserting = State() == dsInsert;
  if (!inserting && (on_hole_ || position_ < 0 || position_ >= static_cast<int32_t>(visible_.size()))) {
    DatabaseError(dberr::kRecordNotFound);
  }
  // A failed post leaves the buffer as it was.
  std::vector<uint8_t> record(RecordOf(buffer).begin(), RecordOf(buffer).end());
  // Primary as well as unique indexes are checked for a post.
  CheckUniqueKeys(record, inserting, false, "TFrimDataSet.InternalPost - key violation.");
  PostRecord(record, inserting);
  // Copies back so an ID assigned by CheckUniqueKeys reaches the buffer.
  std::copy(record.begin(), record.end(), RecordOf(buffer).begin());
}

void TFrimDataSet::InternalAddRecord(TRecordBuffer& buffer, bool append) {
  (void)append;
  if (read_only_) throw Exception("Error in TFrimDataSet.InternalAddRecord - table is read only.");
  if (!dm_ || buffer.size() < static_cast<size_t>(dm_->RecordSize())) {
    throw Exception("Error in TFrimDataSet.InternalAddRecord - 0 pointer to Buffer.");
  }
  RefreshIfStale();
  std::vector<uint8_t> record(RecordOf(buffer).begin(), RecordOf(buffer).end());
  // Only unique indexes are checked here, unlike InternalPost, which also checks primary ones.
  CheckUniqueKeys(record, true, true, "TFrimDataSet.InternalAddRecord - key violation.");
  PostRecord(record, true);
  std::copy(record.begin(), record.end(), RecordOf(buffer).begin());
}

void TFrimDataSet::InternalDelete() {
  if (read_only_) throw Exception("Error in TFrimDataSet.InternalDelete - table is read only.");
  if (!dm_) throw Exception("Error in TFrimDataSet.InternalDelete - table is not open.");
  RefreshIfStale();
  if (visible_.empty()) throw Exception("Error in TFrimDataSet.InternalDelete - no records in table.");
  if (on_hole_ || position_ < 0 || position_ >= static_cast<int32_t>(visible_.size())) {
    DatabaseError(dberr::kRecordNotFound);
  }
  const int32_t record_no = visible_[static_cast<size_t>(position_)];
  // The delete moves the last record into the deleted number. For example, with visible [4, 9, 2],
  // deleting position 0 (record 4) when 9 is last gives last_at = 1; after the erase, [9, 2] with
  // last_at 0; after the patch, [4, 2].
  const int32_t last = dm_->RecordCount() - 1;
  const bool stale_elsewhere = seen_change_counter_ != dm_->Header().ChangeCounter;
  // Where the last record stands in the list, found by its key while it is
  // still there: it takes the deleted one's number below.
  int32_t last_at = -1;
  if (record_no != last && !stale_elsewhere && ListInKeyOrder()) last_at = FindPosition(last);
  dm_->qzDeleteRecord(current_index_, record_no);
  ClearBlobCache();
  visible_.erase(visible_.begin() + position_);
  // The erase shifts every later position down by one.
  if (last_at > position_) --last_at;
  if (stale_elsewhere || !ListInKeyOrder()) {
    cursor_id_ = -1;
    const int32_t keep = position_;
    list_valid_ = false;
    RebuildVisibleList();
    position_ = std::min(keep, static_cast<int32_t>(visible_.size()));
  } else {
    // The last record took the deleted one's number.
    if (record_no != last) {
      if (last_at >= 0 && last_at < static_cast<int32_t>(visible_.size()) &&
          visible_[static_cast<size_t>(last_at)] == last) {
        visible_[static_cast<size_t>(last_at)] = record_no;
      } else {
        // The fallback search by value covers a last record whose key search failed.
        std::replace(visible_.begin(), visible_.end(), last, record_no);
      }
    }
    seen_change_counter_ = dm_->Header().ChangeCounter;
  }
  // Re-reads the ID at the same position, where the record that followed the deleted one now
  // stands.
  SetCursor(position_);
}

void TFrimDataSet::DoOnNewRecord() {
  // The master fields pair in order with the current index's leading fields, and null master
  // values leave the detail field as it is. The base handler runs afterwards, so OnNewRecord sees
  // the link values.
  if (MasterActive()) {
    // A detail's link fields come from the master.
    TDataSet* master = master_link_.DataSet();
    const std::vector<std::string> names = SplitFieldNames(master_fields_);
    const IndexHeaderType& header = Indexes().Header(current_index_);
    for (size_t i = 0; i < names.size() && static_cast<int>(i) < header.FieldCount(); ++i) {
      // The record-ID column is the table's to fill.
      const int32_t f = header.FieldNumbers[i];
      if (f < 0 || dm_->Layout().IsRecordIdField(f)) continue;
      TField& detail_field = GetIndexField(static_cast<int>(i));
      const TField& master_field = master->FieldByName(names[i]);
      if (master_field.IsNull()) continue;
      detail_field.SetValue(master_field.Value());
    }
  }
  TDataSet::DoOnNewRecord();
}

void TFrimDataSet::BeginDirectInsert() {
  // Fields write to a private buffer while the dataset is in a temporary insert state.
  // EndDirectInsert or CancelDirectInsert must follow.
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  if (read_only_) throw Exception("Error in TFrimDataSet.InternalPost - table is read only.");
  TRecordBuffer buffer = AllocRecordBuffer();
  InternalInitRecord(buffer);
  direct_buffer_ = std::move(buffer);
  SetTempState(dsInsert);
}

void TFrimDataSet::EndDirectInsert() {
  TOperation operation(*this);
  if (!direct_buffer_) return;
  // The buffer and the browse state are restored whether the post succeeds or raises.
  try {
    InternalPost();
  } catch (...) {
    direct_buffer_.reset();
    RestoreState(dsBrowse);
    throw;
  }
  direct_buffer_.reset();
  RestoreState(dsBrowse);
}

void TFrimDataSet::CancelDirectInsert() {
  if (!direct_buffer_) return;
  direct_buffer_.reset();
  ClearBlobCache();
  RestoreState(dsBrowse);
}

void TFrimDataSet::SetNextAutoIncValue(int32_t value) {
  TOperation operation(*this);
  CheckOpen("SetNextAutoIncValue");
  // Stores value - 1 as the last value. For example, 100 stores 99, and the next ID taken as
  // LastAutoIncValue + 1 is 100.
  dm_->SetLastAutoIncValue(value - 1);
}

// ===== BLOBs =====

void TFrimDataSet::ClearBlobCache() {
  for (BlobCache& cache : blob_caches_) cache = BlobCache();
}

TFrimDataSet::BlobCache& TFrimDataSet::CacheFor(const TField& field) {
  const int f = field.FieldNo() - 1;
  // Raises for any field that is not a BLOB in the layout.
  if (f < 0 || f >= static_cast<int>(blob_caches_.size()) || !IsBlobType(dm_->Layout().Field(f).Type)) {
    throw Exception("Error in TFrimDataset.CreateBlobStream - field " + Quoted(field.FieldName()) + " is not a BLOB field.");
  }
  return blob_caches_[static_cast<size_t>(f)];
}

void TFrimDataSet::LoadBlobCache(BlobCache& cache, int layout_field) {
  // Starts an empty stream for inserts and null values. Otherwise it reads the stored value of the
  // record whose ID is in the buffer.
  cache.stream = std::make_unique<TMemoryStream>();
  cache.loaded = true;
  cache.changed = false;
  TRecordBuffer& buffer = FieldBuffer();
  TFieldAccess access(dm_->Layout(), RecordOf(buffer));
  if (State() == dsInsert || access.IsNull(layout_field)) return;
  const int32_t record_no = RecordNoOfId(RecordIdOf(RecordOf(buffer)));
  TFrimBlobStorage* storage = dm_->BlobStorage();
  if (record_no < 0 || !storage) return;
  storage->ReadBLOBValue(cache.stream.get(), layout_field, record_no);
  cache.stream->SetPosition(0);
}

void TFrimDataSet::WriteBlobCaches(int32_t record_no) {
  TFrimBlobStorage* storage = dm_->BlobStorage();
  // Only caches that were loaded and changed are written; index f is the layout field.
  for (size_t f = 0; f < blob_caches_.size(); ++f) {
    BlobCache& cache = blob_caches_[f];
    if (!cache.loaded || !cache.changed || !storage) continue;
    cache.stream->SetPosition(0);
    storage->WriteBLOBValue(cache.stream.get(), static_cast<int32_t>(f), record_no);
  }
}

std::unique_ptr<TStream> TFrimDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  TOperation operation(*this);
  CheckActive();
  if (mode != bmRead && read_only_) throw Exception("Error in TFrimDataset.CreateBlobStream - Dataset is read only!");
  BlobCache& cache = CacheFor(field);
  const int f = field.FieldNo() - 1;
  // While editing, the stream works over the shared cache, and writes wait for the post. While
  // browsing, it works over its own copy.
  const bool editing = State() == dsEdit || State() == dsInsert || direct_buffer_;
  if (mode != bmRead && !editing) CheckCanModify(State(), Name());
  if (editing) {
    if (!cache.loaded) LoadBlobCache(cache, f);
    return std::make_unique<TFrimBlobStream>(*this, field, mode, cache.stream.get(), nullptr);
  }
  // Browsing: a copy of the stored value of the record shown.
  auto copy = std::make_unique<TMemoryStream>();
  TRecordBuffer& buffer = ActiveRecordBuffer();
  if (HasCurrentRecord() && buffer.size() >= static_cast<size_t>(dm_->RecordSize())) {
    TFieldAccess access(dm_->Layout(), RecordOf(buffer));
    const int32_t record_no = access.IsNull(f) ? -1 : RecordNoOfId(RecordIdOf(RecordOf(buffer)));
    if (record_no >= 0 && dm_->BlobStorage()) dm_->BlobStorage()->ReadBLOBValue(copy.get(), f, record_no);
  }
  copy->SetPosition(0);
  TMemoryStream* target = copy.get();
  return std::make_unique<TFrimBlobStream>(*this, field, mode, target, std::move(copy));
}

void TFrimDataSet::BlobStreamClosed(TField& field, bool written) {
  // An empty stream marks the field null. Direct buffers get no modified flag or field event.
  if (!written || !dm_) return;
  BlobCache& cache = CacheFor(field);
  cache.changed = true;
  TRecordBuffer& buffer = FieldBuffer();
  TFieldAccess access(dm_->Layout(), RecordOf(buffer));
  access.SetNull(field.FieldNo() - 1, cache.stream->Size() == 0);
  if (direct_buffer_) return;
  SetModified(true);
  DataEvent(deFieldChange, &field);
}

TFrimBlobStream::TFrimBlobStream(TFrimDataSet& dataset, TField& field, TBlobStreamMode mode, TMemoryStream* shared,
                                 std::unique_ptr<TMemoryStream> own)
    : dataset_(dataset), field_(field), mode_(mode), own_(std::move(own)), target_(shared) {
  // Write mode truncates the target and counts as written, so closing an untouched write stream
  // nulls the field.
  if (mode_ == bmWrite) {
    target_->SetSize(0);
    written_ = true;
  }
}

TFrimBlobStream::~TFrimBlobStream() {
  try {
    dataset_.BlobStreamClosed(field_, written_);
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

void TFrimBlobStream::CheckWritable() const {
  if (mode_ == bmRead) throw EStreamError("TFrimBlobStream - stream is opened for reading only.");
}

int64_t TFrimBlobStream::Read(void* buffer, int64_t count) {
  // Each stream keeps its own position and repositions the target on every call, since streams can
  // share one cache.
  target_->SetPosition(position_);
  const int64_t done = target_->Read(buffer, count);
  position_ += done;
  return done;
}

int64_t TFrimBlobStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  target_->SetPosition(position_);
  const int64_t done = target_->Write(buffer, count);
  position_ += done;
  written_ = true;
  return done;
}

int64_t TFrimBlobStream::Seek(int64_t offset, SeekOrigin origin) {
  // Positions past the end are allowed, but negative ones raise. For example, Seek(-3, kEnd) on 10
  // bytes gives 7.
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = position_;
  if (origin == SeekOrigin::kEnd) base = target_->Size();
  if (base + offset < 0) throw EStreamError("TFrimBlobStream.Seek - invalid position.");
  position_ = base + offset;
  return position_;
}

void TFrimBlobStream::SetSize(int64_t size) {
  CheckWritable();
  target_->SetSize(size);
  // The position is clamped so it never stands past a shrunken end.
  if (position_ > size) position_ = size;
  written_ = true;
}

// ===== Filtering, finding, locating =====

void TFrimDataSet::FilterChanged() {
  // Ignored while no table is open. Otherwise the filter is reparsed and the list rebuilt at once.
  if (!dm_) return;
  filter_prepared_ = false;
  list_valid_ = false;
  PrepareFilter();
  RefreshIfStale();
}

bool TFrimDataSet::RecordMatchesFilterText() {
  // The visible list holds only matching records already.
  return true;
}

bool TFrimDataSet::FindRecord(bool restart, bool go_forward) {
  TOperation operation(*this);
  CheckActive();
  // A blank Filter, or a BDE-like filter that is not active, uses TDataSet's search.
  const bool plain = IsBlankText(Filter()) || (bde_like_filter_ && !Filtered());
  if (plain) return TDataSet::FindRecord(restart, go_forward);
  CheckBrowseMode();
  RefreshIfStale();
  if (restart || !find_parser_) {
    TFilterOptions options = FilterOptions();
    const std::string& text = Filter();
    // Compares whole values unless the second-to-last character is '*', as in "Name = 'Ab*'".
    if (!(text.size() >= 2 && text[text.size() - 2] == '*')) options.Include(foNoPartialCompare);
    find_parser_ = std::make_unique<TSearchParser>(*matcher_);
    find_parser_->Parse(text, options);
    // The matches are cached in visible order until a restart or a new parser.
    find_matches_.clear();
    const TBitsArray& matches = find_parser_->Evaluate();
    for (int32_t record_no : visible_) {
      if (matches.Get(record_no)) find_matches_.push_back(record_no);
    }
  }
  // Positions in the visible list of the matches, stepped from the current record.
  std::vector<int32_t> positions;
  for (int32_t record_no : find_matches_) {
    const int32_t at = FindPosition(record_no);
    if (at >= 0) positions.push_back(at);
  }
  std::sort(positions.begin(), positions.end());
  if (positions.empty()) return false;
  int32_t target = -1;
  const int32_t current = GetRecNo() - 1;
  // Steps from GetRecNo() - 1. For example, with positions [2, 5, 8] at 5, forward gives 8 and
  // backward gives 2.
  if (restart) {
    target = go_forward ? positions.front() : positions.back();
  } else if (go_forward) {
    auto it = std::upper_bound(positions.begin(), positions.end(), current);
    if (it != positions.end()) target = *it;
  } else {
    auto it = std::lower_bound(positions.begin(), positions.end(), current);
    if (it != positions.begin()) target = *(it - 1);
  }
  if (target < 0) return false;
  std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
  dm_->ReadRecord(visible_[static_cast<size_t>(target)], record);
  const int32_t id = RecordIdOf(record);
  ScrollToBookmark(TBookmark(reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4));
  return true;
}

int32_t TFrimDataSet::FindLocateRecord(const std::string& key_fields, const Variant& key_values,
                                       bool case_insensitive, bool partial) {
  std::vector<std::string> names = SplitFieldNames(key_fields);
  if (names.empty()) DatabaseError(dberr::FieldNotFound(key_fields));
  std::vector<Variant> values;
  // One key field accepts a scalar or a one-element array; several need an array of equal length.
  if (names.size() == 1) {
    values.push_back(key_values.IsArray() && key_values.Count() == 1 ? key_values[0] : key_values);
  } else if (key_values.IsArray() && key_values.Count() == static_cast<int>(names.size())) {
    values = key_values.Elements();
  } else {
    DatabaseError("The key values do not match the key fields '" + key_fields + "'");
  }
  std::vector<TSearchCondition> conditions(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    TSearchCondition& c = conditions[i];
    c.FieldNo = matcher_->FieldNo(names[i]);
    c.FieldName = names[i];
    c.Operator = soEqual;
    c.CaseInsensitive = case_insensitive;
    c.Partial = partial;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // A clear key value matches nothing.
    if (values[i].IsClear()) return -1;
    matcher_->PrepareValueBuffer(conditions[i], KeyText(values[i]));
  }
  RefreshIfStale();
  std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
  auto passes_all = [&](int32_t record_no, size_t skip) {
    dm_->ReadRecord(record_no, record);
    for (size_t i = 0; i < conditions.size(); ++i) {
      if (i != skip && !matcher_->IsRecordMatches(conditions[i], record)) return false;
    }
    return true;
  };
  // A single condition with no index to use scans visible_ in order, so the first hit is first in
  // the list.
  if (conditions.size() == 1 && matcher_->FindConditionIndex(conditions[0]) < 0) {
    for (int32_t record_no : visible_) {
      if (passes_all(record_no, conditions.size())) return record_no;
    }
    return -1;
  }
  // The condition with the fewest matches drives.
  const int32_t enough = dm_->RecordCount() / 20;
  std::vector<int32_t> driving;
  size_t driver = 0;
  for (size_t i = 0; i < conditions.size(); ++i) {
    std::vector<int32_t> matches = matcher_->GetMatchedRecordsArray(conditions[i]);
    if (i == 0 || matches.size() < driving.size()) {
      driving = std::move(matches);
      driver = i;
    }
    if (static_cast<int32_t>(driving.size()) <= enough) break;
  }
  std::vector<int32_t> found;
  for (int32_t record_no : driving) {
    if (!passes_all(record_no, driver)) continue;
    // Without restrictions every record is visible, so the position check is needed only with
    // restrictions.
    if (HasListRestrictions() && FindPosition(record_no) < 0) continue;
    found.push_back(record_no);
  }
  if (found.empty()) return -1;
  // With many hits, one pass over visible_ is cheaper than a key search per hit.
  if (found.size() > 9) {
    // The first of them in the visible list.
    std::vector<uint8_t> flags(static_cast<size_t>(dm_->RecordCount()), 0);
    for (int32_t record_no : found) flags[static_cast<size_t>(record_no)] = 1;
    for (int32_t record_no : visible_) {
      if (flags[static_cast<size_t>(record_no)]) return record_no;
    }
    return -1;
  }
  // 1 to 9: the one first in the current index order.
  int32_t best = -1, best_at = 0;
  for (int32_t record_no : found) {
    const int32_t at = FindPosition(record_no);
    if (at < 0) continue;
    if (best < 0 || at < best_at) {
      best = record_no;
      best_at = at;
    }
  }
  return best;
}

bool TFrimDataSet::Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  const int32_t record_no = FindLocateRecord(key_fields, key_values, options.Contains(loCaseInsensitive),
                                             options.Contains(loPartialKey));
  if (record_no < 0) return false;
  std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
  dm_->ReadRecord(record_no, record);
  const int32_t id = RecordIdOf(record);
  ScrollToBookmark(TBookmark(reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4));
  return true;
}

Variant TFrimDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                             const std::string& result_fields) {
  TOperation operation(*this);
  CheckActive();
  const int32_t record_no = FindLocateRecord(key_fields, key_values, false, false);
  if (record_no < 0) return Variant::Null();
  const std::vector<TField*> results = GetFieldList(result_fields);
  // The fields read the found record through the private buffer.
  TRecordBuffer buffer = AllocRecordBuffer();
  dm_->ReadRecord(record_no, RecordOf(buffer));
  std::optional<TRecordBuffer> saved = std::move(direct_buffer_);
  direct_buffer_ = std::move(buffer);
  Variant result;
  try {
    if (results.size() == 1) {
      result = results[0]->Value();
    } else {
      std::vector<Variant> row;
      for (TField* f : results) row.push_back(f->Value());
      result = Variant(std::move(row));
    }
  } catch (...) {
    direct_buffer_ = std::move(saved);
    throw;
  }
  direct_buffer_ = std::move(saved);
  return result;
}

// ===== Master/detail =====

void TFrimDataSet::SetMasterSource(TDataSource* source) {
  // A source already linked to this dataset would form a loop.
  if (source && source->IsLinkedTo(this)) throw Exception("TFrimDataSet.SetDataSource - Invalid DataSource");
  master_link_.SetDataSource(source);
}

void TFrimDataSet::SetMasterFields(const std::string& fields) {
  master_fields_ = fields;
  MasterChanged();
}

std::string TFrimDataSet::MasterCondition() {
  // Pairs the master fields in order with the current index's leading fields. For example, CustNo
  // = 7 and text Kind = A give "([CustNo] = 7) and ([Kind] = 'A')". A null or empty value gives IS
  // NULL.
  if (!dm_ || !MasterActive()) return std::string();
  TDataSet* master = master_link_.DataSet();
  const std::vector<std::string> names = SplitFieldNames(master_fields_);
  const IndexHeaderType& header = Indexes().Header(current_index_);
  const TRecordLayout& layout = dm_->Layout();
  std::string text;
  for (size_t i = 0; i < names.size() && static_cast<int>(i) < header.FieldCount(); ++i) {
    const int32_t f = header.FieldNumbers[i];
    const bool record_id = f < 0 || layout.IsRecordIdField(f);
    const std::string field_name = record_id ? dm_->Header().AutoIncFieldName : layout.Field(f).Name;
    const TField& master_field = master->FieldByName(names[i]);
    std::string value;
    const bool is_null = master_field.IsNull();
    if (!is_null) {
      value = master_field.AsString();
      if (!record_id && IsTextType(layout.Field(f).Type)) value = "'" + value + "'";
    }
    const bool use_value = !is_null && !value.empty() && value != "''";
    if (use_value) {
      text += (i == 0 ? "([" : " and ([") + field_name + "] = " + value + ")";
    } else {
      text += i == 0 ? "([" + field_name + "] IS NULL )" : " and ([" + field_name + "] IS NULL)";
    }
  }
  return text;
}

void TFrimDataSet::MasterChanged() {
  // Ignored while closed or editing. Otherwise the cursor moves to the first record, which
  // rebuilds the list.
  if (!Active() || !dm_) return;
  TOperation operation(*this);
  if (State() == dsEdit || State() == dsInsert) return;
  filter_prepared_ = false;
  list_valid_ = false;
  First();
}

}  // namespace frim
