#pragma once
// TDataSet: the base of every dataset — a cursor over records with a current
// record, states (browse, edit, insert, ...), fields, filtering, searching,
// bookmarks, events and notifications to data-bound controls.
//
// A descendant supplies the records through the protected record-buffer
// protocol below; the base keeps the buffers, the state machine and the
// events. What the base promises to callers:
//  - Open runs BeforeOpen, AfterOpen, then AfterScroll on the first record.
//    Every move (First, Last, Next, Prior, MoveBy, Locate when found,
//    GotoBookmark, SetRecNo, Append, Insert, Delete, Cancel of an insert)
//    runs BeforeScroll while the old record is current and AfterScroll when
//    the new one is.
//  - Append/Insert put a new record buffer in the insert state; Post hands it
//    to the descendant and returns to browse; Cancel drops it. Edit on an
//    empty dataset starts an insert. Post and Cancel in browse do nothing.
//    Leaving a record (moving, Close excepted) posts a modified edit first
//    and cancels an unmodified one. Close drops an unposted edit.
//  - Post checks Required data fields first ("Field 'X' must have a value").
//    An EDatabaseError from the descendant goes to OnPostError, which may
//    fail (raise), abort (EOperationAborted) or retry; a failed post leaves
//    state and buffer as they were.
//  - OnCalcFields runs for every record fetched into a buffer (and for a new
//    record); what it writes into calculated fields is what FieldByName and
//    data links see. With AutoCalcFields it runs again whenever a data field
//    of the record being edited changes.
//  - While Filtered, records that the text filter (RecordMatchesFilterText)
//    or OnFilterRecord rejects are skipped by every move; changing Filter,
//    Filtered or FilterOptions on an open dataset re-applies the filter and
//    moves to the first record.
//  - DisableControls stops notifications to data links; the matching
//    EnableControls sends one deUpdateState (if the state changed) and one
//    deDataSetChange.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/dataset/dataset_types.h"
#include "engine/dataset/db_error.h"
#include "engine/dataset/field.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/fields.h"
#include "engine/dataset/index_defs.h"
#include "engine/dataset/stream.h"
#include "engine/dataset/variant.h"

namespace frim {

class TDataSource;

// Raised when an OnPostError handler chose daAbort: the operation stopped
// on purpose, and callers usually show nothing.
class EOperationAborted : public EDatabaseError {
 public:
  EOperationAborted() : EDatabaseError("Operation aborted") {}
};

class TDataSet {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;

  TDataSet();
  // Data sources are detached here. The base cannot reach a descendant's
  // InternalClose any more: a descendant closes through a TCloseOnDestroy
  // member (below) declared after its other members.
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // The component name, used in messages.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // --- Opening and state ---
  void Open();
  void Close();
  bool Active() const { return active_; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  // Whether records may be changed (see GetCanModify).
  bool CanModify() const { return GetCanModify(); }
  // A field of the current record was written since Edit/Insert.
  bool Modified() const { return modified_; }

  // --- Navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to |distance| records; returns how far it went (signed).
  int MoveBy(int distance);
  // At the first record after First or after trying to move before it.
  bool Bof() const { return bof_; }
  // At the last record after Last or after trying to move past it.
  bool Eof() const { return eof_; }
  // No current record (and not inserting one).
  bool IsEmpty() const { return !has_record_; }
  // Records that pass the filter.
  int RecordCount();
  // 1-based position of the current record among those that pass the
  // filter; 0 without one (see GetRecNo).
  int RecNo();
  // Makes the record at that position current, with the scroll events;
  // positions outside 1..RecordCount are ignored. The base scans for it.
  virtual void SetRecNo(int rec_no);
  // Fetches the current record again from the cursor.
  void Refresh();

  // --- Changing records ---
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // A new record with the given values (in field order; fewer values leave
  // the rest as OnNewRecord set them), added at once through InternalAddRecord.
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  // Posts a modified edit, cancels an unmodified one.
  void CheckBrowseMode();
  // Asks data-bound controls to write their pending edits into the fields.
  void UpdateRecord();
  // Sets every data field of the record being edited to NULL.
  void ClearFields();

  // --- Fields ---
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  // Raises EDatabaseError "Field 'X' not found".
  TField& FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // Adds a persistent field (a calculated field, or a data field that binds
  // to the field definition of its name on opening). Only while closed.
  TField& AddField(std::unique_ptr<TField> field);
  // The fields named in a ';'-separated list; raises for an unknown name.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  TFieldDefs& FieldDefs() { return field_defs_; }
  TIndexDefs& IndexDefs() { return index_defs_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }

  // --- Searching ---
  // Without a text filter these behave as First/Last/Next/Prior and answer
  // whether there is a record there (FindNext: whether it moved).
  bool FindFirst() { return found_ = FindRecord(true, true); }
  bool FindLast() { return found_ = FindRecord(true, false); }
  bool FindNext() { return found_ = FindRecord(false, true); }
  bool FindPrior() { return found_ = FindRecord(false, false); }
  bool Found() const { return found_; }
  // Makes the first record whose key fields (';'-separated) equal the
  // values current, with the scroll events; the current record stays when
  // none does. Several fields take an array variant. A Null value matches
  // NULL. String fields honour loCaseInsensitive and loPartialKey.
  virtual bool Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options);
  // The result fields' values (an array for several) of the first record
  // whose key fields equal the values, exactly; Null when there is none.
  // The cursor does not move and no events run.
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields);

