/*
 * Escapes and parses query text byte by byte, without regard to UTF-8. queryEscape and
 * percentDecode handle single components; encodeQuery and parseQuery deal with the '&' and '='
 * around them, escaping before joining and splitting before decoding. A delimiter inside a value
 * therefore survives the round trip as %26 or %3D.
 */
#include "support/url.h"

#include <optional>

namespace velmora::support {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == PlusSign::kBlank) {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie within text: "%4" has size 2, so i + 2 = 2 is refused, while "%41"
      // passes and gives 4 * 16 + 1 = 65, an 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexDigit(text[i + 1]);
      const int lo = hexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // The loop's own step passes the second digit. Decoded bytes are not read again, so "%2541"
      // gives "%41".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // As a signed char, a byte from 0x80 up would give a negative index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encodeQuery(const std::multimap<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += queryEscape(name);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // "a=1&&b;c=2&d" yields just (a, 1) and (d, "").
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t eq = pair.find('=');
    const std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto name = percentDecode(pair.substr(0, eq), PlusSign::kBlank);
    auto value = percentDecode(rawValue, PlusSign::kBlank);
    if (!name || !value) continue;
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

std::string firstValue(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs) {
    if (n == name) return v;
  }
  return {};
}

}  // namespace velmora::support
