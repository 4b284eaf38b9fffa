/*
 * Implements the core of a cursor-based dataset: descendants supply the Internal* cursor moves,
 * GetRecord and record buffers, while this code keeps the state, the BOF/EOF flags, the four
 * record slots and the event notifications. Every record passes through Fetch, which computes
 * calculated and lookup fields and applies the filter before it is accepted. Navigation fetches
 * into scratch_ and swaps it with current_ only on success, so a failed move keeps the shown
 * record. Field reads and writes pick their buffer by state through SlotForState; TempState
 * temporarily points them at a calc, filter or old-value slot. Changes reach data sources through
 * DataEvent, which stays quiet while controls are disabled.
 */
#include "engine/dataset/dataset.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <optional>
#include <tuple>

#include "engine/dataset/data_source.h"
#include "engine/dataset/field_factory.h"
#include "engine/dataset/key_matcher.h"
#include "engine/dataset/name_compare.h"

namespace frim {
namespace {

bool IsBlank(const std::string& text) {
  // Only space, tab, CR and LF count as blank; an empty string is blank as well.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool SizedType(TFieldType type) { return FieldTypeTraits(type).Sized; }

// ftString and ftFixedChar fields may bind to each other's definitions; every other type must
// match exactly.
bool CompatibleTypes(TFieldType field, TFieldType def) {
  if (field == def) return true;
  auto stringy = [](TFieldType t) { return t == ftString || t == ftFixedChar; };
  return stringy(field) && stringy(def);
}

}  // namespace

// Switches state (and the record it means) without telling anyone, and puts
// both back however the scope is left.
class TDataSet::TempState {
 public:
  // Writes state_ directly rather than through SetState, so modified_ is kept and no deUpdateState
  // reaches the links.
  TempState(TDataSet& dataset, TDataSetState state, RecordSlot* slot)
      : dataset_(dataset), old_state_(dataset.state_), old_slot_(dataset.temp_slot_) {
    dataset.state_ = state;
    dataset.temp_slot_ = slot;
  }
  ~TempState() {
    dataset_.state_ = old_state_;
    dataset_.temp_slot_ = old_slot_;
  }
  TempState(const TempState&) = delete;
  TempState& operator=(const TempState&) = delete;

 private:
  TDataSet& dataset_;
  TDataSetState old_state_;
  RecordSlot* old_slot_;
};

TDataSet::TDataSet() : fields_(this) {
  // The definitions are refreshed from the descendant only while the dataset is closed; an open
  // dataset keeps the ones it was opened with.
  field_defs_.SetUpdater([this] {
    if (!active_) InternalInitFieldDefs();
  });
}

TDataSet::~TDataSet() {
  // The descendant is gone: no virtual calls from here on.
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataSetDestroyed();
}

// ===== Opening and closing =====

void TDataSet::Open() {
  // Opening an open dataset does nothing and sends no notifications.
  if (active_) return;
  TOperation operation(*this);
  Notify(BeforeOpen);
  try {
    // The order matters: fields are created and bound before LayoutCalcFields sizes the calc area,
    // and slots are allocated after that so NewSlot can check that each buffer has room for it.
    InternalOpen();
    InternalInitFieldDefs();
    CreateFields();
    BindFields();
    LayoutCalcFields();
    current_ = NewSlot();
    scratch_ = NewSlot();
    saved_ = NewSlot();
    old_ = NewSlot();
    // Set before the first fetch because ReadFieldData answers false while inactive, and
    // calculated fields and filters read fields during Fetch.
    active_ = true;
    InternalFirst();
    // InternalFirst puts the cursor before the first record; gmNext then yields the first record
    // that passes the filter.
    has_record_ = Fetch(*current_, gmNext) == grOK;
  } catch (...) {
    // A failed open leaves the dataset closed with no slots and no default fields. An error from
    // closing the cursor goes to InternalHandleException, so the original exception is the one
    // rethrown.
    active_ = false;
    has_record_ = false;
    FreeAllSlots();
    try {
      if (IsCursorOpen()) InternalClose();
    } catch (...) {
      InternalHandleException();
    }
    fields_.ClearDefaultFields();
    throw;
  }
  // BOF is always true after opening; EOF is true only when no record passed the filter.
  bof_ = true;
  eof_ = !has_record_;
  SetState(dsBrowse);
  Notify(AfterOpen);
  Notify(AfterScroll);
}

void TDataSet::CloseForDestruction() {
  destroying_ = true;
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

void TDataSet::Close() {
  if (!active_) return;
  // A reader that finds it must write only while closing could not wait for
  // a writer that waits for it to finish reading; so the lock is taken first.
  // If it cannot be had, the close goes on and reports what it could not write.
  std::optional<TOperation> operation;
  // If the writing operation fails with a std::exception, the close still goes ahead under a plain
  // operation; other exception types propagate.
  if (CloseWrites()) {
    try {
      operation.emplace(*this, true);
    } catch (const std::exception&) {
    }
  }
  if (!operation) operation.emplace(*this);
  Notify(BeforeClose);
  // Pending edits are discarded on close, never posted; a failure there does not stop the close.
  if (state_ == dsEdit || state_ == dsInsert) {
    try {
      InternalCancel();
    } catch (...) {
      InternalHandleException();
    }
  }
  // Links learn of dsInactive through SetState's deUpdateState while the record slots still exist.
  SetState(dsInactive);
  active_ = false;
  has_record_ = false;
  bof_ = eof_ = true;
  modified_ = false;
  FreeAllSlots();
  // An error from InternalClose is held until default fields are cleared, then rethrown;
  // AfterClose is not raised in that case.
  std::exception_ptr error;
  try {
    InternalClose();
  } catch (...) {
    error = std::current_exception();
  }
  fields_.ClearDefaultFields();
  if (error) std::rethrow_exception(error);
  Notify(AfterClose);
}

void TDataSet::CheckActive() const {
  if (!active_) DatabaseError(dberr::kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (active_) DatabaseError(dberr::kDataSetOpen);
}

void TDataSet::CheckCanModifyDataSet() const {
  if (!GetCanModify()) DatabaseError(dberr::kDataSetReadOnly);
}

// Every real change of state resets modified_, so each edit or insert starts unmodified.
void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

// ===== Fields =====

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  return fields_.Insert(std::move(field));
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitNames(names, true)) list.push_back(&FieldByName(name));
  return list;
}

void TDataSet::CreateFields() {
  // Any persistent data field means the persistent fields are the whole set, and no default fields
  // are made from the definitions.
  const bool has_persistent_data =
      std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->FieldKind() == fkData; });
  if (has_persistent_data) return;
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    std::unique_ptr<TField> field = CreateField(def.DataType(), def.Name(), def.Size());
    field->required_ = def.Required();
    AddDefaultField(std::move(field), i);
  }
}

