#pragma once
// Checksums and digests of the storage engine: the word XOR and CRC-16 of
// pages and password check values, the CRC-32 of table records and the
// RIPEMD-256 digest from which cipher keys are derived. A digest turned into
// text is MIME Base64 without line breaks unless another format is asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace frim {

// XOR of the little-endian 32-bit words of data; a tail of fewer than 4 bytes is ignored.
uint32_t WordXorChecksum(std::span<const uint8_t> data);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR).
// Pass the previous result as crc to continue over more data.
uint16_t Crc16(std::span<const uint8_t> data, uint16_t crc = 0);

// Text formats of a digest.
constexpr int kDigestFormatDefault = -1;  // MIME Base64
constexpr int kDigestFormatMime64 = 0;    // A-Z a-z 0-9 + /, "=" padding, no line breaks
constexpr int kDigestFormatHex = 1;       // lower-case hexadecimal

// The digest as text in format; an unknown format raises frim::Exception.
std::string DigestToText(std::span<const uint8_t> digest, int format = kDigestFormatDefault);

// IEEE 802.3 CRC-32 (reflected, initial all ones, final complement). The digest
// is the 4-byte value in little-endian order.
class THash_CRC32 {
 public:
  static constexpr size_t kDigestSize = 4;

  THash_CRC32();
  ~THash_CRC32();
  THash_CRC32(const THash_CRC32&) = delete;
  THash_CRC32& operator=(const THash_CRC32&) = delete;

  void Init();                                 // start a new digest
  void Calc(const void* buffer, size_t length);  // add bytes
  void Done();                                 // finish; Digest() is valid until Init
  std::span<const uint8_t> Digest() const { return digest_; }
  uint32_t Value() const;  // the finished digest as a number

  // One-shot digest of buffer as text.
  static std::string CalcBuffer(const void* buffer, size_t length,
                                int format = kDigestFormatDefault);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::array<uint8_t, kDigestSize> digest_{};
};

// RIPEMD-256, 32-byte digest.
class THash_RipeMD256 {
 public:
  static constexpr size_t kDigestSize = 32;

  THash_RipeMD256();
  ~THash_RipeMD256();
  THash_RipeMD256(const THash_RipeMD256&) = delete;
  THash_RipeMD256& operator=(const THash_RipeMD256&) = delete;

  void Init();
  void Calc(const void* buffer, size_t length);
  void Done();
  std::span<const uint8_t> Digest() const { return digest_; }

  static std::string CalcBuffer(const void* buffer, size_t length,
                                int format = kDigestFormatDefault);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::array<uint8_t, kDigestSize> digest_{};
};

}  // namespace frim
