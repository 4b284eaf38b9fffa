/*
 * Implements a PPMd context model inside a byte arena owned by an Allocator. Contexts and symbol
 * states are packed records addressed by 32-bit offsets from base_, and the small helpers below
 * read and write their fields. EncodeAll and DecodeAll run the same step for each symbol: code it
 * in the current context, using binary coding when the context holds one symbol and a frequency
 * search otherwise. On an escape the step masks that context's symbols and moves down through
 * suffixes, coding with SEE estimates, until some context holds the symbol. Advance then either
 * follows a ready successor context or calls UpdateModel, which adds the symbol to the contexts it
 * escaped from and builds successor contexts through CreateSuccessors. Encoder and decoder change
 * the model identically, so both call Restart at the same symbol.
 */
#include "engine/storage/ppmd_model.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace frim::ppmd {
namespace {

// Model memory layout (native byte order; data never leave the process).
//   State (6 bytes):    +0 symbol, +1 freq, +2 successor (32-bit offset)
//   Context (12 bytes): +0 num_stats (16), +2 summ_freq (16), +4 stats (32),
//                       +8 suffix (32). A context with one symbol keeps that
//                       symbol's state in bytes +2..+7 instead.
constexpr uint32_t kStateSize = 6;

// kPeriodBits sets how fast binary-context probabilities adapt (each step moves bs by about bs /
// 128) and the highest precision a SEE entry reaches. kTotalBits makes those probabilities shares
// of kBinScale = 16384. A state whose frequency passes kMaxFreq gets rescaled.
constexpr int kPeriodBits = 7;
constexpr int kTotalBits = 14;
constexpr uint32_t kInterval = 1u << kPeriodBits;
constexpr uint32_t kBinScale = 1u << kTotalBits;
constexpr uint32_t kMaxFreq = 124;

// Fields are read and written with memcpy because 6-byte states and 12-byte contexts leave them
// unaligned.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint8_t Symbol(const uint8_t* s) { return s[0]; }
inline uint32_t Freq(const uint8_t* s) { return s[1]; }
inline void SetFreq(uint8_t* s, uint32_t f) { s[1] = static_cast<uint8_t>(f); }
inline uint32_t Successor(const uint8_t* s) { return Load32(s + 2); }
inline void SetSuccessor(uint8_t* s, uint32_t offset) { Store32(s + 2, offset); }
inline void SetState(uint8_t* s, uint8_t symbol, uint32_t freq, uint32_t successor) {
  s[0] = symbol;
  s[1] = static_cast<uint8_t>(freq);
  Store32(s + 2, successor);
}
inline void SwapStates(uint8_t* a, uint8_t* b) {
  uint8_t t[kStateSize];
  std::memcpy(t, a, kStateSize);
  std::memcpy(a, b, kStateSize);
  std::memcpy(b, t, kStateSize);
}

inline uint32_t NumStats(const uint8_t* c) { return Load16(c); }
inline void SetNumStats(uint8_t* c, uint32_t n) { Store16(c, n); }
inline uint32_t SummFreq(const uint8_t* c) { return Load16(c + 2); }
inline void SetSummFreq(uint8_t* c, uint32_t f) { Store16(c + 2, f); }
inline uint32_t StatsOffset(const uint8_t* c) { return Load32(c + 4); }
inline void SetStatsOffset(uint8_t* c, uint32_t offset) { Store32(c + 4, offset); }
inline uint32_t SuffixOffset(const uint8_t* c) { return Load32(c + 8); }
inline void SetSuffixOffset(uint8_t* c, uint32_t offset) { Store32(c + 8, offset); }
// A one-symbol context stores its state where summ_freq and stats would be, so SummFreq and Stats
// hold nothing valid when NumStats is 1. The code checks NumStats before using either.
inline uint8_t* OneState(uint8_t* c) { return c + 2; }

// Compile-time lookup tables that turn symbol counts and symbols into row and column indices of
// bin_summ_ and see_.
struct Tables {
  uint8_t ns_to_index[256];       // symbol count - 1 -> SEE row
  uint8_t ns_to_bin_index[256];   // suffix symbol count - 1 -> binary column
  uint8_t high_bits_flag[256];    // symbols 0x40 and up set a context bit
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    // The binary column parts are even: 0, 2, 4 and 6 for suffix sizes 1, 2, 3 to 11, and more.
    // The high-byte flag is 8. With prev_success_ in bit 0, these add up without overlapping.
    t.ns_to_bin_index[i] = static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 2 : i < 11 ? 4 : 6);
    t.high_bits_flag[i] = i < 0x40 ? 0 : 8;
  }
  // SEE rows widen as contexts hold more symbols: 0, 1, 2, then runs of 1, 2, 3, ...
  int row = 3, left = 1, step = 1;
  // Trace: i = 3 gets row 3; i = 4 and 5 get row 4; i = 6 to 8 get row 5. Row r covers r - 2
  // indices, so i = 255 closes row 24, and the static_assert ties that to the 25 rows of see_.
  for (int i = 0; i < 256; ++i) {
    if (i < 3) {
      t.ns_to_index[i] = static_cast<uint8_t>(i);
      continue;
    }
    t.ns_to_index[i] = static_cast<uint8_t>(row);
    if (--left == 0) {
      left = ++step;
      ++row;
    }
  }
  return t;
}
constexpr Tables kTables = MakeTables();
static_assert(kTables.ns_to_index[255] == 24);

