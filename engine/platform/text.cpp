/*
 * Implements the 8-bit and UTF-16 text services on ICU around two pieces of process-wide state:
 * the atomic code page and an atomic pointer to the current Collation. BuildCollation makes a
 * Collation for one locale, InstallCollation keeps every one built in g_collations and publishes
 * the newest, and Current installs en_US on first use. The 8-bit comparisons cut each text at its
 * first zero byte and apply any length limit. They then walk the rank table under Windows-1252
 * when by_rank allows, or else hand both texts to a collator. The Ansi and Wide comparisons reduce
 * every result to -1, 0 or 1 through Sign.
 */
#include "engine/platform/text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined ones keep their C1 code.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F map to the code point of the same value, as in Latin-1; e.g. 0xE9 gives
// U+00E9, while 0x80 reads kHigh1252[0].
char16_t CharOf1252(uint8_t byte) {
  return (byte >= 0x80 && byte <= 0x9F) ? kHigh1252[byte - 0x80] : static_cast<char16_t>(byte);
}

// -1 when Windows-1252 has no byte for the code point.
int ByteOf1252(uint32_t cp) {
  // Inverse of CharOf1252: code points that map to themselves return at once, and the rest are
  // found by a linear search of the 32 high entries, which also finds the five undefined bytes
  // because they keep their C1 code points.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Stored 8-bit fields end at their first zero byte, so comparisons only see the text before it; a
// text with no zero is returned unchanged.
std::string_view UntilNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::u16string_view UntilNul(std::u16string_view text) {
  const size_t nul = text.find(u'\0');
  return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

// Reduces any comparison result to -1, 0 or 1; e.g. Sign(-7) is 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Length a UTF-8 lead byte announces, 0 for a byte that cannot lead.
size_t Utf8LeadLength(uint8_t b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 would only start overlong forms and 0xF5 upward would exceed U+10FFFF, so they
  // fall through to 0 along with the continuation bytes 0x80..0xBF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Windows' fixed ranks for the Turkish locale (identifier 1055), which its
// ANSI comparison does not derive from single-character order.
constexpr uint8_t kTurkishRank[256] = {
    0,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,
    1,   33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  72,  82,  84,  88,  94,  100, 102, 106, 112, 120, 122, 124, 126, 129, 136,
    144, 146, 148, 150, 155, 160, 167, 169, 171, 174, 176, 177, 178, 179, 180, 181,
    182, 65,  81,  83,  87,  89,  99,  101, 105, 117, 119, 121, 123, 125, 127, 131,
    143, 145, 147, 149, 154, 156, 166, 168, 170, 172, 175, 183, 184, 185, 186, 187,
    248, 249, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 250, 251, 252,
    253, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 254, 255, 211,
    212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227,
    228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243,
    74,  76,  75,  77,  80,  73,  78,  86,  98,  95,  96,  97,  116, 113, 114, 115,
    104, 130, 139, 137, 138, 140, 142, 244, 245, 163, 161, 162, 165, 118, 153, 151,
    67,  69,  68,  70,  79,  66,  71,  85,  93,  90,  91,  92,  111, 110, 109, 108,
    103, 128, 133, 132, 134, 135, 141, 246, 247, 158, 159, 157, 164, 107, 152, 173};

// The Turkish upper-case mapping used with kTurkishRank.
uint8_t TurkishUpper(uint8_t c) {
  if (c == 105) return 221;  // i -> dotted capital I
  if (c >= 97 && c <= 122) return static_cast<uint8_t>(c - 32);
  if (c == 253) return 73;  // dotless i -> I
  // Accented lower-case letters in 224..246 and 249..252 move down by 32 like ASCII; 247 and 255
  // fall outside both ranges and stay as they are.
  if (c >= 224 && c <= 246) return static_cast<uint8_t>(c - 32);
  if (c >= 249 && c <= 252) return static_cast<uint8_t>(c - 32);
  if (c == 254) return 222;
  if (c == 32) return 0;
  return c;
}

// Both Turkish and Azeri set the turkic flag read by FoldCharCase; only Turkish gets the fixed
// rank table in BuildCollation.
bool IsTurkicLanguage(const icu::Locale& loc) {
  const std::string_view language = loc.getLanguage();
  return language == "tr" || language == "az";
}

// Everything that depends on the collation locale; immutable once built.
struct Collation {
  std::string locale;
  std::unique_ptr<icu::Collator> exact;   // case- and accent-sensitive, ties by code point
  std::unique_ptr<icu::Collator> nocase;  // accent-sensitive, case-blind
  // True when the rank table may stand in for the collator in Windows-1252 comparisons: every byte
  // received a distinct rank, or the locale is Turkish.
  bool by_rank = false;
  std::array<uint8_t, 256> rank{};        // byte -> rank
  std::array<uint8_t, 256> upper_rank{};  // rank -> rank of its upper-case byte
  std::array<uint8_t, 256> upper{};       // Windows-1252 byte case mapping
  std::array<uint8_t, 256> lower{};
  bool turkic = false;  // dotted and dotless i fold as in Turkish
  std::string version;  // ICU and collation rule versions
};

std::unique_ptr<icu::Collator> OpenCollator(const icu::Locale& loc, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, status));
  // U_FAILURE is false for ICU warnings such as a fallback to a parent locale, so only real errors
  // raise frim::Exception.
  if (U_FAILURE(status) || !c) {
    throw Exception(std::string("Cannot open the text collation for locale '") + loc.getName() + "': " +
                    u_errorName(status));
  }
  c->setStrength(static_cast<icu::Collator::ECollationStrength>(strength));
  return c;
}

std::unique_ptr<const Collation> BuildCollation(const std::string& locale) {
  auto col = std::make_unique<Collation>();
  col->locale = locale;
  const icu::Locale loc(locale.c_str());
  col->exact = OpenCollator(loc, UCOL_IDENTICAL);
  col->nocase = OpenCollator(loc, UCOL_SECONDARY);

  // Case mapping of single Windows-1252 characters; a result the code page
  // cannot hold leaves the character as it is.
  for (int b = 0; b < 256; ++b) {
    const char16_t ch = CharOf1252(static_cast<uint8_t>(b));
    // u_toupper and u_tolower map one code point to one, so a result is always a single character;
    // when it lies outside Windows-1252, ByteOf1252 gives -1 and the byte maps to itself.
    const int up = ByteOf1252(static_cast<uint32_t>(u_toupper(ch)));
    const int low = ByteOf1252(static_cast<uint32_t>(u_tolower(ch)));
    col->upper[static_cast<size_t>(b)] = static_cast<uint8_t>(up < 0 ? b : up);
    col->lower[static_cast<size_t>(b)] = static_cast<uint8_t>(low < 0 ? b : low);
  }

  // Rank table: each byte's position among the one-character texts in collation order.
  std::array<int, 256> order{};
  // Starts as the identity so that stable_sort keeps byte order among characters the collator
  // ties.
  for (int b = 0; b < 256; ++b) order[static_cast<size_t>(b)] = b;
  auto compare_bytes = [&](int x, int y) {
    const char16_t cx = CharOf1252(static_cast<uint8_t>(x));
    const char16_t cy = CharOf1252(static_cast<uint8_t>(y));
    UErrorCode status = U_ZERO_ERROR;
    return col->exact->compare(&cx, 1, &cy, 1, status);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return compare_bytes(x, y) == UCOL_LESS; });
  // If any two neighbours compare equal, two bytes would receive different ranks although the
  // collator ties them, so by_rank stays false and comparisons go to the collator instead.
  bool permutation = true;
  for (size_t i = 1; i < order.size(); ++i) {
    if (compare_bytes(order[i - 1], order[i]) != UCOL_LESS) permutation = false;
  }
  // rank is the inverse of order: the byte at sorted position i gets rank i, so if byte 0x41 ends
  // at position 70, rank[0x41] is 70.
  for (size_t i = 0; i < order.size(); ++i) col->rank[static_cast<size_t>(order[i])] = static_cast<uint8_t>(i);
  for (size_t r = 0; r < order.size(); ++r) {
    // upper_rank is indexed by rank: take the byte at that rank, upper-case it through upper, and
    // look up that byte's rank.
    col->upper_rank[r] = col->rank[col->upper[static_cast<size_t>(order[r])]];
  }
  col->by_rank = permutation;
  col->turkic = IsTurkicLanguage(loc);
  // Turkish alone replaces both tables with kTurkishRank and TurkishUpper, whatever the
  // permutation check found. order is refilled as the inverse of kTurkishRank so that upper_rank
  // can go from rank back to byte.
  if (std::string_view(loc.getLanguage()) == "tr") {
    col->by_rank = true;
    for (int b = 0; b < 256; ++b) {
      order[kTurkishRank[b]] = b;
      col->rank[static_cast<size_t>(b)] = kTurkishRank[b];
    }
    for (size_t r = 0; r < order.size(); ++r) {
      col->upper_rank[r] = kTurkishRank[TurkishUpper(static_cast<uint8_t>(order[r]))];
    }
  }
  UVersionInfo coll_version;
  col->exact->getVersion(coll_version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(coll_version, text);
  // Combines the compile-time ICU version with the collator's rule version, so the string changes
  // when either does.
  col->version = std::string("icu ") + U_ICU_VERSION + ", rules " + text;
  return col;
}

// Relaxed ordering: the code page is a lone flag with no other data published through it.
std::atomic<CodePage> g_code_page{CodePage::kUtf8};
// Stored with release in InstallCollation and loaded with acquire, so a reader always sees a fully
// built Collation.
std::atomic<const Collation*> g_collation{nullptr};
std::mutex g_collation_mutex;
std::vector<std::unique_ptr<const Collation>> g_collations;  // kept so readers stay valid

void InstallCollation(const std::string& locale) {
  // Building happens outside the lock, so a locale that fails throws before anything changes; the
  // lock only serialises appends to g_collations.
  auto built = BuildCollation(locale);  // may throw; the current one stays
  std::lock_guard<std::mutex> lock(g_collation_mutex);
  g_collations.push_back(std::move(built));
  g_collation.store(g_collations.back().get(), std::memory_order_release);
}

const Collation& Current() {
  const Collation* c = g_collation.load(std::memory_order_acquire);
  if (c != nullptr) return *c;
  static std::once_flag once;
  // On first use with nothing installed, call_once builds en_US; the inner check skips that when a
  // SetCollationLocale call got there first.
  std::call_once(once, [] {
    if (g_collation.load(std::memory_order_acquire) == nullptr) InstallCollation("en_US");
  });
  return *g_collation.load(std::memory_order_acquire);
}

bool IsUtf8() { return g_code_page.load(std::memory_order_relaxed) == CodePage::kUtf8; }

int CompareByRank(const Collation& col, std::string_view a, std::string_view b, size_t max_len,
                  bool ignore_case) {
  // Walks both texts in step up to max_len; a text that runs out first sorts lower, e.g. "ab"
  // against "abc" returns -1 at i = 2. When case is ignored, differing ranks are mapped through
  // upper_rank and compared again, so a and A tie. Reaching max_len returns 0.
  for (size_t i = 0; i < max_len; ++i) {
    const bool a_end = i >= a.size();
    const bool b_end = i >= b.size();
    if (a_end || b_end) return (a_end && b_end) ? 0 : (a_end ? -1 : 1);
    int ra = col.rank[static_cast<uint8_t>(a[i])];
    int rb = col.rank[static_cast<uint8_t>(b[i])];
    if (ra == rb) continue;
    if (ignore_case) {
      ra = col.upper_rank[static_cast<size_t>(ra)];
      rb = col.upper_rank[static_cast<size_t>(rb)];
      if (ra == rb) continue;
    }
    return ra < rb ? -1 : 1;
  }
  return 0;
}

// One code point (at most U+10FFFF) as UTF-16; lone surrogates stay as they are.
int32_t EncodeUtf16(char32_t c, char16_t out[2]) {
  if (c <= 0xFFFF) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  // U16_LEAD and U16_TRAIL split a supplementary code point into a surrogate pair, e.g. U+1F600
  // becomes D83D DE00.
  out[0] = U16_LEAD(c);
  out[1] = U16_TRAIL(c);
  return 2;
}

int CompareUnicode(const icu::Collator& c, std::u16string_view a, std::u16string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = c.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                       static_cast<int32_t>(b.size()), status);
  // UCollationResult uses -1, 0 and 1, so the cast yields a three-way result directly.
  return static_cast<int>(r);
}

