#include "json/writer.h"

#include <charconv>
#include <cstdlib>

#include "support/utf8.h"

namespace velmora::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// ASCII that a JSON string carries unescaped.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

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

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Most text needs no escape: copy each such run in one piece.
    size_t plain = i;
    while (plain < s.size() && isPlainAscii(static_cast<unsigned char>(s[plain]))) ++plain;
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const support::Decoded r = support::decodeRune(s, i);
    if (r.invalid) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      appendUnicodeEscape(out, r.rune);
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

void appendReal(std::string& out, double d) {
  if (std::isnan(d) || std::isinf(d)) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    throw support::Error("json: unsupported value: " + std::string(buf, res.ptr));
  }
  const double magnitude = std::fabs(d);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    out.append(buf, res.ptr);
    return;
  }
  const Digits digits = shortestDigits(d);
  if (d < 0) out += '-';
  out += digits.digits[0];
  if (digits.digits.size() > 1) {
    out += '.';
    out.append(digits.digits, 1);
  }
  out += 'e';
  out += digits.exponent < 0 ? '-' : '+';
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

void Writer::newline() {
  out_ += '\n';
  out_.append(hasItems_.size() * static_cast<size_t>(indent_), ' ');
}

void Writer::open(char bracket) {
  out_ += bracket;
  hasItems_.push_back(false);
}

void Writer::close(char bracket) {
  const bool hadItems = hasItems_.back();
  hasItems_.pop_back();
  if (hadItems && indent_ > 0) newline();
  out_ += bracket;
}

void Writer::element() {
  if (hasItems_.back()) out_ += ',';
  hasItems_.back() = true;
  if (indent_ > 0) newline();
}

void Writer::key(std::string_view k) {
  element();
  appendQuoted(out_, k);
  out_ += indent_ > 0 ? ": " : ":";
}

}  // namespace velmora::json
