/*
 * Checks the random strings and the PKCE pair by length, alphabet and a known test vector, since
 * random output itself cannot be predicted.
 */
#include "auth/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora::auth {
namespace {

// Padding with '=' fails this check; an empty string passes, which the zero-byte row relies on.
bool urlSafe(const std::string& s) {
  for (const char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

TEST(RandomString, LengthsAndAlphabet) {
  struct Case {
    const char* name;
    size_t bytes;
    size_t chars;
  };
  // Each character carries 6 bits, rounded up: 16 bytes are 128 bits and need 22 characters, 48
  // bytes need exactly 64.
  const Case cases[] = {{"state", 16, 22}, {"verifier", 48, 64}, {"one byte", 1, 2}, {"none", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = randomString(c.bytes);
    EXPECT_EQ(s.size(), c.chars);
    EXPECT_TRUE(urlSafe(s)) << s;
  }
}

TEST(Pkce, ChallengeIsS256OfVerifier) {
  // RFC 7636 appendix B.
  EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::set<std::string> verifiers;
  for (int i = 0; i < 10; ++i) {
    const Pkce p = pkce();
    EXPECT_EQ(p.verifier.size(), 64u);
    // A SHA-256 digest is 32 bytes, or 256 bits, which takes 43 characters without padding.
    EXPECT_EQ(p.challenge.size(), 43u);
    EXPECT_EQ(p.challenge, s256Challenge(p.verifier));
    verifiers.insert(p.verifier);
  }
  EXPECT_EQ(verifiers.size(), 10u);
}

}  // namespace
}  // namespace velmora::auth
