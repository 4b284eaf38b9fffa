/*
 * Keeps the write-behind log of pending records and BLOB data. AddRecord and AddBLOB each append
 * one entry and one buffer, so the buffer indexes stay aligned with the entry order. newest_ maps
 * each record number to its latest record entry for Lookup. NeedsFlush tests the limits and calls
 * FlushBuffers, which writes entries in logging order. On success it empties entries, buffers and
 * the map together; on an error, DropWritten removes only the written entries and rebuilds the map
 * before the error is rethrown.
 */
#include "engine/storage/buffer_log.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/platform/exception.h"
#include "engine/storage/abstract_file.h"

namespace frim {
namespace {

// Bytes written at offset; the file is moved only when it is elsewhere.
int64_t WriteAt(TAbstractFile& file, int64_t offset, const uint8_t* data, int64_t count) {
  // Skips the Seek when the file already sits at offset, as for consecutive records. A Seek that
  // lands elsewhere makes the write count as 0 bytes, which the callers treat as a failure.
  if (file.GetPosition() != offset && file.Seek(offset, 0) != offset) return 0;
  return count > 0 ? file.Write(data, count) : 0;
}

}  // namespace

TqzBufferLogArray::TqzBufferLogArray(TRecordsDataManager& data_manager, TRecordsEnvironment env)
    : data_manager_(data_manager),
      env_(std::move(env)),
      byte_budget_(env_.available_memory() / 20 + 1),
      entries_(1000, 10000, 100) {}

void TqzBufferLogArray::AddRecord(int32_t record_no, std::span<const uint8_t> record) {
  TqzLogEntry entry;
  entry.Time = env_.tick_count();
  entry.Key = record_no;
  entry.Kind = kLogRecord;
  entry.Buffer = buffers_.AddCopy(record);
  entries_.Append(std::move(entry));
  // A later entry for the same record overwrites the slot, so Lookup sees the newest copy; the
  // older entries stay and are still written in order.
  newest_[record_no] = entries_.Count() - 1;
}

void TqzBufferLogArray::AddBLOB(std::vector<uint8_t> data, std::span<const TBLOBPart> parts) {
  TqzLogEntry entry;
  entry.Time = env_.tick_count();
  entry.Kind = kLogBLOB;
  entry.Parts.AppendParts(parts);
  entry.Buffer = buffers_.Add(std::move(data));
  entries_.Append(std::move(entry));
}

std::span<const uint8_t> TqzBufferLogArray::Lookup(int32_t record_no) const {
  auto it = newest_.find(record_no);
  if (it == newest_.end()) return {};
  return buffers_.Buffer(entries_[it->second].Buffer);
}

bool TqzBufferLogArray::NeedsFlush() {
  // An empty log has no oldest entry to time, so it never flushes.
  if (entries_.Empty()) return false;
  const uint64_t now = env_.tick_count();
  const uint64_t oldest = entries_[0].Time;
  const bool due = static_cast<uint64_t>(buffers_.TotalSize()) >= byte_budget_ || entries_.Count() >= kMaxEntries ||
                   (now > oldest && now - oldest > kMaxAgeMs);
  if (!due) return false;
  FlushBuffers();
  return true;
}

void TqzBufferLogArray::FlushBuffers() {
  int32_t written = 0;
  try {
    // On an exception, written is the index of the failing entry, so exactly the entries before it
    // count as done.
    for (; written < entries_.Count(); ++written) {
      const TqzLogEntry& entry = entries_[written];
      if (entry.Kind == kLogBLOB) {
        WriteBLOB(entry);
      } else {
        WriteRecord(entry);
      }
    }
  } catch (...) {
    // Rethrown after trimming, so the caller sees the original error and the next flush starts at
    // the failing entry.
    DropWritten(written);
    throw;
  }
  entries_.Clear();
  buffers_.Clear();
  newest_.clear();
}

void TqzBufferLogArray::WriteRecord(const TqzLogEntry& entry) {
  std::span<const uint8_t> bytes = buffers_.Buffer(entry.Buffer);
  TAbstractFile* file = data_manager_.DataFile();
  const int64_t count = static_cast<int64_t>(bytes.size());
  // Record n lies at DataOffset + n * RecordSize; e.g. record 3 with 8-byte records and offset 0
  // goes to byte 24.
  const int64_t offset =
      data_manager_.DataOffset() + static_cast<int64_t>(entry.Key) * data_manager_.RecordSize();
  if (!file || WriteAt(*file, offset, bytes.data(), count) != count) {
    throw Exception("TAbstractFile.WriteBuffer - Stream write error");
  }
}

void TqzBufferLogArray::WriteBLOB(const TqzLogEntry& entry) {
  std::span<const uint8_t> data = buffers_.Buffer(entry.Buffer);
  TAbstractFile* file = data_manager_.BLOBDataFile();
  const int64_t block_size = data_manager_.BLOBBlockSize();
  size_t done = 0;
  for (const TBLOBPart& part : entry.Parts) {
    // A part covers BlockCount whole blocks from FirstBlock; e.g. with 16-byte blocks, part {5, 2}
    // takes 32 bytes at byte 80.
    const int64_t expected = static_cast<int64_t>(part.BlockCount) * block_size;
    // Data shorter than their parts are written as far as they go and
    // reported as a short write rather than read past their end.
    const int64_t available = std::min<int64_t>(expected, static_cast<int64_t>(data.size() - done));
    const int64_t got =
        file ? WriteAt(*file, static_cast<int64_t>(part.FirstBlock) * block_size, data.data() + done, available) : 0;
    // Compared with the full part size, so a part the data cannot fill raises even when every
    // available byte was written.
    if (got != expected) {
      throw Exception("TqzBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                      std::to_string(got) + ", bc = " + std::to_string(expected));
    }
    done += static_cast<size_t>(expected);
  }
}

void TqzBufferLogArray::DropWritten(int32_t count) {
  // When the first entry failed, nothing was written and the log stays as it is.
  if (count <= 0) return;
  entries_.DeleteRange(0, count);
  buffers_.DeleteFirst(count);
  // Rebuilt because every position shifted down by count; scanning forward leaves each record
  // number at its newest kept entry.
  newest_.clear();
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    TqzLogEntry& entry = entries_[i];
    entry.Buffer -= count;
    if (entry.Kind == kLogRecord) newest_[entry.Key] = i;
  }
}

}  // namespace frim