TField& TDataSet::AddDefaultField(std::unique_ptr<TField> field, int index) {
  CheckInactive();
  field->default_field_ = true;
  return fields_.Insert(std::move(field), index);
}

void TDataSet::BindFields() {
  for (const auto& field : fields_) {
    // Non-data fields get field number 0, which makes ReadFieldData treat them as null unless they
    // are computed.
    if (field->FieldKind() != fkData) {
      field->field_no_ = 0;
      continue;
    }
    const TFieldDef& def = field_defs_.Find(field->FieldName());
    if (!CompatibleTypes(field->DataType(), def.DataType())) {
      DatabaseError("Type mismatch for field '" + field->DisplayName() + "', expecting: " +
                    FieldTypeName(field->DataType()) + " actual: " + FieldTypeName(def.DataType()));
    }
    field->field_no_ = def.FieldNo();
    // The buffer sizes must be those of the records, whatever was declared.
    if (SizedType(def.DataType())) field->size_ = def.Size();
  }
}

void TDataSet::LayoutCalcFields() {
  int offset = 0;
  has_computed_fields_ = false;
  for (const auto& field : fields_) {
    // Each computed field takes one flag byte plus DataSize bytes, packed in field order; e.g.
    // computed fields of sizes 4 and 8 get offsets 0 and 5, and the total is 14.
    if (!field->IsComputed()) {
      field->calc_offset_ = -1;
      continue;
    }
    field->calc_offset_ = offset;
    offset += 1 + field->DataSize();
    has_computed_fields_ = true;
  }
  // This total is the length of the tail of every record buffer that CalcArea hands out.
  calc_fields_size_ = offset;
}

TDataSet::RecordSlot* TDataSet::SlotForState() {
  // The temporary states read the slot that TempState set. Browsing with no record gives nullptr,
  // so reads report no value. The editing states use current_.
  switch (state_) {
    case dsInactive: return nullptr;
    case dsCalcFields:
    case dsInternalCalc:
    case dsFilter:
    case dsOldValue: return temp_slot_;
    case dsBrowse:
    case dsBlockRead: return has_record_ ? current_.get() : nullptr;
    default: return current_.get();
  }
}

TRecordBuffer& TDataSet::ActiveRecordBuffer() {
  RecordSlot* slot = SlotForState();
  if (slot) return slot->data;
  // Falls back to current_, or to no_buffer_, so callers always get a buffer reference even with
  // no slot.
  return current_ ? current_->data : no_buffer_;
}

