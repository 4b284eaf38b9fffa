/*
 * Packs and unpacks BLOB buffers by type. Type 0 copies the input, type 1 runs one zlib stream at
 * level 1, and types 2 and 3 split the input into chunks that each get an 8-byte header and their
 * own PPMd coding. The public entry points choose the path by type, turn any thrown std::exception
 * into a false result, and empty the output on every failure. Decompression writes into one spare
 * byte past the expected length, so a stream that decodes to too much is caught rather than cut
 * off.
 */
#include "engine/storage/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <span>

#include "engine/platform/exception.h"
#include "engine/storage/ppmd.h"

namespace frim {

namespace {

struct PpmdParams {
  int order;
  int memory_mb;
  size_t chunk_size;
};

// Only types 2 and 3 have PPMd settings. Any other type returns false and leaves params as they
// were.
bool PpmdParamsOf(int type, PpmdParams& params) {
  switch (type) {
    case clDefault: params = {5, 20, kType2ChunkSize}; return true;
    case clMax: params = {16, 50, kType3ChunkSize}; return true;
    default: return false;
  }
}

// Packs model size, order and variant into one word. Type 2 gives 19 * 16 + 4 + (6 << 12) =
// 0x6134, and type 3 gives 49 * 16 + 15 + 0x6000 = 0x631F.
uint32_t InfoWord(int order, int memory_mb) {
  return static_cast<uint32_t>((memory_mb - 1) * 16 + (order - 1) + (kPpmdVariantG << 12));
}

// Little-endian store into bytes that already exist in out; the caller must have resized out past
// at + 3.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false when n does not fit zlib's uInt counters or when the stream cannot be finished.
bool DeflateLevel1(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  if (n > std::numeric_limits<uInt>::max()) return false;
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) return false;
  // A first guess that holds most inputs; grown whenever the stream does not fit.
  size_t capacity = (n + n / 10 + 12 + 255) / 256 * 256;
  out.resize(capacity);
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(n);
  int rc = Z_OK;
  while (true) {
    // Output resumes at total_out on each pass because resizing may move the buffer. avail_out is
    // capped at what uInt can hold.
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - zs.total_out,
                                                      std::numeric_limits<uInt>::max()));
    rc = deflate(&zs, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Under Z_FINISH, both Z_OK and Z_BUF_ERROR mean the output space ran out, so the buffer grows
    // by a quarter plus 256 bytes. Any other code ends the loop as a failure.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    out.resize(out.size() + 256 + out.size() / 4);
  }
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return false;
  out.resize(produced);
  return true;
}

