/*
 * Checks LikeMatch and LikeMatchWide against one table of cases under both string code pages.
 * Separate tests then check that "_" takes one whole multi-byte or surrogate-pair character, and
 * that many "%" signs on a long value still finish.
 */
#include "engine/tables/like_match.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/text.h"

namespace frim {
namespace {

class LikeMatchTest : public testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override { SetStringCodePage(GetParam()); }
  // The code page is process-wide state, so it is set back to UTF-8 after each run; otherwise
  // later tests would inherit Windows-1252.
  void TearDown() override { SetStringCodePage(CodePage::kUtf8); }
};

TEST_P(LikeMatchTest, Cases) {
  struct Case {
    const char* value;  // UTF-8, converted to the code page under test
    const char* pattern;
    bool ignore_case;
    bool expected;
  };
  // On "abcbd", "%b_" matches: "%" takes "abc", "b" meets the second b and "_" takes "d". "a%b"
  // fails because the value ends in "d", not "b".
  const Case cases[] = {
      {"anything", "%", false, true},  {"", "%", false, true},
      {"", "", false, true},           {"a", "", false, false},
      {"abc", "abc", false, true},     {"abc", "ab", false, false},
      {"ab", "abc", false, false},     {"abc", "a%", false, true},
      {"abc", "%c", false, true},      {"abc", "%b%", false, true},
      {"abc", "abc%", false, true},    {"abc", "%%a%%", false, true},
      {"abc", "a_c", false, true},     {"abc", "a__c", false, false},
      {"abc", "___", false, true},     {"abc", "__", false, false},
      {"abcbd", "%b_", false, true},   {"abcbd", "a%b", false, false},
      {"ABC", "abc", false, false},    {"ABC", "abc", true, true},
      {"ÄBC", "äb%", true, true},      {"abc", "äbc", true, false},  // accents still count
      {"é", "_", false, true},         {"éa", "__", false, true},    // "_" is one character
      {"éa", "___", false, false},     {"Zoë", "Zo_", false, true},
      {"Straße", "%SSE", true, false},  // one character never matches two
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikeMatch(Utf8ToString(c.value), Utf8ToString(c.pattern), c.ignore_case), c.expected)
        << c.value << " LIKE " << c.pattern << (c.ignore_case ? " nocase" : "");
    // The same UTF-8 literal, turned into UTF-16, must give the same answer through the wide entry
    // point.
    EXPECT_EQ(LikeMatchWide(Utf8ToUtf16(c.value), Utf8ToUtf16(c.pattern), c.ignore_case), c.expected)
        << "wide " << c.value << " LIKE " << c.pattern;
  }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, LikeMatchTest,
                         testing::Values(CodePage::kUtf8, CodePage::kWindows1252));

TEST(LikeMatch, UnderscoreIsOneCharacterOfAnyLength) {
  EXPECT_TRUE(LikeMatch("日本語", "_本_", false));
  EXPECT_FALSE(LikeMatch("日本語", "__", false));
  EXPECT_TRUE(LikeMatch("😀x", "_x", false));      // four bytes
  EXPECT_TRUE(LikeMatchWide(u"😀x", u"_x", false));  // a surrogate pair
  EXPECT_FALSE(LikeMatchWide(u"😀x", u"__x", false));
}

TEST(LikeMatch, ManyPercentSignsOnALongValue) {
  // Backtracking over every "%" would take far too long here.
  const std::string value(20000, 'a');
  // This fails only at the trailing "b". Only the last "%" is retried, so the work stays near
  // value length times pattern length.
  EXPECT_FALSE(LikeMatch(value, "%a%a%a%a%a%a%a%a%b", false));
  EXPECT_TRUE(LikeMatch(value, "%a%a%a%a%a%a%a%a%a", false));
  EXPECT_FALSE(LikeMatchWide(std::u16string(20000, u'a'), u"%a%a%a%a%a%a%_%b", false));
}

}  // namespace
}  // namespace frim
