#pragma once
// Base64 in its standard and URL-safe unpadded forms, SHA-256, HMAC-SHA-256 and
// secure random bytes, all on OpenSSL.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// data in the standard base64 alphabet with trailing '=' padding (RFC 4648 section 4).
std::string base64Std(std::string_view data);

// The bytes that text encodes in the standard base64 alphabet with '=' padding
// (RFC 4648 section 4); line feeds and carriage returns are skipped. Throws Error
// "illegal base64 data at input byte N" naming the offset of the first byte that
// cannot stand where it is (a foreign character, misplaced or missing padding,
// text after the padding).
std::string decodeBase64Std(std::string_view text);

// data in the URL-safe alphabet without padding (RFC 4648 section 5, no '=').
std::string base64UrlNoPad(std::string_view data);

// The 32-byte SHA-256 digest of data.
std::string sha256(std::string_view data);

// The 32-byte HMAC-SHA-256 of data under key (RFC 2104).
std::string hmacSha256(std::string_view key, std::string_view data);

// Whether a and b are the same bytes, in a time that does not depend on where
// they differ (for comparing a MAC a caller sent).
bool sameBytes(std::string_view a, std::string_view b);

// n bytes from the operating system's cryptographically secure generator;
// throws Error when the generator fails.
std::string randomBytes(size_t n);

}  // namespace velmora::support
