#pragma once
// One BLOB value as it lies in the BLOB data file: the plain bytes
// compressed at the table's BLOB compression level, then encrypted with the
// table password, then padded with zeros to whole blocks. The CRC text of
// the plain bytes goes into the value's header and is checked on every
// read, so a damaged value raises instead of giving other bytes back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/qz_arrays_blob.h"

namespace frim {

// Below this table version a clFastest value was compressed another way.
inline constexpr double kFirstCurrentBLOBVersion = 2.199;
// The CRC text slot of a BLOB header: a length byte and up to 12 characters.
inline constexpr size_t kBLOBCrcTextMax = 12;

// How a table stores its values.
struct TBLOBValueCoding {
  TCompressionLevel Compression = clNone;
  bool Encrypted = false;
  std::string_view Password;
  double TableVersion = 4.5;
};

struct TEncodedBLOBValue {
  std::vector<uint8_t> Data;  // Blocks whole blocks
  int32_t StoredSize = 0;     // meaningful bytes at the start of Data
  int32_t PlainSize = 0;
  int32_t Blocks = 0;
  std::string CrcText;
};

// True when the buffer starts with the 8-byte header that old programs put
// before a bitmap (01 00 00 01, four bytes, then "BM"). A null buffer raises
// "Error in TFrimDataManager.IsStreamGraphic - buf 0 pointer.".
bool IsStreamGraphic(const uint8_t* buf, size_t size);

// CRC-32 of the bytes as MIME Base64 text (8 characters).
std::string BLOBCrcText(std::span<const uint8_t> bytes);
std::string_view StoredCrcText(const TBLOBHeader& header);
void SetStoredCrcText(TBLOBHeader& header, std::string_view text);

// Steps of a write from the CRC to the padding; plain must not be empty and
// has had any graphic header dropped already. Raises the write messages.
TEncodedBLOBValue EncodeBLOBValue(std::span<const uint8_t> plain, const TBLOBValueCoding& coding,
                                  int32_t block_size);

// The plain bytes of a value read whole from its blocks (decrypted in
// place). Raises the read messages: decoding, decompression or CRC error.
// Never returns bytes whose CRC text differs from the header's.
std::vector<uint8_t> DecodeBLOBValue(std::span<uint8_t> blocks, const TBLOBHeader& header,
                                     const TBLOBValueCoding& coding);

}  // namespace frim
