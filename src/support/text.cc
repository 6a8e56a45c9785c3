/*
 * Byte-wise helpers that keep no state between calls; showControls alone decodes UTF-8, and only
 * from the first byte that may need an escape.
 */
#include "support/text.h"

#include <algorithm>

#include "support/utf8.h"

namespace velmora::support {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes a shown text cannot hold as they are: the C0 controls but tab and
// line feed (a carriage return is judged by what follows), DEL and everything
// beyond ASCII (judged by decoding).
bool mayNeedEscape(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c >= 0x7f; }

void appendEscape(std::string& out, const char* prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

}  // namespace

std::string truncate(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, limit));
  // The ellipsis takes three bytes in UTF-8, so a cut result is limit + 3 bytes long.
  out += "\u2026";
  return out;
}

std::string showControls(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !mayNeedEscape(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!mayNeedEscape(c)) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The pair is consumed together; a carriage return elsewhere, even as the last byte, falls
      // through and becomes \x0d.
      out += "\r\n";
      i += 2;
    } else if (c < 0x80) {
      appendEscape(out, "\\x", c);
      ++i;
    } else {
      const Decoded d = decodeRune(text, i);
      if (d.invalid) {
        appendEscape(out, "\\x", c);
      } else if (d.rune <= 0x9f) {
        appendEscape(out, "\\u00", static_cast<unsigned>(d.rune));
      } else {
        out.append(text.substr(i, d.size));
      }
      // The loop advances only if the decoded size is nonzero, for invalid bytes too.
      i += d.size;
    }
  }
  return out;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool holdsControlCharacter(std::string_view text) {
  // Taking unsigned char keeps UTF-8 bytes from turning negative and passing the < 0x20 test.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace velmora::support
