/*
 * Turns the plain bytes of one BLOB value into the block image that is stored, and back again.
 * EncodeBLOBValue takes the CRC text of the plain bytes, compresses them at the coding's level,
 * enciphers them with the password and pads them with zeros to whole blocks. DecodeBLOBValue runs
 * these steps in reverse on the blocks read. It checks the header sizes before any allocation and
 * compares the recomputed CRC text with the header's slot before it returns anything. The two slot
 * helpers keep that text as a length byte followed by at most kBLOBCrcTextMax characters.
 */
#include "engine/tables/blob_value.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "engine/platform/exception.h"
#include "engine/storage/checksums.h"
#include "engine/storage/cipher.h"

namespace frim {
namespace {

// Prefix of every message raised while reading a value. The tests compare messages against this
// exact text, so it must not change.
const std::string kRead = "Error in TFrimDataManager.qzReadBLOBValue - ";
const std::string kWrite = "Error in TFrimDataManager.qzWriteBLOBValue - ";

// Short helper that turns a size or level into message text.
std::string Num(int64_t n) { return std::to_string(n); }

// The most plain bytes that stored bytes of this level can decode to. A
// damaged plain size above it is refused before decompression would
// reserve room for it. Deflate gives at most 1032 bytes per input byte;
// the PPMd types frame every chunk with at least 8 bytes.
int64_t MaxPlainSize(int level, int64_t stored) {
  // For example, 100 stored bytes at clFastest allow at most 100 * 1032 + 1024 = 104224 plain
  // bytes. At clDefault they allow 100 / 8 + 1 = 13 chunks of kType2ChunkSize. Any other level,
  // clNone included, allows no more than the stored size.
  switch (level) {
    case clFastest:
      return stored * 1032 + 1024;
    case clDefault:
      return (stored / 8 + 1) * static_cast<int64_t>(kType2ChunkSize);
    case clMax:
      return (stored / 8 + 1) * static_cast<int64_t>(kType3ChunkSize);
    default:
      return stored;
  }
}

// Builds the text of a refused or failed decompression. k is the count of bytes that decompression
// produced, and it is 0 when the sizes were refused before trying. tSize is the header's plain
// size and hSize its stored size.
std::string DecompressRefusal(const std::string& start, int level, size_t got,
                              const TBLOBHeader& header) {
  return kRead + start + " mode = " + Num(level) + ", k = " + Num(static_cast<int64_t>(got)) +
         ", tSize = " + Num(header.PlainSize) + ", hSize = " + Num(header.StoredSize);
}

}  // namespace

// Only the fixed bytes at offsets 0 to 3 and 8 to 9 are tested, so bytes 4 to 7 may hold anything.
// A buffer shorter than 10 bytes is never graphic. A null buffer raises even when size is 0,
// because the null check comes first.
bool IsStreamGraphic(const uint8_t* buf, size_t size) {
  if (buf == nullptr) throw Exception("Error in TFrimDataManager.IsStreamGraphic - buf 0 pointer.");
  return size >= 10 && buf[0] == 1 && buf[1] == 0 && buf[2] == 0 && buf[3] == 1 && buf[8] == 'B' &&
         buf[9] == 'M';
}

// Exceptions from the CRC routine pass through here, and each caller turns them into its own crc
// message: "crc calc error" on write and "crc error" on read.
std::string BLOBCrcText(std::span<const uint8_t> bytes) {
  return THash_CRC32::CalcBuffer(bytes.data(), bytes.size());
}

std::string_view StoredCrcText(const TBLOBHeader& header) {
  // The length byte is clamped to kBLOBCrcTextMax, so a damaged length cannot make the view longer
  // than that. A length of 0 gives an empty view, which never matches a computed text in
  // DecodeBLOBValue.
  const size_t length = std::min<size_t>(header.Crc[0], kBLOBCrcTextMax);
  return {reinterpret_cast<const char*>(header.Crc + 1), length};
}

void SetStoredCrcText(TBLOBHeader& header, std::string_view text) {
  const size_t length = std::min(text.size(), kBLOBCrcTextMax);
  // The whole slot is zeroed first so that characters of a longer earlier text do not linger past
  // the new length. Text over 12 characters is cut to 12.
  std::memset(header.Crc, 0, sizeof header.Crc);
  header.Crc[0] = static_cast<uint8_t>(length);
  std::memcpy(header.Crc + 1, text.data(), length);
}

TEncodedBLOBValue EncodeBLOBValue(std::span<const uint8_t> plain, const TBLOBValueCoding& coding,
                                  int32_t block_size) {
  // Sizes travel as int32_t in the header, so a value over INT32_MAX bytes is refused before any
  // work is done.
  if (plain.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Exception(kWrite + "value too large, size = " + Num(static_cast<int64_t>(plain.size())));
  }
  TEncodedBLOBValue value;
  value.PlainSize = static_cast<int32_t>(plain.size());
  try {
    value.CrcText = BLOBCrcText(plain);
  } catch (const std::exception&) {
    throw Exception(kWrite + "crc calc error");
  }

  // The number behind the compression enum is passed to the codec as the mode and is shown in
  // messages.
  const int level = static_cast<int>(coding.Compression);
  if (coding.Compression != clNone) {
    bool ok = false;
    try {
      ok = qzCompressBuffer(plain.data(), plain.size(), value.Data, level);
    } catch (const std::exception&) {
      throw Exception(kRead + "decompressing error, mode=" + Num(level) + ".");
    }
    // A compressed image too large for int32_t could not be described by StoredSize, so it is
    // refused like a failed compression.
    if (!ok || value.Data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      throw Exception(kWrite + "qzCompress compressing error! mode = " + Num(level) +
                      ", tSize = " + Num(value.PlainSize) +
                      ", hSize = " + Num(static_cast<int64_t>(value.Data.size())));
    }
  } else {
    value.Data.assign(plain.begin(), plain.end());
  }
  // StoredSize counts the compressed, or plain, bytes. The zero padding added at the end is not
  // counted in it.
  value.StoredSize = static_cast<int32_t>(value.Data.size());

  // Encryption works on the finished image, after compression, as DecodeBLOBValue expects: it
  // deciphers before it decompresses.
  if (coding.Encrypted) {
    if (coding.Password.empty()) throw Exception(kWrite + "no password specified.");
    try {
      EncipherBuffer(coding.Password, value.Data);
    } catch (const std::exception&) {
      throw Exception(kWrite + "decoding error.");
    }
  }

  // Rounds up to whole blocks, so block_size must be positive. With block_size 100, a StoredSize
  // of 250 gives (250 + 99) / 100 = 3 blocks, and Data grows to 300 bytes with the last 50 zero. A
  // StoredSize of exactly 300 also gives 3 blocks, with no padding.
  const int64_t blocks = (static_cast<int64_t>(value.StoredSize) + block_size - 1) / block_size;
  value.Blocks = static_cast<int32_t>(blocks);
  value.Data.resize(static_cast<size_t>(blocks * block_size), 0);
  return value;
}

std::vector<uint8_t> DecodeBLOBValue(std::span<uint8_t> blocks, const TBLOBHeader& header,
                                     const TBLOBValueCoding& coding) {
  const int level = static_cast<int>(coding.Compression);
  // Sizes that do not fit the blocks read cannot belong to this value.
  if (header.StoredSize <= 0 || static_cast<size_t>(header.StoredSize) > blocks.size() ||
      header.PlainSize < 0) {
    // With compression, the refusal uses the decompression message, so callers see the same text
    // as for a failed decompression. A value stored as it is gets the crc message instead.
    if (coding.Compression != clNone) throw Exception(DecompressRefusal("qzDecompress decompressing error!", level, 0, header));
    throw Exception(kRead + "crc error");
  }
  // Only the first StoredSize bytes belong to the value; the zero padding behind them is ignored.
  std::span<uint8_t> stored = blocks.first(static_cast<size_t>(header.StoredSize));

  if (coding.Encrypted) {
    if (coding.Password.empty()) throw Exception(kRead + "no password specified.");
    try {
      // Deciphers in place, so afterwards the caller's block buffer no longer holds the stored
      // image.
      DecipherBuffer(coding.Password, stored);
    } catch (const std::exception&) {
      throw Exception(kRead + "decoding error.");
    }
  }

  std::vector<uint8_t> plain;
  if (coding.Compression != clNone) {
    // Values that tables older than kFirstCurrentBLOBVersion compressed at clFastest are refused
    // rather than decoded wrongly. Old tables still read their values at the other levels.
    if (coding.TableVersion < kFirstCurrentBLOBVersion && coding.Compression == clFastest) {
      throw Exception(kRead + "table version too old. Try to open it by FrimTable version 2.20");
    }
    // A plain size of 0, or one above what these stored bytes can yield, is refused here. This
    // keeps a damaged header from making decompression reserve room for up to INT32_MAX bytes.
    if (header.PlainSize == 0 || header.PlainSize > MaxPlainSize(level, header.StoredSize)) {
      throw Exception(DecompressRefusal("qzDecompress decompressing error!", level, 0, header));
    }
    bool ok = false;
    try {
      // The expected plain size is handed to decompression, but a result of a different length is
      // still caught below.
      ok = qzDecompressBuffer(stored.data(), stored.size(), plain, level,
                              static_cast<size_t>(header.PlainSize));
    } catch (const std::exception&) {
      throw Exception(kRead + "decompressing error, mode=" + Num(level) + ".");
    }
    if (!ok) throw Exception(DecompressRefusal("qzDecompress decompressing error!", level, plain.size(), header));
    if (plain.size() != static_cast<size_t>(header.PlainSize)) {
      throw Exception(DecompressRefusal("decompressing error!", level, plain.size(), header));
    }
  } else {
    // Stored as it is: a plain size that differs cannot match the CRC text.
    if (header.PlainSize != header.StoredSize) throw Exception(kRead + "crc error");
    plain.assign(stored.begin(), stored.end());
  }

  // Checked before anything is handed out, so that damaged bytes never are.
  std::string computed;
  try {
    computed = BLOBCrcText(plain);
  } catch (const std::exception&) {
    throw Exception(kRead + "crc error");
  }
  const std::string_view expected = StoredCrcText(header);
  // The stored text must begin with the whole computed text, and any stored characters beyond it
  // are not compared. An empty stored text, or one shorter than the computed one, always fails.
  if (expected.size() < computed.size() ||
      expected.substr(0, computed.size()) != std::string_view(computed)) {
    throw Exception(kRead + "crc error");
  }
  return plain;
}

}  // namespace frim
