#pragma once
// Test doubles for the record cache and the write-behind log: a file in
// memory that can be told to refuse or shorten writes, a data manager with
// settable figures, and a clock and memory figure the test sets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/storage/abstract_file.h"
#include "engine/storage/buffer_log.h"
#include "engine/storage/record_data_manager.h"
#include "engine/storage/record_environment.h"

namespace frim::testing {

class TRecordTestFile : public TAbstractFile {
 public:
  TRecordTestFile() : TAbstractFile(nullptr, "test") {}

  std::vector<uint8_t> bytes;
  // Bytes the file still accepts before writes fall short; -1: no limit.
  int64_t write_allowance = -1;
  int32_t reads = 0;
  int32_t writes = 0;

  void SetExclusive(bool exclusive) override { exclusive_ = exclusive; }
  void SetReadOnly(bool read_only) override { read_only_ = read_only; }
  void SetPosition(int64_t position) override { position_ = position; }
  int64_t GetPosition() override { return position_; }
  void SetSize(int64_t size) override { bytes.resize(static_cast<size_t>(size)); }
  int64_t GetSize() override { return static_cast<int64_t>(bytes.size()); }
  void Close() override {}
  void Flush() override {}
  void Open(bool create) override {
    if (create) bytes.clear();
    position_ = 0;
  }
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    const int64_t n = std::clamp<int64_t>(GetSize() - position_, 0, count);
    if (n > 0) std::memcpy(buffer, bytes.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    ++writes;
    int64_t n = count;
    if (write_allowance >= 0) {
      n = std::min(n, write_allowance);
      write_allowance -= n;
    }
    if (n <= 0) return 0;
    if (position_ + n > GetSize()) bytes.resize(static_cast<size_t>(position_ + n));
    std::memcpy(bytes.data() + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Seek(int64_t offset, int origin) override {
    position_ = origin == 0 ? offset : origin == 1 ? position_ + offset : GetSize() + offset;
    return position_;
  }

  void Refuse() { write_allowance = 0; }
  void Accept() { write_allowance = -1; }

 private:
  int64_t position_ = 0;
};

// A clock and a memory figure the test moves by hand.
struct TTestEnvironment {
  uint64_t now = 10000;
  uint64_t memory = uint64_t{1} << 32;
  TRecordCacheBudget* budget = nullptr;
  TRecordsEnvironment Get() {
    return {[this] { return now; }, [this] { return memory; }, budget};
  }
};

// Records of record_size bytes behind a header of data_offset bytes.
// "Encryption" is XOR with 0x5A, so a missed or doubled decryption shows.
class TFakeRecordsDataManager : public TRecordsDataManager {
 public:
  int32_t record_size = 8;
  int32_t record_count = 0;
  int64_t data_offset = 64;
  int32_t cache_size = kDefaultCacheSize;
  bool cache_disabled = false;
  bool encrypted = false;
  bool keeps_files_closed = false;
  int32_t opens = 0;
  int32_t closes = 0;
  int32_t block_size = 16;
  TRecordTestFile data_file;
  TRecordTestFile blob_file;
  TqzBufferLogArray* log = nullptr;

  int32_t RecordSize() const override { return record_size; }
  int32_t RecordCount() const override { return record_count; }
  int64_t DataOffset() const override { return data_offset; }
  int32_t CacheSize() const override { return cache_size; }
  bool CacheDisabled() const override { return cache_disabled; }
  bool Encrypted() const override { return encrypted; }
  void DecryptRecord(uint8_t* record) override { Scramble(std::span<uint8_t>(record, record_size)); }
  TAbstractFile* DataFile() override { return &data_file; }
  TAbstractFile* BLOBDataFile() override { return &blob_file; }
  int32_t BLOBBlockSize() const override { return block_size; }
  bool KeepsFilesClosed() const override { return keeps_files_closed; }
  void OpenFiles() override { ++opens; }
  void CloseFiles() override { ++closes; }
  TqzBufferLogArray* BufferLog() override { return log; }

  static void Scramble(std::span<uint8_t> bytes) {
    for (uint8_t& b : bytes) b ^= 0x5A;
  }

  // Record n's bytes: its number in the first four bytes, then a version byte.
  std::vector<uint8_t> Record(int32_t n, uint8_t version = 0) const {
    std::vector<uint8_t> r(static_cast<size_t>(record_size), version);
    std::memcpy(r.data(), &n, sizeof n);
    return r;
  }
  // Writes records 0 .. count-1 straight into the data file (as stored:
  // scrambled for an encrypted table) and counts them.
  void FillFile(int32_t count) {
    data_file.bytes.assign(static_cast<size_t>(data_offset), 0xEE);
    for (int32_t n = 0; n < count; ++n) {
      std::vector<uint8_t> r = Record(n);
      if (encrypted) Scramble(r);
      data_file.bytes.insert(data_file.bytes.end(), r.begin(), r.end());
    }
    record_count = count;
  }
  // The record as it lies in the data file, plain.
  std::vector<uint8_t> StoredRecord(int32_t n) const {
    const size_t at = static_cast<size_t>(data_offset + static_cast<int64_t>(n) * record_size);
    if (at + static_cast<size_t>(record_size) > data_file.bytes.size()) return {};
    std::vector<uint8_t> r(data_file.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           data_file.bytes.begin() + static_cast<std::ptrdiff_t>(at) + record_size);
    if (encrypted) Scramble(r);
    return r;
  }
};

inline int32_t RecordNumberIn(const uint8_t* record) {
  int32_t n;
  std::memcpy(&n, record, sizeof n);
  return n;
}

}  // namespace frim::testing
