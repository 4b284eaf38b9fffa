#include "engine/tables/key_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/text.h"

namespace frim {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Strings run in the 8-bit code page under test, or as UTF-16 for WideString.
enum class Form { kUtf8, kWindows1252, kWide };

struct Mode {
  Form form;
  bool ignore_case;
};

std::string ModeName(const testing::TestParamInfo<Mode>& info) {
  const char* forms[] = {"Utf8", "Windows1252", "Wide"};
  return std::string(forms[static_cast<int>(info.param.form)]) + (info.param.ignore_case ? "NoCase" : "Case");
}

// Texts are kept in UTF-8 and converted at the comparison.
class KeyCollationProperty : public testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    SetStringCodePage(GetParam().form == Form::kWindows1252 ? CodePage::kWindows1252 : CodePage::kUtf8);
  }
  void TearDown() override { SetStringCodePage(CodePage::kUtf8); }

  int Compare(const std::string& key, const std::string& value, bool partial = false) const {
    const bool ic = GetParam().ignore_case;
    if (GetParam().form == Form::kWide) return CompareKeyWide(Utf8ToUtf16(key), Utf8ToUtf16(value), ic, partial);
    return CompareKeyText(Utf8ToString(key), Utf8ToString(value), ic, partial);
  }

  // Random texts over letters in both cases, accents, digits, punctuation and
  // other scripts; few enough characters that prefixes are shared.
  std::vector<std::string> RandomTexts(size_t count, uint32_t seed) const {
    std::vector<std::string> alphabet = {"a", "A", "á", "Á", "ä", "b", "B", "e", "é", "É", "z", "Z", "ß",
                                         "0", "9", " ", "-", "ñ", "Ñ", "ø", "œ", "Œ", "ÿ", "Ÿ"};
    if (GetParam().form != Form::kWindows1252) {
      for (const char* c : {"ı", "İ", "α", "Α", "ж", "Ж", "中", "ǅ", "Å", "Å", "😀", "ﬁ"}) alphabet.push_back(c);
    }
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
      std::string text;
      const size_t length = rng() % 6;
      for (size_t j = 0; j < length; ++j) text += alphabet[rng() % alphabet.size()];
      texts.push_back(text);
    }
    return texts;
  }
};

TEST_P(KeyCollationProperty, TotalOrderOnSamples) {
  const std::vector<std::string> t = RandomTexts(120, 7);
  for (const std::string& a : t) {
    ASSERT_EQ(Compare(a, a), 0) << a;
    for (const std::string& b : t) ASSERT_EQ(Sign(Compare(a, b)), -Sign(Compare(b, a))) << a << " / " << b;
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const std::string& a = t[rng() % t.size()];
    const std::string& b = t[rng() % t.size()];
    const std::string& c = t[rng() % t.size()];
    const int ab = Compare(a, b);
    const int bc = Compare(b, c);
    if (ab <= 0 && bc <= 0) ASSERT_LE(Compare(a, c), 0) << a << " / " << b << " / " << c;
    if (ab == 0 && bc == 0) ASSERT_EQ(Compare(a, c), 0) << a << " / " << b << " / " << c;
  }
}

TEST_P(KeyCollationProperty, MatchesOfAnyPrefixAreOneRun) {
  std::vector<std::string> texts = RandomTexts(600, 42);
  std::stable_sort(texts.begin(), texts.end(),
                   [&](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
  for (size_t i = 1; i < texts.size(); ++i) ASSERT_LE(Compare(texts[i - 1], texts[i]), 0);

  std::vector<std::string> prefixes = RandomTexts(200, 43);
  for (const std::string& text : texts) {
    // Every prefix of every text, cut at character boundaries.
    const std::u16string wide = Utf8ToUtf16(text);
    for (size_t n = 1; n <= wide.size(); ++n) {
      if (n < wide.size() && (wide[n] & 0xFC00) == 0xDC00) continue;
      prefixes.push_back(Utf16ToUtf8(wide.substr(0, n)));
    }
  }
  for (const std::string& prefix : prefixes) {
    // What a binary search relies on: greater than the texts before the run,
    // equal inside it, smaller after it.
    int phase = 1;
    for (const std::string& text : texts) {
      const int c = Sign(Compare(prefix, text, true));
      ASSERT_LE(c, phase) << "prefix \"" << prefix << "\" at \"" << text << "\"";
      phase = c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CodePagesAndCaseModes, KeyCollationProperty,
                         testing::Values(Mode{Form::kUtf8, false}, Mode{Form::kUtf8, true},
                                         Mode{Form::kWindows1252, false}, Mode{Form::kWindows1252, true},
                                         Mode{Form::kWide, false}, Mode{Form::kWide, true}),
                         ModeName);

class KeyCollationTest : public testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override { SetStringCodePage(GetParam()); }
  void TearDown() override {
    SetStringCodePage(CodePage::kUtf8);
    if (CollationLocale() != "en_US") SetCollationLocale("en_US");
  }
  static std::string S(const char* utf8) { return Utf8ToString(utf8); }
};

TEST_P(KeyCollationTest, WholeAndPartialComparisons) {
  struct Case {
    const char* key;
    const char* value;
    bool ignore_case;
    bool partial;
    int expected;
  };
  const Case cases[] = {
      {"ab", "Ab", false, false, -1},    {"Ab", "ac", false, false, 1},  // case decides at its character
      {"Ab", "ac", true, false, -1},     {"ab", "AB", true, false, 0},
      {"ab", "áb", true, false, -1},     // accents count without case
      {"Eagle", "étude", false, false, -1},
      {"ab", "abc", false, false, -1},   {"Sm", "Smith", false, true, 0},
      {"Smi", "Sm", false, true, 1},     {"SMI", "smith", true, true, 0},
      {"SMI", "smith", false, true, 1},  {"é", "étude", false, true, 0},
      {"", "anything", false, true, 0},  {"x", "", false, true, 1},
      {"Zoë", "Zoë", false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareKeyText(S(c.key), S(c.value), c.ignore_case, c.partial)), c.expected)
        << c.key << " / " << c.value << (c.ignore_case ? " nocase" : "") << (c.partial ? " partial" : "");
    EXPECT_EQ(Sign(CompareKeyWide(Utf8ToUtf16(c.key), Utf8ToUtf16(c.value), c.ignore_case, c.partial)),
              c.expected)
        << "wide " << c.key << " / " << c.value;
  }
  // Stored texts end at their zero.
  EXPECT_EQ(CompareKeyText(std::string("ab\0zz", 5), "ab", false), 0);
}

TEST_P(KeyCollationTest, TextsStartingWithAKeyStayTogether) {
  // A whole-text collation interleaves these; by characters they are ordered
  // ab, abc, Ab, Abc, áb and the texts starting with "ab" are one run.
  std::vector<std::string> texts = {S("Abc"), S("áb"), S("abc"), S("Ab"), S("ab")};
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return CompareKeyText(a, b, false) < 0; });
  EXPECT_EQ(texts, (std::vector<std::string>{S("ab"), S("abc"), S("Ab"), S("Abc"), S("áb")}));
}

