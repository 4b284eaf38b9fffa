// libFuzzer target for the BLOB information file loader.
//
// Input: one byte of settings, one byte giving T.bdf's length in 64-byte
// steps, then T.bif. Settings bits 0-1: 0 the old bare layout, 1 the rest
// is a payload the target compresses and frames itself (so the fuzzer
// reaches the payload decoder), 2 the rest is the file as it is; bits 2-3
// BLOB fields per record - 1; bits 4-5 compression level; bit 6 encrypted.
//
// Loading must raise or succeed, never crash. A loaded table must show no
// part outside T.bdf or overlapping, read or refuse every value, and take a
// new value, save and load again with that value intact.

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <span>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/compression.h"
#include "engine/storage/memory_file.h"
#include "engine/tables/blob_storage.h"

namespace {

frim::TBLOBStorageContext Context(frim::TMemoryFile& bif, frim::TMemoryFile& bdf, uint8_t settings,
                                  double version) {
  frim::TBLOBStorageContext c;
  c.InfoFile = &bif;
  c.DataFile = &bdf;
  for (int k = 0; k <= ((settings >> 2) & 3); ++k) c.BLOBFieldNumbers.push_back(k);
  c.TableVersion = version;
  c.Compression = static_cast<frim::TCompressionLevel>((settings >> 4) & 3);
  c.Encrypted = (settings & 0x40) != 0;
  c.Password = "fuzz";
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t settings = data[0];
  const std::span<const uint8_t> rest(data + 2, size - 2);
  const int framing = settings & 3;
  const double version = framing == 0 ? 1.0 : 4.5;

  frim::TMemoryFile bif(nullptr, "Fuzz.bif");
  frim::TMemoryFile bdf(nullptr, "Fuzz.bdf");
  bif.Open(true);
  bdf.Open(true);
  std::vector<uint8_t> file(rest.begin(), rest.end());
  if (framing == 1) {
    std::vector<uint8_t> packed;
    if (!frim::qzCompressBuffer(rest.data(), rest.size(), packed, frim::clFastest)) return 0;
    const auto n = static_cast<uint32_t>(rest.size());
    file = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
    file.insert(file.end(), packed.begin(), packed.end());
  }
  if (!file.empty()) bif.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  std::vector<uint8_t> blocks(static_cast<size_t>(data[1]) * 64);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 31 + 7);
  if (!blocks.empty()) bdf.WriteBuffer(blocks.data(), static_cast<int64_t>(blocks.size()));

  frim::TFrimBlobStorage storage(Context(bif, bdf, settings, version));
  try {
    storage.LoadBLOBInfo();
  } catch (const frim::Exception&) {
    return 0;
  }
  for (const std::string& line : storage.Check()) {
    // Load refuses these; Check may only find values that do not read.
    if (line.find("lies past") != std::string::npos || line.find("overlaps") != std::string::npos ||
        line.find("not a valid part") != std::string::npos) {
      std::abort();
    }
  }
  const int32_t fields = storage.FieldCount();
  for (int32_t r = 0; r < storage.RecordCount() && r < 64; ++r) {
    for (int32_t k = 0; k < fields; ++k) {
      try {
        storage.ReadBLOBValue(k, r);
      } catch (const frim::Exception&) {
      }
    }
  }

  // What the engine writes itself must load again.
  if (storage.RecordCount() == 0) storage.qzAddBLOBRecord();
  const std::vector<uint8_t> value(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(rest.size(), 300)));
  try {
    storage.WriteBLOBValue(value, 0, 0);
    storage.SaveBLOBInfo();
  } catch (const frim::Exception&) {
    // A block size too large for memory or a full block range may refuse the write.
    return 0;
  }
  frim::TFrimBlobStorage again(Context(bif, bdf, settings, version));
  again.LoadBLOBInfo();
  std::span<const uint8_t> expected(value);
  if (!value.empty() && frim::IsStreamGraphic(value.data(), value.size())) expected = expected.subspan(8);
  if (again.ReadBLOBValue(0, 0) != std::vector<uint8_t>(expected.begin(), expected.end())) std::abort();
  return 0;
}
