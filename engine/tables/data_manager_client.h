#pragma once
// What a data manager needs from a dataset connected to it: the modes it is
// opened in, its password, its cache and BLOB settings, and its read-only
// flag (which the data manager may set when the table can only be read).

#include <cstdint>
#include <string_view>

#include "engine/storage/compression.h"
#include "engine/storage/record_data_manager.h"

namespace frim {

class TDataManagerClient {
 public:
  virtual ~TDataManagerClient() = default;

  virtual bool InMemory() const = 0;
  // A dataset of the kind queries use for their result tables.
  virtual bool Temporary() const { return false; }
  virtual bool ReadOnly() const = 0;
  virtual void SetReadOnly(bool read_only) = 0;
  // A view valid for the duration of the call that reads it.
  virtual std::string_view Password() const { return {}; }
  virtual int32_t CacheSize() const { return TRecordsDataManager::kDefaultCacheSize; }
  virtual bool CacheEnabled() const { return true; }
  // What a table created through this dataset gets.
  virtual bool Encrypted() const { return false; }
  virtual TCompressionLevel BLOBCompression() const { return clNone; }
  virtual int32_t BLOBBlockSize() const { return TRecordsDataManager::kDefaultBLOBBlockSize; }
  // The table was read again from its files (another process changed it, or
  // a failed change was undone): positions and records known before are stale.
  virtual void TableReloaded() {}
};

}  // namespace frim
