/*
 * Checks Variant type codes, conversions, error texts and equality, and TMemoryStream reading,
 * writing, seeking and copying. The equality cases come from a table and are checked in both
 * orders.
 */
#include "engine/dataset/variant.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "engine/dataset/stream.h"

namespace frim {
namespace {

TEST(VariantTest, TypeCodesAndConversions) {
  EXPECT_EQ(Variant().VarType(), varEmpty);
  EXPECT_EQ(Variant::Null().VarType(), varNull);
  EXPECT_EQ(Variant(1).VarType(), varInteger);
  EXPECT_EQ(Variant(1LL).VarType(), varInt64);
  EXPECT_EQ(Variant(1.0).VarType(), varDouble);
  EXPECT_EQ(Variant("a").VarType(), varString);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant::Bytes("ab").VarType(), varArray | varByte);
  EXPECT_EQ(Variant(std::vector<Variant>{1, "a"}).VarType(), varArray | varVariant);

  EXPECT_EQ(Variant("42").AsInt64(), 42);
  EXPECT_EQ(Variant("2.5").AsDouble(), 2.5);
  // Rounding is to nearest with ties to even: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInt64(), 4);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant().AsInt64(), 0);
  // The text is parsed with the current format settings, so this expected value holds only under
  // settings whose date order matches.
  EXPECT_DOUBLE_EQ(Variant("3/5/2024").AsDateTime(), 45356);

  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInt64(), EVariantError);
  // The value fits Int64 but is above the int32 maximum of 2147483647.
  EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(std::vector<Variant>{1}).AsDouble(), EVariantError);
  try {
    // AsInteger delegates to AsInt64, so the message below names Int64.
    Variant::Null().AsInteger();
    ADD_FAILURE() << "NULL read as an integer";
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Int64)");
  }

  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_FALSE(Variant(1) == Variant(1.0));  // same value, other type
  EXPECT_EQ(Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1, "a"}));
}

TEST(VariantTest, EqualityNeedsTypeAndValue) {
  using List = std::vector<Variant>;
  struct Case {
    Variant a;
    Variant b;
    bool equal;
  };
  const Case cases[] = {
      {1, 2, false},
      {1, 1LL, false},  // Integer and Int64
      {1.5, 1.5, true},
      {1.5, 2.5, false},
      {1.5, Variant::Currency(1.5), false},
      {"a", "a", true},
      {"a", "b", false},
      {"ab", Variant::Bytes("ab"), false},
      {Variant::Bytes("ab"), Variant::Bytes("ab"), true},
      {Variant::Bytes("ab"), Variant::Bytes("ac"), false},
      {true, false, false},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(), false},
      {List{1, "a"}, List{1, "b"}, false},
      {List{1, "a"}, List{1}, false},
      {List{1, "a"}, List{1LL, "a"}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Checking both orders shows the operator gives the same answer whichever side a value is on.
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i;
  }
}

TEST(MemoryStreamTest, ReadsWritesSeeksAndRefusesBadPositions) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  // The stream holds 5 bytes. A write at position 8 makes its size 9, with bytes 5 to 7 zero.
  s.SetPosition(8);  // beyond the end: the next write fills the gap with zeros
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(s.ReadAllAsString(), std::string("hello\0\0\0!", 9));
  char buffer[4];
  s.SetPosition(7);
  // Only 2 bytes remain from position 7, so Read returns 2. ReadBuffer at the end cannot fill even
  // 1 byte and throws.
  EXPECT_EQ(s.Read(buffer, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buffer, 1), EStreamError);
  EXPECT_THROW(s.Seek(-1, SeekOrigin::kBegin), EStreamError);
  s.SetSize(2);
  // Shrinking the size below the position moves the position to the new end.
  EXPECT_EQ(s.Position(), 2);
  TMemoryStream copy;
  // A count of 0 copies the whole source, both of its bytes, even though s sits at its end.
  EXPECT_EQ(copy.CopyFrom(s, 0), 2);
  EXPECT_EQ(copy.ReadAllAsString(), "he");
}

}  // namespace
}  // namespace frim