int CompareAnsi(std::string_view a, std::string_view b, size_t max_len, bool ignore_case) {
  const Collation& col = Current();
  a = UntilNul(a);
  b = UntilNul(b);
  if (!IsUtf8()) {
    // Windows-1252 with a usable rank table compares bytes directly; otherwise both limited
    // prefixes are widened to UTF-16 so the collator can read them.
    if (col.by_rank) return CompareByRank(col, a, b, max_len, ignore_case);
    return CompareUnicode(ignore_case ? *col.nocase : *col.exact,
                          Utf8ToUtf16(Windows1252ToUtf8(a.substr(0, std::min(max_len, a.size())))),
                          Utf8ToUtf16(Windows1252ToUtf8(b.substr(0, std::min(max_len, b.size())))));
  }
  // Under UTF-8 the limit moves back to a character boundary through TruncateToBytes, and only its
  // length is used, so the view still points into the caller's text; e.g. limit 2 on "aé" keeps
  // just "a".
  if (max_len < a.size()) a = std::string_view(a.data(), TruncateToBytes(a, max_len).size());
  if (max_len < b.size()) b = std::string_view(b.data(), TruncateToBytes(b, max_len).size());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Collator& c = ignore_case ? *col.nocase : *col.exact;
  return static_cast<int>(c.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status));
}

