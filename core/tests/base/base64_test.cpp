/*
 * Compares the text that base64::encode returns with known results, from the empty string up to
 * all 256 byte values.
 */
#include "core/src/base/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, TheVectorsOfRfc4648) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) EXPECT_EQ(base64::encode(c.in), c.out) << c.in;
}

TEST(Base64, EveryByteValueAndTheLastTwoLetters) {
  // The explicit length matters: built from the literal alone, the string would end at the first
  // NUL and be empty.
  EXPECT_EQ(base64::encode(std::string("\x00\x00\x00", 3)), "AAAA");
  EXPECT_EQ(base64::encode("\xFF\xFF\xFF"), "////");
  EXPECT_EQ(base64::encode("\xFB\xEF\xBE"), "++++");
  EXPECT_EQ(base64::encode("\x89PNG\r\n\x1A\n"), "iVBORw0KGgo=");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = base64::encode(all);
  // 86 groups of 4 letters make 344.
  EXPECT_EQ(encoded.size(), 344u);  // 256 bytes: 85 full groups and one of one byte
  EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");
}

}  // namespace
