#include "support/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>

#include "support/error.h"

namespace velmora::support {

std::string base64Std(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; split larger inputs at multiples of 3 bytes.
  constexpr size_t kChunk = 3 * (1u << 28);
  size_t written = 0;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                   reinterpret_cast<const unsigned char*>(data.data() + at),
                                                   static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::string base64UrlNoPad(std::string_view data) {
  std::string out = base64Std(data);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string sha256(std::string_view data) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t at = 0; at < n;) {
    const int chunk = static_cast<int>(std::min<size_t>(n - at, INT_MAX));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + at), chunk) != 1) {
      const unsigned long code = ERR_get_error();
      char text[256] = "unknown failure";
      if (code != 0) ERR_error_string_n(code, text, sizeof text);
      throw Error(std::string("reading random bytes: ") + text);
    }
    at += static_cast<size_t>(chunk);
  }
  return out;
}

}  // namespace velmora::support
