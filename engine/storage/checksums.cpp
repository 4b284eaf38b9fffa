/*
 * Computes the engine's checksums: a word XOR, a table-driven CRC-16, and CRC-32 and RIPEMD-256
 * digest classes. The two classes keep zlib and Crypto++ state behind an Impl, out of the header.
 * Each class runs Init, any number of Calc calls, then Done, which fills its fixed-size digest
 * array. CalcBuffer runs that sequence once and passes the digest to DigestToText for Base64 or
 * hex.
 */
#include "engine/storage/checksums.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/ripemd.h>
#include <zlib.h>

#include <bit>
#include <cstring>

#include "engine/platform/exception.h"

namespace frim {

namespace {

// Built at compile time: entry i is i shifted right eight times, XORing in 0xA001 whenever the low
// bit was set, so Crc16 needs one lookup per byte.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

}  // namespace

uint32_t WordXorChecksum(std::span<const uint8_t> data) {
  const size_t words = data.size() / 4;
  const uint8_t* p = data.data();
  uint32_t sum = 0;
  size_t i = 0;
  // On little-endian hosts a 64-bit load holds two consecutive words in its halves, so XORing
  // pairs and folding the halves equals word by word. Big-endian hosts use only the byte loop
  // below.
  if constexpr (std::endian::native == std::endian::little) {
    // Pages are checked on every read and write: XOR two words at a time and fold.
    uint64_t wide = 0;
    // Leaves one whole word when the count is odd; the loop below finishes it from the i and p
    // reached here.
    for (; i + 2 <= words; i += 2, p += 8) {
      uint64_t pair;
      std::memcpy(&pair, p, 8);
      wide ^= pair;
    }
    sum = static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
  }
  // Assembles each word little-endian from bytes, so every host gets the same sum; bytes after the
  // last whole word are never read.
  for (; i < words; ++i, p += 4) {
    sum ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  return sum;
}

uint16_t Crc16(std::span<const uint8_t> data, uint16_t crc) {
  for (uint8_t byte : data) {
    // The low byte of crc XOR the data byte selects the entry, and the high byte shifts down into
    // the result.
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ byte) & 0xFF]);
  }
  return crc;
}

std::string DigestToText(std::span<const uint8_t> digest, int format) {
  std::string text;
  switch (format) {
    case kDigestFormatDefault:
    case kDigestFormatMime64: {
      // Line breaks are off, so a 32-byte digest becomes one 44-character string ending in
      // padding.
      CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), /*insertLineBreaks=*/false);
      encoder.Put(digest.data(), digest.size());
      encoder.MessageEnd();
      break;
    }
    case kDigestFormatHex: {
      CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text), /*uppercase=*/false);
      encoder.Put(digest.data(), digest.size());
      encoder.MessageEnd();
      break;
    }
    default:
      // Only the three format constants are accepted; Default and Mime64 share the Base64 branch.
      throw Exception("DigestToText - Unknown digest format " + std::to_string(format));
  }
  return text;
}

// zlib's CRC-32 is the same function, several times faster (journal records
// checksum every page they keep).
struct THash_CRC32::Impl {
  uLong crc = 0;
};

THash_CRC32::THash_CRC32() : impl_(std::make_unique<Impl>()) {}
THash_CRC32::~THash_CRC32() = default;

void THash_CRC32::Init() {
  // With a null buffer, crc32_z returns the starting value, so Init begins afresh whatever came
  // before.
  impl_->crc = crc32_z(0, Z_NULL, 0);
  digest_.fill(0);
}

void THash_CRC32::Calc(const void* buffer, size_t length) {
  impl_->crc = crc32_z(impl_->crc, static_cast<const Bytef*>(buffer), length);
}

void THash_CRC32::Done() {
  // Low byte first; e.g. 0xCBF43926 is stored as 26 39 F4 CB.
  for (size_t i = 0; i < kDigestSize; ++i) digest_[i] = static_cast<uint8_t>(impl_->crc >> (8 * i));
  // Restarts the running CRC, while digest_ keeps the finished value until the next Init.
  impl_->crc = crc32_z(0, Z_NULL, 0);
}

uint32_t THash_CRC32::Value() const {
  // Init followed directly by Done gives 0, the CRC of no bytes.
  return static_cast<uint32_t>(digest_[0]) | static_cast<uint32_t>(digest_[1]) << 8 |
         static_cast<uint32_t>(digest_[2]) << 16 | static_cast<uint32_t>(digest_[3]) << 24;
}

std::string THash_CRC32::CalcBuffer(const void* buffer, size_t length, int format) {
  THash_CRC32 hash;
  hash.Init();
  hash.Calc(buffer, length);
  hash.Done();
  return DigestToText(hash.Digest(), format);
}

struct THash_RipeMD256::Impl {
  CryptoPP::RIPEMD256 ripemd;
};

THash_RipeMD256::THash_RipeMD256() : impl_(std::make_unique<Impl>()) {}
THash_RipeMD256::~THash_RipeMD256() = default;

void THash_RipeMD256::Init() {
  impl_->ripemd.Restart();
  digest_.fill(0);
}

void THash_RipeMD256::Calc(const void* buffer, size_t length) {
  impl_->ripemd.Update(static_cast<const CryptoPP::byte*>(buffer), length);
}

// Final writes all 32 bytes and restarts the Crypto++ hash for new data.
void THash_RipeMD256::Done() { impl_->ripemd.Final(digest_.data()); }

std::string THash_RipeMD256::CalcBuffer(const void* buffer, size_t length, int format) {
  THash_RipeMD256 hash;
  hash.Init();
  hash.Calc(buffer, length);
  hash.Done();
  return DigestToText(hash.Digest(), format);
}

}  // namespace frim
