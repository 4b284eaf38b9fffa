/*
 * Builds the in-memory definition of an index from a list of key fields, checking each field
 * against the table layout. It packs the per-field ascending and case-insensitive bits, 8 to a
 * byte with the least significant bit first. The two accessors read those bits back, and the "all"
 * bytes override them.
 */
#include "engine/tables/index_header.h"

#include "engine/platform/exception.h"

namespace frim {
namespace {

bool Bit(const std::vector<uint8_t>& flags, int i) {
  const size_t byte = static_cast<size_t>(i) / 8;
  // Bits beyond the stored bytes read as false, so a short flag vector means descending and
  // case-sensitive.
  return byte < flags.size() && ((flags[byte] >> (i % 8)) & 1) != 0;
}

void SetBit(std::vector<uint8_t>& flags, int i) {
  // SetBit does no bounds check; the caller must size flags to (n + 7) / 8 bytes first.
  flags[static_cast<size_t>(i) / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

uint8_t OptionsByte(TIndexOptions options) { return static_cast<uint8_t>(options.Bits()); }

}  // namespace

bool IndexHeaderType::IsAscending(int key_field) const {
  // AllDescending makes every key field descending, whatever its own bit says.
  return AllDescending == 0 && Bit(AscendingFlags, key_field);
}

bool IndexHeaderType::IsCaseInsensitive(int key_field) const {
  return AllCaseInsensitive != 0 || Bit(CaseInsensitiveFlags, key_field);
}

IndexHeaderType MakeIndexHeader(std::string name, const TRecordLayout& layout,
                                std::span<const TIndexKeyField> fields, TIndexOptions options) {
  if (fields.empty()) throw Exception("Error in TFrimDataManager.InternalAddIndex - empty field name list");
  IndexHeaderType h;
  h.Name = std::move(name);
  const size_t flag_bytes = (fields.size() + 7) / 8;
  h.AscendingFlags.assign(flag_bytes, 0);
  h.CaseInsensitiveFlags.assign(flag_bytes, 0);
  const bool all_descending = options.Contains(ixDescending);
  const bool all_case_insensitive = options.Contains(ixCaseInsensitive);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TIndexKeyField& f = fields[i];
    const int key_field = static_cast<int>(i);
    // The record-ID column can be given as -1 or as the layout's record-ID field number; both are
    // stored as -1.
    if (f.Field == kRecordIdKeyField || layout.IsRecordIdField(f.Field)) {
      h.FieldNumbers.push_back(kRecordIdKeyField);
    } else {
      if (!layout.IsValidFieldNo(f.Field)) {
        throw Exception("Error in TFrimDataManager.InternalAddIndex - field number " +
                        std::to_string(f.Field) + " out of range, field count = " +
                        std::to_string(layout.FieldCount()) + ".");
      }
      const TFieldType type = layout.Field(f.Field).Type;
      if (!FieldTypeTraits(type).Indexable)
        throw Exception("Error in TFrimDataManager.InternalAddIndex - unsupported field type!");
      h.FieldNumbers.push_back(f.Field);
      // Even under ixCaseInsensitive, only String and WideString fields get their case bit.
      // AllCaseInsensitive is still set below, and IsCaseInsensitive honours it for every field.
      if ((all_case_insensitive || f.CaseInsensitive) && (type == ftString || type == ftWideString))
        SetBit(h.CaseInsensitiveFlags, key_field);
    }
    // The ascending bit is set for record-ID key fields too, unless the index is descending.
    if (!(all_descending || f.Descending)) SetBit(h.AscendingFlags, key_field);
  }
  h.AllCaseInsensitive = all_case_insensitive ? 1 : 0;
  h.AllDescending = all_descending ? 1 : 0;
  // The full option set is kept as bits, so IndexOptions can rebuild it.
  h.Options = OptionsByte(options);
  return h;
}

}  // namespace frim
