#include "engine/tables/like_match.h"

#include <string>

#include "engine/tables/key_collation.h"

namespace frim {
namespace {

// Greedy matching that remembers only the last "%": when a later literal part
// fails, that "%" takes one more character and the rest is tried again.
// Earlier "%"s never need to grow, as anything they could take the last one
// can take too.
template <typename Same>
bool Match(const std::u32string& value, const std::u32string& pattern, Same same) {
  constexpr size_t kNone = std::u32string::npos;
  size_t v = 0;
  size_t p = 0;
  size_t star = kNone;
  size_t star_value = 0;
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == U'%') {
      star = p++;
      star_value = v;
    } else if (p < pattern.size() && (pattern[p] == U'_' || same(pattern[p], value[v]))) {
      ++p;
      ++v;
    } else if (star != kNone) {
      p = star + 1;
      v = ++star_value;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  return p == pattern.size();
}

}  // namespace

bool LikeMatch(std::string_view value, std::string_view pattern, bool ignore_case) {
  if (pattern == "%") return true;
  return Match(DecodeKeyText(value), DecodeKeyText(pattern),
               [ignore_case](char32_t a, char32_t b) { return SameKeyChar(a, b, ignore_case); });
}

bool LikeMatchWide(std::u16string_view value, std::u16string_view pattern, bool ignore_case) {
  if (pattern == u"%") return true;
  return Match(DecodeKeyWide(value), DecodeKeyWide(pattern),
               [ignore_case](char32_t a, char32_t b) { return SameKeyWideChar(a, b, ignore_case); });
}

}  // namespace frim
