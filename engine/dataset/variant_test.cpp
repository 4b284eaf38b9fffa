#include "engine/dataset/variant.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInt64(), 4);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant().AsInt64(), 0);
  EXPECT_DOUBLE_EQ(Variant("3/5/2024").AsDateTime(), 45356);

  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInt64(), EVariantError);
  EXPECT_THROW(Variant(5000000000LL).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(std::vector<Variant>{1}).AsDouble(), EVariantError);
  try {
    Variant::Null().AsInteger();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Int64)");
  }

  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_FALSE(Variant(1) == Variant(1.0));  // same value, other type
  EXPECT_EQ(Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1, "a"}));
}

TEST(MemoryStreamTest, ReadsWritesSeeksAndRefusesBadPositions) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  s.SetPosition(8);  // beyond the end: the next write fills the gap with zeros
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(s.ReadAllAsString(), std::string("hello\0\0\0!", 9));
  char buffer[4];
  s.SetPosition(7);
  EXPECT_EQ(s.Read(buffer, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buffer, 1), EStreamError);
  EXPECT_THROW(s.Seek(-1, SeekOrigin::kBegin), EStreamError);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(s, 0), 2);
  EXPECT_EQ(copy.ReadAllAsString(), "he");
}

}  // namespace
}  // namespace frim
