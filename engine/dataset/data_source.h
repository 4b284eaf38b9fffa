#pragma once
// TDataSource connects a dataset to data links (data-bound controls, detail
// datasets) and passes the dataset's notifications on to them.
// TDataLink is the base of everything that follows a dataset through a data
// source; its virtual hooks are told of the changes:
//   ActiveChanged     the dataset opened or closed (or the link was connected)
//   EditingChanged    the dataset entered or left edit/insert
//   RecordChanged     a field (or, with nullptr, the whole current record) changed
//   DataSetChanged    the records may all have changed (default: RecordChanged(nullptr))
//   DataSetScrolled   the current record moved (default: DataSetChanged())
//   UpdateData        write pending edits into the fields now
//   CheckBrowseMode   the dataset is about to leave the current record
// Sources, links and datasets refer to each other by pointer and unhook
// themselves when destroyed, so any of them may go first.

#include <functional>
#include <vector>

#include "engine/dataset/dataset_types.h"

namespace frim {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  explicit TDataSource(TDataSet* dataset = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  // A disabled source tells its links nothing and reads as inactive.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Whether links may put the dataset into edit mode (see Edit).
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool auto_edit) { auto_edit_ = auto_edit; }
  // The dataset's state; dsInactive without an open dataset or when disabled.
  TDataSetState State() const;
  // With AutoEdit, puts a browsing dataset into edit mode.
  void Edit();
  // Whether `dataset` is this source's dataset or a master of it (through
  // the chain of master sources); used to refuse circular links.
  bool IsLinkedTo(const TDataSet* dataset) const;

  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void NotifyStateChange();
  void DataSetDestroyed();

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState last_state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  // The dataset through the source, or nullptr.
  TDataSet* DataSet() const;
  // The source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is in edit or insert mode (and the link is not read-only).
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  // Puts the dataset into edit mode through the source; answers Editing().
  bool Edit();
  // Runs UpdateData (guarded against re-entry).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* field) { (void)field; }

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

}  // namespace frim
