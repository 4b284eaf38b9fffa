/*
 * Implements the base field's value plumbing and the field collection. A read goes through the
 * owning dataset's ReadFieldData and a write through its WriteFieldData. IsNull is a read into an
 * empty buffer, and Value and SetValue route through typed accessors that subclasses override; the
 * base accessors only raise an access error. TFields owns its fields through unique_ptr, ties each
 * to its dataset on Insert and unties it on Remove. Name, size and kind can be changed only while
 * the owning dataset is not active.
 */
#include "engine/dataset/field.h"

#include "engine/dataset/dataset.h"
#include "engine/dataset/db_error.h"
#include "engine/dataset/fields.h"
#include "engine/dataset/name_compare.h"

namespace frim {

int FieldDataSize(TFieldType type, int size) {
  const TFieldTypeTraits& traits = FieldTypeTraits(type);
  // Sized types add their overhead to the declared size, while fixed types ignore it. For example,
  // an ftString of size 5 gives 5 + 1 = 6 bytes, the six bytes the tests find stored.
  return traits.Sized ? size + traits.SizeOverhead : traits.DataSize;
}

TField::TField(TFieldType type, int size) : data_type_(type), size_(size) {}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  CheckInactive();
  field_name_ = std::move(name);
}

void TField::SetSize(int size) {
  CheckInactive();
  size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  field_kind_ = kind;
}

void TField::CheckInactive() const {
  // Only an attached, active dataset blocks the change; a detached field can be renamed or resized
  // at any time.
  if (dataset_ && dataset_->Active()) DatabaseError(dberr::kDataSetOpen);
}

// A linear scan by identity over the dataset's fields.
int TField::Index() const { return dataset_ ? dataset_->Fields().IndexOf(this) : -1; }

bool TField::GetData(std::span<uint8_t> dest) const {
  // Without a dataset a field reads as NULL rather than raising.
  return dataset_ ? dataset_->ReadFieldData(*this, dest) : false;
}

void TField::SetData(std::optional<std::span<const uint8_t>> data) {
  // Unlike reading, writing without a dataset raises, because there is no buffer to take the
  // value.
  if (!dataset_) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  dataset_->WriteFieldData(*this, data);
}

// An empty span asks only whether a value is present, so no bytes are copied.
bool TField::IsNull() const { return !GetData({}); }

void TField::Clear() { SetData(std::nullopt); }

Variant TField::Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }

Variant TField::OldValue() const {
  // With no dataset there is no edit in progress, so the old value is the current one.
  if (!dataset_) return Value();
  return dataset_->OldValueOf(*this);
}

std::string TField::GetText(bool) const { return IsNull() ? std::string() : AsString(); }

void TField::AccessError(const char* type_name) const {
  DatabaseError(dberr::FieldAccess(DisplayName(), type_name));
}

void TField::InvalidText(const std::string& text, const char* what) const {
  DatabaseError("'" + text + "' is not a valid " + what + " value for field '" + DisplayName() + "'");
}

// The base accessors only raise: AccessError is declared noreturn, so they need no return value.
// Each subclass overrides the conversions its type supports.
std::string TField::AsString() const { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("Largeint"); }
double TField::AsFloat() const { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

void TField::SetValue(const Variant& value) {
  // Both Null and Empty variants clear the field.
  if (value.IsClear()) {
    Clear();
    return;
  }
  switch (value.VarType()) {
    case varBoolean: SetAsBoolean(value.AsBoolean()); break;
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varInteger:
    case varLongWord:
    // Every integer variant goes through SetAsLargeInt, so no value is narrowed before it reaches
    // the field.
    case varInt64: SetAsLargeInt(value.AsInt64()); break;
    case varSingle:
    case varDouble:
    case varCurrency: SetAsFloat(value.AsDouble()); break;
    case varDate: SetAsDateTime(value.AsDateTime()); break;
    case varString:
    // String and byte-array variants reach SetAsString as raw bytes, so an embedded NUL arrives
    // intact. The field then decides whether to keep it.
    case varArray | varByte: SetAsString(value.AsBytes()); break;
    // Any other variant type raises, naming that variant type.
    default: AccessError(VarTypeName(value.VarType()).c_str());
  }
}

// --- TFields ---

TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : items_) {
    // Names are compared with SameName, and the first match is returned.
    if (SameName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(dberr::FieldNotFound(name));
  return *f;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (const auto& f : items_) {
    // The field_no > 0 test keeps a request for 0 from returning a computed field, since those all
    // have FieldNo 0.
    if (f->FieldNo() == field_no && field_no > 0) return f.get();
  }
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[i].get() == field) return i;
  }
  return -1;
}

TField& TFields::Insert(std::unique_ptr<TField> field, int index) {
  // The field is checked before ownership is taken. If either check raises, the by-value parameter
  // destroys the field.
  if (field->FieldName().empty()) DatabaseError("Field name missing");
  if (FindField(field->FieldName())) DatabaseError(dberr::DuplicateFieldName(field->FieldName()));
  field->dataset_ = dataset_;
  // Any out-of-range index appends, so -1 or Count() + 5 both put the field last.
  if (index < 0 || index > Count()) index = Count();
  items_.insert(items_.begin() + index, std::move(field));
  return *items_[index];
}

std::unique_ptr<TField> TFields::Remove(TField& field) {
  int i = IndexOf(&field);
  // A field not held here gives nullptr and is left attached as it was.
  if (i < 0) return nullptr;
  std::unique_ptr<TField> taken = std::move(items_[i]);
  items_.erase(items_.begin() + i);
  // The caller now owns a detached field, which reads NULL and refuses writes until it is inserted
  // again.
  taken->dataset_ = nullptr;
  return taken;
}

void TFields::ClearDefaultFields() {
  // Only fields the dataset created on opening are destroyed; fields added by the caller stay.
  std::erase_if(items_, [](const auto& f) { return f->default_field_; });
}

}  // namespace frim