  // --- Filtering ---
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptions(TFilterOptions options);

  // --- Data-bound controls ---
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // --- Bookmarks ---
  // The current record's bookmark; empty when there is none.
  TBookmark GetBookmark();
  // Raises EDatabaseError "Record not found" when the record is gone or
  // filtered out; the current record then stays.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1 by the records' order; an empty bookmark sorts first.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- BLOB fields ---
  // A stream over the value of a BLOB field of the current record. The base
  // has no BLOB storage and raises.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // The master data source of a detail dataset, or nullptr; used to refuse
  // circular links.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // Closes the dataset when it is destroyed: a descendant declares one as its
  // last member, so that it runs while the descendant and its members are
  // still there. No events run and errors are dropped.
  class TCloseOnDestroy {
   public:
    explicit TCloseOnDestroy(TDataSet& dataset) : dataset_(dataset) {}
    ~TCloseOnDestroy() { dataset_.CloseForDestruction(); }
    TCloseOnDestroy(const TCloseOnDestroy&) = delete;
    TCloseOnDestroy& operator=(const TCloseOnDestroy&) = delete;

   private:
    TDataSet& dataset_;
  };

  // --- Events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

 protected:
  // ===== The record-buffer protocol a descendant fills in =====
  //
  // The descendant keeps a cursor: before the first record (after
  // InternalFirst), on a record, or after the last (after InternalLast).
  // It returns every record of its cursor; filtering by OnFilterRecord
  // is the base's business.

