#pragma once
// The PKCE pair (RFC 7636, method S256) and the random texts of a sign-in.

#include <cstddef>
#include <string>

namespace velmora::auth {

struct Pkce {
  std::string verifier;   // 64 characters of unpadded URL-safe base64
  std::string challenge;  // unpadded URL-safe base64 of the verifier's SHA-256 (43 characters)
};

// n random bytes as unpadded URL-safe base64; throws when the random source fails.
std::string randomString(size_t n);

// The S256 challenge of a verifier: unpadded URL-safe base64 of its SHA-256.
std::string s256Challenge(const std::string& verifier);

// A fresh verifier (48 random bytes) and its challenge; throws when the random source fails.
Pkce pkce();

}  // namespace velmora::auth
