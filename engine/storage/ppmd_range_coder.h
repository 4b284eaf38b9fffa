// Carry-less range coder (Subbotin's scheme) used by the PPMd coder.
//
// The coder never propagates carries: whenever the top byte of low and of
// low + range would differ while range is small, range is cut back to the
// next boundary. Totals passed in must not exceed kBottom, so range / total
// never reaches zero.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace frim::ppmd {

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 16;

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void Encode(uint32_t low_count, uint32_t high_count, uint32_t total) {
    range_ /= total;
    low_ += low_count * range_;
    range_ *= high_count - low_count;
  }
  void EncodeShift(uint32_t low_count, uint32_t high_count, int total_bits) {
    range_ >>= total_bits;
    low_ += low_count * range_;
    range_ *= high_count - low_count;
  }
  void Normalize() {
    while ((low_ ^ (low_ + range_)) < kRangeTop ||
           (range_ < kRangeBottom && ((range_ = (0u - low_) & (kRangeBottom - 1)), true))) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  // Writes the final 4 bytes.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// Reads what RangeEncoder wrote. Reading past the end of the input yields zero
// bytes and sets Overrun(), which a valid stream never does.
class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const uint8_t> in) : in_(in) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | NextByte();
  }

  // The count of the next symbol in [0, total); a result >= total means the
  // data are corrupt.
  uint32_t GetCount(uint32_t total) {
    range_ /= total;
    if (range_ == 0) return total;
    return (code_ - low_) / range_;
  }
  uint32_t GetShiftCount(int total_bits) {
    range_ >>= total_bits;
    if (range_ == 0) return 1u << total_bits;
    return (code_ - low_) / range_;
  }
  // Consumes the symbol whose interval GetCount/GetShiftCount located.
  void Decode(uint32_t low_count, uint32_t high_count) {
    low_ += low_count * range_;
    range_ *= high_count - low_count;
  }
  void Normalize() {
    while ((low_ ^ (low_ + range_)) < kRangeTop ||
           (range_ < kRangeBottom && ((range_ = (0u - low_) & (kRangeBottom - 1)), true))) {
      code_ = (code_ << 8) | NextByte();
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  bool Overrun() const { return overrun_; }

 private:
  uint8_t NextByte() {
    if (pos_ < in_.size()) return in_[pos_++];
    overrun_ = true;
    return 0;
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool overrun_ = false;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint32_t code_ = 0;
};

}  // namespace frim::ppmd
