/*
 * Turns scalars, text and raw JSON into output appended to the caller's string, which the writing
 * rules in the header put together. Text is scanned in blocks for the next byte that needs care,
 * so the stretch before it is copied whole and only that byte or character is escaped or decoded.
 * Reals take one of three notations, chosen by magnitude. Raw JSON is filtered in one pass that
 * remembers only whether it is inside a string.
 */
#include "json/writer.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/utf8.h"

namespace velmora::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The block scans below test for this same set and must change with it: a byte they miss is copied
// unescaped, and the result would depend on where in the text it falls.
bool special(unsigned char c) noexcept {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

const char* findSpecialBytes(const char* p, const char* end) noexcept {
  while (p < end && !special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace

namespace detail {

const char* findSpecialWords(const char* p, const char* end) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full;
  // The high bit of each byte of v that is zero.
  const auto zero = [](std::uint64_t v) { return ~(((v & low7) + low7) | v | low7); };
  // Neither addition below carries into the next byte (0x7F + 0x7F is 0xFE, 0x7F + 0x60 is 0xDF),
  // so each flag is exact for its own byte and the first one can be taken from either end.
  for (; end - p >= 8; p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // Non-ASCII bytes, then bytes below 0x20, then the five characters.
    std::uint64_t hit = (v & high) | (~(((v & low7) + ones * 0x60) | v) & high);
    for (const unsigned char c : {'"', '\\', '<', '>', '&'}) hit |= zero(v ^ (ones * c));
    if (hit != 0) {
      // A flag is the top bit of its byte: a hit in the third byte sets bit 23, and 23 / 8 gives
      // offset 2. On a big-endian machine the first byte in memory is the highest, hence the count
      // from the left.
      if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(hit) / 8;
      return p + std::countl_zero(hit) / 8;
    }
  }
  return findSpecialBytes(p, end);
}

#if defined(__SSE2__)
const char* findSpecialVectors(const char* p, const char* end) noexcept {
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: bytes from 0x80 on are negative, so they are caught with the controls.
    __m128i hit = _mm_cmplt_epi8(v, space);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, quote));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, backslash));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, less));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, greater));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, amp));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit.
    const int bits = _mm_movemask_epi8(hit);
    if (bits != 0) return p + std::countr_zero(static_cast<unsigned>(bits));
  }
  // Fewer than 16 bytes are left; the word scan takes 8 of them if it can and leaves the rest to
  // the byte scan.
  return findSpecialWords(p, end);
}
#endif

const char* findSpecial(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  return findSpecialVectors(p, end);
#else
  return findSpecialWords(p, end);
#endif
}

}  // namespace detail

namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Shortest round-trip digits of d (no sign) and the decimal exponent of the
// first digit: d = 0.d1d2d3... x 10^(exp+1).
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits shortestDigits(double d) {
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back: 0.00000015 comes out as
  // "1.5e-07", which is split into digits "15" and exponent -7.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  Digits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  out.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return out;
}

}  // namespace

// s must not lie inside out, since appending can move the buffer that p and end point into.
void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  while (p < end) {
    // Most text needs no escape: copy each such run in one piece.
    const char* special = detail::findSpecial(p, end);
    if (special != p) {
      out.append(p, static_cast<size_t>(special - p));
      p = special;
      // The run reached the end of the text, where there is no byte to read.
      if (p == end) break;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: appendUnicodeEscape(out, c);  // other controls, <, > and &
      }
      ++p;
      continue;
    }
    const support::Decoded r = support::decodeRune(s, static_cast<size_t>(p - begin));
    if (r.invalid) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      appendUnicodeEscape(out, r.rune);
    } else {
      out.append(p, r.size);
    }
    // The loop moves on by the decoded size alone, so that size must be at least 1 for an invalid
    // sequence too.
    p += r.size;
  }
  out += '"';
}

void appendReal(std::string& out, double d) {
  // to_chars would print "nan" or "inf", which JSON has no form for; the throw comes before
  // anything is appended.
  if (std::isnan(d) || std::isinf(d)) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    throw support::Error("json: unsupported value: " + std::string(buf, res.ptr));
  }
  const double magnitude = std::fabs(d);
  // Below 2^53 every whole number has a double of its own, so the fixed form's
  // exact digits are the fewest that read back too.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 0x1p53)) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, res.ptr);
    return;
  }
  const Digits digits = shortestDigits(d);
  if (d < 0) out += '-';
  if (magnitude >= 0x1p53 && magnitude < 1e21) {
    // A whole number from 2^53 on: the shortest digits, then zeros up to the units.
    out += digits.digits;
    // The count cannot go below zero: from 2^53 to 10^16 a double needs at most 16 digits, and
    // beyond that at most 17. For 1e20 the digits are "1" and the exponent 20, so 20 zeros follow.
    out.append(static_cast<std::size_t>(digits.exponent + 1) - digits.digits.size(), '0');
    return;
  }
  out += digits.digits[0];
  if (digits.digits.size() > 1) {
    out += '.';
    out.append(digits.digits, 1);
  }
  out += 'e';
  out += digits.exponent < 0 ? '-' : '+';
  // The exponent is written without padding: 1.5e-7, not the 1.5e-07 that to_chars gives.
  out += std::to_string(std::abs(digits.exponent));
}

void appendCompactRaw(std::string& out, std::string_view raw) {
  bool inString = false;
  size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '"') inString = true;
      out += c;
      ++i;
      continue;
    }
    // An escape is copied as a pair, so that the quote in \" does not end the string and escapes
    // already in the text stay as they are.
    if (c == '\\' && i + 1 < raw.size()) {
      out += c;
      out += raw[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') inString = false;
    if (c == '<' || c == '>' || c == '&') {
      appendUnicodeEscape(out, static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    const support::Decoded r = support::decodeRune(raw, i);
    if (!r.invalid && (r.rune == 0x2028 || r.rune == 0x2029)) {
      appendUnicodeEscape(out, r.rune);
    } else if (r.invalid) {
      out += "\\ufffd";
    } else {
      out.append(raw.substr(i, r.size));
    }
    i += r.size;
  }
}

// Null is spelled out here; the other kinds go back through write(), which returns here for each
// value nested in an array or object.
void Writer::writeValue(const Value& v) {
  std::visit(
      [this](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) {
          out_ += "null";
        } else {
          write(x);
        }
      },
      v.storage());
}

// close() lowers the depth before calling this, which puts a closing bracket level with the line
// that opened it.
void Writer::newline() {
  out_ += '\n';
  out_.append(depth_ * static_cast<size_t>(indent_), ' ');
}

std::string masked(std::string_view secret) {
  if (secret.size() <= 8) return "****";
  std::string out(secret.substr(0, 4));
  out += "****";
  out += secret.substr(secret.size() - 4);
  return out;
}

}  // namespace velmora::json