size_t WidePrefix(std::u16string_view text, size_t max_units) {
  if (max_units >= text.size()) return text.size();
  // Cuts at max_units code units but steps back one when the cut would separate a lead surrogate
  // from its trail; e.g. u"a😀" with 2 units gives 1.
  if (max_units > 0 && U16_IS_LEAD(text[max_units - 1]) && U16_IS_TRAIL(text[max_units])) return max_units - 1;
  return max_units;
}

int CompareWide(std::u16string_view a, std::u16string_view b, size_t max_len, bool ignore_case) {
  const Collation& col = Current();
  a = UntilNul(a);
  b = UntilNul(b);
  a = a.substr(0, WidePrefix(a, max_len));
  b = b.substr(0, WidePrefix(b, max_len));
  return CompareUnicode(ignore_case ? *col.nocase : *col.exact, a, b);
}

icu::UnicodeString ToIcu(std::u16string_view text) {
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

std::u16string FromIcu(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

std::string MapAnsiCase(std::string_view text, bool to_upper) {
  const Collation& col = Current();
  if (!IsUtf8()) {
    // Windows-1252 maps byte by byte through the tables built in BuildCollation, so the length
    // never changes.
    std::string out(text);
    const auto& table = to_upper ? col.upper : col.lower;
    for (char& c : out) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
    return out;
  }
  // Plain ASCII maps letter by letter, except where the language maps i and
  // I to dotted and dotless forms: no ICU string or locale for the common case.
  const bool dotted_i = col.locale.rfind("tr", 0) == 0 || col.locale.rfind("az", 0) == 0;
  if (!dotted_i && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (to_upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!to_upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU's full mapping may change the length, e.g. ß upper-cases to SS, and ill-formed UTF-8 comes
  // back as U+FFFD.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::Locale loc(col.locale.c_str());
  if (to_upper) s.toUpper(loc);
  else s.toLower(loc);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

void SetStringCodePage(CodePage code_page) { g_code_page.store(code_page, std::memory_order_relaxed); }
CodePage StringCodePage() { return g_code_page.load(std::memory_order_relaxed); }

// Throws without touching the current collation when the locale cannot be opened.
void SetCollationLocale(const std::string& locale) { InstallCollation(locale); }
std::string CollationLocale() { return Current().locale; }

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  ToIcu(text).toUTF8String(out);  // unpaired surrogates become U+FFFD
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return FromIcu(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  // Every byte has a code point, so this direction loses nothing; e.g. 0x81 becomes U+0081, which
  // takes two UTF-8 bytes.
  for (char c : text) wide.push_back(CharOf1252(static_cast<uint8_t>(c)));
  return Utf16ToUtf8(wide);
}

std::string Utf8ToWindows1252(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) {
    UChar32 cp;
    // U16_NEXT joins a surrogate pair into one code point, so a supplementary character becomes a
    // single '?'.
    U16_NEXT(wide.data(), i, wide.size(), cp);
    const int b = ByteOf1252(static_cast<uint32_t>(cp));
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::string StringToUtf8(std::string_view text) {
  // Under UTF-8 the round trip through UTF-16 replaces ill-formed bytes with U+FFFD, so the result
  // is always well-formed UTF-8.
  return IsUtf8() ? Utf16ToUtf8(Utf8ToUtf16(text)) : Windows1252ToUtf8(text);
}

std::string Utf8ToString(std::string_view utf8) {
  return IsUtf8() ? Utf16ToUtf8(Utf8ToUtf16(utf8)) : Utf8ToWindows1252(utf8);
}

std::u16string StringToWide(std::string_view text) {
  return IsUtf8() ? Utf8ToUtf16(text) : Utf8ToUtf16(Windows1252ToUtf8(text));
}

std::string WideToString(std::u16string_view text) {
  return IsUtf8() ? Utf16ToUtf8(text) : Utf8ToWindows1252(Utf16ToUtf8(text));
}

std::string TruncateToBytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  if (!IsUtf8()) return std::string(text.substr(0, max_bytes));
  // Walk back over at most three continuation bytes to the start of the
  // character the cut falls into.
  size_t start = max_bytes;
  while (start > 0 && max_bytes - start < 3 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  // The lead is checked only when the walk moved back; if the length it announces reaches past
  // max_bytes, the whole character is dropped. E.g. "a€b" with 3: start walks from 3 to 1, €
  // announces 3 bytes, and 1 + 3 > 3, so "a" is returned.
  if (start < max_bytes) {
    const size_t length = Utf8LeadLength(static_cast<uint8_t>(text[start]));
    if (length > 0 && start + length > max_bytes) return std::string(text.substr(0, start));
  }
  return std::string(text.substr(0, max_bytes));
}

std::u16string TruncateWideToBytes(std::u16string_view text, size_t max_bytes) {
  // Bytes are halved into code units, so an odd count rounds down; e.g. 4 bytes of u"a😀" allow 2
  // units, and WidePrefix drops the split lead to leave u"a".
  return std::u16string(text.substr(0, WidePrefix(text, max_bytes / 2)));
}

size_t NextCharSize(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  if (!IsUtf8()) return 1;
  const size_t length = Utf8LeadLength(static_cast<uint8_t>(text[pos]));
  // A bad lead, a sequence cut off by the end, or a non-continuation byte inside all advance one
  // byte, so a scan always makes progress.
  if (length <= 1 || pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<uint8_t>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

size_t CharCount(std::string_view text) {
  size_t count = 0;
  // Counts steps of NextCharSize, so each stray byte counts as one character; e.g. "Zoë😀" is 1 + 1
  // + 2 + 4 bytes and 4 characters.
  for (size_t pos = 0; pos < text.size(); pos += NextCharSize(text, pos)) ++count;
  return count;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  // npos as the limit means the whole text before its first zero byte.
  return Sign(CompareAnsi(a, b, std::string_view::npos, false));
}
int AnsiCompareText(std::string_view a, std::string_view b) {
  return Sign(CompareAnsi(a, b, std::string_view::npos, true));
}
int AnsiStrLComp(std::string_view a, std::string_view b, size_t max_len) {
  return Sign(CompareAnsi(a, b, max_len, false));
}
int AnsiStrLIComp(std::string_view a, std::string_view b, size_t max_len) {
  return Sign(CompareAnsi(a, b, max_len, true));
}

std::string AnsiUpperCase(std::string_view text) { return MapAnsiCase(text, true); }
std::string AnsiLowerCase(std::string_view text) { return MapAnsiCase(text, false); }

int WideCompareStr(std::u16string_view a, std::u16string_view b) {
  return Sign(CompareWide(a, b, std::u16string_view::npos, false));
}
int WideCompareText(std::u16string_view a, std::u16string_view b) {
  return Sign(CompareWide(a, b, std::u16string_view::npos, true));
}
int WideStrLComp(std::u16string_view a, std::u16string_view b, size_t max_len) {
  return Sign(CompareWide(a, b, max_len, false));
}
int WideStrLIComp(std::u16string_view a, std::u16string_view b, size_t max_len) {
  return Sign(CompareWide(a, b, max_len, true));
}

std::u16string WideUpperCase(std::u16string_view text) {
  icu::UnicodeString s = ToIcu(text);
  // Full locale-aware mapping: the result can grow, e.g. straße gives STRASSE, and under Turkish i
  // gives dotted capital I.
  s.toUpper(icu::Locale(Current().locale.c_str()));
  return FromIcu(s);
}

std::u16string WideLowerCase(std::u16string_view text) {
  icu::UnicodeString s = ToIcu(text);
  s.toLower(icu::Locale(Current().locale.c_str()));
  return FromIcu(s);
}

bool AnsiComparesByRank() { return !IsUtf8() && Current().by_rank; }

int CompareCharsByRank(char32_t a, char32_t b) {
  if (a == b) return 0;
  // Values beyond Unicode stand for undecodable bytes: after every character.
  if (a > 0x10FFFF || b > 0x10FFFF) return a < b ? -1 : 1;
  char16_t ua[2];
  char16_t ub[2];
  const int32_t la = EncodeUtf16(a, ua);
  const int32_t lb = EncodeUtf16(b, ub);
  UErrorCode status = U_ZERO_ERROR;
  // Each character is compared as a one-character text with the exact collator; only when that
  // ties do the code points decide.
  const UCollationResult r = Current().exact->compare(ua, la, ub, lb, status);
  if (r != UCOL_EQUAL) return static_cast<int>(r);
  return a < b ? -1 : 1;  // canonically equivalent characters still differ
}

char32_t FoldCharCase(char32_t c) {
  if (c > 0x10FFFF) return c;
  const uint32_t options = Current().turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), options));
}

// A uint8_t index covers exactly the 256 entries, so neither lookup can leave its table.
uint8_t AnsiCharRank(uint8_t byte) { return Current().rank[byte]; }
uint8_t AnsiUpperRank(uint8_t rank) { return Current().upper_rank[rank]; }

std::string CollationVersion() { return Current().version; }

}  // namespace frim
