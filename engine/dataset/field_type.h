#pragma once
// The field-type enumeration shared by the dataset layer and the engine. The
// ordinals are stored in table files, so they must never change.

#include <cstdint>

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

// The type's name for messages ("String", "Largeint", ...).
const char* FieldTypeName(TFieldType type);

constexpr bool IsBlobType(TFieldType t) { return t >= ftBlob && t <= ftFmtMemo; }

}  // namespace frim
