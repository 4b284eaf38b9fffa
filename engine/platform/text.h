#pragma once
// String field text: code page, conversions, cutting and collation.
//
// String (8-bit) text is UTF-8 unless the process selects Windows-1252 for
// databases written under that code page. WideString text is UTF-16
// (std::u16string). Comparisons follow the collation of one process-wide
// locale (default "en_US") through ICU:
//  - case-sensitive comparisons order by the full collation and never call two
//    different texts equal (ties are broken by code point);
//  - case-insensitive comparisons ignore letter case but not accents.
// Under Windows-1252 the 8-bit comparisons run on a 256-entry rank table built
// from the collation (each byte's rank is the number of bytes whose one-char
// text sorts before it; a fixed table under Turkish), comparing texts
// character by character by rank.
// Under UTF-8 they use the collator directly.
//
// 8-bit texts end at their first zero byte, as the stored fields do.
// All functions are safe to call from several threads; changing the code page
// or the locale is meant for start-up and leaves earlier tables alive.

#include <cstddef>
#include <string>
#include <string_view>

namespace frim {

enum class CodePage { kUtf8, kWindows1252 };

void SetStringCodePage(CodePage code_page);
CodePage StringCodePage();

// Raises frim::Exception when ICU cannot open a collator for the locale.
void SetCollationLocale(const std::string& locale);
std::string CollationLocale();

// Fixed conversions. Ill-formed input becomes U+FFFD; characters that
// Windows-1252 cannot hold become '?'.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Windows1252ToUtf8(std::string_view text);
std::string Utf8ToWindows1252(std::string_view text);

// Between the current code page and UTF-8 / UTF-16.
std::string StringToUtf8(std::string_view text);
std::string Utf8ToString(std::string_view utf8);
std::u16string StringToWide(std::string_view text);
std::string WideToString(std::u16string_view text);

// The longest prefix of at most max_bytes bytes that does not split a
// character of the current code page (a UTF-16 surrogate pair for the wide form).
std::string TruncateToBytes(std::string_view text, size_t max_bytes);
std::u16string TruncateWideToBytes(std::u16string_view text, size_t max_bytes);

// Bytes of the character starting at pos (1 under Windows-1252; 1 for a
// stray UTF-8 byte), 0 at or past the end; and the number of characters.
size_t NextCharSize(std::string_view text, size_t pos);
size_t CharCount(std::string_view text);

// Three-way comparisons: negative, 0 or positive.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
// The same over at most max_len bytes of each text, never splitting a character.
int AnsiStrLComp(std::string_view a, std::string_view b, size_t max_len);
int AnsiStrLIComp(std::string_view a, std::string_view b, size_t max_len);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

int WideCompareStr(std::u16string_view a, std::u16string_view b);
int WideCompareText(std::u16string_view a, std::u16string_view b);
// Over at most max_len code units of each text, never splitting a surrogate pair.
int WideStrLComp(std::u16string_view a, std::u16string_view b, size_t max_len);
int WideStrLIComp(std::u16string_view a, std::u16string_view b, size_t max_len);
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);

// True when 8-bit comparisons currently run on the rank table.
bool AnsiComparesByRank();

// Building blocks of collations that compare character by character.
// The locale's order of single characters, canonically equivalent ones told
// apart by code point: 0 only for the same character. Values above U+10FFFF
// (stand-ins for undecodable bytes) sort after every character, by value.
int CompareCharsByRank(char32_t a, char32_t b);
// Simple case folding of one character; Turkish and Azeri fold I to dotless i
// and dotted capital I to i.
char32_t FoldCharCase(char32_t c);
// The Windows-1252 rank table: a byte's rank, and the rank of the upper-case
// form of the character with a given rank. Under Turkish (tr, Windows locale
// 1055) both are fixed tables rather than derived from the collator.
uint8_t AnsiCharRank(uint8_t byte);
uint8_t AnsiUpperRank(uint8_t rank);
// ICU's version and the locale's collation rule version, for fingerprints.
std::string CollationVersion();

}  // namespace frim
