// The PPMd (variant G) context model: PPM with information inheritance,
// binary contexts, secondary escape estimation (SEE) and model restart when
// memory runs out.
//
// Contexts hold their symbols' statistics and link to their suffix (the
// context one order shorter); each symbol links to its successor context, or
// to the text that followed it until that context is needed. Everything lives
// in the Allocator's memory, so a model never grows beyond it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/ppmd_allocator.h"
#include "engine/storage/ppmd_range_coder.h"

namespace frim::ppmd {

inline constexpr int kMinOrder = 2;
inline constexpr int kMaxOrder = 16;

class Model {
 public:
  // `allocator` must outlive the model; `max_order` is in [kMinOrder, kMaxOrder].
  Model(Allocator& allocator, int max_order);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Codes all of `input`, then the end-of-stream code.
  void EncodeAll(std::span<const uint8_t> input, RangeEncoder& coder);
  // Decodes until the end-of-stream code or until `output` is full. Returns
  // the byte count, or -1 when the data cannot be decoded.
  int64_t DecodeAll(RangeDecoder& coder, std::span<uint8_t> output);

  // Times the model started over for lack of memory (for tests).
  int Restarts() const { return restarts_; }

 private:
  struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    void Init(uint32_t value);
    uint32_t Mean();
    void Update();
  };

  void Restart();
  // Sets up the next symbol's context after one was coded.
  void Advance();

  bool EncodeSymbol(int symbol, RangeEncoder& coder);
  void EncodeMulti(int symbol, RangeEncoder& coder);
  void EncodeBinary(int symbol, RangeEncoder& coder);
  void EncodeMasked(int symbol, RangeEncoder& coder);
  // Return false on corrupt data.
  bool DecodeMulti(RangeDecoder& coder);
  bool DecodeBinary(RangeDecoder& coder);
  bool DecodeMasked(RangeDecoder& coder);
  // Steps to the next shorter context with unmasked symbols; false at the end.
  bool EscapeToSuffix();

  uint16_t& BinarySumm();
  See* EscapeEstimator(uint32_t unmasked, uint32_t* escape_freq);
  void MaskAll(const uint8_t* context);
  void FoundFirst(uint8_t* state, uint32_t total);
  void FoundMulti(uint8_t* state);
  void FoundMasked(uint8_t* state);
  void Rescale();
  void UpdateModel();
  uint8_t* CreateSuccessors(bool skip, uint8_t* suffix_state);
  uint8_t* FindState(uint8_t* context, uint8_t symbol);

  uint8_t* Ptr(uint32_t offset) const { return base_ + offset; }
  uint32_t Off(const uint8_t* p) const { return static_cast<uint32_t>(p - base_); }
  uint8_t* Suffix(const uint8_t* context) const;
  uint8_t* Stats(const uint8_t* context) const;

  Allocator& allocator_;
  uint8_t* const base_;
  const int max_order_;

  uint8_t* min_context_ = nullptr;
  uint8_t* max_context_ = nullptr;
  uint8_t* found_state_ = nullptr;
  int order_fall_ = 0;
  int run_length_ = 0;
  int init_run_length_ = 0;
  uint32_t init_esc_ = 0;
  uint32_t num_masked_ = 0;
  uint32_t prev_success_ = 0;
  uint32_t hi_bits_flag_ = 0;
  uint8_t prev_symbol_ = 0;
  uint8_t esc_count_ = 1;
  int restarts_ = 0;

  uint8_t char_mask_[256];
  uint16_t bin_summ_[128][64];
  See see_[25][16];
};

}  // namespace frim::ppmd
