#include "json/mend.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "support/utf8.h"

namespace velmora::json::detail {
namespace {

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// True when the integer literal fits neither a signed nor an unsigned 64-bit integer.
bool beyond64Bits(std::string_view literal) noexcept {
  const char* first = literal.data();
  const char* last = first + literal.size();
  std::int64_t i = 0;
  if (std::from_chars(first, last, i).ec == std::errc()) return false;
  std::uint64_t u = 0;
  // Unsigned parsing takes no minus sign, so a negative literal that failed above is already out
  // of range. 18446744073709551615 still fits; one more does not.
  return literal.front() == '-' || std::from_chars(first, last, u).ec != std::errc();
}

}  // namespace

void Mender::blanks() noexcept {
  while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
}

bool Mender::take(char c) noexcept {
  if (peek() != c) return false;
  ++pos_;
  return true;
}

bool Mender::atEnd() noexcept {
  blanks();
  return pos_ == s_.size();
}

// The caller must have seen the opening quote, as it is stepped over untested. A given key
// collects the decoded text and may hold part of it after a failure.
bool Mender::string(std::string* key) {
  if (key != nullptr) key->clear();
  ++pos_;  // the opening quote
  // The code unit of the \u escape at i, or -1 when there is none.
  const auto unit = [this](std::size_t i) {
    if (i + 6 > s_.size() || s_[i] != '\\' || s_[i + 1] != 'u') return -1;
    int code = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int d = hexDigit(s_[k]);
      if (d < 0) return -1;
      code = code * 16 + d;
    }
    return code;
  };
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      if (key != nullptr) *key += c;
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= s_.size()) return false;
    const char e = s_[pos_ + 1];
    if (e != 'u') {
      static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      const std::size_t which = kFrom.find(e);
      if (which == std::string_view::npos) return false;
      if (key != nullptr) *key += kTo[which];
      pos_ += 2;
      continue;
    }
    const int code = unit(pos_);
    if (code < 0) return false;
    char32_t rune = static_cast<char32_t>(code);
    std::size_t length = 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const int low = unit(pos_ + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        rune = 0x10000 + ((static_cast<char32_t>(code) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        length = 12;
      } else {
        rune = 0xFFFD;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      rune = 0xFFFD;
    }
    // Both escapes are six characters long, so pos_ and length stay right. Only the unpaired half
    // is replaced; what follows it is read on the next turn.
    if (rune == 0xFFFD && code != 0xFFFD) s_.replace(pos_, 6, "\\ufffd");
    if (key != nullptr) support::appendRune(*key, rune);
    pos_ += length;
  }
  return false;
}

bool Mender::number(bool widen) {
  const std::size_t from = pos_;
  bool integer = true;
  take('-');
  if (take('0')) {
    // no further integer digits after a leading zero
  } else if (isDigit(peek())) {
    while (isDigit(peek())) ++pos_;
  } else {
    return false;
  }
  if (take('.')) {
    integer = false;
    if (!isDigit(peek())) return false;
    while (isDigit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integer = false;
    ++pos_;
    if (!take('+')) take('-');
    if (!isDigit(peek())) return false;
    while (isDigit(peek())) ++pos_;
  }
  if (!widen || !integer) return true;
  if (pos_ - from == 2 && s_[from] == '-' && s_[from + 1] == '0') {
    // The parser reads -0 as the integer 0; as a real it is the negative zero.
    s_.insert(pos_, ".0");
    pos_ += 2;
    return true;
  }
  const std::string literal = s_.substr(from, pos_ - from);
  if (!beyond64Bits(literal)) return true;
  // strtod rounds to the nearest double; to_chars writes the shortest text that reads back as it.
  const double d = std::strtod(literal.c_str(), nullptr);
  if (!std::isfinite(d)) return true;  // the parser refuses it, as it refuses 1e400
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
  s_.replace(from, pos_ - from, text, static_cast<std::size_t>(written.ptr - text));
  pos_ = from + static_cast<std::size_t>(written.ptr - text);
  return true;
}

bool mayHoldNegativeZero(std::string_view text) noexcept {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (!isDigit(next) && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

bool Mender::literal(std::string_view word) noexcept {
  if (s_.compare(pos_, word.size(), word) != 0) return false;
  pos_ += word.size();
  return true;
}

bool Mender::value(bool widen) {
  // The open containers live on this stack rather than the call stack, so any
  // depth is walked.
  std::string open;
  // Takes a key and its colon, so that the main loop begins each turn where a value must stand.
  const auto memberKey = [this] {
    blanks();
    if (peek() != '"' || !string(nullptr)) return false;
    blanks();
    return take(':');
  };
  for (;;) {
    blanks();
    const char c = peek();
    bool scalar = true;
    if (c == '{' || c == '[') {
      ++pos_;
      blanks();
      if (!take(c == '{' ? '}' : ']')) {
        open += c;
        if (c == '{' && !memberKey()) return false;
        scalar = false;
      }
    } else if (c == '"') {
      if (!string(nullptr)) return false;
    } else if (c == 't') {
      if (!literal("true")) return false;
    } else if (c == 'f') {
      if (!literal("false")) return false;
    } else if (c == 'n') {
      if (!literal("null")) return false;
    } else if (c == '-' || isDigit(c)) {
      if (!number(widen)) return false;
    } else {
      return false;
    }
    if (!scalar) continue;
    // After a value: close containers until one takes another element.
    for (;;) {
      // In {"a":[1]} the 1 is followed by ] and }, which pop both containers and end the walk
      // here. Text after the value is left to the caller.
      if (open.empty()) return true;
      blanks();
      if (take(',')) {
        if (open.back() == '{' && !memberKey()) return false;
        break;
      }
      if (!take(open.back() == '{' ? '}' : ']')) return false;
      open.pop_back();
    }
  }
}

bool Mender::skip() {
  const std::size_t from = pos_;
  if (!value()) return false;
  // The value gives way to a 0 and blanks of the same total length, so "ab" with its quotes
  // becomes 0 and three spaces.
  s_[from] = '0';
  for (std::size_t i = from + 1; i < pos_; ++i) s_[i] = ' ';
  return true;
}

}  // namespace velmora::json::detail

namespace velmora::json {

bool unquote(std::string_view quoted, std::string& out) {
  // string() may rewrite the text it reads, so it works on a copy. Only blanks may follow the
  // closing quote.
  std::string text(quoted);
  detail::Mender m(text);
  return m.peek() == '"' && m.string(&out) && m.atEnd();
}

}  // namespace velmora::json
