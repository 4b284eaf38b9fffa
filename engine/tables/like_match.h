#pragma once
// SQL LIKE matching of field texts. "%" matches any run of characters (also
// none), "_" exactly one character (one code point under UTF-8, not one byte),
// every other character must equal the value's character under the key
// collation's one-character rule (key_collation.h), ignoring case when asked.
// The pattern "%" alone matches everything. There is no escape character.
// Runs in O(value length × pattern length) whatever the pattern.

#include <string_view>

namespace frim {

// 8-bit texts in the process's string code page.
bool LikeMatch(std::string_view value, std::string_view pattern, bool ignore_case);
bool LikeMatchWide(std::u16string_view value, std::u16string_view pattern, bool ignore_case);

}  // namespace frim