std::span<uint8_t> TDataSet::CalcArea(RecordSlot& slot) const {
  const size_t size = static_cast<size_t>(calc_fields_size_);
  // A buffer too short for the calc area yields an empty span, which readers and writers treat as
  // having no calculated storage.
  if (slot.data.size() < size) return {};
  return std::span<uint8_t>(slot.data).last(size);
}

void TDataSet::CheckFieldWriteState(const TField&) {
  // dsSetKey is refused here whatever IsWritableState says about it.
  if (!IsWritableState(state_) || state_ == dsSetKey) DatabaseError(dberr::kNotEditing);
}

void TDataSet::DoOnNewRecord() { Notify(OnNewRecord); }

bool TDataSet::ReadFieldData(const TField& field, std::span<uint8_t> dest) {
  if (!active_) return false;
  RecordSlot* slot = SlotForState();
  if (!slot) return false;
  if (field.IsComputed()) {
    const std::span<uint8_t> calc = CalcArea(*slot);
    // A flag byte of 0 means null. The copy is capped at both the destination size and DataSize,
    // and an empty destination only tests whether a value is present.
    if (field.calc_offset_ < 0 || calc.empty()) return false;
    const uint8_t* p = calc.data() + field.calc_offset_;
    if (p[0] == 0) return false;
    if (!dest.empty()) std::memcpy(dest.data(), p + 1, std::min<size_t>(dest.size(), field.DataSize()));
    return true;
  }
  // Fields without a positive field number read as null without asking the descendant.
  if (field.FieldNo() <= 0) return false;
  return GetFieldData(field, dest);
}

void TDataSet::WriteFieldData(TField& field, std::optional<std::span<const uint8_t>> data) {
  CheckActive();
  CheckFieldWriteState(field);
  // Read-only fields are refused only in edit and insert; the other writable states skip this
  // check.
  if (field.ReadOnly() && (state_ == dsEdit || state_ == dsInsert)) {
    DatabaseError(dberr::FieldReadOnly(field.DisplayName()));
  }
  if (!field.IsComputed() && field.FieldNo() <= 0) DatabaseError(dberr::FieldNotFound(field.FieldName()));
  RecordSlot* slot = SlotForState();
  if (!slot) DatabaseError(dberr::kNotEditing);
  // For a computed field the flag and data bytes are zeroed first. A value then sets the flag to 1
  // and copies at most DataSize bytes, while nullopt leaves the field null.
  auto store = [&](std::optional<std::span<const uint8_t>> bytes) {
    if (field.IsComputed()) {
      const std::span<uint8_t> calc = CalcArea(*slot);
      if (field.calc_offset_ < 0 || calc.empty()) return;
      uint8_t* p = calc.data() + field.calc_offset_;
      const size_t size = static_cast<size_t>(field.DataSize());
      std::memset(p, 0, size + 1);
      if (bytes) {
        p[0] = 1;
        std::memcpy(p + 1, bytes->data(), std::min(size, bytes->size()));
      }
    } else {
      SetFieldData(field, bytes);
    }
  };
  // OnValidate sees the new value already stored. If it throws, the previous bytes, or null if
  // there were none, are put back and the exception propagates.
  if (field.OnValidate) {
    std::vector<uint8_t> old_bytes(static_cast<size_t>(field.DataSize()));
    const bool old_present = ReadFieldData(field, old_bytes);
    store(data);
    try {
      field.OnValidate(field);
    } catch (...) {
      store(old_present ? std::optional<std::span<const uint8_t>>(old_bytes) : std::nullopt);
      throw;
    }
  } else {
    store(data);
  }
  // Writes made while calculating, filtering or in dsNewValue or dsInternalCalc neither mark the
  // record modified nor recalculate nor notify. Recalculating from inside CalculateFields would
  // re-enter it.
  const bool quiet = state_ == dsCalcFields || state_ == dsFilter || state_ == dsNewValue || state_ == dsInternalCalc;
  if (quiet) return;
  if (state_ == dsEdit || state_ == dsInsert) {
    modified_ = true;
    // A change to a data field recalculates every computed field of the current record when
    // automatic calculation is on.
    if (!field.IsComputed() && auto_calc_fields_ && has_computed_fields_) CalculateFields(*current_);
  }
  if (field.OnChange) field.OnChange(field);
  DataEvent(deFieldChange, &field);
}

Variant TDataSet::OldValueOf(const TField& field) {
  // Outside dsEdit there is no old copy, so the current value is returned; the old_ slot holds the
  // record as it was copied by Edit.
  if (state_ != dsEdit || !old_) return field.Value();
  TempState temp(*this, dsOldValue, old_.get());
  return field.Value();
}

// ===== Record slots =====

