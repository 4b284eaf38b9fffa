/*
 * Maps field types to field classes. NewField picks the class for a type, and CreateField names
 * the new field or raises when no class exists. Three local classes give fixed-length strings,
 * formatted memos and the other BLOB kinds their own DataType while reusing string, memo and BLOB
 * behaviour.
 */
#include "engine/dataset/field_factory.h"

#include "engine/dataset/blob_fields.h"
#include "engine/dataset/boolean_field.h"
#include "engine/dataset/date_time_fields.h"
#include "engine/dataset/db_error.h"
#include "engine/dataset/numeric_fields.h"
#include "engine/dataset/string_fields.h"

namespace frim {
namespace {

class TFixedCharField : public TStringField {
 public:
  // Behaves exactly as a string field but reports ftFixedChar.
  explicit TFixedCharField(int size) : TStringField(ftFixedChar, size) {}
};

// Text BLOBs with formatting, and the binary BLOB kinds of other formats.
class TFmtMemoField : public TMemoField {
 public:
  TFmtMemoField() : TMemoField(ftFmtMemo) {}
};

class TOtherBlobField : public TBlobField {
 public:
  // One class serves three BLOB kinds; the type passed in keeps them apart.
  explicit TOtherBlobField(TFieldType type) : TBlobField(type) {}
};

std::unique_ptr<TField> NewField(TFieldType type, int size) {
  switch (type) {
    // Only the string and byte types take the size; the others have fixed widths.
    case ftString: return std::make_unique<TStringField>(size);
    case ftFixedChar: return std::make_unique<TFixedCharField>(size);
    case ftWideString: return std::make_unique<TWideStringField>(size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD: return std::make_unique<TBCDField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBytes: return std::make_unique<TBytesField>(size);
    case ftVarBytes: return std::make_unique<TVarBytesField>(size);
    case ftMemo: return std::make_unique<TMemoField>();
    case ftFmtMemo: return std::make_unique<TFmtMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: return std::make_unique<TOtherBlobField>(type);
    // ftUnknown, ftCursor and any unlisted type give nullptr, which CreateField turns into an
    // error.
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<TField> CreateField(TFieldType type, const std::string& name, int size) {
  std::unique_ptr<TField> field = NewField(type, size);
  if (!field) {
    // The message carries the type's numeric value, since an unsupported type may have no class to
    // name it.
    DatabaseError("Field '" + name + "' is of an unsupported type (" +
                  std::to_string(static_cast<int>(type)) + ")");
  }
  // The name is set right after creation, while the field has no dataset, so CheckInactive cannot
  // refuse it.
  field->SetFieldName(name);
  return field;
}

}  // namespace frim
