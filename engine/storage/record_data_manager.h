#pragma once
// What the record cache and the write-behind log need from a table's data
// manager. The data manager implements it; the cache and the log keep a
// reference and ask at the time of use, so that a reopened file or a changed
// record count is seen as it is now.

#include <cstdint>

namespace frim {

class TAbstractFile;
class TqzBufferLogArray;

class TRecordsDataManager {
 public:
  static constexpr int32_t kDefaultCacheSize = 1000;
  static constexpr int32_t kDefaultBLOBBlockSize = 512;

  virtual ~TRecordsDataManager() = default;

  // Bytes per record, and the records the table holds now.
  virtual int32_t RecordSize() const = 0;
  virtual int32_t RecordCount() const = 0;
  // Where record 0 starts in the data file (the header length); record n
  // lies at DataOffset() + n * RecordSize().
  virtual int64_t DataOffset() const = 0;

  // The table's cache size setting; -1 asks for pages of 1,000 records.
  virtual int32_t CacheSize() const { return kDefaultCacheSize; }
  // The inverse of the table's CacheEnabled: forces single-record pages.
  virtual bool CacheDisabled() const { return false; }

  // Records of an encrypted table lie encrypted in the data file and in the
  // log; DecryptRecord turns one record back into plain data in place and
  // raises when it cannot.
  virtual bool Encrypted() const { return false; }
  virtual void DecryptRecord(uint8_t* record) { (void)record; }

  // The data file, and the BLOB data file with its block size (null for a
  // table without BLOB fields).
  virtual TAbstractFile* DataFile() = 0;
  virtual TAbstractFile* BLOBDataFile() { return nullptr; }
  virtual int32_t BLOBBlockSize() const { return kDefaultBLOBBlockSize; }

  // A table whose files are kept closed between operations opens them
  // around every read of the cache.
  virtual bool KeepsFilesClosed() const { return false; }
  virtual void OpenFiles() {}
  virtual void CloseFiles() {}

  // The table's write-behind log, whose pending records every read must see;
  // null while there is none.
  virtual TqzBufferLogArray* BufferLog() = 0;
};

}  // namespace frim
