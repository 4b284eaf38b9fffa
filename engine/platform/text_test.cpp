#include "engine/platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

// Runs each test under both code pages and restores UTF-8 afterwards.
class TextTest : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override { SetStringCodePage(GetParam()); }
  void TearDown() override { SetStringCodePage(CodePage::kUtf8); }
  // A literal written in UTF-8, in the current code page.
  static std::string S(const char* utf8) { return Utf8ToString(utf8); }
};

TEST_P(TextTest, CaseInsensitiveOrderAndCaseSensitiveDistinction) {
  EXPECT_LT(AnsiCompareText(S("a"), S("B")), 0);
  EXPECT_LT(AnsiCompareText(S("B"), S("c")), 0);
  EXPECT_LT(AnsiCompareText(S("a"), S("c")), 0);
  EXPECT_EQ(AnsiCompareText(S("abc"), S("ABC")), 0);
  EXPECT_EQ(AnsiCompareText(S("ÄBC"), S("äbc")), 0);
  EXPECT_NE(AnsiCompareText(S("abc"), S("äbc")), 0);  // accents still count

  EXPECT_NE(AnsiCompareStr(S("a"), S("A")), 0);
  EXPECT_NE(AnsiCompareStr(S("ÄBC"), S("äbc")), 0);
  EXPECT_LT(AnsiCompareStr(S("a"), S("B")), 0);
  EXPECT_LT(AnsiCompareStr(S("B"), S("c")), 0);
  EXPECT_EQ(AnsiCompareStr(S("Zoë"), S("Zoë")), 0);
  // Antisymmetric.
  EXPECT_EQ(AnsiCompareStr(S("A"), S("a")), -AnsiCompareStr(S("a"), S("A")));
}

TEST_P(TextTest, OrderFollowsTheLocaleNotTheBytes) {
  // Byte order would put "Zebra" before "apple" and "é" after "f".
  std::vector<std::string> words = {S("Zebra"), S("apple"), S("étude"), S("fig"), S("Eagle"),
                                    S("apple pie"), S("apples")};
  std::sort(words.begin(), words.end(), [](const std::string& x, const std::string& y) {
    return AnsiCompareStr(x, y) < 0;
  });
  std::vector<std::string> expected = {S("apple"), S("apple pie"), S("apples"), S("Eagle"), S("étude"),
                                       S("fig"), S("Zebra")};
  EXPECT_EQ(words, expected);
}

TEST_P(TextTest, EmptyPrefixAndTerminatingZero) {
  EXPECT_EQ(AnsiCompareStr("", ""), 0);
  EXPECT_LT(AnsiCompareStr("", "a"), 0);
  EXPECT_LT(AnsiCompareStr("ab", "abc"), 0);
  EXPECT_GT(AnsiCompareText("ABC", "ab"), 0);
  EXPECT_EQ(AnsiCompareStr(std::string("ab\0zz", 5), "ab"), 0);  // stored texts end at the zero
}

TEST_P(TextTest, LimitedLengthComparisons) {
  EXPECT_EQ(AnsiStrLComp("Smith", "Smythe", 2), 0);
  EXPECT_LT(AnsiStrLComp("Smith", "Smythe", 3), 0);
  EXPECT_NE(AnsiStrLComp("smith", "Smith", 2), 0);
  EXPECT_EQ(AnsiStrLIComp("smith", "SMITHERS", 5), 0);
  EXPECT_LT(AnsiStrLIComp("smith", "SMITHERS", 6), 0);
  EXPECT_EQ(AnsiStrLComp("abc", "xyz", 0), 0);
  // A limit that falls inside a character leaves that character out.
  const std::string mu = S("Mü");
  EXPECT_EQ(AnsiStrLIComp(mu + "ller", S("MÜLLER"), mu.size() + 4), 0);
}

TEST_P(TextTest, CaseMapping) {
  EXPECT_EQ(AnsiUpperCase(S("Zoë Müller ÿ")), S("ZOË MÜLLER Ÿ"));
  EXPECT_EQ(AnsiLowerCase(S("ÄBC Straße")), S("äbc straße"));
  EXPECT_EQ(AnsiUpperCase("abc-123"), "ABC-123");
}

TEST_P(TextTest, RoundTripsThroughUtf8AndUtf16) {
  for (const char* utf8 : {"Zoë Müller", "plain", "", "€ 5 – “quoted”", "Œuvre Ÿ"}) {
    SCOPED_TRACE(utf8);
    const std::string local = Utf8ToString(utf8);
    EXPECT_EQ(StringToUtf8(local), utf8);
    EXPECT_EQ(WideToString(StringToWide(local)), local);
  }
  EXPECT_EQ(StringToWide(S("Zoë")), u"Zoë");
}

TEST_P(TextTest, RankTableOnlyUnderTheSingleByteCodePage) {
  EXPECT_EQ(AnsiComparesByRank(), GetParam() == CodePage::kWindows1252);
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, TextTest,
                         ::testing::Values(CodePage::kUtf8, CodePage::kWindows1252),
                         [](const auto& info) { return info.param == CodePage::kUtf8 ? "Utf8" : "Windows1252"; });

TEST(Text, Windows1252Conversions) {
  EXPECT_EQ(Windows1252ToUtf8("\x80 \x9F \xE9 \x81"), "€ Ÿ é \xC2\x81");
  EXPECT_EQ(Utf8ToWindows1252("€ Ÿ é"), "\x80 \x9F \xE9");
  EXPECT_EQ(Utf8ToWindows1252("Ω 日本"), "? ??");  // not in the code page
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");  // ill-formed UTF-8
  EXPECT_EQ(Utf16ToUtf8(u"😀"), "😀");
  for (int b = 0; b < 256; ++b) {  // every byte survives the trip through UTF-8
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(one)), one) << b;
  }
}

