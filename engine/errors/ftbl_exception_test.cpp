/*
 * Checks the message text of FTblException and the message table behind it: exact texts, codes
 * padded to five digits, codes with no entry falling back to message 0, and codes that share one
 * row. It also checks that the exception is caught as the platform Exception, and that
 * FormatMessage copes with mismatched or missing arguments.
 */
#include "engine/errors/ftbl_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors/ftbl_messages.h"

namespace frim {
namespace {

TEST(FTblExceptionTest, WorkedExamples) {
  // The component name comes first, followed by ": ".
  EXPECT_STREQ(FTblException(1088, "qryAux").what(),
               "qryAux: Error creating cursor handle. Try to use ExecSQL instead of Open method"
               " - Native error: 01088");
  // An empty component name writes no prefix at all.
  EXPECT_STREQ(FTblException(1001, "").what(), "Blank SQL command - Native error: 01001");
}

TEST(FTblExceptionTest, CodeIsWrittenWithFiveDigits) {
  struct Case {
    int32_t code;
    const char* suffix;
  };
  const Case cases[] = {
      {44, " - Native error: 00044"},
      {0, " - Native error: 00000"},
      {2159, " - Native error: 02159"},
      {12345, " - Native error: 12345"},
      {123456, " - Native error: 123456"},
  };
  for (const Case& c : cases) {
    const std::string message = FTblException(c.code, "").Message();
    ASSERT_GE(message.size(), std::string(c.suffix).size()) << c.code;
    EXPECT_EQ(message.substr(message.size() - std::string(c.suffix).size()), c.suffix) << c.code;
  }
  // The arguments fill %s, %d and %d in order.
  EXPECT_EQ(FTblException(44, "", {"x", 3, 7}).Message(),
            "Invalid numeric symbol 'x' at line 3, column 7 - Native error: 00044");
}

TEST(FTblExceptionTest, CodesWithoutEntryUseUnknownError) {
  for (int32_t code : {9999, 12345, 55, 999, 1091, 1999, 2161, -1}) {
    // Message 0 has no directives, so the arguments are ignored, while the exception still keeps
    // the code it was given.
    FTblException e(code, "", {"ignored", 1});
    EXPECT_EQ(e.MessageIndex(), 0) << code;
    EXPECT_EQ(e.NativeErrorCode(), code);
  }
  EXPECT_EQ(FTblException(9999, "").Message(), "Unknown error - Native error: 09999");
  EXPECT_EQ(FTblException(12345, "tbl").Message(), "tbl: Unknown error - Native error: 12345");
  // 2160 has an entry of its own, although 2161 just above it falls back to message 0.
  EXPECT_EQ(FTblException(2160, "", {"shop.edb"}).Message(),
            "Database file 'shop.edb' is in use by another process - Native error: 02160");
}

TEST(FTblExceptionTest, SharedRangesMapToOneMessage) {
  // Each group lists codes of one row of the table, including range ends.
  const std::vector<std::vector<int32_t>> groups = {
      {8, 18, 19},
      {9, 11, 41, 42, 45},
      {20, 21, 46},
      {1001, 1002, 1004, 2030, 2037, 2039, 2051, 2070, 2082},
      {1006, 1007, 1023, 1025, 1028, 1031, 2081},
      {1058, 2016, 2153},
      {2097, 2100, 2102, 2114, 2121, 2125},
      {2157, 2158, 2159},
  };
  for (const auto& group : groups) {
    const int index = FTblMessageIndex(group.front());
    EXPECT_NE(index, 0) << group.front();
    for (int32_t code : group) EXPECT_EQ(FTblMessageIndex(code), index) << code;
  }
  // Neighbours of a range belong to other rows.
  EXPECT_NE(FTblMessageIndex(17), FTblMessageIndex(18));
  EXPECT_NE(FTblMessageIndex(1024), FTblMessageIndex(1023));
}

TEST(FTblExceptionTest, TextsAreExact) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Unknown error"},
      {17, "Cannot set index - result dataset does not exists."},
      {1085, "Dataset not in edit or insert mode"},
      {2007, "Unknown fileld type '%s' at line %d, column %d"},
      {2016, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"},
      {2158, "AutoInc uniqueness violation. Update or insert of duplicate AutoInc value (%d) failed "},
  };
  // The texts are compared byte for byte, including the trailing blank of the 2158 message.
  for (const Case& c : cases) EXPECT_EQ(FTblMessageText(FTblMessageIndex(c.code)), c.text);
  // Both -1 and the table size lie outside the table, so both give message 0.
  EXPECT_EQ(FTblMessageText(-1), "Unknown error");
  EXPECT_EQ(FTblMessageText(FTblMessageCount()), "Unknown error");
}

TEST(FTblExceptionTest, IsAPlatformException) {
  try {
    // Caught through the base class, Message() gives the same full text, code suffix included.
    throw FTblException(1085, "");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode - Native error: 01085");
  }
}

TEST(MessageFormatTest, BadArgumentsNeverCrash) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"a %s b %d", {"x", int64_t{-5}}, "a x b -5"},
      {"%d/%s", {"text", 12}, "text/12"},  // mismatched kinds: written in their own form
      {"'%s' at %d, %d", {"x"}, "'x' at %d, %d"},  // missing arguments stay as directives
      {"none", {1, 2, 3}, "none"},
      {"100%% %x %5d %", {7}, "100% %x %5d %"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
      {"%d %d", {true, uint16_t{65535}}, "1 65535"},
  };
  // Beyond the commented rows: %% becomes %, while %x, %5d and a lone trailing % stay as written.
  // A null string writes nothing, and true and uint16_t 65535 write as the numbers 1 and 65535.
  for (const Case& c : cases) EXPECT_EQ(FormatMessage(c.format, c.args), c.expected) << c.format;
}

}  // namespace
}  // namespace frim
