/*
 * A TDataSource points at one dataset and registers itself in that dataset's data_sources_, and
 * each TDataLink registers itself in its source's links_. The dataset sends events to the source's
 * DataEvent. That call either refreshes every link's state (deUpdateState) or, when enabled,
 * forwards the event to the links and then raises OnDataChange or OnUpdateData. A link derives its
 * active and editing flags from the source's State() and calls ActiveChanged or EditingChanged
 * only when a flag flips. On every change of partner and on destruction, each side erases itself
 * from the other side's list.
 */
#include "engine/dataset/data_source.h"

#include <algorithm>

#include "engine/dataset/dataset.h"

namespace frim {

// ===== TDataSource =====

TDataSource::TDataSource(TDataSet* dataset) { SetDataSet(dataset); }

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Iterates a copy, because each SetDataSource(nullptr) erases that link from links_ during the
  // loop.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Unhooks from the old dataset before joining the new one, so the source sits in at most one
  // dataset's list.
  if (dataset_) std::erase(dataset_->data_sources_, this);
  dataset_ = dataset;
  if (dataset_) dataset_->data_sources_.push_back(this);
  // Links re-read the state on every change of dataset; OnStateChange fires only if the resulting
  // state differs from the last one seen.
  NotifyStateChange();
}

void TDataSource::DataSetDestroyed() {
  // Only drops the pointer and leaves the list of the dataset that is being destroyed alone, then
  // tells links that they are now inactive.
  dataset_ = nullptr;
  NotifyStateChange();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  NotifyStateChange();
}

TDataSetState TDataSource::State() const {
  // A disabled source or one with no dataset reads as dsInactive, which is what makes links
  // inactive.
  return dataset_ && enabled_ ? dataset_->State() : dsInactive;
}

void TDataSource::Edit() {
  if (auto_edit_ && State() == dsBrowse) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  // Bounded walk: a broken chain that loops must not hang us.
  const TDataSource* source = this;
  // Walks up through each dataset's master source. The walk ends false at a missing dataset and
  // true at the target. If it is still going after 1000 steps, the loop exits with a non-null
  // source and the result is true, so a cyclic chain counts as linked.
  for (int depth = 0; source && depth < 1000; ++depth) {
    const TDataSet* linked = source->dataset_;
    if (!linked) return false;
    if (linked == dataset) return true;
    source = linked->GetDataSource();
  }
  return source != nullptr;
}

void TDataSource::NotifyStateChange() {
  const TDataSetState state = State();
  // The new state is recorded before the links run, so a nested notification from a link hook
  // compares against it.
  const bool changed = state != last_state_;
  last_state_ = state;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->UpdateState();
  if (changed && OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  // State updates get through even while disabled, because SetEnabled itself relies on this path
  // to make the links inactive.
  if (event == deUpdateState) {
    NotifyStateChange();
    return;
  }
  if (!enabled_) return;
  // A copy again, because link hooks may connect or disconnect links while the event is delivered.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, field, distance);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only deFieldChange passes the field; the other events pass nullptr, which means the whole
      // record.
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

// ===== TDataLink =====

TDataLink::~TDataLink() {
  // Removes itself from the source's list so that the source never calls a destroyed link.
  if (source_) std::erase(source_->links_, this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) std::erase(source_->links_, this);
  source_ = source;
  if (source_) source_->links_.push_back(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  read_only_ = read_only;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!read_only_ && source_) source_->Edit();
  // The answer comes from editing_, which UpdateState sets when the dataset's state change reaches
  // this link; it stays false if the link is read-only, AutoEdit is off or the dataset did not
  // enter edit mode.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // A nested call made from within UpdateData returns at once; the flag is reset on both the
  // normal and the exception path.
  if (updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  const TDataSetState state = source_ ? source_->State() : dsInactive;
  const bool active = state != dsInactive;
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  // A read-only link never reports editing, even while the dataset is in dsEdit or dsInsert.
  const bool editing = !read_only_ && (state == dsEdit || state == dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  // An inactive link ignores every event; UpdateState runs directly from the source instead, so
  // activation still reaches it.
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange: RecordChanged(field); break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(distance); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    case deUpdateState: UpdateState(); break;
  }
}

}  // namespace frim