std::unique_ptr<TDataSet::RecordSlot> TDataSet::NewSlot() {
  auto slot = std::make_unique<RecordSlot>();
  slot->data = AllocRecordBuffer();
  // Fails the allocation rather than letting CalcArea later return an empty span for this slot.
  if (slot->data.size() < static_cast<size_t>(calc_fields_size_)) {
    DatabaseError("Record buffer has no room for the calculated fields");
  }
  return slot;
}

void TDataSet::FreeSlot(std::unique_ptr<RecordSlot>& slot) {
  if (!slot) return;
  FreeRecordBuffer(slot->data);
  slot.reset();
}

void TDataSet::FreeAllSlots() {
  FreeSlot(current_);
  FreeSlot(scratch_);
  FreeSlot(saved_);
  FreeSlot(old_);
  saved_has_record_ = false;
}

void TDataSet::CalculateFields(RecordSlot& slot) {
  // With no computed fields and no handler there is nothing to do, and the calc area is left as it
  // was.
  if (!has_computed_fields_ && !OnCalcFields) return;
  const std::span<uint8_t> calc = CalcArea(slot);
  // Zeroing clears every flag byte, so each calculated field starts null before it is recomputed.
  std::fill(calc.begin(), calc.end(), 0);
  TempState temp(*this, dsCalcFields, &slot);
  for (const auto& field : fields_) {
    if (field->FieldKind() != fkLookup) continue;
    TDataSet* source = field->LookupDataSet();
    // A lookup is skipped if its source is missing or closed or it names no key fields; a null key
    // also skips it, leaving the field null.
    if (!source || !source->Active() || field->KeyFields().empty()) continue;
    std::vector<Variant> keys;
    bool any_null = false;
    for (TField* key_field : GetFieldList(field->KeyFields())) {
      keys.push_back(key_field->Value());
      any_null = any_null || keys.back().IsNull();
    }
    if (any_null) continue;
    Variant key = keys.size() == 1 ? keys[0] : Variant(std::move(keys));
    // Multiple keys go as one array variant; a missing match makes Lookup return Null, which
    // clears the field.
    field->SetValue(source->Lookup(field->LookupKeyFields(), key, field->LookupResultField()));
  }
  if (OnCalcFields) OnCalcFields(*this);
}

bool TDataSet::PassesFilter(RecordSlot& slot) {
  if (!filtered_) return true;
  const bool has_text = !IsBlank(filter_);
  if (!has_text && !OnFilterRecord) return true;
  TempState temp(*this, dsFilter, &slot);
  bool accept = true;
  // The text filter runs first, and OnFilterRecord is called only for records that the text
  // accepted; it may still reject them.
  if (has_text) accept = RecordMatchesFilterText();
  if (accept && OnFilterRecord) OnFilterRecord(*this, accept);
  return accept;
}

TGetResult TDataSet::Fetch(RecordSlot& slot, TGetMode mode) {
  // Records that the filter rejects are skipped in the same direction. gmCurrent cannot skip, so a
  // rejected current record reports grError.
  for (;;) {
    const TGetResult result = GetRecord(slot.data, mode, false);
    if (result != grOK) return result;
    CalculateFields(slot);
    if (PassesFilter(slot)) return grOK;
    if (mode == gmCurrent) return grError;
  }
}

void TDataSet::SyncCursor() {
  // Other operations move the descendant's cursor, so it is put back on what the dataset shows. A
  // record being inserted has no position, so the saved record is used, or the end when there was
  // none.
  if (state_ == dsInsert) {
    if (saved_has_record_) {
      InternalSetToRecord(saved_->data);
    } else {
      InternalLast();
    }
  } else if (has_record_) {
    InternalSetToRecord(current_->data);
  } else {
    InternalFirst();
  }
}

void TDataSet::ResyncFromCursor() {
  // Tries the current record, then the next, then the prior; e.g. after the last record is
  // deleted, the first two fail and the new last record is shown. Only a success replaces
  // current_.
  TGetResult result = Fetch(*scratch_, gmCurrent);
  if (result != grOK) result = Fetch(*scratch_, gmNext);
  if (result != grOK) result = Fetch(*scratch_, gmPrior);
  has_record_ = result == grOK;
  if (has_record_) std::swap(current_, scratch_);
  // An empty result sets both flags; otherwise both are cleared.
  bof_ = eof_ = !has_record_;
}

void TDataSet::Resync() {
  TOperation operation(*this);
  CheckActive();
  SyncCursor();
  ResyncFromCursor();
}