  // A buffer for one record, in the descendant's layout, ending with
  // CalcFieldsSize() bytes for the calculated fields (the base keeps those:
  // per calculated or lookup field a has-value byte, then its value).
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) { buffer.clear(); }
  // Moves the cursor (gmNext, gmPrior) or stays (gmCurrent) and copies the
  // record there into buffer with its bookmark, flag bfCurrent. Answers grBOF
  // or grEOF when there is no record in that direction (the cursor then sits
  // on that crack), grError when gmCurrent finds none. With do_check an error
  // may be raised instead.
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool do_check) = 0;
  // Sets up buffer as a new, empty record.
  virtual void InternalInitRecord(TRecordBuffer& buffer) = 0;
  // Field values of ActiveRecordBuffer() in the native form (see TField).
  // GetFieldData: dest has field.DataSize() bytes or is empty (presence only);
  // answers whether the value is not NULL. SetFieldData: no value (nullopt)
  // is NULL; a value, even an empty one, is written as it is.
  // Never called for calculated or lookup fields: the base keeps those.
  virtual bool GetFieldData(const TField& field, std::span<uint8_t> dest) = 0;
  virtual void SetFieldData(TField& field, std::optional<std::span<const uint8_t>> data) = 0;
  // Whether a field may be written in the current state; raises when not.
  // The base refuses every state but edit, insert and its own inner states
  // (calculating, filtering, new values); descendants decide with their own
  // rule and error.
  virtual void CheckFieldWriteState(const TField& field);
  virtual TBookmark GetBookmarkData(const TRecordBuffer& buffer) = 0;
  virtual void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) = 0;
  // Puts the cursor on the record of the bookmark (GetRecord gmCurrent then
  // reads it, or fails when it is gone).
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(const TRecordBuffer& buffer) { InternalGotoBookmark(GetBookmarkData(buffer)); }
  // Opens the cursor. The base then calls InternalInitFieldDefs, creates
  // and binds the fields and positions on the first record.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs() from the cursor (clearing it first).
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Stores ActiveRecordBuffer(): in dsEdit over its record, in dsInsert as a
  // new record (bookmark flag bfEOF: at the end; bfInserted: before the
  // cursor's record). Leaves the cursor on the stored record.
  virtual void InternalPost() = 0;
  // Deletes the cursor's record; the cursor is left on the record that
  // followed it, or after the last.
  virtual void InternalDelete() = 0;
  // Adds the record in buffer (append: at the end, else before the cursor's
  // record) and leaves the cursor on it.
  virtual void InternalAddRecord(TRecordBuffer& buffer, bool append) = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  // Called with an exception the base cannot pass on (while cleaning up
  // after another error); the default drops it.
  virtual void InternalHandleException() {}
  // Runs once the state is insert for a new record; the default calls
  // OnNewRecord. A descendant may fill fields first (a detail's link fields).
  virtual void DoOnNewRecord();
  // Bracket every public operation (outermost call only); a descendant
  // takes its engine lock here. write: the operation changes data (a post
  // or a delete), so a descendant shared with other processes waits for the
  // writer's lock first.
  virtual void EnterOperation(bool /*write*/) {}
  virtual void LeaveOperation() {}
  // Closing writes (what is pending goes to the files): Close then enters a
  // writing operation, waiting for the writer's lock before anything else.
  virtual bool CloseWrites() const { return false; }

  // Number of records that pass the filter. The base counts by scanning;
  // descendants answer from their cursor where they can (calling the base
  // while OnFilterRecord filters).
  virtual int GetRecordCount();
  // 1-based position of the current record; the base scans for it. 0 without one.
  virtual int GetRecNo();
  virtual bool GetCanModify() const { return true; }
  virtual bool FindRecord(bool restart, bool go_forward);
  // Called when Filter, Filtered or FilterOptions changed on an open dataset.
  virtual void FilterChanged() {}
  // Judges ActiveRecordBuffer() (dsFilter state) by the Filter text; called
  // only while Filtered with a non-blank Filter. The base has no filter
  // language and accepts every record.
  virtual bool RecordMatchesFilterText() { return true; }
  // Creates the default fields from FieldDefs when there are no persistent
  // data fields (a descendant may create its own with AddDefaultField).
  virtual void CreateFields();
  // Connects the data fields to the field definitions (FieldNo by name).
  virtual void BindFields();
  // Sends a notification to the data sources (unless controls are disabled).
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);

  // ===== Helpers for descendants =====
  // The record buffer that field access means in the current state: the
  // record being calculated or filtered, the old values, or the current record.
  TRecordBuffer& ActiveRecordBuffer();
  bool HasCurrentRecord() const { return has_record_; }
  void SetModified(bool modified) { modified_ = modified; }
  // Reads the current record again from the cursor (or a neighbour when it
  // is gone); no events.
  void Resync();
  // Takes the record the cursor is on (or, when it is gone or filtered out,
  // the next one, else the one before) as the current record; no events.
  void ResyncFromCursor();
  // For descendants that search or position themselves (Locate, SetRecNo,
  // FindRecord overrides): the scroll events, and a complete move to a
  // bookmark with both events and the notification.
  void DoBeforeScroll() { Notify(BeforeScroll); }
  void DoAfterScroll() { Notify(AfterScroll); }
  void ScrollToBookmark(const TBookmark& bookmark);
  // Switches the state without notifications (e.g. to write a record of
  // its own through the fields) and back; returns the previous state.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state) { state_ = state; }
  // Adds a field that is destroyed again on closing (from CreateFields).
  TField& AddDefaultField(std::unique_ptr<TField> field, int index = -1);
  void CheckActive() const;
  void CheckInactive() const;
  // Bytes of the calculated-field area at the end of every record buffer;
  // known when AllocRecordBuffer is first called after InternalOpen.
  int CalcFieldsSize() const { return calc_fields_size_; }
  // Closes without events, dropping errors (see TCloseOnDestroy).
  void CloseForDestruction();
  // Holds EnterOperation/LeaveOperation for a scope.
  class TOperation {
   public:
    explicit TOperation(TDataSet& dataset, bool write = false) : dataset_(dataset) {
      if (dataset_.operation_depth_++ == 0) {
        try {
          dataset_.EnterOperation(write);
        } catch (...) {
          --dataset_.operation_depth_;
          throw;
        }
      }
    }
    ~TOperation() {
      if (--dataset_.operation_depth_ == 0) dataset_.LeaveOperation();
    }
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;

   private:
    TDataSet& dataset_;
  };

 private:
  friend class TField;
  friend class TDataSource;

  // A record buffer; its last calc_fields_size_ bytes are the
  // calculated-field area.
  struct RecordSlot {
    TRecordBuffer data;
  };
  std::span<uint8_t> CalcArea(RecordSlot& slot) const;
  // Switches the state without notifications and puts it back on exit.
  class TempState;

  bool ReadFieldData(const TField& field, std::span<uint8_t> dest);
  void WriteFieldData(TField& field, std::optional<std::span<const uint8_t>> data);
  Variant OldValueOf(const TField& field);
  RecordSlot* SlotForState();

  void SetState(TDataSetState state);
  std::unique_ptr<RecordSlot> NewSlot();
  void FreeSlot(std::unique_ptr<RecordSlot>& slot);
  void FreeAllSlots();
  void LayoutCalcFields();
  void CalculateFields(RecordSlot& slot);
  bool PassesFilter(RecordSlot& slot);
  // GetRecord plus calculated fields and filtering; gmCurrent on a rejected
  // record answers grError.
  TGetResult Fetch(RecordSlot& slot, TGetMode mode);
  // Puts the descendant's cursor back where the base's current record is.
  void SyncCursor();
  // Visits, in order, every record that passes the filter (in the dsFilter
  // state, so fields read the visited record) until visit returns false;
  // the cursor is put back afterwards.
  void ScanRecords(const std::function<bool(RecordSlot&)>& visit);
  std::vector<Variant> KeyValueList(size_t field_count, const Variant& key_values) const;
  // Scans for the first record matching the keys; false when there is none.
  // result_fields (may be empty) are read from it into result.
  bool FindKey(const std::string& key_fields, const Variant& key_values, TLocateOptions options,
               const std::string& result_fields, TBookmark& bookmark, Variant& result);
  template <typename Op, typename Handler>
  void RunWithErrorHandler(const Op& op, const Handler& handler);
  void BeginInsert(bool append);
  void AddRecord(const std::vector<Variant>& values, bool append);
  void CheckRequiredFields();
  void CheckCanModifyDataSet() const;
  void ApplyFilterChange(const std::function<void()>& change, bool refilter);
  void Notify(const TDataSetNotifyEvent& event) {
    if (event && !destroying_) event(*this);
  }

  std::string name_;
  bool active_ = false;
  bool destroying_ = false;
  int operation_depth_ = 0;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool has_record_ = false;
  bool found_ = false;
  bool auto_calc_fields_ = true;

  TFields fields_;
  TFieldDefs field_defs_;
  TIndexDefs index_defs_;
  int calc_fields_size_ = 0;
  bool has_computed_fields_ = false;

  std::unique_ptr<RecordSlot> current_;  // the current record (or the new one)
  std::unique_ptr<RecordSlot> scratch_;  // the target of a move until it succeeds
  std::unique_ptr<RecordSlot> saved_;    // the current record while inserting
  bool saved_has_record_ = false;
  std::unique_ptr<RecordSlot> old_;      // the record as it was when Edit began
  // The record that dsCalcFields, dsInternalCalc, dsFilter and dsOldValue mean.
  RecordSlot* temp_slot_ = nullptr;
  TRecordBuffer no_buffer_;  // what ActiveRecordBuffer gives without any record

  std::string filter_;
  bool filtered_ = false;
  TFilterOptions filter_options_;

  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace frim
