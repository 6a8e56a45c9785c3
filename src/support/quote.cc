#include "support/quote.h"

#include <utf8proc.h>

namespace velmora::support {
namespace {

constexpr char32_t kRuneError = 0xFFFD;
constexpr char kHexDigits[] = "0123456789abcdef";

struct Decoded {
  char32_t rune;
  std::size_t width;
  bool valid;
};

// Decodes like Go: any malformed sequence yields one invalid byte, so each bad
// byte is escaped on its own.
Decoded decode(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t width = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  if (width == 0 || s.size() < width) return {kRuneError, 1, false};
  if (byte(1) < lo || byte(1) > hi) return {kRuneError, 1, false};
  for (std::size_t i = 2; i < width; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return {kRuneError, 1, false};
  }
  char32_t rune = b0 & (0xFF >> (width + 1));
  for (std::size_t i = 1; i < width; ++i) rune = (rune << 6) | (byte(i) & 0x3F);
  return {rune, width, true};
}

bool validRune(char32_t r) { return r < 0xD800 || (r > 0xDFFF && r <= 0x10FFFF); }

void appendUtf8(std::string& out, char32_t r) {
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

// Go counts letters, marks, numbers, punctuation, symbols and the ASCII space as printable.
bool printable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, char prefix, std::uint32_t value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r, char quoteChar) {
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (printable(r)) {
    appendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    appendHex(out, 'x', r, 2);
  } else if (r < 0x10000) {
    appendHex(out, 'u', r, 4);
  } else {
    appendHex(out, 'U', r, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Decoded d = decode(text);
    if (d.valid) {
      appendEscaped(out, d.rune, '"');
    } else {
      appendHex(out, 'x', static_cast<unsigned char>(text[0]), 2);
    }
    text.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t rune) {
  std::string out = "'";
  appendEscaped(out, validRune(rune) ? rune : kRuneError, '\'');
  out += '\'';
  return out;
}

std::string quoteBackquoted(std::string_view text) {
  for (std::string_view rest = text; !rest.empty();) {
    const Decoded d = decode(rest);
    rest.remove_prefix(d.width);
    const bool plain =
        d.valid && d.rune != 0xFEFF && d.rune != '`' && d.rune != 0x7F && (d.rune >= ' ' || d.rune == '\t');
    if (!plain) return quote(text);
  }
  return "`" + std::string(text) + "`";
}

}  // namespace velmora::support