// Walks every record that passes the filter with its own slot and stops when visit returns false.
// The cursor is restored and the slot freed whether or not an error occurred, and the first error
// is the one rethrown.
void TDataSet::ScanRecords(const std::function<bool(RecordSlot&)>& visit) {
  std::unique_ptr<RecordSlot> slot = NewSlot();
  std::exception_ptr error;
  try {
    InternalFirst();
    while (Fetch(*slot, gmNext) == grOK) {
      // Under dsFilter, field reads inside visit see the scanned record instead of the current
      // one.
      TempState temp(*this, dsFilter, slot.get());
      if (!visit(*slot)) break;
    }
  } catch (...) {
    error = std::current_exception();
  }
  try {
    SyncCursor();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  FreeSlot(slot);
  if (error) std::rethrow_exception(error);
}

// ===== Navigation =====

void TDataSet::First() {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeScroll);
  InternalFirst();
  // A failed fetch leaves current_ untouched but marks the dataset empty.
  if (Fetch(*scratch_, gmNext) == grOK) {
    std::swap(current_, scratch_);
    has_record_ = true;
  } else {
    has_record_ = false;
  }
  bof_ = true;
  eof_ = !has_record_;
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

void TDataSet::Last() {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeScroll);
  InternalLast();
  if (Fetch(*scratch_, gmPrior) == grOK) {
    std::swap(current_, scratch_);
    has_record_ = true;
  } else {
    has_record_ = false;
  }
  // EOF is always set after Last; BOF is set only when no record was found.
  eof_ = true;
  bof_ = !has_record_;
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeScroll);
  int moved = 0;
  // Nothing moves for distance 0, with no record, or when already at the end in the requested
  // direction; AfterScroll is still raised.
  if (distance != 0 && has_record_ && !(distance > 0 && eof_) && !(distance < 0 && bof_)) {
    SyncCursor();
    const TGetMode mode = distance > 0 ? gmNext : gmPrior;
    const int want = std::abs(distance);
    // E.g. MoveBy(3) with two records ahead moves 2, sets EOF, sends deDataSetScroll with 2 and
    // returns 2.
    bof_ = eof_ = false;
    while (moved < want) {
      if (Fetch(*scratch_, mode) != grOK) {
        (distance > 0 ? eof_ : bof_) = true;
        break;
      }
      std::swap(current_, scratch_);
      ++moved;
    }
    // Links hear of a scroll only if at least one record was passed.
    if (moved > 0) DataEvent(deDataSetScroll, nullptr, distance > 0 ? moved : -moved);
  }
  Notify(AfterScroll);
  return distance > 0 ? moved : -moved;
}

int TDataSet::RecordCount() {
  TOperation operation(*this);
  CheckActive();
  return GetRecordCount();
}

// Counts by scanning every record, so the count honours the filter and grows in time with the
// data.
int TDataSet::GetRecordCount() {
  int count = 0;
  ScanRecords([&](RecordSlot&) {
    ++count;
    return true;
  });
  return count;
}

int TDataSet::RecNo() {
  TOperation operation(*this);
  CheckActive();
  return GetRecNo();
}

int TDataSet::GetRecNo() {
  // A record being inserted, or an empty dataset, has number 0.
  if (!has_record_ || state_ == dsInsert) return 0;
  const TBookmark current = GetBookmarkData(current_->data);
  int position = 0;
  int found = 0;
  ScanRecords([&](RecordSlot& slot) {
    ++position;
    if (GetBookmarkData(slot.data) == current) found = position;
    // Positions are 1-based; the scan stops at the first bookmark that matches, and 0 means it was
    // not found.
    return found == 0;
  });
  return found;
}

void TDataSet::SetRecNo(int rec_no) {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  // Numbers below 1 are ignored, and a number past the last record leaves target empty, so nothing
  // moves.
  if (rec_no < 1) return;
  TBookmark target;
  int position = 0;
  ScanRecords([&](RecordSlot& slot) {
    if (++position == rec_no) target = GetBookmarkData(slot.data);
    return target.empty();
  });
  // No scroll and no notifications happen when the target is already the current record.
  if (target.empty() || (has_record_ && target == GetBookmarkData(current_->data))) return;
  ScrollToBookmark(target);
}

void TDataSet::Refresh() {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  Notify(BeforeRefresh);
  InternalRefresh();
  SyncCursor();
  ResyncFromCursor();
  DataEvent(deDataSetChange);
  Notify(AfterRefresh);
}

// ===== Changing records =====

