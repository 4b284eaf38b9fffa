#pragma once
// A table's BLOB files in memory for the BLOB tests: T.bif and T.bdf as
// test files, a write-behind log over a fake data manager whose BLOB data
// file is T.bdf, and text-like values that compress.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/buffer_log.h"
#include "engine/storage/record_test_support.h"
#include "engine/tables/blob_storage.h"

namespace frim::testing {

struct TBlobRig {
  explicit TBlobRig(int32_t block_size = 512) {
    dm.block_size = block_size;
    bif.SetFileName("Notes.bif");
    dm.blob_file.SetFileName("Notes.bdf");
    log = std::make_unique<TqzBufferLogArray>(dm, env.Get());
    dm.log = log.get();
  }

  TBLOBStorageContext Context(TCompressionLevel level = clNone, const std::string& password = "",
                              int32_t fields = 1, double version = 4.5) {
    TBLOBStorageContext c;
    c.InfoFile = &bif;
    c.DataFile = &dm.blob_file;
    c.Log = log.get();
    for (int32_t k = 0; k < fields; ++k) c.BLOBFieldNumbers.push_back(3 + 2 * k);
    c.TableVersion = version;
    c.Compression = level;
    c.Encrypted = !password.empty();
    c.Password = password;
    c.BlockSize = dm.block_size;
    return c;
  }
  std::unique_ptr<TFrimBlobStorage> Make(TCompressionLevel level = clNone, const std::string& password = "",
                                         int32_t fields = 1, double version = 4.5) {
    return std::make_unique<TFrimBlobStorage>(Context(level, password, fields, version));
  }

  std::vector<uint8_t>& bdf() { return dm.blob_file.bytes; }

  TTestEnvironment env;
  TFakeRecordsDataManager dm;
  TRecordTestFile bif;
  std::unique_ptr<TqzBufferLogArray> log;
};

// The field number of BLOB field k in TBlobRig's tables.
inline int32_t BlobField(int32_t k) { return 3 + 2 * k; }

// size bytes of words and numbers, different for every seed.
inline std::vector<uint8_t> TextValue(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"invoice ", "customer ", "total ", "net 30 ", "paid ", "\r\n", "tax "};
  std::vector<uint8_t> out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    const std::string piece = (x >> 28) < 3 ? std::to_string(x % 100000) + " " : kWords[(x >> 16) % 7];
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(size);
  return out;
}

}  // namespace frim::testing
