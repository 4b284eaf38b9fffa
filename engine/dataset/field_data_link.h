#pragma once
// TFieldDataLink: the link of a control bound to one field. It finds the
// field by name whenever the dataset opens or its fields change, and turns
// the dataset's notifications into three callbacks a control needs:
//   OnDataChange     show the field's value again (record moved or changed)
//   OnEditingChange  the dataset entered or left edit mode
//   OnUpdateData     write the control's pending text into the field now
// A control calls Edit() before letting the user type and Modified() when
// its text changed; pending text is written when the dataset posts (or asks
// through UpdateRecord) and dropped when the record changes under it.

#include <functional>
#include <string>

#include "engine/dataset/data_source.h"

namespace frim {

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  // The bound field while the dataset is open and has it; else nullptr.
  TField* Field() const { return field_; }
  // The field may be changed through this link now or after Edit().
  bool CanModify() const;
  // Puts the dataset into edit mode when the field can be changed; answers
  // whether the dataset is editing.
  bool Edit();
  // The control's text differs from the field.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Drops the control's pending text and shows the field again.
  void Reset() { RecordChanged(nullptr); }

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

}  // namespace frim
