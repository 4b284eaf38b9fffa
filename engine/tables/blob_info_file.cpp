/*
 * Turns the in-memory BLOB information into its little-endian byte payload and back, holds its
 * parts against the data file, and frames the payload on disk. Loading goes ReadBLOBInfoFile, then
 * DecodeBLOBInfoPayload, then FindBLOBPartProblems; saving goes EncodeBLOBInfoPayload, then
 * WriteBLOBInfoFile. Encoding first assigns every part-list offset and then writes, so the lists
 * follow the headers in record order. Decoding checks each count and offset against the payload
 * length before it allocates anything. The framing adds a 4-byte length and compression from
 * kFirstCompressedBLOBInfoVersion on.
 */
#include "engine/tables/blob_info_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/platform/exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/compression.h"

namespace frim {
namespace {

// Offsets and lengths are stored as int32, so no payload may be longer than int32 can address.
constexpr int64_t kMaxPayload = std::numeric_limits<int32_t>::max();
// Deflate gives at most 1032 bytes per input byte.
constexpr int64_t kMaxDeflateRatio = 1032;

// Writes least significant byte first whatever the host order: 512 becomes 00 02 00 00, as in the
// file header.
void PutI32(uint8_t* at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Casting back to int32 restores negatives: bytes FF FF FF FF give -1, which the decoder then
// refuses as a count.
int32_t GetI32(const uint8_t* at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Copies the double's bit pattern into an integer so that it can be written byte by byte in the
// same little-endian order.
void PutF64(uint8_t* at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

double GetF64(const uint8_t* at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(at[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Header layout: parts count at 0, part-list offset at 4, stored size at 8, plain size at 12, Crc
// from 16 and Reserved from 29.
void PutHeader(uint8_t* at, const TBLOBHeader& h) {
  PutI32(at, h.PartsCount);
  PutI32(at + 4, h.PartsOffset);
  PutI32(at + 8, h.StoredSize);
  PutI32(at + 12, h.PlainSize);
  std::memcpy(at + 16, h.Crc, sizeof h.Crc);
  std::memcpy(at + 29, h.Reserved, sizeof h.Reserved);
}

TBLOBHeader GetHeader(const uint8_t* at) {
  TBLOBHeader h;
  h.PartsCount = GetI32(at);
  h.PartsOffset = GetI32(at + 4);
  h.StoredSize = GetI32(at + 8);
  h.PlainSize = GetI32(at + 12);
  std::memcpy(h.Crc, at + 16, sizeof h.Crc);
  std::memcpy(h.Reserved, at + 29, sizeof h.Reserved);
  return h;
}

void PutPart(uint8_t* at, const TBLOBPart& p) {
  PutI32(at, p.FirstBlock);
  PutI32(at + 4, p.BlockCount);
}

TBLOBPart GetPart(const uint8_t* at) { return {GetI32(at), GetI32(at + 4)}; }

// Always throws; every message names the file and ends with a full stop.
[[noreturn]] void Damaged(const std::string& file_name, const std::string& what) {
  throw Exception("Error in TFrimDataManager.LoadBLOBInfo - " + file_name + " is damaged: " + what + ".");
}

// A part needs a first block of 0 or more, at least one block, and an end that block numbers can
// reach: first block 2147483647 with 1 block sums to 2147483648 and is refused.
bool ValidPart(const TBLOBPart& p) {
  return p.FirstBlock >= 0 && p.BlockCount > 0 &&
         static_cast<int64_t>(p.FirstBlock) + p.BlockCount <= std::numeric_limits<int32_t>::max();
}

// The last block is inclusive and is computed in 64 bits so that even an invalid part prints:
// first block 4 with 2 blocks gives "blocks 4 to 5".
std::string Blocks(const TBLOBPart& p) {
  return "blocks " + std::to_string(p.FirstBlock) + " to " +
         std::to_string(static_cast<int64_t>(p.FirstBlock) + p.BlockCount - 1);
}

}  // namespace

// Two passes over the same headers in the same order: the first fixes each header's list offset
// (written back into info), the second writes headers and lists at those offsets.
std::vector<uint8_t> EncodeBLOBInfoPayload(TBLOBInfo& info) {
  const int32_t fields = info.FileHeader.FieldCount;
  const int32_t records = info.Map.Count();
  // Computed in 64 bits so that huge counts cannot wrap. One record with one BLOB field gives 24 +
  // 32 = 56, the offset of its list.
  const int64_t headers_end = kBLOBFileHeaderSize + int64_t{records} * fields * kBLOBHeaderSize;

  // Offsets first: each header's list lies where the lists before it end.
  int64_t cursor = headers_end;
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t k = 0; k < fields; ++k) {
      TqzBLOBHeaderEntry& entry = info.Headers[info.Map[r] + k];
      entry.Header.PartsOffset = static_cast<int32_t>(cursor);
      // A header with no stored data takes its offset but no room, so its offset equals that of
      // the next list.
      if (entry.Header.StoredSize > 0) cursor += int64_t{entry.Parts.Count()} * kBLOBPartSize;
    }
  }
  // The free parts go after the last list: 56 + 8 + 0 = 64 bytes for one value and no free parts.
  const int64_t total = cursor + static_cast<int64_t>(info.FreeParts.size()) * kBLOBPartSize;
  if (total > kMaxPayload) throw Exception("Error in TFrimDataManager.SaveBLOBInfo - too many BLOB headers.");

  // The counts written are those of the map and free list now, not whatever the header held
  // before.
  info.FileHeader.RecordCount = records;
  info.FileHeader.FreePartsCount = static_cast<int32_t>(info.FreeParts.size());
  std::vector<uint8_t> payload(static_cast<size_t>(total), 0);
  uint8_t* p = payload.data();
  PutI32(p, info.FileHeader.BlockSize);
  PutI32(p + 4, info.FileHeader.FreePartsCount);
  PutI32(p + 8, fields);
  PutI32(p + 12, records);
  PutF64(p + 16, info.FileHeader.Version);

  size_t at = kBLOBFileHeaderSize;
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t k = 0; k < fields; ++k) {
      const TqzBLOBHeaderEntry& entry = info.Headers[info.Map[r] + k];
      TBLOBHeader out = entry.Header;
      // An empty header goes out with zero counts and sizes, so the decoder skips it.
      if (out.StoredSize <= 0) {
        out.PartsCount = out.StoredSize = out.PlainSize = 0;
      } else {
        out.PartsCount = entry.Parts.Count();
      }
      PutHeader(p + at, out);
      at += kBLOBHeaderSize;
      // The first pass reserved room under the same condition (stored size above 0 gives
      // PartsCount = Parts.Count()), so lists never overlap one another.
      if (out.PartsCount > 0) {
        size_t list = static_cast<size_t>(out.PartsOffset);
        for (const TBLOBPart& part : entry.Parts) {
          PutPart(p + list, part);
          list += kBLOBPartSize;
        }
      }
    }
  }
  // Free parts start where the first pass's cursor stopped, which is the end of the last list.
  size_t free_at = static_cast<size_t>(cursor);
  for (const TBLOBPart& part : info.FreeParts) {
    PutPart(p + free_at, part);
    free_at += kBLOBPartSize;
  }
  return payload;
}

// The map is rebuilt as r × field_count, so records come back in file order with their headers
// packed.
TBLOBInfo DecodeBLOBInfoPayload(std::span<const uint8_t> payload, int32_t field_count,
                                const std::string& file_name) {
  const int64_t size = static_cast<int64_t>(payload.size());
  if (size < kBLOBFileHeaderSize) Damaged(file_name, "shorter than its header");
  if (size > kMaxPayload) Damaged(file_name, "longer than a BLOB information file can be");
  const uint8_t* p = payload.data();

  TBLOBInfo info;
  TBLOBFileHeader& fh = info.FileHeader;
  fh.BlockSize = GetI32(p);
  fh.FreePartsCount = GetI32(p + 4);
  fh.FieldCount = GetI32(p + 8);
  fh.RecordCount = GetI32(p + 12);
  fh.Version = GetF64(p + 16);
  // Block size must be from 1 to kMaxBLOBBlockSize; 0 would divide by zero later when the end
  // block is computed.
  if (fh.BlockSize <= 0 || fh.BlockSize > kMaxBLOBBlockSize) Damaged(file_name, "block size " + std::to_string(fh.BlockSize));
  if (fh.FieldCount != field_count) {
    Damaged(file_name, std::to_string(fh.FieldCount) + " BLOB fields per record where the table has " +
                           std::to_string(field_count));
  }
  if (fh.RecordCount < 0 || fh.FreePartsCount < 0) Damaged(file_name, "negative count in its header");

  // Counts are held against the payload before anything is allocated.
  const int64_t header_count = int64_t{fh.RecordCount} * field_count;
  const int64_t lists_begin = kBLOBFileHeaderSize + header_count * kBLOBHeaderSize;
  const int64_t free_bytes = int64_t{fh.FreePartsCount} * kBLOBPartSize;
  if (lists_begin + free_bytes > size) {
    Damaged(file_name, std::to_string(fh.RecordCount) + " records and " + std::to_string(fh.FreePartsCount) +
                           " free parts do not fit in " + std::to_string(size) + " bytes");
  }
  // Part lists must lie in [lists_begin, lists_end); the free parts own the bytes after that.
  const int64_t lists_end = size - free_bytes;

  info.Headers.SetCount(static_cast<int32_t>(header_count));
  info.Map.SetCount(fh.RecordCount);
  int64_t parts_total = 0;
  // Cannot overflow: header_count × 32 already fits in a payload no longer than int32's maximum.
  for (int32_t r = 0; r < fh.RecordCount; ++r) info.Map[r] = r * field_count;
  for (int64_t i = 0; i < header_count; ++i) {
    TqzBLOBHeaderEntry& entry = info.Headers[static_cast<int32_t>(i)];
    entry.Header = GetHeader(p + kBLOBFileHeaderSize + i * kBLOBHeaderSize);
    const TBLOBHeader& h = entry.Header;
    // Named only for a message: building it for every entry costs more than the rest.
    auto who = [&] {
      return "record " + std::to_string(i / field_count) + ", BLOB field " + std::to_string(i % field_count);
    };
    if (h.PartsCount < 0) Damaged(file_name, who() + " has a negative part count");
    // An empty header's offset and sizes are not checked, because the encoder writes offsets even
    // for headers without parts.
    if (h.PartsCount == 0) continue;
    const int64_t list_bytes = int64_t{h.PartsCount} * kBLOBPartSize;
    parts_total += list_bytes;
    // Start and end must fall inside the lists, and the running total of list bytes must too, so
    // lists that share bytes still cannot make the parts allocated outgrow the payload. In the
    // test table the lists span 120 to 136, so offset 30 is refused.
    if (h.PartsOffset < lists_begin || h.PartsOffset + list_bytes > lists_end || parts_total > lists_end - lists_begin) {
      Damaged(file_name, who() + " names a part list outside the part lists");
    }
    entry.Parts.SetCount(h.PartsCount);
    int64_t blocks = 0;
    for (int32_t j = 0; j < h.PartsCount; ++j) {
      const TBLOBPart part = GetPart(p + h.PartsOffset + int64_t{j} * kBLOBPartSize);
      if (!ValidPart(part)) Damaged(file_name, who() + " has an invalid part (" + Blocks(part) + ")");
      entry.Parts[j] = part;
      blocks += part.BlockCount;
    }
    // Stored size must fit the blocks read: 3 blocks of 16 allow at most 48, so 49 is refused.
    if (h.StoredSize <= 0 || h.StoredSize > blocks * fh.BlockSize || h.PlainSize < 0) {
      Damaged(file_name, who() + " has sizes that do not fit its parts");
    }
  }

  info.FreeParts.resize(static_cast<size_t>(fh.FreePartsCount));
  for (int32_t j = 0; j < fh.FreePartsCount; ++j) {
    // Free parts are read from lists_end, the same place the encoder put them.
    const TBLOBPart part = GetPart(p + lists_end + int64_t{j} * kBLOBPartSize);
    if (!ValidPart(part)) Damaged(file_name, "free part " + std::to_string(j) + " is invalid (" + Blocks(part) + ")");
    info.FreeParts[static_cast<size_t>(j)] = part;
  }
  return info;
}

// Collects problems without throwing; the loader throws with the first, Check returns them all.
std::vector<std::string> FindBLOBPartProblems(const TBLOBInfo& info, int64_t data_file_size,
                                              const std::string& data_file_name) {
  // [Begin, End) in block numbers; Record, Field and Index serve only to name the part.
  struct Run {
    int64_t Begin, End;
    int32_t Record, Field, Index;  // Record -1: free part Index
  };
  auto name = [](const Run& run) {
    if (run.Record < 0) return "free part " + std::to_string(run.Index);
    return "record " + std::to_string(run.Record) + ", BLOB field " + std::to_string(run.Field) + " part " +
           std::to_string(run.Index);
  };

  std::vector<std::string> problems;
  std::vector<Run> runs;
  const int64_t block_size = info.FileHeader.BlockSize;
  // Invalid parts are reported and left out of the overlap sweep; parts past the end stay in it.
  auto add = [&](const TBLOBPart& part, int32_t record, int32_t field, int32_t index) {
    Run run{part.FirstBlock, int64_t{part.FirstBlock} + part.BlockCount, record, field, index};
    if (!ValidPart(part)) {
      problems.push_back(name(run) + " (" + Blocks(part) + ") is not a valid part");
      return;
    }
    // End is exclusive: blocks 4 to 5 of 16 bytes end at 6 × 16 = 96, past an 80-byte file.
    if (run.End * block_size > data_file_size) {
      problems.push_back(name(run) + " (" + Blocks(part) + ") lies past the end of " + data_file_name);
    }
    runs.push_back(run);
  };
  const int32_t fields = info.FileHeader.FieldCount;
  for (int32_t r = 0; r < info.Map.Count(); ++r) {
    for (int32_t k = 0; k < fields; ++k) {
      const TqzBLOBHeaderEntry& entry = info.Headers[info.Map[r] + k];
      for (int32_t j = 0; j < entry.Parts.Count(); ++j) add(entry.Parts[j], r, k, j);
    }
  }
  for (size_t j = 0; j < info.FreeParts.size(); ++j) add(info.FreeParts[j], -1, 0, static_cast<int32_t>(j));

  // Sorted by first block, a run overlaps an earlier one exactly when it begins before the
  // furthest end seen so far. A first block of 1 for 2 blocks after record 0's [0, 3) gives
  // "overlaps record 0". Each overlap is named once, against that furthest run.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.Begin < b.Begin; });
  // Points into runs, which no longer changes after the sort.
  const Run* reaching = nullptr;  // the run seen so far that reaches furthest
  for (const Run& run : runs) {
    if (reaching && run.Begin < reaching->End) {
      problems.push_back(name(run) + " overlaps " + name(*reaching) + " in " + data_file_name);
    }
    if (!reaching || run.End > reaching->End) reaching = &run;
  }
  return problems;
}

std::vector<uint8_t> ReadBLOBInfoFile(TAbstractFile& file, double table_version) {
  const std::string& name = file.FileName();
  const int64_t size = file.GetSize();
  file.Seek(0, 0);
  // Uncompressed layout: the whole file is the payload, and a negative size is read as empty.
  if (table_version < kFirstCompressedBLOBInfoVersion) {
    if (size > kMaxPayload) Damaged(name, "longer than a BLOB information file can be");
    std::vector<uint8_t> payload(static_cast<size_t>(std::max<int64_t>(size, 0)));
    file.ReadBuffer(payload.data(), static_cast<int64_t>(payload.size()));
    return payload;
  }
  // Compressed files from kFirstCompressedBLOBInfoVersion up to
  // kFirstReadableCompressedBLOBInfoVersion are refused outright.
  if (table_version < kFirstReadableCompressedBLOBInfoVersion) {
    throw Exception(std::string("Unsupported table format. Contact us at ") + kSupportAddress +
                    " to convert this table to a new format.");
  }
  // At least the 4-byte length and one compressed byte are needed.
  if (size <= 4) Damaged(name, "shorter than its length and data");
  if (size - 4 > kMaxPayload) Damaged(name, "longer than a BLOB information file can be");
  uint8_t length_bytes[4];
  file.ReadBuffer(length_bytes, 4);
  const int64_t length = GetI32(length_bytes);
  const int64_t compressed_size = size - 4;
  // The stated length must hold a file header and must be no more than deflate could produce from
  // the compressed bytes plus 1024, so the buffer it sizes is bounded by the file: 60 compressed
  // bytes allow at most 62,944.
  if (length < kBLOBFileHeaderSize || length > compressed_size * kMaxDeflateRatio + 1024) {
    Damaged(name, "payload length " + std::to_string(length) + " cannot come from " +
                      std::to_string(compressed_size) + " compressed bytes");
  }
  std::vector<uint8_t> compressed(static_cast<size_t>(compressed_size));
  file.ReadBuffer(compressed.data(), compressed_size);
  std::vector<uint8_t> payload;
  // The expected length goes to the decompressor; a false result marks the file as damaged.
  if (!qzDecompressBuffer(compressed.data(), compressed.size(), payload, clFastest, static_cast<size_t>(length))) {
    Damaged(name, "payload does not decompress to its length");
  }
  return payload;
}

// Rewrites from offset 0 in either layout and then cuts the file only if its length differs from
// what was written.
void WriteBLOBInfoFile(TAbstractFile& file, std::span<const uint8_t> payload, double table_version) {
  // Cutting the file is a write of its own (on a container, of its page
  // maps): only when it was longer than what is written now.
  auto cut_to = [&file](int64_t size) {
    if (file.GetSize() != size) file.SetSize(size);
  };
  file.Seek(0, 0);
  if (table_version < kFirstCompressedBLOBInfoVersion) {
    file.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
    cut_to(static_cast<int64_t>(payload.size()));
    return;
  }
  std::vector<uint8_t> compressed;
  if (!qzCompressBuffer(payload.data(), payload.size(), compressed, clFastest)) {
    throw Exception("Error in TFrimDataManager.SaveBLOBInfo - compressing error.");
  }
  uint8_t length_bytes[4];
  // The length prefix is the uncompressed payload size, for example 64 for a single one-part
  // value.
  PutI32(length_bytes, static_cast<int32_t>(payload.size()));
  file.WriteBuffer(length_bytes, 4);
  file.WriteBuffer(compressed.data(), static_cast<int64_t>(compressed.size()));
  // The length prefix plus the compressed bytes.
  cut_to(4 + static_cast<int64_t>(compressed.size()));
}

}  // namespace frim
