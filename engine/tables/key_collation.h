#pragma once
// How index keys compare text. Texts compare character by character, each
// character by its rank in the collation locale's order of single characters;
// the first difference decides and a text that ends first is smaller.
// Case-insensitively the ranks are those of the case-folded characters (under
// Windows-1252: of the upper-case forms, through the rank table). Because the
// first differing character decides, comparing over the length of a key agrees
// with comparing whole texts: in any order sorted by this collation the texts
// that start with a given key form one run, so binary searches over an index
// find every match.
//
// 8-bit texts are in the process's string code page (UTF-8: one character per
// code point, an undecodable byte counting as a character of its own that sorts
// after every real one); wide texts are UTF-16. Texts end at their first zero.

#include <string>
#include <string_view>

namespace frim {

// Negative, 0 or positive. With `partial` only as many characters of each are
// compared as `key` has, so 0 means `value` starts with `key`.
int CompareKeyText(std::string_view key, std::string_view value, bool ignore_case, bool partial = false);
int CompareKeyWide(std::u16string_view key, std::u16string_view value, bool ignore_case,
                   bool partial = false);

// Whether two characters, as DecodeKeyText or DecodeKeyWide give them, are
// equal under the same rule.
bool SameKeyChar(char32_t a, char32_t b, bool ignore_case);
bool SameKeyWideChar(char32_t a, char32_t b, bool ignore_case);

// Splits a text into the characters the collation compares (see above; under
// Windows-1252 each byte is one character), stopping at the first zero.
std::u32string DecodeKeyText(std::string_view text);
std::u32string DecodeKeyWide(std::u16string_view text);

// Identifies the rule string indexes are sorted under (rule version, ICU and
// collation versions, locale, code page). When it changes, indexes with a
// string key must be sorted again.
std::string KeyCollationFingerprint();

}  // namespace frim