// Initial escape estimates of binary contexts, scaled by 2^15 and divided by
// freq + 1 when the table is filled. Index: previous symbol coded at once (1),
// size class of the suffix context (2, 4, 6), previous symbol 0x40 or above
// (8). Derived from what the binary contexts learn on text and executables.
constexpr uint16_t kInitBinEsc[16] = {
    0x38A9, 0x1FBE, 0x590A, 0x47A5, 0x65AD, 0x552F, 0x6E56, 0x5A12,
    0x2DFA, 0x0F76, 0x4D0B, 0x29EE, 0x5D7B, 0x3628, 0x5E3F, 0x595D,
};

// Escape count given to the other symbols of a binary context when it gains
// its second symbol, by its symbol's success rate (in 16 steps).
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

}  // namespace

// The mean starts at value, kept as summ = value << 3 with 3 fractional bits; count is the number
// of updates left before precision rises. Example: Init(10) gives summ 80.
void Model::See::Init(uint32_t value) {
  shift = kPeriodBits - 4;
  summ = static_cast<uint16_t>(value << shift);
  count = 4;
}

// Returns summ >> shift and takes that amount back out of summ, so the estimate decays with each
// use unless an escape adds the coded total back. The result is at least 1, so the escape interval
// is never empty.
uint32_t Model::See::Mean() {
  uint32_t r = summ >> shift;
  summ = static_cast<uint16_t>(summ - r);
  return r + (r == 0);
}

void Model::See::Update() {
  // Each time count runs out, summ doubles as shift grows by one, which keeps the mean unchanged.
  // The next period is 3 << old shift updates long: 24, 48, 96, then 192, after which shift stays
  // at kPeriodBits.
  if (shift < kPeriodBits && --count == 0) {
    summ = static_cast<uint16_t>(summ * 2);
    count = static_cast<uint8_t>(3 << shift++);
  }
}

Model::Model(Allocator& allocator, int max_order)
    : allocator_(allocator), base_(allocator.Base()), max_order_(max_order) {
  Restart();
  // Restart counts every call, including this first one, which is not caused by lack of memory.
  restarts_ = 0;
}

uint8_t* Model::Suffix(const uint8_t* context) const {
  uint32_t offset = SuffixOffset(context);
  // Offset 0 marks the order-0 context's missing suffix. The null result ends suffix walks in
  // EscapeToSuffix and CreateSuccessors.
  return offset != 0 ? base_ + offset : nullptr;
}

uint8_t* Model::Stats(const uint8_t* context) const { return base_ + StatsOffset(context); }

void Model::Restart() {
  ++restarts_;
  std::memset(char_mask_, 0, sizeof char_mask_);
  esc_count_ = 1;
  allocator_.Restart();
  // A negative run_length_ sets bit 5 of the binary column. Each success counts it up toward zero,
  // so order 5 starts at -6 and needs six successes in a row to clear the bit.
  init_run_length_ = -std::min(max_order_, 12) - 1;
  run_length_ = init_run_length_;
  prev_success_ = 0;
  order_fall_ = max_order_;
  found_state_ = nullptr;

  // The order-0 context knows every byte once; a fresh area always has room.
  uint8_t* root = Ptr(allocator_.AllocContext());
  // 256 states at two per unit take 128 units. SummFreq 257 is the 256 ones plus an escape width
  // of 1, since summ_freq holds the escape share on top of the states' sum.
  uint32_t stats = allocator_.AllocUnits(256 / 2);
  SetNumStats(root, 256);
  SetSummFreq(root, 257);
  SetStatsOffset(root, stats);
  SetSuffixOffset(root, 0);
  for (int i = 0; i < 256; ++i) SetState(Ptr(stats) + i * kStateSize, static_cast<uint8_t>(i), 1, 0);
  min_context_ = max_context_ = root;

  // Each bin_summ_ entry is the symbol's share of kBinScale. Row i is for frequency i + 1, so the
  // escape share starts near kInitBinEsc[k] / (freq + 1). The same value fills the four columns
  // that differ only in bits 4 and 5.
  for (int i = 0; i < 128; ++i) {
    for (int k = 0; k < 16; ++k) {
      for (int m = 0; m < 64; m += 16) {
        bin_summ_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      }
    }
  }
  // SEE row i starts with mean 5i + 10 in all 16 of its columns, e.g. 10 for row 0 and 130 for row
  // 24.
  for (int i = 0; i < 25; ++i) {
    for (auto& see : see_[i]) see.Init(5 * i + 10);
  }
}

