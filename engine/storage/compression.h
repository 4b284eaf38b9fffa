#pragma once
// Compressed buffers of BLOB data and the BLOB space file.
//
//   type 0 (clNone)     stored as it is
//   type 1 (clFastest)  one zlib stream (RFC 1950), deflate level 1
//   type 2 (clDefault)  PPMd variant G, order 5, 20 MB model, chunks of 819,200 bytes
//   type 3 (clMax)      PPMd variant G, order 16, 50 MB model, chunks of 1,638,400 bytes
//
// Types 2 and 3 store one chunk per input chunk, each coded with a fresh model:
//   u32 L (length of the rest of the chunk), u32 info word, L - 4 coded bytes
// with info word = (model MB - 1) * 16 + (order - 1) + ('G' - 'A') << 12, all
// little-endian. The decompressed size is not stored: the caller knows it.
//
// Both routines report failure by their result and never crash on bad input;
// decompression succeeds only when the input decodes to exactly the expected length.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frim {

enum TCompressionLevel { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// PPMd parameters of types 2 and 3.
constexpr int kPpmdVariantG = 'G' - 'A';
constexpr size_t kType2ChunkSize = 819200;
constexpr size_t kType3ChunkSize = 1638400;

// Compresses in_length bytes of in_buf with type (0..3) into out (replaced).
// A null in_buf raises frim::Exception "qzCompressBuffer - inBuf = nil".
// False, with out empty, for an unknown type, a coder failure or empty output.
bool qzCompressBuffer(const void* in_buf, size_t in_length, std::vector<uint8_t>& out, int type);

// Decompresses a buffer of type 1, 2 or 3 that must yield exactly
// expected_length bytes into out (replaced). False, with out empty, for type 0,
// an unknown type, expected_length 0, or input that is damaged, truncated or
// decodes to another length.
bool qzDecompressBuffer(const void* in_buf, size_t in_length, std::vector<uint8_t>& out,
                        int type, size_t expected_length);

}  // namespace frim
