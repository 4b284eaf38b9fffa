#pragma once
// The in-memory form of a table's BLOB information: one 32-byte header per
// record and BLOB field, each with the list of block runs ("parts") that hold
// its value in the BLOB data file.
//
// TqzBLOBPartsArray grows one part at a time (values rarely have many runs);
// TqzBLOBHeadersArray grows by steps of 1,000 up to 10,000 headers.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/storage/qz_arrays.h"

namespace frim {

// A run of consecutive blocks; 8 bytes on disk.
struct TBLOBPart {
  int32_t FirstBlock = 0;
  int32_t BlockCount = 0;
  bool operator==(const TBLOBPart&) const = default;
};
static_assert(sizeof(TBLOBPart) == 8);

// The BLOB header as it lies in the BLOB information payload.
struct TBLOBHeader {
  int32_t PartsCount = 0;   // 0: no value
  int32_t PartsOffset = 0;  // where the part list lies in the payload; set on save
  int32_t StoredSize = 0;   // bytes in the data file after compression and encryption
  int32_t PlainSize = 0;    // bytes as the application sees them
  uint8_t Crc[13] = {};     // length-prefixed text of at most 12 characters
  uint8_t Reserved[3] = {};
};
static_assert(sizeof(TBLOBHeader) == 32);
static_assert(offsetof(TBLOBHeader, StoredSize) == 8 && offsetof(TBLOBHeader, Crc) == 16 &&
              offsetof(TBLOBHeader, Reserved) == 29);

class TqzBLOBPartsArray : public TqzStepArray<TBLOBPart> {
 public:
  TqzBLOBPartsArray() : TqzStepArray<TBLOBPart>(1, 1) {}

  void AppendParts(std::span<const TBLOBPart> parts);
  // Blocks of all parts together.
  int64_t BlockTotal() const;
};

struct TqzBLOBHeaderEntry {
  TBLOBHeader Header;
  TqzBLOBPartsArray Parts;
};

class TqzBLOBHeadersArray : public TqzStepArray<TqzBLOBHeaderEntry> {
 public:
  TqzBLOBHeadersArray() : TqzStepArray<TqzBLOBHeaderEntry>(1000, 10000) {}

  TBLOBHeader& Header(int32_t index) { return (*this)[index].Header; }
  TqzBLOBPartsArray& Parts(int32_t index) { return (*this)[index].Parts; }
  // Zeroes the parts count, part-list offset and stored size and drops the
  // parts; the plain size and CRC text stay.
  void ClearEntry(int32_t index);
};

}  // namespace frim