template <typename Op, typename Handler>
void TDataSet::RunWithErrorHandler(const Op& op, const Handler& handler) {
  // Runs op until it succeeds. Without a handler, or for an aborted operation, the error is
  // rethrown at once. The handler's daFail rethrows, daAbort throws EOperationAborted, and any
  // other action runs op again.
  for (;;) {
    try {
      op();
      return;
    } catch (EDatabaseError& error) {
      if (!handler || dynamic_cast<EOperationAborted*>(&error)) throw;
      TDataAction action = daFail;
      handler(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EOperationAborted();
    }
  }
}

void TDataSet::BeginInsert(bool append) {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  CheckCanModifyDataSet();
  Notify(BeforeInsert);
  Notify(BeforeScroll);
  // The shown record moves into saved_, and the former saved buffer becomes the new record's
  // buffer.
  std::swap(saved_, current_);
  saved_has_record_ = has_record_;
  // Append goes to the end, and Insert goes to the saved record; with no record the cursor is left
  // where it is.
  if (append) {
    InternalLast();
  } else if (saved_has_record_) {
    InternalSetToRecord(saved_->data);
  }
  InternalInsert();
  InternalInitRecord(current_->data);
  const std::span<uint8_t> calc = CalcArea(*current_);
  std::fill(calc.begin(), calc.end(), 0);
  // The bookmark flag records where the new record belongs, after the last record or at the
  // cursor.
  SetBookmarkFlag(current_->data, append ? bfEOF : bfInserted);
  has_record_ = true;
  bof_ = eof_ = false;
  SetState(dsInsert);
  // If OnNewRecord or the calculation throws, the saved record is restored, the dataset goes back
  // to browsing and the cursor is resynced; a resync error is handled so the original exception
  // propagates.
  try {
    DoOnNewRecord();
    CalculateFields(*current_);
  } catch (...) {
    std::swap(saved_, current_);
    has_record_ = saved_has_record_;
    saved_has_record_ = false;
    SetState(dsBrowse);
    try {
      SyncCursor();
    } catch (...) {
      InternalHandleException();
    }
    throw;
  }
  // Defaults from OnNewRecord alone do not make the record worth keeping.
  modified_ = false;
  DataEvent(deDataSetChange);
}

void TDataSet::Append() {
  BeginInsert(true);
  Notify(AfterInsert);
  Notify(AfterScroll);
}

void TDataSet::Insert() {
  BeginInsert(false);
  Notify(AfterInsert);
  Notify(AfterScroll);
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  // Taken as a writing operation because it posts; BeginInsert's own operation nests inside it.
  TOperation operation(*this, true);
  BeginInsert(append);
  try {
    // Values match fields by position. Extra values are ignored, and empty values, computed fields
    // and read-only fields are skipped.
    const size_t count = std::min(values.size(), static_cast<size_t>(fields_.Count()));
    for (size_t i = 0; i < count; ++i) {
      TField& field = fields_[static_cast<int>(i)];
      if (values[i].IsEmpty() || field.IsComputed() || field.ReadOnly()) continue;
      field.SetValue(values[i]);
    }
    Notify(BeforePost);
    CheckRequiredFields();
    RunWithErrorHandler(
        [&] {
          SyncCursor();
          InternalAddRecord(current_->data, append);
        },
        OnPostError);
  } catch (...) {
    // Any failure cancels the new record, which restores the saved one, and then rethrows.
    try {
      Cancel();
    } catch (...) {
      InternalHandleException();
    }
    throw;
  }
  // The saved record is no longer needed, and the record is reread from wherever the descendant
  // left the cursor.
  saved_has_record_ = false;
  ResyncFromCursor();
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  Notify(AfterPost);
}

void TDataSet::Edit() {
  TOperation operation(*this);
  CheckActive();
  // Already editing: nothing happens. An empty dataset turns Edit into Insert.
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!has_record_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModifyDataSet();
  Notify(BeforeEdit);
  RunWithErrorHandler(
      [&] {
        SyncCursor();
        InternalEdit();
      },
      OnEditError);
  // The record as it stood before editing is kept for OldValueOf.
  old_->data = current_->data;
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    // Read-only, non-data and ftAutoInc fields are never reported as missing required values.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->DataType() != ftAutoInc &&
        field->IsNull()) {
      DatabaseError(dberr::FieldRequired(field->DisplayName()));
    }
  }
}

void TDataSet::Post() {
  TOperation operation(*this, true);
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  // Links write pending control text into the fields first, so the required-field check sees it.
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  Notify(BeforePost);
  CheckRequiredFields();
  RunWithErrorHandler(
      [&] {
        SyncCursor();
        InternalPost();
      },
      OnPostError);
  // The cursor now stands on the posted record, and ResyncFromCursor reads it into current_.
  saved_has_record_ = false;
  ResyncFromCursor();
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  TOperation operation(*this);
  CheckActive();
  // Outside edit, insert and dsSetKey a cancel does nothing.
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) return;
  DataEvent(deCheckBrowseMode);
  const bool was_insert = state_ == dsInsert;
  Notify(BeforeCancel);
  if (was_insert) Notify(BeforeScroll);
  InternalCancel();
  // Cancelling an insert brings back the record that was shown before it, along with its
  // has_record_ value.
  if (was_insert) {
    std::swap(current_, saved_);
    has_record_ = saved_has_record_;
    saved_has_record_ = false;
  }
  // Repositions on the restored record, or on the first record if there is none, before rereading
  // it.
  if (has_record_) {
    InternalSetToRecord(current_->data);
  } else {
    InternalFirst();
  }
  ResyncFromCursor();
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  Notify(AfterCancel);
  if (was_insert) Notify(AfterScroll);
}

