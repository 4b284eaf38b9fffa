#pragma once
// TFrimBlobStorage: the BLOB values of one table. The data manager owns one
// per table with BLOB fields and keeps the table's record numbers in step
// with it (qzAddBLOBRecord on every added record, RemoveBLOBRecord when a
// record is deleted and the last one fills its place).
//
// The whole of T.bif is kept in memory (LoadBLOBInfo / SaveBLOBInfo); value
// bytes lie in T.bdf as runs of blocks. Writes go through the table's
// write-behind log; a read first flushes a log with pending entries and
// saves T.bif, so that T.bdf is current. Blocks are taken from the end of
// the free list first; rewriting a value returns its old blocks to the free
// list before new ones are taken, so that a rewritten value reuses them.
//
// The files and the log belong to the data manager. The log writes BLOB
// data to its data manager's BLOBDataFile() in blocks of BLOBBlockSize():
// those must be this object's data file and BlockSize().

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/tables/blob_info_file.h"
#include "engine/tables/blob_value.h"

namespace frim {

class TAbstractFile;
class TqzBufferLogArray;
class TStream;

struct TBLOBStorageContext {
  TAbstractFile* InfoFile = nullptr;  // T.bif
  TAbstractFile* DataFile = nullptr;  // T.bdf
  TqzBufferLogArray* Log = nullptr;
  // The field numbers of the table's BLOB fields in field order; a field's
  // place in this list is its BLOB ordinal.
  std::vector<int32_t> BLOBFieldNumbers;
  double TableVersion = 4.5;
  TCompressionLevel Compression = clNone;
  bool Encrypted = false;
  std::string Password;
  int32_t BlockSize = 512;  // until LoadBLOBInfo reads the file's
};

class TFrimBlobStorage {
 public:
  // A table without BLOB records; raises for a block size outside 1 ..
  // kMaxBLOBBlockSize or no BLOB field.
  explicit TFrimBlobStorage(TBLOBStorageContext context);
  ~TFrimBlobStorage();
  TFrimBlobStorage(const TFrimBlobStorage&) = delete;
  TFrimBlobStorage& operator=(const TFrimBlobStorage&) = delete;

  // The data manager reopens files, creates the log at open and learns the
  // password after the check; the rest is fixed for a table's life.
  void SetFiles(TAbstractFile* info_file, TAbstractFile* data_file);
  void SetLog(TqzBufferLogArray* log) { context_.Log = log; }
  void SetPassword(std::string password);
  void SetEncrypted(bool encrypted) { context_.Encrypted = encrypted; }
  void SetCompression(TCompressionLevel level) { context_.Compression = level; }
  void SetTableVersion(double version) { context_.TableVersion = version; }

  // Replaces the state with the file's. A file that does not hold together,
  // or whose parts lie past the end of T.bdf or overlap, is refused with an
  // error naming the file; the state is then left as it was.
  void LoadBLOBInfo();
  // Writes T.bif anew. Without BLOB records T.bdf and T.bif are emptied first
  // and the free list dropped.
  void SaveBLOBInfo();

  // Fills the stream with the value and rewinds it (empty for no value).
  // Nothing happens while the table has no BLOB records.
  void ReadBLOBValue(TStream* stream, int32_t field_no, int32_t record_no);
  std::vector<uint8_t> ReadBLOBValue(int32_t field_no, int32_t record_no);
  // Stores the stream's whole content; an empty stream deletes the value.
  void WriteBLOBValue(TStream* stream, int32_t field_no, int32_t record_no);
  void WriteBLOBValue(std::span<const uint8_t> value, int32_t field_no, int32_t record_no);
  void DeleteBLOBValue(int32_t field_no, int32_t record_no);

  // Appends a record with empty values.
  void qzAddBLOBRecord();
  // Deletes the record's values; the last record's entry takes its number.
  void RemoveBLOBRecord(int32_t record_no);

  // Read-only check of the state and T.bdf: parts outside T.bdf or
  // overlapping, and every value that does not read back (CRC, decoding).
  // One line per problem naming the record and BLOB field ordinal; empty
  // when sound. Reads T.bdf as it is: flush the log first.
  std::vector<std::string> Check();

  int32_t RecordCount() const { return info_.FileHeader.RecordCount; }
  int32_t FieldCount() const { return info_.FileHeader.FieldCount; }
  int32_t BlockSize() const { return info_.FileHeader.BlockSize; }
  // The next block to append at the end of T.bdf.
  int32_t EndBlock() const { return end_block_; }
  std::span<const TBLOBPart> FreeParts() const { return info_.FreeParts; }
  const TBLOBHeader& Header(int32_t record_no, int32_t ordinal) const;
  std::span<const TBLOBPart> Parts(int32_t record_no, int32_t ordinal) const;
  // The field's place among the BLOB fields, or -1.
  int32_t BLOBOrdinal(int32_t field_no) const;

 private:
  int32_t OrdinalOrRaise(int32_t field_no, const char* operation) const;
  int32_t HeaderIndex(int32_t record_no, int32_t ordinal, const char* operation) const;
  TBLOBValueCoding Coding() const;
  void WriteValue(int32_t index, std::span<const uint8_t> value);
  void FreeValue(int32_t index);
  // Takes blocks from the end of the free list, then from the end of T.bdf.
  std::vector<TBLOBPart> AllocateBlocks(int32_t blocks);
  std::vector<uint8_t> ReadStoredBlocks(std::span<const TBLOBPart> parts);
  std::vector<uint8_t> ReadValue(int32_t index);

  TBLOBStorageContext context_;
  TBLOBInfo info_;
  int32_t end_block_ = 0;
  // The payload this storage last wrote to T.bif, while the file still holds it.
  std::vector<uint8_t> saved_payload_;
  bool saved_payload_valid_ = false;
};

}  // namespace frim
