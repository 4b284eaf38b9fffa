#pragma once
// The write-behind log of one table: changed records and BLOB data waiting
// to be written to the data file and the BLOB data file, in the order they
// were logged. Reads see pending records through Lookup, newest first.
//
// The log asks to be flushed when it holds 10,000 entries, when its buffers
// reach a twentieth of the physical memory that was free when it was
// created, or when its oldest entry is more than 1,000 ms old. There is no
// timer: the data manager asks NeedsFlush after its changes.
//
// Every write of a flush is checked. When one fails, the entries written
// before it leave the log and the failing entry and all later ones stay, so
// that the next flush writes them; nothing is dropped unwritten.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/storage/buffer_log_buffers.h"
#include "engine/storage/qz_arrays.h"
#include "engine/storage/qz_arrays_blob.h"
#include "engine/storage/record_data_manager.h"
#include "engine/storage/record_environment.h"

namespace frim {

enum TqzLogEntryKind : int32_t {
  kLogRecord = 0,
  kLogBLOB = 1,
};

struct TqzLogEntry {
  uint64_t Time = 0;  // tick when logged
  int32_t Key = 0;    // record number (record entries)
  TqzLogEntryKind Kind = kLogRecord;
  int32_t Buffer = 0;       // index into the buffers array
  TqzBLOBPartsArray Parts;  // BLOB entries: the block runs the data fill, in order
};

class TqzBufferLogArray {
 public:
  static constexpr int32_t kMaxEntries = 10000;
  static constexpr uint64_t kMaxAgeMs = 1000;

  // The byte budget is taken from env's available memory now.
  explicit TqzBufferLogArray(TRecordsDataManager& data_manager,
                             TRecordsEnvironment env = TRecordsEnvironment::System());
  TqzBufferLogArray(const TqzBufferLogArray&) = delete;
  TqzBufferLogArray& operator=(const TqzBufferLogArray&) = delete;

  // A copy of the record's (already encrypted) bytes, for record record_no.
  void AddRecord(int32_t record_no, std::span<const uint8_t> record);
  // Takes the data over; they fill the parts' blocks one after another.
  void AddBLOB(std::vector<uint8_t> data, std::span<const TBLOBPart> parts);

  // The newest pending copy of the record; empty when there is none.
  std::span<const uint8_t> Lookup(int32_t record_no) const;

  // Flushes and returns true when a limit is reached.
  bool NeedsFlush();
  // Writes every entry in logging order to its file and empties the log.
  // A failed write raises (records: "TAbstractFile.WriteBuffer - Stream
  // write error"; BLOB data: the FlushBuffers message) and keeps the
  // failing entry and those after it.
  void FlushBuffers();

  int32_t Count() const { return entries_.Count(); }
  int64_t BufferedBytes() const { return buffers_.TotalSize(); }
  uint64_t ByteBudget() const { return byte_budget_; }
  size_t EntryCapacity() const { return entries_.Capacity(); }

 private:
  void WriteRecord(const TqzLogEntry& entry);
  void WriteBLOB(const TqzLogEntry& entry);
  // Drops the first count entries, which have been written.
  void DropWritten(int32_t count);

  TRecordsDataManager& data_manager_;
  TRecordsEnvironment env_;
  uint64_t byte_budget_;
  TqzStepArray<TqzLogEntry> entries_;
  TqzBuffersArray buffers_;
  // Record number -> its newest record entry, so that reads need no scan.
  std::unordered_map<int32_t, int32_t> newest_;
};

}  // namespace frim