void TDataSet::Delete() {
  TOperation operation(*this, true);
  CheckActive();
  // Deleting while inserting just discards the new record.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (!has_record_) DatabaseError(dberr::kDataSetEmpty);
  CheckCanModifyDataSet();
  DataEvent(deCheckBrowseMode);
  Notify(BeforeDelete);
  Notify(BeforeScroll);
  RunWithErrorHandler(
      [&] {
        SyncCursor();
        InternalDelete();
      },
      OnDeleteError);
  ResyncFromCursor();
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  Notify(AfterDelete);
  Notify(AfterScroll);
}

void TDataSet::CheckBrowseMode() {
  // Leaving an edit posts it.
  TOperation operation(*this, State() == dsEdit || State() == dsInsert);
  CheckActive();
  DataEvent(deCheckBrowseMode);
  // A modified edit is posted and an unmodified one cancelled; a key-entry state simply returns to
  // browsing.
  if (state_ == dsEdit || state_ == dsInsert) {
    // Pending control input is collected first, since it may be what sets modified_.
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == dsSetKey) {
    SetState(dsBrowse);
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(dberr::kNotEditing);
  // deUpdateRecord gets through even while controls are disabled.
  DataEvent(deUpdateRecord);
}

void TDataSet::ClearFields() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(dberr::kNotEditing);
  for (const auto& field : fields_) {
    // Blob fields, read-only fields and non-data fields keep their values.
    if (field->FieldKind() == fkData && !field->ReadOnly() && !field->IsBlob()) field->Clear();
  }
}

// ===== Searching =====

bool TDataSet::FindRecord(bool restart, bool go_forward) {
  TOperation operation(*this);
  CheckActive();
  if (restart) {
    // With restart the answer is whether any record exists; otherwise it is whether a one-step
    // move succeeded.
    go_forward ? First() : Last();
    return has_record_;
  }
  if (!has_record_) return false;
  return MoveBy(go_forward ? 1 : -1) != 0;
}

bool TDataSet::FindKey(const std::string& key_fields, const Variant& key_values, TLocateOptions options,
                       const std::string& result_fields, TBookmark& bookmark, Variant& result) {
  std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) DatabaseError(dberr::FieldNotFound(key_fields));
  std::vector<Variant> values;
  // A single key field takes a plain value or a one-element array, while several key fields need
  // an array of the same count; e.g. "A;B" with [1, 2].
  if (fields.size() == 1) {
    values.push_back(key_values.IsArray() && key_values.Count() == 1 ? key_values[0] : key_values);
  } else if (key_values.IsArray() && key_values.Count() == static_cast<int>(fields.size())) {
    values = key_values.Elements();
  } else {
    DatabaseError("The key values do not match the key fields '" + key_fields + "'");
  }
  const std::vector<TField*> results = result_fields.empty() ? std::vector<TField*>() : GetFieldList(result_fields);
  const TKeyMatcher matcher(std::move(fields), values, options);
  bool found = false;
  // The matcher reads the scanned record through the dsFilter slot, and the first match stops the
  // scan. With no result fields, result is left untouched.
  ScanRecords([&](RecordSlot& slot) {
    if (!matcher.Matches()) return true;
    found = true;
    bookmark = GetBookmarkData(slot.data);
    if (results.size() == 1) {
      result = results[0]->Value();
    } else if (!results.empty()) {
      std::vector<Variant> row;
      for (TField* f : results) row.push_back(f->Value());
      result = Variant(std::move(row));
    }
    return false;
  });
  return found;
}

bool TDataSet::Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  TOperation operation(*this);
  CheckActive();
  CheckBrowseMode();
  TBookmark bookmark;
  Variant unused;
  if (!FindKey(key_fields, key_values, options, "", bookmark, unused)) return false;
  // The dataset scrolls only on a match; a miss leaves the current record and raises no scroll
  // notifications.
  ScrollToBookmark(bookmark);
  return true;
}

void TDataSet::ScrollToBookmark(const TBookmark& bookmark) {
  Notify(BeforeScroll);
  InternalGotoBookmark(bookmark);
  ResyncFromCursor();
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

// Changes state_ without notifying links or resetting modified_, and returns the previous state
// for the caller to restore.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState previous = state_;
  state_ = state;
  return previous;
}

