/*
 * Keeps the link's field pointer in step with the dataset and turns the dataset's notifications
 * into the control's callbacks. The modified_ flag marks control text not yet written to the
 * field. It is cleared whenever the bound field or its record changes and after a successful
 * write.
 */
#include "engine/dataset/field_data_link.h"

#include "engine/dataset/dataset.h"

namespace frim {

void TFieldDataLink::SetFieldName(std::string name) {
  field_name_ = std::move(name);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TDataSet* dataset = DataSet();
  // A field is resolved only while the link is active and a name is set; otherwise the link holds
  // nullptr.
  TField* field = Active() && dataset && !field_name_.empty() ? dataset->FindField(field_name_) : nullptr;
  // When the same field is found again, nothing is reset, so pending text survives a layout change
  // that keeps the field.
  if (field == field_) return;
  field_ = field;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
  // The link, the field and the dataset must each allow the change.
  return !ReadOnly() && field_ && !field_->ReadOnly() && DataSet() && DataSet()->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // Notices for other fields are ignored; nullptr stands for the whole record.
  if (field && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // Text the field refuses stays pending, so the control keeps it.
  if (field_ && OnUpdateData) OnUpdateData();
  modified_ = false;
}

}  // namespace frim