// Linear search; returns the state holding symbol, or nullptr when the context lacks it.
uint8_t* Model::FindState(uint8_t* context, uint8_t symbol) {
  uint32_t n = NumStats(context);
  if (n == 1) {
    uint8_t* s = OneState(context);
    return Symbol(s) == symbol ? s : nullptr;
  }
  uint8_t* s = Stats(context);
  for (uint32_t i = 0; i < n; ++i, s += kStateSize) {
    if (Symbol(s) == symbol) return s;
  }
  return nullptr;
}

// ---- Model update -----------------------------------------------------------

void Model::Rescale() {
  // Runs when a state of min_context_ passes kMaxFreq. It halves every frequency, keeps states
  // sorted, drops those that fall to zero, and folds the context back to one state if only one
  // survives.
  uint8_t* context = min_context_;
  uint8_t* stats = Stats(context);
  const uint32_t old_ns = NumStats(context);
  // The symbol just seen moves to the front.
  for (uint8_t* p = found_state_; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  SetFreq(stats, Freq(stats) + 4);
  // The +4 matches the 4 just added to the front state but not to summ_freq. Once the loop
  // subtracts every other frequency, esc_freq holds the escape share.
  int esc_freq = static_cast<int>(SummFreq(context) + 4 - Freq(stats));
  // Contexts of the highest order keep no symbols seen once when halving.
  const uint32_t adder = order_fall_ != 0;
  // Example: 125 becomes 63 with adder 1 and 62 with adder 0; a frequency of 1 survives only with
  // adder 1.
  uint32_t summ = (Freq(stats) + adder) >> 1;
  SetFreq(stats, summ);
  uint8_t* p = stats;
  for (uint32_t i = 1; i < old_ns; ++i) {
    p += kStateSize;
    esc_freq -= static_cast<int>(Freq(p));
    uint32_t f = (Freq(p) + adder) >> 1;
    SetFreq(p, f);
    summ += f;
    if (f > Freq(p - kStateSize)) {
      // Keep the statistics sorted by frequency.
      uint8_t tmp[kStateSize];
      std::memcpy(tmp, p, kStateSize);
      uint8_t* q = p;
      do {
        std::memcpy(q, q - kStateSize, kStateSize);
        q -= kStateSize;
      } while (q != stats && f > Freq(q - kStateSize));
      std::memcpy(q, tmp, kStateSize);
    }
  }
  uint32_t ns = old_ns;
  // Sorting puts zero-frequency states last, so counting back from the last state finds them all.
  // Each dropped state adds 1 to the escape share.
  if (Freq(p) == 0) {
    uint32_t zeros = 0;
    do {
      ++zeros;
      p -= kStateSize;
    } while (Freq(p) == 0);
    esc_freq += static_cast<int>(zeros);
    ns -= zeros;
    SetNumStats(context, ns);
    if (ns == 1) {
      uint8_t symbol = Symbol(stats);
      uint32_t freq = Freq(stats);
      uint32_t successor = Successor(stats);
      // Halve the frequency, rounding up, until the escape share is at most 1. Example: freq 10
      // and esc_freq 6 give 5 and 3, then 3 and 1, leaving freq 3.
      do {
        freq -= freq >> 1;
        esc_freq >>= 1;
      } while (esc_freq > 1);
      allocator_.FreeUnits(Off(stats), (old_ns + 1) >> 1);
      found_state_ = OneState(context);
      SetState(found_state_, symbol, freq, successor);
      return;
    }
  }
  esc_freq -= esc_freq >> 1;
  SetSummFreq(context, summ + static_cast<uint32_t>(esc_freq));
  // Stats blocks hold two states per unit. Going from 7 states (4 units) to 5 (3 units) moves the
  // block; going from 6 to 5 keeps it.
  uint32_t n0 = (old_ns + 1) >> 1, n1 = (ns + 1) >> 1;
  if (n0 != n1) SetStatsOffset(context, allocator_.ShrinkUnits(Off(stats), n0, n1));
  // The found symbol is first after sorting, and the block may have moved, so found_state_ is
  // taken afresh.
  found_state_ = Stats(context);
}

// Walks the suffixes of min_context_, collecting the found symbol's states whose successor is
// still the same text position, and stops at the first state with a real context. Each collected
// state then gets a new one-symbol context. Returns the longest new context, the existing context
// when nothing needs building, or nullptr, which callers answer with Restart. suffix_state, when
// given, is the symbol's state in the first suffix and saves one search.
uint8_t* Model::CreateSuccessors(bool skip, uint8_t* suffix_state) {
  uint8_t* context = min_context_;
  const uint32_t up_branch = Successor(found_state_);
  const uint8_t symbol = Symbol(found_state_);
  // Room for found_state_ plus one state per order; the n == kMaxOrder + 1 check below keeps
  // pushes within it.
  uint8_t* chain[kMaxOrder + 2];
  int n = 0;
  if (!skip) chain[n++] = found_state_;
  if (Suffix(context) != nullptr) {
    uint8_t* p = suffix_state;
    for (;;) {
      context = Suffix(context);
      if (p == nullptr) {
        p = FindState(context, symbol);
        if (p == nullptr) return nullptr;
      }
      uint32_t successor = Successor(p);
      if (successor != up_branch) {
        // A differing successor that is not a unit offset cannot serve as a context, so building
        // gives up.
        if (!allocator_.IsUnit(successor)) return nullptr;
        context = Ptr(successor);
        break;
      }
      if (n == kMaxOrder + 1) return nullptr;
      chain[n++] = p;
      p = nullptr;
      if (Suffix(context) == nullptr) break;
    }
  }
  if (n == 0) return context;

  // The new contexts start with the symbol that followed in the text.
  const uint8_t up_symbol = base_[up_branch];
  const uint32_t up_successor = up_branch + 1;
  uint32_t up_freq;
  if (NumStats(context) != 1) {
    uint8_t* p = FindState(context, up_symbol);
    if (p == nullptr) return nullptr;
    // cf and s0 are the symbol's count and the other symbols' counts above one per state. Example:
    // cf = 3, s0 = 10 gives 1 + (15 > 10) = 2; cf = 9, s0 = 10 gives 1 + 47 / 20 = 3. s0 falls
    // back to 1 when it is 0 or beyond 16 bits, so the division never sees zero.
    uint32_t cf = Freq(p) - 1;
    uint32_t s0 = SummFreq(context) - NumStats(context) - cf;
    if (s0 == 0 || s0 > 0xFFFF) s0 = 1;
    up_freq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0)));
    up_freq = std::min(up_freq, kMaxFreq);
  } else {
    up_freq = Freq(OneState(context));
  }
  // chain is popped from its end, which holds the state in the shortest context. Each child
  // therefore gets the context built just before it as its suffix.
  do {
    uint32_t child = allocator_.AllocContext();
    if (child == 0) return nullptr;
    uint8_t* c = Ptr(child);
    SetNumStats(c, 1);
    SetState(OneState(c), up_symbol, up_freq, up_successor);
    SetSuffixOffset(c, Off(context));
    SetSuccessor(chain[--n], child);
    context = c;
  } while (n != 0);
  return context;
}