TEST_P(KeyCollationTest, TurkishRanks) {
  SetCollationLocale("tr_TR");
  struct Case {
    const char* a;  // UTF-8; under Windows-1252 the Turkish letters are written
    const char* b;  // as their Turkish code-page bytes: dotless i FD, dotted I DD, g-breve F0/D0
    bool ignore_case;
    int expected;
  };
  const Case utf8_cases[] = {
      {"h", "ı", false, -1}, {"ı", "i", false, -1},  // dotless i between h and i
      {"c", "ç", false, -1}, {"ç", "d", false, -1},
      {"a", "A", false, -1}, {"I", "İ", false, -1},
      {"ı", "I", true, 0},   {"i", "İ", true, 0},    // Turkish pairs of i
      {"i", "I", true, 1},   {"ığdır", "IĞDIR", true, 0},
  };
  const Case ansi_cases[] = {
      {"h", "\xFD", false, -1}, {"\xFD", "i", false, -1},
      {"c", "\xE7", false, -1}, {"\xE7", "d", false, -1},
      {"a", "A", false, -1},   {"I", "\xDD", false, -1},
      {"\xFD", "I", true, 0},  {"i", "\xDD", true, 0},
      {"i", "I", true, 1},     {"\xFD\xF0" "d\xFD" "r", "I\xD0" "DIR", true, 0},
      {"a b", "A\tB", true, -1},  // space upper-cases to code 0, below every other character
  };
  const bool ansi = GetParam() == CodePage::kWindows1252;
  for (const Case& c : ansi ? std::span<const Case>(ansi_cases) : std::span<const Case>(utf8_cases)) {
    EXPECT_EQ(Sign(CompareKeyText(c.a, c.b, c.ignore_case)), c.expected)
        << c.a << " / " << c.b << (c.ignore_case ? " nocase" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, KeyCollationTest,
                         testing::Values(CodePage::kUtf8, CodePage::kWindows1252));

TEST(KeyCollation, FixedTurkishRankTable) {
  SetStringCodePage(CodePage::kWindows1252);
  SetCollationLocale("tr_TR");
  std::vector<bool> seen(256, false);
  for (int b = 0; b < 256; ++b) seen[AnsiCharRank(static_cast<uint8_t>(b))] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);  // a permutation
  // A few entries of the fixed table, one from each row.
  const std::pair<int, int> ranks[] = {{0, 0},     {32, 1},    {65, 72},  {97, 65},
                                       {128, 248}, {160, 212}, {221, 118}, {253, 107}};
  for (auto [code, rank] : ranks) EXPECT_EQ(AnsiCharRank(static_cast<uint8_t>(code)), rank) << code;
  // i upper-cases to dotted capital I, dotless i to I.
  EXPECT_EQ(AnsiUpperRank(AnsiCharRank('i')), AnsiCharRank(221));
  EXPECT_EQ(AnsiUpperRank(AnsiCharRank(253)), AnsiCharRank('I'));
  SetCollationLocale("en_US");
  SetStringCodePage(CodePage::kUtf8);
}

TEST(KeyCollation, FingerprintNamesTheRule) {
  const std::string utf8 = KeyCollationFingerprint();
  EXPECT_EQ(KeyCollationFingerprint(), utf8);
  EXPECT_NE(utf8.find("en_US"), std::string::npos);
  SetStringCodePage(CodePage::kWindows1252);
  const std::string ansi = KeyCollationFingerprint();
  SetStringCodePage(CodePage::kUtf8);
  SetCollationLocale("sv_SE");
  const std::string swedish = KeyCollationFingerprint();
  SetCollationLocale("en_US");
  EXPECT_NE(ansi, utf8);
  EXPECT_NE(swedish, utf8);
  EXPECT_EQ(KeyCollationFingerprint(), utf8);
}

TEST(KeyCollation, UndecodableBytesAreCharactersOfTheirOwn) {
  // Two different broken texts never compare equal, and sort after letters.
  EXPECT_NE(CompareKeyText("a\xFF", "a\xFE", false), 0);
  EXPECT_GT(CompareKeyText("a\xFF", "az", false), 0);
  EXPECT_EQ(DecodeKeyText("a\xC3").size(), 2u);
}

}  // namespace
}  // namespace frim
