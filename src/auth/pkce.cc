/*
 * Makes the one-time secret of a browser sign-in: random bytes are encoded as text, and the
 * challenge is hashed from that encoded text, not from the raw bytes.
 */
#include "auth/pkce.h"

#include "support/crypto.h"

namespace velmora::auth {

std::string randomString(size_t n) { return support::base64UrlNoPad(support::randomBytes(n)); }

std::string s256Challenge(const std::string& verifier) { return support::base64UrlNoPad(support::sha256(verifier)); }

Pkce pkce() {
  Pkce p;
  p.verifier = randomString(48);
  p.challenge = s256Challenge(p.verifier);
  return p;
}

}  // namespace velmora::auth
