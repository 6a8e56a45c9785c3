/*
 * Renders text as Go-style quoted literals. quote decodes rune by rune, sends valid runes through
 * appendEscaped and writes undecodable bytes as hex; quoteRune uses the same escaper with single
 * quotes. quoteBackquoted keeps the text raw when each rune allows it and otherwise falls back to
 * quote.
 */
#include "support/quote.h"

#include <utf8proc.h>

#include "support/utf8.h"

namespace velmora::support {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Go counts letters, marks, numbers, punctuation, symbols and the ASCII space as printable.
bool printable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  // Relies on the order of the utf8proc categories: separators and controls lie outside this
  // range, so U+00A0 is escaped.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, char prefix, std::uint32_t value, int digits) {
  out += '\\';
  out += prefix;
  // Highest digit first: 0xA0 with 4 digits uses shifts 12, 8, 4, 0 and gives "00a0".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t r, char quoteChar) {
  // Comes before the printable test, which both characters would pass. Only the quote in use is
  // escaped.
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (printable(r)) {
    appendRune(out, r);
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
    const Decoded d = decodeRune(text, 0);
    if (!d.invalid) {
      appendEscaped(out, d.rune, '"');
    } else {
      appendHex(out, 'x', static_cast<unsigned char>(text[0]), 2);
    }
    text.remove_prefix(d.size);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t rune) {
  std::string out = "'";
  // Surrogates and values above 0x10FFFF are not encodable and become U+FFFD.
  const bool valid = rune < 0xD800 || (rune > 0xDFFF && rune <= 0x10FFFF);
  appendEscaped(out, valid ? rune : U'\uFFFD', '\'');
  out += '\'';
  return out;
}

std::string quoteBackquoted(std::string_view text) {
  for (std::string_view rest = text; !rest.empty();) {
    const Decoded d = decodeRune(rest, 0);
    rest.remove_prefix(d.size);
    const bool plain =
        !d.invalid && d.rune != 0xFEFF && d.rune != '`' && d.rune != 0x7F && (d.rune >= ' ' || d.rune == '\t');
    // One unsuitable rune, such as a newline or a backquote, turns the whole text over to quote.
    if (!plain) return quote(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

}  // namespace velmora::support
