/*
 * Decodes, encodes and lower-cases UTF-8 one code point at a time. decodeRune does the checking
 * for the loops in runeCount, toLower and validUtf8, which step by the size it returns; that is at
 * least 1, so they end on malformed input too.
 */
#include "support/utf8.h"

#include <utf8proc.h>

namespace velmora::support {

Decoded decodeRune(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, false};
  constexpr Decoded kBad{0xFFFD, 1, true};
  size_t need;
  char32_t rune;
  char32_t minimum;
  // C0, C1 and F5 to FF can start no valid sequence, and 80 to BF only continue one.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return kBad;
  }
  if (need >= s.size() - i) return kBad;  // truncated sequence
  for (size_t k = 1; k <= need; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return kBad;
    // Six bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    rune = (rune << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80) and values past
  // the last code point (F4 90 80 80).
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return kBad;
  return {rune, need + 1, false};
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decodeRune(s, i).size) ++n;
  return n;
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Decoded d = decodeRune(s, i);
    if (d.rune < 0x80) {
      const char c = static_cast<char>(d.rune);
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      // The length may change, so byte offsets into s don't carry over to out.
      appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    i += d.size;
  }
  return out;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Decoded d = decodeRune(s, i);
    // Tests the flag, not the rune, because a properly encoded U+FFFD is valid text.
    if (d.invalid) return false;
    i += d.size;
  }
  return true;
}

}  // namespace velmora::support