Variant TDataSet::Lookup(const std::string& key_fields, const Variant& key_values, const std::string& result_fields) {
  TOperation operation(*this);
  CheckActive();
  TBookmark bookmark;
  Variant result;
  // A key with no match yields Null, not an error.
  if (!FindKey(key_fields, key_values, {}, result_fields, bookmark, result)) return Variant::Null();
  return result;
}

// ===== Filtering =====

void TDataSet::SetFilter(const std::string& text) {
  if (text == filter_) return;
  // New filter text reapplies only while filtering is on, whereas toggling Filtered always
  // reapplies.
  ApplyFilterChange([&] { filter_ = text; }, filtered_);
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == filtered_) return;
  ApplyFilterChange([&] { filtered_ = filtered; }, true);
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == filter_options_) return;
  ApplyFilterChange([&] { filter_options_ = options; }, filtered_);
}

void TDataSet::ApplyFilterChange(const std::function<void()>& change, bool refilter) {
  TOperation operation(*this);
  // On a closed dataset the setting is just stored and takes effect when it opens.
  if (!active_) {
    change();
    return;
  }
  if (refilter) CheckBrowseMode();
  // The snapshot is restored, and the descendant told again, if FilterChanged throws.
  const auto before = std::make_tuple(filter_, filtered_, filter_options_);
  change();
  try {
    FilterChanged();
  } catch (...) {
    // A filter the descendant refuses leaves the old one in force.
    std::tie(filter_, filtered_, filter_options_) = before;
    try {
      FilterChanged();
    } catch (...) {
      InternalHandleException();
    }
    throw;
  }
  // A reapplied filter moves to the first record that passes it.
  if (refilter) First();
}

// ===== Data-bound controls =====

void TDataSet::DisableControls() {
  // Calls nest, and the state seen at the outermost call is remembered.
  if (disable_count_++ == 0) disable_state_ = state_;
}

void TDataSet::EnableControls() {
  // An unmatched EnableControls is ignored. Only the outermost one reports a state change if the
  // state differs, and then a full data change when open.
  if (disable_count_ == 0 || --disable_count_ > 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState);
  if (state_ != dsInactive) DataEvent(deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  // Controls must still be able to hand over what the user typed.
  if (ControlsDisabled() && event != deUpdateRecord) return;
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataEvent(event, field, distance);
}

// ===== Bookmarks =====

TBookmark TDataSet::GetBookmark() {
  // An empty bookmark means inactive, empty or inserting.
  if (!active_ || !has_record_ || state_ == dsInsert) return {};
  return GetBookmarkData(current_->data);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  TOperation operation(*this);
  CheckActive();
  // An empty bookmark is ignored without leaving edit mode.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  Notify(BeforeScroll);
  try {
    InternalGotoBookmark(bookmark);
    // On failure the cursor is put back, and the shown record is unchanged because the fetch went
    // to scratch_.
    if (Fetch(*scratch_, gmCurrent) != grOK) DatabaseError(dberr::kRecordNotFound);
  } catch (...) {
    try {
      SyncCursor();
    } catch (...) {
      InternalHandleException();
    }
    throw;
  }
  std::swap(current_, scratch_);
  has_record_ = true;
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  TOperation operation(*this);
  if (!active_ || bookmark.empty()) return false;
  std::unique_ptr<RecordSlot> slot = NewSlot();
  bool valid = false;
  try {
    InternalGotoBookmark(bookmark);
    // The bookmark counts as valid only if a record passing the filter is found there with the
    // same bookmark; an Exception means invalid.
    valid = Fetch(*slot, gmCurrent) == grOK && GetBookmarkData(slot->data) == bookmark;
  } catch (const Exception&) {
    valid = false;
  }
  FreeSlot(slot);
  SyncCursor();
  return valid;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  TOperation operation(*this);
  // An empty bookmark sorts before a non-empty one, and two empty bookmarks compare equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  if (a == b) return 0;
  int position = 0, pa = -1, pb = -1;
  if (active_) {
    ScanRecords([&](RecordSlot& slot) {
      const TBookmark bm = GetBookmarkData(slot.data);
      if (bm == a) pa = position;
      if (bm == b) pb = position;
      ++position;
      return pa < 0 || pb < 0;
    });
  }
  // Scan positions decide when both bookmarks were found; otherwise the bookmarks' own ordering is
  // used.
  if (pa >= 0 && pb >= 0) return pa < pb ? -1 : 1;
  return a < b ? -1 : 1;
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
  // The base class has no blob support and always raises an error; descendants that store blobs
  // must override this.
  DatabaseError(dberr::kNoBlobStream);
}

}  // namespace frim
