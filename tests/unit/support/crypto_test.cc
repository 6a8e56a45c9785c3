#include "support/crypto.h"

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

TEST(Sha256, KnownDigests) {
  // FIPS 180-2 example and the empty message.
  EXPECT_EQ(base64Std(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(base64Std(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(RandomBytes, LengthAndVariety) {
  EXPECT_EQ(randomBytes(0).size(), 0u);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string bytes = randomBytes(16);
    ASSERT_EQ(bytes.size(), 16u);
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace velmora::support
