#pragma once
// Material for hostile answers: a compressed answer that inflates far beyond
// its size, and a certificate authority of the test's own.

#include <cstddef>
#include <string>

#include "doubles/server.h"

namespace velmora::doubles {

// A gzip stream (RFC 1952) that inflates to size zero bytes: about a thousandth of that.
std::string gzipOfZeros(std::size_t size);

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl
// command in dir (cert.pem, key.pem), and a copy of the certificate under its
// subject hash in dir/hashed, as a certificate directory holds it. Throws
// std::runtime_error when openssl fails.
struct TestAuthority {
  Certificate files;
  std::string hashedDir;
};
TestAuthority makeTestAuthority(const std::string& dir);

}  // namespace velmora::doubles