TEST(Text, TruncateNeverSplitsACharacter) {
  SetStringCodePage(CodePage::kUtf8);
  struct Case { const char* text; size_t max; const char* expected; };
  const Case cases[] = {
      {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"abc", 0, ""},
      {"aé", 2, "a"}, {"aé", 3, "aé"},          // é is two bytes
      {"a€b", 2, "a"}, {"a€b", 3, "a"}, {"a€b", 4, "a€"},  // € is three
      {"😀x", 3, ""}, {"😀x", 4, "😀"},          // four bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToBytes(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
  EXPECT_EQ(TruncateWideToBytes(u"a😀", 4), u"a");  // keeps surrogate pairs whole
  EXPECT_EQ(TruncateWideToBytes(u"a😀", 6), u"a😀");
  EXPECT_EQ(CharCount("Zoë😀"), 4u);
  SetStringCodePage(CodePage::kWindows1252);
  EXPECT_EQ(TruncateToBytes("\xE9\xE9\xE9", 2), "\xE9\xE9");
  EXPECT_EQ(CharCount("\xE9\xE9"), 2u);
  SetStringCodePage(CodePage::kUtf8);
}

TEST(Text, RankOrderAgreesWithTheCollatorForSingleCharacters) {
  // Under Windows-1252 comparisons run on ranks; one-character texts must
  // order exactly as the collator orders them.
  std::vector<std::string> chars;
  for (int b = 1; b < 256; ++b) chars.emplace_back(1, static_cast<char>(b));
  SetStringCodePage(CodePage::kWindows1252);
  std::vector<int> by_rank;
  for (size_t i = 0; i + 1 < chars.size(); ++i) by_rank.push_back(AnsiCompareStr(chars[i], chars[i + 1]));
  SetStringCodePage(CodePage::kUtf8);
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    const int direct = AnsiCompareStr(Windows1252ToUtf8(chars[i]), Windows1252ToUtf8(chars[i + 1]));
    ASSERT_EQ(by_rank[i], direct) << "bytes " << i + 1 << " and " << i + 2;
    ASSERT_NE(direct, 0);
  }
}

TEST(Text, WideComparisonsAndCase) {
  EXPECT_LT(WideCompareText(u"a", u"B"), 0);
  EXPECT_LT(WideCompareText(u"B", u"c"), 0);
  EXPECT_EQ(WideCompareText(u"ÄBC", u"äbc"), 0);
  EXPECT_NE(WideCompareStr(u"ÄBC", u"äbc"), 0);
  EXPECT_LT(WideCompareStr(u"a", u"B"), 0);
  EXPECT_EQ(WideStrLComp(u"Smith", u"Smythe", 2), 0);
  EXPECT_EQ(WideStrLIComp(u"SMI", u"smith", 3), 0);
  EXPECT_EQ(WideUpperCase(u"Zoë straße"), u"ZOË STRASSE");
  EXPECT_EQ(WideLowerCase(u"ÄBC"), u"äbc");
}

TEST(Text, CollationLocaleCanChange) {
  EXPECT_EQ(CollationLocale(), "en_US");
  // Swedish sorts ä after z; English puts it with a.
  EXPECT_LT(AnsiCompareStr("äb", "zb"), 0);
  SetCollationLocale("sv_SE");
  EXPECT_GT(AnsiCompareStr("äb", "zb"), 0);
  SetCollationLocale("en_US");
  EXPECT_LT(AnsiCompareStr("äb", "zb"), 0);
}

TEST(Text, TurkishUsesItsFixedRankTable) {
  SetStringCodePage(CodePage::kWindows1252);
  SetCollationLocale("tr_TR");
  // Dotless i (FD in the Turkish code page) sorts between h and i and
  // upper-cases to I; i upper-cases to dotted capital I (DD).
  EXPECT_LT(AnsiCompareStr("h", "\xFD"), 0);
  EXPECT_LT(AnsiCompareStr("\xFD", "i"), 0);
  EXPECT_EQ(AnsiCompareText("\xFD", "I"), 0);
  EXPECT_EQ(AnsiCompareText("i", "\xDD"), 0);
  EXPECT_NE(AnsiCompareText("i", "I"), 0);
  // Single-character order under UTF-8 keeps the Turkish alphabet too.
  SetStringCodePage(CodePage::kUtf8);
  EXPECT_LT(CompareCharsByRank(U'h', U'ı'), 0);
  EXPECT_LT(CompareCharsByRank(U'ı', U'i'), 0);
  EXPECT_EQ(FoldCharCase(U'I'), U'ı');
  // Plain ASCII text still takes the Turkish case mapping.
  EXPECT_EQ(AnsiUpperCase("i"), "\u0130");
  EXPECT_EQ(AnsiLowerCase("I"), "\u0131");
  SetCollationLocale("en_US");
  EXPECT_EQ(FoldCharCase(U'I'), U'i');
  EXPECT_EQ(AnsiUpperCase("iz"), "IZ");
}

TEST(Text, ComparisonsFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(2, 0);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        if (AnsiCompareText("ÄBC", "äbc") != 0 || AnsiCompareStr("a", "B") >= 0 ||
            WideCompareText(u"x", u"Y") >= 0) {
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
}

}  // namespace
}  // namespace frim
