/*
 * Answers field-type questions from FieldTypeTraits and converts between declared, stored and
 * dataset sizes. A sized type adds its SizeOverhead on the way into a record and loses it on the
 * way out. BuildFieldDefs applies the dataset size to each header to list the fields a dataset
 * sees.
 */
#include "engine/tables/field_def.h"

#include "engine/platform/exception.h"

namespace frim {
namespace {

// A single field can never be larger than a whole record buffer.
constexpr int32_t kMaxDeclaredSize = 65535;

}  // namespace

bool IsStoredFieldType(TFieldType type) { return FieldTypeTraits(type).Stored; }

// ftAutoInc is accepted here apart from the stored types.
bool IsTableFieldType(TFieldType type) { return type == ftAutoInc || IsStoredFieldType(type); }

bool IsIndexableFieldType(TFieldType type) { return FieldTypeTraits(type).Indexable; }

int32_t StoredFieldSize(TFieldType type, int32_t declared_size) {
  const TFieldTypeTraits& traits = FieldTypeTraits(type);
  if (!traits.Stored) throw Exception("Error in TFrimDataManager.CreateTable - Unsupported DB type!");
  // Fixed-width types ignore declared_size.
  if (!traits.Sized) return traits.DataSize;
  // A declared size of 0 or 70000 raises; a String declared 10 gets 10 plus its overhead.
  if (declared_size <= 0 || declared_size > kMaxDeclaredSize) {
    // Any sized type other than the two string types is reported as ftBytes.
    const char* what = type == ftString ? "string" : type == ftWideString ? "wide string" : "ftBytes";
    throw Exception(std::string("Error in TFrimDataManager.CreateTable - illegal ") + what + " size !");
  }
  return declared_size + traits.SizeOverhead;
}

int32_t DatasetFieldSize(const TFieldHeader& header) {
  const TFieldTypeTraits& traits = FieldTypeTraits(header.Type);
  // Inverse of StoredFieldSize for sized types; fixed-width types report 0.
  return traits.Sized ? header.Size - traits.SizeOverhead : 0;
}

void BuildFieldDefs(std::span<const TFieldHeader> headers, std::string_view record_id_name,
                    uint8_t record_id_visibility, TFieldDefs& defs) {
  defs.Clear();
  for (const TFieldHeader& h : headers) defs.Add(h.Name, h.Type, DatasetFieldSize(h), h.Required);
  // Any visibility byte other than kRecordIdVisible adds no column.
  if (record_id_visibility == kRecordIdVisible) defs.Add(std::string(record_id_name), ftAutoInc, 0, false);
}

}  // namespace frim
