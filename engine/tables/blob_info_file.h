#pragma once
// The BLOB information file T.bif. Its payload is the 24-byte BLOB file
// header, one 32-byte BLOB header per record and BLOB field (record by
// record, each record's in BLOB-field order), each header's part list at the
// offset the header names, and the free parts at the very end. On disk the
// payload follows its 4-byte length, compressed with compression type 1;
// tables below version 1.249 keep the bare payload.
//
// Decoding refuses, naming the file, every payload whose counts, offsets or
// parts do not fit inside it, so a damaged file never makes the engine
// allocate beyond what the file holds or read past the payload's end.
// FindBLOBPartProblems then holds the parts against T.bdf.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/qz_arrays.h"
#include "engine/storage/qz_arrays_blob.h"

namespace frim {

class TAbstractFile;

inline constexpr int32_t kBLOBFileHeaderSize = 24;
inline constexpr int32_t kBLOBHeaderSize = 32;
inline constexpr int32_t kBLOBPartSize = 8;
// From this version on T.bif is compressed.
inline constexpr double kFirstCompressedBLOBInfoVersion = 1.249;
// Compressed files of tables below this version cannot be read.
inline constexpr double kFirstReadableCompressedBLOBInfoVersion = 2.199;
inline constexpr char kSupportAddress[] = "support@brellum.com";
// Larger blocks are refused: a damaged block size would otherwise make the
// first write of a one-byte value allocate gigabytes.
inline constexpr int32_t kMaxBLOBBlockSize = 1 << 24;

struct TBLOBFileHeader {
  int32_t BlockSize = 512;
  int32_t FreePartsCount = 0;
  int32_t FieldCount = 0;   // BLOB fields per record
  int32_t RecordCount = 0;  // BLOB records
  double Version = 4.5;
};

// The whole of T.bif in memory. Map[r] is the index in Headers of record
// r's first header; its header for BLOB field k is Map[r] + k. Headers
// that no map entry reaches any more are dropped when the file is saved.
struct TBLOBInfo {
  TBLOBFileHeader FileHeader;
  TqzBLOBHeadersArray Headers;
  TqzIntArray Map{1000, 10000};
  std::vector<TBLOBPart> FreeParts;
};

// The payload: headers in record order through the map, with every
// header's part-list offset recomputed (also in info). A header whose
// stored size is 0 or less goes out as an empty one.
std::vector<uint8_t> EncodeBLOBInfoPayload(TBLOBInfo& info);

// Reads a payload written for a table with field_count BLOB fields; the
// map becomes record × field count. Raises "Error in
// TFrimDataManager.LoadBLOBInfo - <file_name> is damaged: ..." for any
// payload that does not hold together.
TBLOBInfo DecodeBLOBInfoPayload(std::span<const uint8_t> payload, int32_t field_count,
                                const std::string& file_name);

// One line per part (of a value or free) that lies outside a data file of
// data_file_size bytes or overlaps another: "record R, BLOB field K: ...",
// "free part N: ...". Empty when the parts are sound.
std::vector<std::string> FindBLOBPartProblems(const TBLOBInfo& info, int64_t data_file_size,
                                              const std::string& data_file_name);

// The payload of the file in the layout of table_version. Raises the
// unsupported-format message for compressed files below version 2.199 and
// the damaged-file message when the framing does not hold together.
std::vector<uint8_t> ReadBLOBInfoFile(TAbstractFile& file, double table_version);
// Writes the whole file anew in the layout of table_version.
void WriteBLOBInfoFile(TAbstractFile& file, std::span<const uint8_t> payload, double table_version);

}  // namespace frim
