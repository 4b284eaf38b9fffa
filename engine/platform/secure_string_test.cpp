#include "engine/platform/secure_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace frim {
namespace {

TEST(SecureStringTest, WipingClearsEveryByteTheBufferHeld) {
  std::string secret(64, 's');
  secret.resize(10);  // the bytes past the size still hold the earlier secret
  const char* buffer = secret.data();
  const size_t capacity = secret.capacity();
  WipeString(secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), buffer) << "wiping must not move the bytes elsewhere first";
  EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == '\0'; }));
}

}  // namespace
}  // namespace frim
