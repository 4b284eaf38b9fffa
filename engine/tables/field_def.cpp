#include "engine/tables/field_def.h"

#include "engine/platform/exception.h"

namespace frim {
namespace {

// A single field can never be larger than a whole record buffer.
constexpr int32_t kMaxDeclaredSize = 65535;

}  // namespace

bool IsStoredFieldType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftWideString:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

bool IsTableFieldType(TFieldType type) { return type == ftAutoInc || IsStoredFieldType(type); }

bool IsIndexableFieldType(TFieldType type) {
  return (type >= ftString && type <= ftDateTime) || type == ftWideString || type == ftLargeint;
}

int32_t StoredFieldSize(TFieldType type, int32_t declared_size) {
  switch (type) {
    case ftString:
      if (declared_size <= 0 || declared_size > kMaxDeclaredSize)
        throw Exception("Error in TFrimDataManager.CreateTable - illegal string size !");
      return declared_size + 1;
    case ftWideString:
      if (declared_size <= 0 || declared_size > kMaxDeclaredSize)
        throw Exception("Error in TFrimDataManager.CreateTable - illegal wide string size !");
      return declared_size + 2;
    case ftBytes:
      if (declared_size <= 0 || declared_size > kMaxDeclaredSize)
        throw Exception("Error in TFrimDataManager.CreateTable - illegal ftBytes size !");
      return declared_size;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint:
      return 8;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      return 0;
    default:
      throw Exception("Error in TFrimDataManager.CreateTable - Unsupported DB type!");
  }
}

int32_t DatasetFieldSize(const TFieldHeader& header) {
  switch (header.Type) {
    case ftString:
      return header.Size - 1;
    case ftWideString:
      return header.Size - 2;
    case ftBytes:
      return header.Size;
    default:
      return 0;
  }
}

void BuildFieldDefs(std::span<const TFieldHeader> headers, std::string_view record_id_name,
                    uint8_t record_id_visibility, TFieldDefs& defs) {
  defs.Clear();
  for (const TFieldHeader& h : headers) defs.Add(h.Name, h.Type, DatasetFieldSize(h), h.Required);
  if (record_id_visibility == kRecordIdVisible) defs.Add(std::string(record_id_name), ftAutoInc, 0, false);
}

}  // namespace frim
