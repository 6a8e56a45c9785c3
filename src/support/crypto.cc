/*
 * Encodes and decodes base64 and wraps OpenSSL's digest, MAC, comparison and random calls so that
 * they take and return byte strings. The URL-safe form is derived from the standard one, and
 * decoding is done by hand through a lookup table so that an error can name an input offset. The
 * functions share no mutable state of their own; bad input and the failures they check for are
 * thrown as Error.
 */
#include "support/crypto.h"

#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <climits>

#include "support/error.h"

namespace velmora::support {

std::string base64Std(std::string_view data) {
  // Four characters for each group of three bytes begun: 4 bytes need 4 * (6 / 3) = 8.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; split larger inputs at multiples of 3 bytes.
  constexpr size_t kChunk = 3 * (1u << 28);
  size_t written = 0;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    // EVP_EncodeBlock also writes a closing NUL that its result does not count, so the next chunk
    // overwrites it and the last one falls on the string's own terminator. Only the last chunk can
    // be padded, because the others are multiples of 3 bytes.
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                   reinterpret_cast<const unsigned char*>(data.data() + at),
                                                   static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

namespace {

constexpr unsigned char kInvalid = 0xFF;

// Built at compile time. Characters outside the alphabet, '=' and line breaks included, map to
// kInvalid, so the decoder sorts those out only after a lookup fails.
constexpr std::array<unsigned char, 256> decodeTable() {
  std::array<unsigned char, 256> table{};
  table.fill(kInvalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned char i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<unsigned char, 256> kDecode = decodeTable();

bool lineBreak(char c) { return c == '\n' || c == '\r'; }

Error corrupt(size_t offset) { return Error("illegal base64 data at input byte " + std::to_string(offset)); }

}  // namespace

std::string decodeBase64Std(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t si = 0;
  while (si < text.size()) {
    // One quantum of up to four symbols; padding ends the text.
    unsigned char quantum[4] = {};
    size_t j = 0;
    bool padded = false;
    while (j < 4) {
      if (si == text.size()) {
        // Running out of text between quanta is the normal end, also for empty text or trailing
        // line breaks. Inside a quantum it is an error: for "QUJ" the offset is 3 - 3 = 0.
        if (j == 0) return out;
        throw corrupt(si - j);
      }
      const char in = text[si++];
      const unsigned char value = kDecode[static_cast<unsigned char>(in)];
      if (value != kInvalid) {
        quantum[j++] = value;
        continue;
      }
      if (lineBreak(in)) continue;
      if (in != '=') throw corrupt(si - 1);
      // One symbol carries 6 bits, less than a byte, so padding can follow two or three symbols
      // only.
      if (j < 2) throw corrupt(si - 1);
      if (j == 2) {
        // "==" is due; the first '=' was just read.
        while (si < text.size() && lineBreak(text[si])) ++si;
        if (si == text.size()) throw corrupt(text.size());
        if (text[si] != '=') throw corrupt(si - 1);
        ++si;
      }
      while (si < text.size() && lineBreak(text[si])) ++si;
      // Only line breaks may follow the padding.
      if (si < text.size()) throw corrupt(si);
      padded = true;
      break;
    }
    const unsigned value = (unsigned{quantum[0]} << 18) | (unsigned{quantum[1]} << 12) | (unsigned{quantum[2]} << 6) |
                           unsigned{quantum[3]};
    // A padded quantum of j symbols holds j - 1 whole bytes: "QQ==" has two symbols and gives the
    // single byte 'A'. The unset symbols stay zero in quantum.
    const size_t bytes = padded ? j - 1 : 3;
    out += static_cast<char>((value >> 16) & 0xFF);
    if (bytes > 1) out += static_cast<char>((value >> 8) & 0xFF);
    if (bytes > 2) out += static_cast<char>(value & 0xFF);
    if (padded) break;
  }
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

std::string hmacSha256(std::string_view key, std::string_view data) {
  std::string mac(SHA256_DIGEST_LENGTH, '\0');
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), reinterpret_cast<unsigned char*>(mac.data()), &length) == nullptr)
    throw Error("computing an HMAC failed");
  mac.resize(length);
  return mac;
}

bool sameBytes(std::string_view a, std::string_view b) {
  // The sizes must match first, since CRYPTO_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t at = 0; at < n;) {
    // RAND_bytes takes an int count, so larger requests are filled in several rounds.
    const int chunk = static_cast<int>(std::min<size_t>(n - at, INT_MAX));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + at), chunk) != 1) {
      const unsigned long code = ERR_get_error();
      char text[256] = "unknown failure";
      // With an empty OpenSSL error queue the code is 0 and the preset text stands.
      if (code != 0) ERR_error_string_n(code, text, sizeof text);
      throw Error(std::string("reading random bytes: ") + text);
    }
    at += static_cast<size_t>(chunk);
  }
  return out;
}

}  // namespace velmora::support
