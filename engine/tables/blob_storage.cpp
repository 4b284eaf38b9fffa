/*
 * Holds a table's BLOB information in memory and manages the blocks of T.bdf. A write encodes the
 * value, frees the old one, takes blocks from the back of the free list and then from end_block_,
 * and hands the bytes to the buffer log or writes them itself. A read flushes the log and saves
 * T.bif first, so what is read matches what was written. SaveBLOBInfo skips writing when the
 * encoded payload equals the one this storage last wrote.
 */
#include "engine/tables/blob_storage.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/dataset/stream.h"
#include "engine/platform/exception.h"
#include "engine/platform/secure_string.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/buffer_log.h"

namespace frim {
namespace {

std::string Op(const char* operation) { return std::string("Error in TFrimDataManager.") + operation + " - "; }

}  // namespace

// A new storage has no records until it loads T.bif or qzAddBLOBRecord adds them; FieldCount is
// the number of BLOB fields.
TFrimBlobStorage::TFrimBlobStorage(TBLOBStorageContext context) : context_(std::move(context)) {
  if (context_.BlockSize <= 0 || context_.BlockSize > kMaxBLOBBlockSize) {
    throw Exception("Error in TFrimDataManager.TFrimBlobStorage - BLOB block size must be from 1 to " +
                    std::to_string(kMaxBLOBBlockSize) + ", size = " + std::to_string(context_.BlockSize));
  }
  if (context_.BLOBFieldNumbers.empty()) {
    throw Exception("Error in TFrimDataManager.TFrimBlobStorage - the table has no BLOB field.");
  }
  info_.FileHeader.BlockSize = context_.BlockSize;
  info_.FileHeader.FieldCount = static_cast<int32_t>(context_.BLOBFieldNumbers.size());
  info_.FileHeader.Version = context_.TableVersion;
}

TFrimBlobStorage::~TFrimBlobStorage() { WipeString(context_.Password); }

// A different information file makes the cached payload meaningless, so the next save writes.
void TFrimBlobStorage::SetFiles(TAbstractFile* info_file, TAbstractFile* data_file) {
  if (info_file != context_.InfoFile) saved_payload_valid_ = false;
  context_.InfoFile = info_file;
  context_.DataFile = data_file;
}

void TFrimBlobStorage::SetPassword(std::string password) {
  WipeString(context_.Password);
  context_.Password = std::move(password);
}

TBLOBValueCoding TFrimBlobStorage::Coding() const {
  return {context_.Compression, context_.Encrypted, context_.Password, context_.TableVersion};
}

// With BLOB field numbers {2, 5}, field 5 has ordinal 1 and field 3 gives -1.
int32_t TFrimBlobStorage::BLOBOrdinal(int32_t field_no) const {
  const auto& numbers = context_.BLOBFieldNumbers;
  const auto it = std::find(numbers.begin(), numbers.end(), field_no);
  return it == numbers.end() ? -1 : static_cast<int32_t>(it - numbers.begin());
}

int32_t TFrimBlobStorage::OrdinalOrRaise(int32_t field_no, const char* operation) const {
  const int32_t ordinal = BLOBOrdinal(field_no);
  if (ordinal < 0) {
    throw Exception(Op(operation) + "0 pointer to pFieldHeader, fieldNum = ." + std::to_string(field_no));
  }
  return ordinal;
}

// Checked against the map, which holds one entry per live record.
int32_t TFrimBlobStorage::HeaderIndex(int32_t record_no, int32_t ordinal, const char* operation) const {
  if (record_no < 0 || record_no >= info_.Map.Count()) {
    throw Exception(Op(operation) + "record number out of range, recordNum = " + std::to_string(record_no) +
                    ".");
  }
  return info_.Map[record_no] + ordinal;
}

const TBLOBHeader& TFrimBlobStorage::Header(int32_t record_no, int32_t ordinal) const {
  return info_.Headers[HeaderIndex(record_no, ordinal, "Header")].Header;
}

std::span<const TBLOBPart> TFrimBlobStorage::Parts(int32_t record_no, int32_t ordinal) const {
  return info_.Headers[HeaderIndex(record_no, ordinal, "Header")].Parts.Items();
}

// Everything is decoded and checked into a local, and info_ is replaced only at the end, so a
// damaged file leaves the loaded state as it was.
void TFrimBlobStorage::LoadBLOBInfo() {
  if (!context_.InfoFile || !context_.DataFile) {
    throw Exception("Error in TFrimDataManager.LoadBLOBInfo - BLOB files are not opened.");
  }
  const std::vector<uint8_t> payload = ReadBLOBInfoFile(*context_.InfoFile, context_.TableVersion);
  TBLOBInfo loaded = DecodeBLOBInfoPayload(payload, FieldCount(), context_.InfoFile->FileName());
  const int64_t data_size = context_.DataFile->GetSize();
  const std::vector<std::string> problems =
      FindBLOBPartProblems(loaded, data_size, context_.DataFile->FileName());
  if (!problems.empty()) {
    throw Exception("Error in TFrimDataManager.LoadBLOBInfo - " + context_.InfoFile->FileName() +
                    " is damaged: " + problems.front() +
                    (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : "") + ".");
  }
  // Rounded up, so a partial last block is never handed out: 80 bytes of 16-byte blocks give 5,
  // and 81 give 6.
  const int64_t end = (data_size + loaded.FileHeader.BlockSize - 1) / loaded.FileHeader.BlockSize;
  if (end > std::numeric_limits<int32_t>::max()) {
    throw Exception("Error in TFrimDataManager.LoadBLOBInfo - " + context_.DataFile->FileName() +
                    " is longer than its block numbers reach.");
  }
  info_ = std::move(loaded);
  end_block_ = static_cast<int32_t>(end);
  // The file was not written by this storage, so its bytes are not cached.
  saved_payload_valid_ = false;
}

void TFrimBlobStorage::SaveBLOBInfo() {
  if (!context_.InfoFile || !context_.DataFile) {
    throw Exception("Error in TFrimDataManager.SaveBLOBInfo - BLOB files are not opened.");
  }
  // With no records both files are emptied, and the write below is never skipped.
  if (info_.FileHeader.RecordCount == 0) {
    context_.DataFile->SetSize(0);
    context_.InfoFile->SetSize(0);
    info_.FreeParts.clear();
    info_.Headers.Clear();
    info_.Map.Clear();
    end_block_ = 0;
  }
  info_.FileHeader.Version = context_.TableVersion;
  // Encoding also rewrites the part-list offsets in info_.
  std::vector<uint8_t> payload = EncodeBLOBInfoPayload(info_);
  // T.bif already holds exactly these bytes when this storage wrote them
  // last (a commit that changed no BLOB rewrites nothing).
  if (saved_payload_valid_ && info_.FileHeader.RecordCount != 0 && payload == saved_payload_) return;
  // Cleared before writing so that a failed write cannot leave a cache that claims the file is
  // current.
  saved_payload_valid_ = false;
  WriteBLOBInfoFile(*context_.InfoFile, payload, context_.TableVersion);
  saved_payload_ = std::move(payload);
  saved_payload_valid_ = true;
}

// With no records it returns without touching the stream; otherwise the field is checked before
// the stream.
void TFrimBlobStorage::ReadBLOBValue(TStream* stream, int32_t field_no, int32_t record_no) {
  if (RecordCount() == 0) return;
  const int32_t ordinal = OrdinalOrRaise(field_no, "ReadBLOBValue");
  if (!stream) throw Exception("Error in TFrimDataManager.qzReadBLOBValue - stream is not opened.");
  const int32_t index = HeaderIndex(record_no, ordinal, "qzReadBLOBValue");
  stream->SetSize(0);
  stream->SetPosition(0);
  // An empty value leaves the stream empty at position 0.
  if (info_.Headers[index].Header.PartsCount == 0) return;
  const std::vector<uint8_t> value = ReadValue(index);
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  stream->SetPosition(0);
}

std::vector<uint8_t> TFrimBlobStorage::ReadBLOBValue(int32_t field_no, int32_t record_no) {
  TMemoryStream stream;
  ReadBLOBValue(&stream, field_no, record_no);
  return stream.Data();
}

// Flushing puts the log's blocks into T.bdf, and saving T.bif keeps it in step with them.
std::vector<uint8_t> TFrimBlobStorage::ReadValue(int32_t index) {
  // T.bdf must hold what the log still keeps back, and T.bif must match it.
  if (context_.Log && context_.Log->Count() > 0) {
    context_.Log->FlushBuffers();
    SaveBLOBInfo();
  }
  const TqzBLOBHeaderEntry& entry = info_.Headers[index];
  std::vector<uint8_t> blocks = ReadStoredBlocks(entry.Parts.Items());
  return DecodeBLOBValue(blocks, entry.Header, Coding());
}

// Parts are read in list order into one buffer sized from their total block count; a Seek that
// lands anywhere but the offset counts as a read error.
std::vector<uint8_t> TFrimBlobStorage::ReadStoredBlocks(std::span<const TBLOBPart> parts) {
  if (!context_.DataFile) throw Exception("Error in TFrimDataManager.qzReadBLOBValue - BLOB files are not opened.");
  const int64_t block_size = BlockSize();
  int64_t total = 0;
  for (const TBLOBPart& part : parts) total += int64_t{part.BlockCount} * block_size;
  std::vector<uint8_t> buffer(static_cast<size_t>(total));
  int64_t at = 0;
  for (const TBLOBPart& part : parts) {
    const int64_t count = int64_t{part.BlockCount} * block_size;
    const int64_t offset = int64_t{part.FirstBlock} * block_size;
    if (context_.DataFile->Seek(offset, 0) != offset) {
      throw Exception("TAbstractFile.ReadBuffer - Stream read error");
    }
    context_.DataFile->ReadBuffer(buffer.data() + at, count);
    at += count;
  }
  return buffer;
}

void TFrimBlobStorage::WriteBLOBValue(TStream* stream, int32_t field_no, int32_t record_no) {
  if (!stream) throw Exception("Error in TFrimDataManager.qzWriteBLOBValue - stream is not opened.");
  const int32_t ordinal = OrdinalOrRaise(field_no, "WriteBLOBValue");
  const int32_t index = HeaderIndex(record_no, ordinal, "qzWriteBLOBValue");
  std::vector<uint8_t> value(static_cast<size_t>(std::max<int64_t>(stream->Size(), 0)));
  stream->SetPosition(0);
  stream->ReadBuffer(value.data(), static_cast<int64_t>(value.size()));
  WriteValue(index, value);
}

void TFrimBlobStorage::WriteBLOBValue(std::span<const uint8_t> value, int32_t field_no, int32_t record_no) {
  const int32_t ordinal = OrdinalOrRaise(field_no, "WriteBLOBValue");
  WriteValue(HeaderIndex(record_no, ordinal, "qzWriteBLOBValue"), value);
}

// An empty value frees the field's blocks and leaves an empty header.
void TFrimBlobStorage::WriteValue(int32_t index, std::span<const uint8_t> value) {
  if (value.empty()) {
    FreeValue(index);
    return;
  }
  // When IsStreamGraphic holds, the first 8 bytes are dropped before encoding.
  if (IsStreamGraphic(value.data(), value.size())) value = value.subspan(8);
  TEncodedBLOBValue encoded = EncodeBLOBValue(value, Coding(), BlockSize());

  // Whatever the free list and the old value cannot give comes from the end
  // of T.bdf, whose block numbers must not wrap.
  TqzBLOBHeaderEntry& entry = info_.Headers[index];
  // Checked before anything is freed, so a full data file leaves the old value intact. Old value 2
  // blocks, free 1, needed 5: 2 come from the end.
  int64_t reusable = entry.Parts.BlockTotal();
  for (const TBLOBPart& part : info_.FreeParts) reusable += part.BlockCount;
  const int64_t appended = std::max<int64_t>(0, encoded.Blocks - reusable);
  if (end_block_ + appended > std::numeric_limits<int32_t>::max()) {
    throw Exception("Error in TFrimDataManager.qzWriteBLOBValue - BLOB data file is full.");
  }

  // The old value's blocks go back first, so that the new one takes them.
  FreeValue(index);
  TBLOBHeader& header = entry.Header;
  header.StoredSize = encoded.StoredSize;
  header.PlainSize = encoded.PlainSize;
  SetStoredCrcText(header, encoded.CrcText);
  const std::vector<TBLOBPart> parts = AllocateBlocks(encoded.Blocks);
  entry.Parts.AppendParts(parts);
  header.PartsCount = entry.Parts.Count();

  // The log owns the bytes and writes them to the given parts when it is flushed.
  if (context_.Log) {
    context_.Log->AddBLOB(std::move(encoded.Data), parts);
    return;
  }
  // Without a log (tools, conversions) the blocks go straight to T.bdf.
  if (!context_.DataFile) throw Exception("Error in TFrimDataManager.qzWriteBLOBValue - BLOB files are not opened.");
  int64_t at = 0;
  for (const TBLOBPart& part : parts) {
    const int64_t count = int64_t{part.BlockCount} * BlockSize();
    const int64_t offset = int64_t{part.FirstBlock} * BlockSize();
    if (context_.DataFile->Seek(offset, 0) != offset) {
      throw Exception("TAbstractFile.WriteBuffer - Stream write error");
    }
    context_.DataFile->WriteBuffer(encoded.Data.data() + at, count);
    at += count;
  }
}

// Takes free parts from the back, splitting the last one when it is larger than needed. Free
// [{3,1},{10,4}] with 2 needed gives {10,2} and leaves {12,2}; with 6 needed it takes {10,4}, then
// {3,1}, then 1 block at end_block_.
std::vector<TBLOBPart> TFrimBlobStorage::AllocateBlocks(int32_t blocks) {
  std::vector<TBLOBPart> taken;
  int32_t needed = blocks;
  auto& free_parts = info_.FreeParts;
  while (needed > 0 && !free_parts.empty()) {
    TBLOBPart& last = free_parts.back();
    if (last.BlockCount > needed) {
      // Its first blocks are taken; the rest stays free.
      taken.push_back({last.FirstBlock, needed});
      last.FirstBlock += needed;
      last.BlockCount -= needed;
      needed = 0;
    } else {
      taken.push_back(last);
      needed -= last.BlockCount;
      free_parts.pop_back();
    }
  }
  if (needed > 0) {
    taken.push_back({end_block_, needed});
    end_block_ += needed;
  }
  info_.FileHeader.FreePartsCount = static_cast<int32_t>(free_parts.size());
  return taken;
}

// Freed parts are appended as they are; adjacent free parts are never merged.
void TFrimBlobStorage::FreeValue(int32_t index) {
  TqzBLOBHeaderEntry& entry = info_.Headers[index];
  if (entry.Parts.Count() > 0) {
    info_.FreeParts.insert(info_.FreeParts.end(), entry.Parts.begin(), entry.Parts.end());
  }
  info_.Headers.ClearEntry(index);
  info_.FileHeader.FreePartsCount = static_cast<int32_t>(info_.FreeParts.size());
}

void TFrimBlobStorage::DeleteBLOBValue(int32_t field_no, int32_t record_no) {
  const int32_t ordinal = OrdinalOrRaise(field_no, "DeleteBLOBValue");
  FreeValue(HeaderIndex(record_no, ordinal, "DeleteBLOBValue"));
}

// A new record gets fresh, empty headers at the end of Headers, so the map and the record count
// must agree first.
void TFrimBlobStorage::qzAddBLOBRecord() {
  if (info_.Map.Count() != info_.FileHeader.RecordCount) {
    throw Exception("TFrimDataManager.qzAddBLOBRecord - blobMap.ItemCount <> blobFileHeader.RecordCount");
  }
  const int32_t first = info_.Headers.Count();
  // Headers are indexed by int32, so first + FieldCount() must not wrap.
  if (first > std::numeric_limits<int32_t>::max() - FieldCount()) {
    throw Exception("TFrimDataManager.qzAddBLOBRecord - too many BLOB headers.");
  }
  info_.Map.Append(first);
  info_.Headers.SetCount(first + FieldCount());
  ++info_.FileHeader.RecordCount;
}

// The last record takes the removed record's number: removing record 1 of 0 to 3 makes former
// record 3 record 1. The removed headers stay in Headers, unreachable from the map.
void TFrimBlobStorage::RemoveBLOBRecord(int32_t record_no) {
  const int32_t first = HeaderIndex(record_no, 0, "RemoveBLOBRecord");
  for (int32_t k = 0; k < FieldCount(); ++k) {
    if (info_.Headers[first + k].Header.StoredSize > 0) FreeValue(first + k);
  }
  const int32_t last = info_.Map.Count() - 1;
  info_.Map[record_no] = info_.Map[last];
  info_.Map.Delete(last);
  --info_.FileHeader.RecordCount;
}

// Reports part problems, then tries to read and decode every value whose parts lie within T.bdf,
// turning each failure into a line instead of throwing.
std::vector<std::string> TFrimBlobStorage::Check() {
  const std::string data_name = context_.DataFile ? context_.DataFile->FileName() : std::string("T.bdf");
  const int64_t data_size = context_.DataFile ? context_.DataFile->GetSize() : 0;
  std::vector<std::string> problems = FindBLOBPartProblems(info_, data_size, data_name);
  if (!context_.DataFile) return problems;
  const int64_t block_size = BlockSize();
  for (int32_t r = 0; r < info_.Map.Count(); ++r) {
    for (int32_t k = 0; k < FieldCount(); ++k) {
      const TqzBLOBHeaderEntry& entry = info_.Headers[info_.Map[r] + k];
      if (entry.Parts.Count() == 0) continue;
      const std::string who = "record " + std::to_string(r) + ", BLOB field " + std::to_string(k) + ": ";
      // Parts reported above are not read: they would read past the file.
      bool readable = true;
      for (const TBLOBPart& part : entry.Parts) {
        readable = readable && part.FirstBlock >= 0 && part.BlockCount > 0 &&
                   (int64_t{part.FirstBlock} + part.BlockCount) * block_size <= data_size;
      }
      if (!readable) continue;
      try {
        std::vector<uint8_t> blocks = ReadStoredBlocks(entry.Parts.Items());
        DecodeBLOBValue(blocks, entry.Header, Coding());
      } catch (const std::exception& e) {
        problems.push_back(who + e.what());
      }
    }
  }
  return problems;
}

}  // namespace frim