// Decodes in a single inflate call. It succeeds only when the zlib stream ends and exactly
// expected bytes came out. A truncated input leaves the stream unfinished and fails.
bool InflateExact(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t expected) {
  if (n > std::numeric_limits<uInt>::max() || expected > std::numeric_limits<uInt>::max()) {
    return false;
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  // One byte more than expected, so that a stream that is too long is told
  // apart from one that ends exactly at the expected length.
  out.resize(expected + 1);
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  inflateEnd(&zs);
  return rc == Z_STREAM_END && produced == expected;
}

bool PpmdCompress(const uint8_t* in, size_t n, const PpmdParams& p, std::vector<uint8_t>& out) {
  out.reserve(n + n / 20 + 50);
  const uint32_t info = InfoWord(p.order, p.memory_mb);
  // Each chunk takes at most chunk_size input bytes, and the last takes the rest. At type 2,
  // 2,000,000 bytes make chunks of 819,200, 819,200 and 361,600. An empty input writes nothing,
  // which the caller reports as failure.
  for (size_t start = 0; start < n; start += p.chunk_size) {
    size_t length = std::min(p.chunk_size, n - start);
    size_t header_at = out.size();
    // Eight header bytes are reserved before coding. The length field is filled in after
    // PpmdEncode has appended the coded bytes, since only then is the size known.
    out.resize(header_at + 8);
    PutU32(out, header_at + 4, info);
    if (!PpmdEncode(std::span<const uint8_t>(in + start, length), p.order, p.memory_mb, out)) {
      return false;
    }
    // L counts the info word plus the coded bytes: everything after the length field itself.
    size_t chunk_length = out.size() - header_at - 4;
    if (chunk_length > std::numeric_limits<uint32_t>::max()) return false;
    PutU32(out, header_at, static_cast<uint32_t>(chunk_length));
  }
  return true;
}

bool PpmdDecompress(const uint8_t* in, size_t n, const PpmdParams& p, std::vector<uint8_t>& out,
                    size_t expected) {
  // Room for one byte past the expected end (see InflateExact).
  out.resize(expected + 1);
  size_t read = 0;
  size_t written = 0;
  while (read < n) {
    // Each chunk needs its full 8-byte header. L must cover at least the info word and stay within
    // the remaining input.
    if (n - read < 8) return false;
    const size_t chunk_length = GetU32(in + read);
    if (chunk_length < 4 || chunk_length > n - read - 4) return false;
    const uint32_t info = GetU32(in + read + 4);
    // The fields are unpacked as the inverse of InfoWord: variant from bit 12 up, order from the
    // low 4 bits plus one (1 to 16), and model size from the next 8 bits plus one. Order 1 is
    // refused below.
    const int variant = static_cast<int>(info >> 12);
    const int order = static_cast<int>(info & 0xF) + 1;
    const int memory_mb = static_cast<int>((info >> 4) & 0xFF) + 1;
    if (variant != kPpmdVariantG || order < 2) return false;
    if (written >= expected) return false;  // more chunks than data
    // A chunk never holds more than the chunk size of the type that wrote it;
    // the larger chunk size of the two types bounds a foreign one.
    const size_t room = std::min(expected - written, std::max(p.chunk_size, kType3ChunkSize)) + 1;
    int64_t got = PpmdDecode(std::span<const uint8_t>(in + read + 8, chunk_length - 4), order,
                             memory_mb, std::span<uint8_t>(out.data() + written, room));
    if (got <= 0 || static_cast<size_t>(got) >= room) return false;
    written += static_cast<size_t>(got);
    read += 4 + chunk_length;
    // Only the last chunk may be short.
    if (read < n && written < expected && got != static_cast<int64_t>(p.chunk_size) &&
        got != static_cast<int64_t>(kType2ChunkSize) &&
        got != static_cast<int64_t>(kType3ChunkSize)) {
      return false;
    }
  }
  // Extra chunks fail earlier; this check catches input that ends before the expected length.
  return written == expected;
}

}  // namespace

bool qzCompressBuffer(const void* in_buf, size_t in_length, std::vector<uint8_t>& out, int type) {
  // The null check sits outside the try, so its exception reaches the caller instead of becoming
  // false.
  if (in_buf == nullptr) throw Exception("qzCompressBuffer - inBuf = nil");
  out.clear();
  const auto* in = static_cast<const uint8_t*>(in_buf);
  bool ok = false;
  try {
    PpmdParams params{};
    if (type == clNone) {
      out.assign(in, in + in_length);
      ok = true;
    } else if (type == clFastest) {
      ok = DeflateLevel1(in, in_length, out);
    } else if (PpmdParamsOf(type, params)) {
      ok = PpmdCompress(in, in_length, params, out);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // Empty output counts as failure, which is what an empty input gives for type 0 and for types 2
  // and 3.
  if (!ok || out.empty()) {
    out.clear();
    return false;
  }
  return true;
}

bool qzDecompressBuffer(const void* in_buf, size_t in_length, std::vector<uint8_t>& out,
                        int type, size_t expected_length) {
  out.clear();
  // Type 0 and unknown types match neither branch below, so they return false.
  if (expected_length == 0 || in_buf == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(in_buf);
  bool ok = false;
  try {
    PpmdParams params{};
    if (type == clFastest) {
      ok = InflateExact(in, in_length, out, expected_length);
    } else if (PpmdParamsOf(type, params)) {
      ok = PpmdDecompress(in, in_length, params, out, expected_length);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    out.clear();
    return false;
  }
  // Drops the spare byte the decoders keep past the expected end.
  out.resize(expected_length);
  return true;
}

}  // namespace frim
