/*
 * Checks base64 coding, SHA-256, HMAC-SHA-256, byte comparison and random bytes against fixed
 * values or simple properties. The hash functions return raw bytes, so their results pass through
 * base64Std to be compared with readable literals; a fault in that encoder would therefore show up
 * in the hash tests too.
 */
#include "support/crypto.h"
#include "support/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora::support {
namespace {

TEST(Base64, StandardAndUrlForms) {
  struct Case {
    const char* name;
    std::string in;
    const char* std;
    const char* url;
  };
  // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the only two places where the
  // alphabets differ. The zero bytes need an explicit length, or the string would end at the first
  // one.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"one byte padded twice", "f", "Zg==", "Zg"},
      {"two bytes padded once", "fo", "Zm8=", "Zm8"},
      {"three bytes unpadded", "foo", "Zm9v", "Zm9v"},
      {"rfc 4648 vector", "foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"plus and slash become minus and underscore", "\xfb\xff\xbf", "+/+/", "-_-_"},
      {"zero bytes kept", std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base64Std(c.in), c.std);
    EXPECT_EQ(base64UrlNoPad(c.in), c.url);
  }
}

TEST(Base64, DecodesTheStandardForm) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;       // when no error
    std::string wantError;  // "" for success
  };
  // The reported offset depends on the fault. A foreign symbol gives its own index, so the blank
  // gives 4. An incomplete group without padding gives the start of that group: 0 for "Zg", 4 for
  // "Zm9vY". A missing second pad gives the end of the input, 3 for "Zg=".
  const Case cases[] = {
      {"empty", "", "", ""},
      {"padded twice", "Zg==", "f", ""},
      {"padded once", "Zm8=", "fo", ""},
      {"unpadded quantum", "Zm9vYmFy", "foobar", ""},
      {"plus and slash", "+/+/", "\xfb\xff\xbf", ""},
      {"line breaks are skipped", "Zm9v\r\nYmFy\n", "foobar", ""},
      {"zero bytes", "AAA=", std::string("\0\0", 2), ""},
      {"the URL-safe alphabet is foreign", "-_-_", "", "illegal base64 data at input byte 0"},
      {"a blank", "Zm9v YmFy", "", "illegal base64 data at input byte 4"},
      {"missing padding", "Zg", "", "illegal base64 data at input byte 0"},
      {"one pad where two are due", "Zg=", "", "illegal base64 data at input byte 3"},
      {"padding too early", "Z===", "", "illegal base64 data at input byte 1"},
      {"text after the padding", "Zg==Zg==", "", "illegal base64 data at input byte 4"},
      {"a lone symbol", "Zm9vY", "", "illegal base64 data at input byte 4"},
      {"not base64 at all", "not base64!", "", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wantError.empty()) {
      EXPECT_EQ(decodeBase64Std(c.in), c.want);
    } else {
      try {
        decodeBase64Std(c.in);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.message(), c.wantError);
      }
    }
  }
  // 3000 is a multiple of three, so this round trip covers 4000 symbols without padding; the table
  // above covers the padded endings.
  const std::string bytes = randomBytes(3000);
  EXPECT_EQ(decodeBase64Std(base64Std(bytes)), bytes);
}

TEST(Sha256, KnownDigests) {
  // FIPS 180-2 example and the empty message.
  EXPECT_EQ(base64Std(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(base64Std(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(HmacSha256, KnownMacsAndComparison) {
  // RFC 4231 test cases 2 and 6 (a key longer than the block is hashed first).
  EXPECT_EQ(base64Std(hmacSha256("Jefe", "what do ya want for nothing?")),
            "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  EXPECT_EQ(base64Std(hmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "YOQxWR7gtn8Niiaqy/W3f44LxiE3KMUUBUYEDw7jf1Q=");
  EXPECT_TRUE(sameBytes("abc", "abc"));
  EXPECT_FALSE(sameBytes("abc", "abd"));
  // A shared prefix is not enough: inputs of different length must compare unequal.
  EXPECT_FALSE(sameBytes("abc", "ab"));
}

TEST(RandomBytes, LengthAndVariety) {
  EXPECT_EQ(randomBytes(0).size(), 0u);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string bytes = randomBytes(16);
    ASSERT_EQ(bytes.size(), 16u);
    seen.insert(bytes);
  }
  // Two equal draws of 128 random bits are practically impossible, so a repeat means the bytes are
  // not random.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace velmora::support