void Model::UpdateModel() {
  // Runs after a symbol was coded. It passes the symbol to the suffix context, adds it to every
  // context that escaped, and moves min_context_ and max_context_ to the next context. Each failed
  // allocation or lookup restarts the model.
  const uint8_t fs_symbol = Symbol(found_state_);
  const uint32_t fs_freq = Freq(found_state_);
  uint32_t fs_successor = Successor(found_state_);
  uint8_t* p = nullptr;  // the symbol's state in the suffix context

  // Information inheritance: the shorter context learns of the symbol too.
  uint8_t* suffix = Suffix(min_context_);
  // Only symbols with frequency below 31 are passed on. The suffix state moves one place forward
  // when it ties or beats its predecessor. It then gains 2 while below 115, or, in a binary
  // suffix, 1 while below 32.
  if (fs_freq < kMaxFreq / 4 && suffix != nullptr) {
    if (NumStats(suffix) != 1) {
      uint8_t* stats = Stats(suffix);
      p = FindState(suffix, fs_symbol);
      if (p == nullptr) return Restart();
      if (p != stats && Freq(p) >= Freq(p - kStateSize)) {
        SwapStates(p, p - kStateSize);
        p -= kStateSize;
      }
      if (Freq(p) < kMaxFreq - 9) {
        SetFreq(p, Freq(p) + 2);
        SetSummFreq(suffix, SummFreq(suffix) + 2);
      }
    } else {
      p = OneState(suffix);
      if (Symbol(p) != fs_symbol) return Restart();
      SetFreq(p, Freq(p) + (Freq(p) < 32));
    }
  }

  // At the maximum order the next context cannot be longer. found_state_ gets the successor of its
  // suffix state instead, built if need be, and no other context gains the symbol.
  if (order_fall_ == 0) {
    uint8_t* context = CreateSuccessors(true, p);
    if (context == nullptr) return Restart();
    SetSuccessor(found_state_, Off(context));
    min_context_ = max_context_ = context;
    return;
  }

  // The symbol goes into the text area. States created now point just past it until a context is
  // built there.
  if (!allocator_.PutText(fs_symbol)) return Restart();
  uint32_t successor = allocator_.TextEnd();
  if (fs_successor != 0) {
    // A successor that is not a unit offset still points at text, so the contexts it stands for
    // are built now.
    if (!allocator_.IsUnit(fs_successor)) {
      uint8_t* context = CreateSuccessors(false, p);
      if (context == nullptr) return Restart();
      fs_successor = Off(context);
    }
    // When order_fall_ reaches 0, added states take that context as successor instead of a text
    // position. The byte just put is taken back if there are such states to add.
    if (--order_fall_ == 0) {
      successor = fs_successor;
      if (max_context_ != min_context_) allocator_.UnputText();
    }
  } else {
    // First occurrence in this context: the state points at the text, and the next symbol is coded
    // from min_context_ again.
    SetSuccessor(found_state_, successor);
    fs_successor = Off(min_context_);
  }

  // Add the symbol to every context between the longest one and the one
  // that coded it.
  const uint32_t ns = NumStats(min_context_);
  // s0 is min_context_'s count above one per state, leaving out the found symbol's excess; it
  // scales the new states' frequencies below.
  const uint32_t s0 = SummFreq(min_context_) - ns - (fs_freq - 1);
  for (uint8_t* c = max_context_; c != min_context_; c = Suffix(c)) {
    uint32_t ns1 = NumStats(c);
    if (ns1 >= 256) return Restart();  // cannot happen in a consistent model
    if (ns1 != 1) {
      // An even count means the block's units are full (4 states fill 2 units), so one unit is
      // added before appending.
      if ((ns1 & 1) == 0) {
        uint32_t stats = allocator_.ExpandUnits(StatsOffset(c), ns1 >> 1);
        if (stats == 0) return Restart();
        SetStatsOffset(c, stats);
      }
      uint32_t sf = SummFreq(c);
      // Example: ns1 = 2 with ns = 10 and sf = 10 gains 1 (4 < 10) plus 2 (8 <= 10 and 10 <= 16),
      // giving 13.
      SetSummFreq(c, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
    } else {
      // A one-symbol context becomes a multi-symbol one. Its state moves into a new one-unit
      // block, and its frequency doubles below 30 or else becomes 120. init_esc_, set by the last
      // binary escape, seeds the escape share.
      uint32_t stats = allocator_.AllocUnits(1);
      if (stats == 0) return Restart();
      uint8_t* first = Ptr(stats);
      std::memcpy(first, OneState(c), kStateSize);
      SetStatsOffset(c, stats);
      uint32_t f = Freq(first);
      f = f < kMaxFreq / 4 - 1 ? f * 2 : kMaxFreq - 4;
      SetFreq(first, f);
      SetSummFreq(c, f + init_esc_ + (ns > 3));
    }
    uint32_t sf_c = SummFreq(c);
    // The new frequency follows the symbol's share in min_context_. Example: fs_freq 2, sf_c 10,
    // s0 20 give cf = 64 and sf = 30; 64 < 180, so the frequency is 2 and summ_freq gains 3.
    uint32_t cf = 2 * fs_freq * (sf_c + 6);
    uint32_t sf = s0 + sf_c;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(c, sf_c + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      SetSummFreq(c, sf_c + cf);
    }
    // Appended at index ns1; the block was grown above when it was full.
    SetState(Stats(c) + ns1 * kStateSize, fs_symbol, cf, successor);
    SetNumStats(c, ns1 + 1);
  }
  max_context_ = min_context_ = Ptr(fs_successor);
}

void Model::Advance() {
  // A state at the maximum order whose successor is already a real context needs no update.
  uint32_t successor = Successor(found_state_);
  if (order_fall_ == 0 && allocator_.IsUnit(successor)) {
    min_context_ = max_context_ = Ptr(successor);
    return;
  }
  UpdateModel();
  // esc_count_ wrapped past 255. Old masks still hold earlier values of it, so they are cleared
  // before the values repeat.
  if (esc_count_ == 0) {
    esc_count_ = 1;
    std::memset(char_mask_, 0, sizeof char_mask_);
  }
}

// ---- Shared coding steps ----------------------------------------------------

uint16_t& Model::BinarySumm() {
  // Row comes from the state's frequency, capped at 128. Column bits come from prev_success_ (bit
  // 0), suffix size (bits 1 and 2), previous symbol at or above 0x40 (bit 3), this symbol at or
  // above 0x40 (bit 4) and a negative run_length_ (bit 5). The reference lets the coder adapt the
  // entry in place.
  uint8_t* s = OneState(min_context_);
  uint8_t* suffix = Suffix(min_context_);
  uint32_t suffix_ns = suffix != nullptr ? NumStats(suffix) : 1;
  hi_bits_flag_ = kTables.high_bits_flag[prev_symbol_];
  uint32_t row = std::min<uint32_t>(Freq(s), 128) - 1;
  uint32_t column = prev_success_ + kTables.ns_to_bin_index[(suffix_ns - 1) & 0xFF] + hi_bits_flag_ +
                    2 * kTables.high_bits_flag[Symbol(s)] + ((run_length_ >> 26) & 0x20);
  return bin_summ_[row][column];
}

Model::See* Model::EscapeEstimator(uint32_t unmasked, uint32_t* escape_freq) {
  // A context holding all 256 symbols, or the order-0 context, gets a fixed escape of 1 and no SEE
  // entry, so callers check for nullptr before updating.
  const uint32_t ns = NumStats(min_context_);
  uint8_t* suffix = Suffix(min_context_);
  if (ns == 256 || suffix == nullptr) {
    *escape_freq = 1;
    return nullptr;
  }
  const int suffix_extra = static_cast<int>(NumStats(suffix)) - static_cast<int>(ns);
  // The row comes from the unmasked count, which is at least 1 because EscapeToSuffix stops only
  // where NumStats exceeds num_masked_. Column bits: fewer unmasked symbols than the suffix's
  // extra ones (1), summ_freq below 11 per symbol (2), more masked than unmasked (4), and
  // hi_bits_flag_ (8).
  See* see = &see_[kTables.ns_to_index[unmasked - 1]]
                  [(static_cast<int>(unmasked) < suffix_extra) + 2 * (SummFreq(min_context_) < 11 * ns) +
                   4 * (num_masked_ > unmasked) + hi_bits_flag_];
  *escape_freq = see->Mean();
  return see;
}

void Model::MaskAll(const uint8_t* context) {
  const uint8_t* s = Stats(context);
  // A mark excludes a symbol only while it equals esc_count_, so raising esc_count_ lifts all
  // marks at once.
  for (uint32_t i = NumStats(context); i != 0; --i, s += kStateSize) char_mask_[Symbol(s)] = esc_count_;
}

void Model::FoundFirst(uint8_t* state, uint32_t total) {
  const uint32_t freq = Freq(state);
  // Success means the symbol took more than half the total, e.g. freq 60 of 100; it feeds
  // BinarySumm's column.
  prev_success_ = 2 * freq > total;
  run_length_ += static_cast<int>(prev_success_);
  found_state_ = state;
  SetFreq(state, freq + 4);
  SetSummFreq(min_context_, SummFreq(min_context_) + 4);
  if (freq + 4 > kMaxFreq) Rescale();
}

void Model::FoundMulti(uint8_t* state) {
  prev_success_ = 0;
  found_state_ = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(min_context_, SummFreq(min_context_) + 4);
  // One step forward whenever the state beats its neighbour keeps the most frequent states near
  // the front. Rescale is checked only after such a swap.
  if (Freq(state) > Freq(state - kStateSize)) {
    SwapStates(state, state - kStateSize);
    found_state_ = state - kStateSize;
    if (Freq(found_state_) > kMaxFreq) Rescale();
  }
}

void Model::FoundMasked(uint8_t* state) {
  found_state_ = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(min_context_, SummFreq(min_context_) + 4);
  if (Freq(state) > kMaxFreq) Rescale();
  // Incrementing esc_count_ unmasks every symbol for the next symbol's coding without clearing
  // char_mask_.
  ++esc_count_;
  run_length_ = init_run_length_;
}

bool Model::EscapeToSuffix() {
  do {
    // Each step down adds one to order_fall_. A suffix with no more symbols than are already
    // masked has nothing to code and is skipped.
    ++order_fall_;
    min_context_ = Suffix(min_context_);
    if (min_context_ == nullptr) return false;
  } while (NumStats(min_context_) <= num_masked_);
  return true;
}

// ---- Encoding ---------------------------------------------------------------

void Model::EncodeMulti(int symbol, RangeEncoder& coder) {
  // Codes symbol by its cumulative frequency interval. On escape the interval is [sum of all
  // frequencies, summ_freq), and every symbol here gets masked.
  uint8_t* p = Stats(min_context_);
  const uint32_t total = SummFreq(min_context_);
  if (Symbol(p) == symbol) {
    coder.Encode(0, Freq(p), total);
    FoundFirst(p, total);
    return;
  }
  const uint32_t ns = NumStats(min_context_);
  uint32_t low = Freq(p);
  for (uint32_t i = 1; i < ns; ++i) {
    p += kStateSize;
    if (Symbol(p) == symbol) {
      coder.Encode(low, low + Freq(p), total);
      FoundMulti(p);
      return;
    }
    low += Freq(p);
  }
  // Kept for EscapeEstimator in the suffix contexts that follow.
  hi_bits_flag_ = kTables.high_bits_flag[prev_symbol_];
  coder.Encode(low, total, total);
  MaskAll(min_context_);
  num_masked_ = ns;
  prev_success_ = 0;
  found_state_ = nullptr;
}

void Model::EncodeBinary(int symbol, RangeEncoder& coder) {
  uint16_t& bs = BinarySumm();
  uint8_t* s = OneState(min_context_);
  if (Symbol(s) == symbol) {
    coder.EncodeShift(0, bs, kTotalBits);
    // Moves toward success by about 1/128 of the share: bs = 8192 becomes 8192 + 128 - 64 = 8256.
    bs = static_cast<uint16_t>(bs + kInterval - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    found_state_ = s;
    SetFreq(s, Freq(s) + (Freq(s) < 128));
    prev_success_ = 1;
    ++run_length_;
  } else {
    coder.EncodeShift(bs, kBinScale, kTotalBits);
    // On escape 8192 becomes 8128. bs stays below 16384, so bs >> 10 indexes kExpEscape within
    // 0..15.
    bs = static_cast<uint16_t>(bs - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    init_esc_ = kExpEscape[bs >> 10];
    num_masked_ = 1;
    char_mask_[Symbol(s)] = esc_count_;
    prev_success_ = 0;
    found_state_ = nullptr;
  }
}

void Model::EncodeMasked(int symbol, RangeEncoder& coder) {
  const uint32_t ns = NumStats(min_context_);
  uint32_t escape;
  See* see = EscapeEstimator(ns - num_masked_, &escape);
  const uint8_t* p = Stats(min_context_);
  const uint8_t* const end = p + ns * kStateSize;
  const uint8_t* found = nullptr;
  uint32_t found_low = 0;
  uint32_t sum = 0;
  // Branch-free over the masked symbols: this loop dominates on data that
  // escape a lot.
  for (; p != end; p += kStateSize) {
    // open is 1 for an unmasked symbol, and 0u - open is then all ones, which lets its frequency
    // into sum.
    uint32_t open = char_mask_[Symbol(p)] != esc_count_;
    if (Symbol(p) == symbol && open) {
      found = p;
      found_low = sum;
    }
    sum += Freq(p) & (0u - open);
  }
  const uint32_t total = sum + escape;
  if (found != nullptr) {
    coder.Encode(found_low, found_low + Freq(found), total);
    if (see != nullptr) see->Update();
    FoundMasked(const_cast<uint8_t*>(found));
    return;
  }
  coder.Encode(sum, total, total);
  // An escape raises the SEE entry by the coded total, so later estimates from it grow.
  if (see != nullptr) see->summ = static_cast<uint16_t>(see->summ + total);
  MaskAll(min_context_);
  // Every symbol of this context is now masked, which EscapeToSuffix compares against suffix
  // sizes.
  num_masked_ = ns;
}

bool Model::EncodeSymbol(int symbol, RangeEncoder& coder) {
  // Codes in the current context, then on each escape normalizes and codes again in the next
  // suffix with masking. false means it escaped past the order-0 context.
  if (NumStats(min_context_) != 1) {
    EncodeMulti(symbol, coder);
  } else {
    EncodeBinary(symbol, coder);
  }
  while (found_state_ == nullptr) {
    coder.Normalize();
    if (!EscapeToSuffix()) return false;
    EncodeMasked(symbol, coder);
  }
  // prev_symbol_ must be set before Advance, since the next BinarySumm reads it.
  prev_symbol_ = Symbol(found_state_);
  Advance();
  coder.Normalize();
  return true;
}

void Model::EncodeAll(std::span<const uint8_t> input, RangeEncoder& coder) {
  for (uint8_t byte : input) EncodeSymbol(byte, coder);
  // No context holds -1: it escapes down past the order-0 context.
  EncodeSymbol(-1, coder);
  coder.Flush();
}

// ---- Decoding ---------------------------------------------------------------

bool Model::DecodeMulti(RangeDecoder& coder) {
  uint8_t* p = Stats(min_context_);
  const uint32_t total = SummFreq(min_context_);
  const uint32_t count = coder.GetCount(total);
  // A count at or above the total cannot come from a valid stream.
  if (count >= total) return false;
  uint32_t high = Freq(p);
  if (count < high) {
    coder.Decode(0, high);
    FoundFirst(p, total);
    return true;
  }
  const uint32_t ns = NumStats(min_context_);
  for (uint32_t i = 1; i < ns; ++i) {
    p += kStateSize;
    uint32_t low = high;
    high += Freq(p);
    if (count < high) {
      coder.Decode(low, high);
      FoundMulti(p);
      return true;
    }
  }
  hi_bits_flag_ = kTables.high_bits_flag[prev_symbol_];
  coder.Decode(high, total);
  MaskAll(min_context_);
  num_masked_ = ns;
  prev_success_ = 0;
  found_state_ = nullptr;
  return true;
}

bool Model::DecodeBinary(RangeDecoder& coder) {
  uint16_t& bs = BinarySumm();
  uint8_t* s = OneState(min_context_);
  const uint32_t count = coder.GetShiftCount(kTotalBits);
  if (count >= kBinScale) return false;
  if (count < bs) {
    coder.Decode(0, bs);
    bs = static_cast<uint16_t>(bs + kInterval - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    found_state_ = s;
    SetFreq(s, Freq(s) + (Freq(s) < 128));
    prev_success_ = 1;
    ++run_length_;
  } else {
    coder.Decode(bs, kBinScale);
    bs = static_cast<uint16_t>(bs - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
    init_esc_ = kExpEscape[bs >> 10];
    num_masked_ = 1;
    char_mask_[Symbol(s)] = esc_count_;
    prev_success_ = 0;
    found_state_ = nullptr;
  }
  return true;
}

bool Model::DecodeMasked(RangeDecoder& coder) {
  const uint32_t ns = NumStats(min_context_);
  uint32_t escape;
  See* see = EscapeEstimator(ns - num_masked_, &escape);
  // At most 256 states are scanned, so 257 entries hold every write of the compaction below.
  uint8_t* unmasked[257];
  uint32_t n = 0;
  uint32_t sum = 0;
  uint8_t* p = Stats(min_context_);
  uint8_t* const end = p + std::min<uint32_t>(ns, 256) * kStateSize;
  for (; p != end; p += kStateSize) {
    uint32_t open = char_mask_[Symbol(p)] != esc_count_;
    // Every state is stored, but n advances only for open ones, so unmasked ends with the open
    // states in order.
    unmasked[n] = p;
    n += open;
    sum += Freq(p) & (0u - open);
  }
  const uint32_t total = sum + escape;
  const uint32_t count = coder.GetCount(total);
  if (count >= total) return false;
  // count < sum guarantees the scan below meets a state whose interval holds count.
  if (count < sum) {
    uint32_t high = 0;
    for (uint32_t i = 0;; ++i) {
      high += Freq(unmasked[i]);
      if (count < high) {
        coder.Decode(high - Freq(unmasked[i]), high);
        if (see != nullptr) see->Update();
        FoundMasked(unmasked[i]);
        return true;
      }
    }
  }
  coder.Decode(sum, total);
  if (see != nullptr) see->summ = static_cast<uint16_t>(see->summ + total);
  // Only open states need marking; the rest already carry the current mark.
  for (uint32_t i = 0; i < n; ++i) char_mask_[Symbol(unmasked[i])] = esc_count_;
  num_masked_ = ns;
  return true;
}

int64_t Model::DecodeAll(RangeDecoder& coder, std::span<uint8_t> output) {
  size_t written = 0;
  while (written < output.size()) {
    // The same step order as EncodeSymbol, so both sides change the model identically.
    bool ok = NumStats(min_context_) != 1 ? DecodeMulti(coder) : DecodeBinary(coder);
    if (!ok) return -1;
    while (found_state_ == nullptr) {
      coder.Normalize();
      // Escaping past the order-0 context is the end code. It is accepted only if no byte was read
      // past the input.
      if (!EscapeToSuffix()) return coder.Overrun() ? -1 : static_cast<int64_t>(written);
      if (!DecodeMasked(coder)) return -1;
    }
    prev_symbol_ = Symbol(found_state_);
    output[written++] = prev_symbol_;
    Advance();
    coder.Normalize();
    // A stream that needed bytes beyond its end cannot be valid.
    if (coder.Overrun()) return -1;
  }
  return static_cast<int64_t>(written);
}

}  // namespace frim::ppmd
