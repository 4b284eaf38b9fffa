#pragma once
// The field-type enumeration shared by the dataset layer and the engine. The
// ordinals are stored in table files, so they must never change.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace frim {

enum class TFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
};

// Short unqualified names, as the rest of the engine spells them.
using enum TFieldType;

// Everything the dataset layer and the engine need to know per field type, in
// one table so that sizes and type classes cannot drift apart.
struct TFieldTypeTraits {
  const char* Name;      // for messages ("String", "Largeint", ...; "Unknown")
  int32_t DataSize;      // bytes of a value of a fixed-size type; 0 for sized types and BLOBs
  int32_t SizeOverhead;  // sized types: bytes a value takes beyond its declared size
  bool Sized;            // a field carries a declared size (String, FixedChar, WideString, Bytes, VarBytes)
  bool Stored;           // a table can store it in a field header
  bool Indexable;        // an index key may contain it (types 1 to 11, 24, 25)
  bool Blob;             // its content lives in the BLOB files, not in the record
  bool Text;             // holds text (the string types and the text BLOBs)
};

namespace field_type_detail {
// Indexed by ordinal.
inline constexpr TFieldTypeTraits kTraits[] = {
    //  name         data  over sized  stored index  blob   text
    {"Unknown",      0,    0,   false, false, false, false, false},  // ftUnknown
    {"String",       0,    1,   true,  true,  true,  false, true},   // ftString
    {"Smallint",     2,    0,   false, true,  true,  false, false},  // ftSmallint
    {"Integer",      4,    0,   false, true,  true,  false, false},  // ftInteger
    {"Word",         2,    0,   false, true,  true,  false, false},  // ftWord
    {"Boolean",      2,    0,   false, true,  true,  false, false},  // ftBoolean
    {"Float",        8,    0,   false, true,  true,  false, false},  // ftFloat
    {"Currency",     8,    0,   false, true,  true,  false, false},  // ftCurrency
    {"BCD",          8,    0,   false, true,  true,  false, false},  // ftBCD
    {"Date",         8,    0,   false, true,  true,  false, false},  // ftDate
    {"Time",         8,    0,   false, true,  true,  false, false},  // ftTime
    {"DateTime",     8,    0,   false, true,  true,  false, false},  // ftDateTime
    {"Bytes",        0,    0,   true,  true,  false, false, false},  // ftBytes
    {"VarBytes",     0,    2,   true,  false, false, false, false},  // ftVarBytes
    {"AutoInc",      4,    0,   false, false, false, false, false},  // ftAutoInc
    {"Blob",         0,    0,   false, true,  false, true,  false},  // ftBlob
    {"Memo",         0,    0,   false, true,  false, true,  true},   // ftMemo
    {"Graphic",      0,    0,   false, true,  false, true,  false},  // ftGraphic
    {"FmtMemo",      0,    0,   false, true,  false, true,  true},   // ftFmtMemo
    {"Unknown",      0,    0,   false, false, false, false, false},  // ftParadoxOle
    {"Unknown",      0,    0,   false, false, false, false, false},  // ftDBaseOle
    {"Unknown",      0,    0,   false, false, false, false, false},  // ftTypedBinary
    {"Unknown",      0,    0,   false, false, false, false, false},  // ftCursor
    {"FixedChar",    0,    1,   true,  false, false, false, true},   // ftFixedChar
    {"WideString",   0,    2,   true,  true,  true,  false, true},   // ftWideString
    {"Largeint",     8,    0,   false, true,  true,  false, false},  // ftLargeint
};
static_assert(std::size(kTraits) == static_cast<size_t>(TFieldType::ftLargeint) + 1);
}  // namespace field_type_detail

// Ordinals beyond the enumeration (a damaged file) get the ftUnknown entry.
constexpr const TFieldTypeTraits& FieldTypeTraits(TFieldType type) {
  const auto ordinal = static_cast<size_t>(type);
  return field_type_detail::kTraits[ordinal < std::size(field_type_detail::kTraits) ? ordinal : 0];
}

// The type's name for messages ("String", "Largeint", ...).
const char* FieldTypeName(TFieldType type);

constexpr bool IsBlobType(TFieldType t) { return FieldTypeTraits(t).Blob; }

}  // namespace frim
