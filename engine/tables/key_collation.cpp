#include "engine/tables/key_collation.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "engine/platform/text.h"

namespace frim {
namespace {

// Raise when the comparison rule itself changes.
constexpr int kKeyRuleVersion = 1;

// Stand-in for a byte that does not decode under UTF-8.
constexpr char32_t kStrayByteBase = 0x110000;

template <typename Text>
Text UntilNul(Text text) {
  // Cuts the text at its first zero character; a text without one is returned unchanged.
  const size_t nul = text.find(typename Text::value_type{0});
  return nul == Text::npos ? text : text.substr(0, nul);
}

bool IsUtf8() { return StringCodePage() == CodePage::kUtf8; }

// Reads the character at pos and moves pos past it.
char32_t NextChar(std::string_view text, size_t& pos) {
  // Under a single-byte code page each byte is one character, and its value is the byte itself.
  if (!IsUtf8()) return static_cast<uint8_t>(text[pos++]);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(s, i, length, c);
  // An undecodable byte advances pos by one byte only. It maps to a value above every Unicode code
  // point that differs for each byte, so two different stray bytes never compare equal.
  if (c < 0) return kStrayByteBase + s[pos++];
  pos = static_cast<size_t>(i);
  return static_cast<char32_t>(c);
}

char32_t NextChar(std::u16string_view text, size_t& pos) {
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);  // lone surrogates come as they are
  pos = static_cast<size_t>(i);
  return static_cast<char32_t>(c);
}

// Orders two different characters; 0 when they are equal under the case rule.
int CompareChars(char32_t a, char32_t b, bool ignore_case, bool ansi_ranks) {
  if (a == b) return 0;
  if (ansi_ranks) {
    int ra = AnsiCharRank(static_cast<uint8_t>(a));
    int rb = AnsiCharRank(static_cast<uint8_t>(b));
    if (ignore_case) {
      // Case is ignored by ranking the upper-case forms: each rank is mapped through AnsiUpperRank
      // before the comparison.
      ra = AnsiUpperRank(static_cast<uint8_t>(ra));
      rb = AnsiUpperRank(static_cast<uint8_t>(rb));
    }
    // Reduces the rank difference to -1, 0 or 1.
    return (ra > rb) - (ra < rb);
  }
  if (ignore_case) {
    a = FoldCharCase(a);
    b = FoldCharCase(b);
  }
  return CompareCharsByRank(a, b);
}

template <typename Text>
int CompareByChars(Text key, Text value, bool ignore_case, bool partial, bool ansi_ranks) {
  key = UntilNul(key);
  value = UntilNul(value);
  size_t k = 0;
  size_t v = 0;
  for (;;) {
    const bool key_end = k >= key.size();
    const bool value_end = v >= value.size();
    // When the key ends first, a partial comparison matches. A whole comparison matches only if
    // the value ends too; otherwise the shorter key is smaller. Example: "Sm" against "Smith"
    // gives 0 when partial and -1 when not.
    if (key_end) return (value_end || partial) ? 0 : -1;
    // The value ended while the key still has characters, so the key is larger, even when partial.
    if (value_end) return 1;
    const char32_t a = NextChar(key, k);
    const char32_t b = NextChar(value, v);
    if (const int c = CompareChars(a, b, ignore_case, ansi_ranks); c != 0) return c;
  }
}

}  // namespace

int CompareKeyText(std::string_view key, std::string_view value, bool ignore_case, bool partial) {
  if (!IsUtf8() && !AnsiComparesByRank()) {
    // A locale whose single characters do not order strictly: its own comparison.
    key = UntilNul(key);
    // The partial limit is the key's length in bytes, after the key has been cut at its zero.
    const size_t limit = partial ? key.size() : std::string_view::npos;
    return ignore_case ? AnsiStrLIComp(key, value, limit) : AnsiStrLComp(key, value, limit);
  }
  return CompareByChars(key, value, ignore_case, partial, !IsUtf8());
}

int CompareKeyWide(std::u16string_view key, std::u16string_view value, bool ignore_case, bool partial) {
  return CompareByChars(key, value, ignore_case, partial, false);
}

bool SameKeyChar(char32_t a, char32_t b, bool ignore_case) {
  // Equal code points match at once. Otherwise ignore_case reuses CompareChars, with rank tables
  // exactly when the code page is not UTF-8, as CompareKeyText does.
  return a == b || (ignore_case && CompareChars(a, b, true, !IsUtf8()) == 0);
}

bool SameKeyWideChar(char32_t a, char32_t b, bool ignore_case) {
  return a == b || (ignore_case && CompareChars(a, b, true, false) == 0);
}

std::u32string DecodeKeyText(std::string_view text) {
  text = UntilNul(text);
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(NextChar(text, pos));
  return out;
}

std::u32string DecodeKeyWide(std::u16string_view text) {
  text = UntilNul(text);
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(NextChar(text, pos));
  return out;
}

std::string KeyCollationFingerprint() {
  // Example: "keys 1; " followed by the collation version, "; locale en_US; utf-8". Changing the
  // code page or the locale changes the string.
  return "keys " + std::to_string(kKeyRuleVersion) + "; " + CollationVersion() + "; locale " +
         CollationLocale() + "; " + (IsUtf8() ? "utf-8" : "windows-1252");
}

}  // namespace frim
