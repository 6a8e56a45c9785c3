#pragma once
// UTF-8 decoding with the usual replacement rule (each invalid byte reads as
// U+FFFD) and Unicode case mapping.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

struct Decoded {
  char32_t rune;  // U+FFFD when invalid
  size_t size;    // bytes consumed: 1 for an invalid byte
  bool invalid;
};

// Decodes the code point that starts at byte offset i of s (i < s.size()).
Decoded decodeRune(std::string_view s, size_t i);
// Appends the UTF-8 encoding of a code point.
void appendRune(std::string& out, char32_t rune);
// The number of code points, each invalid byte counting as one.
size_t runeCount(std::string_view s);
// s with every code point mapped to lower case (Unicode simple case mapping);
// invalid bytes become U+FFFD.
std::string toLower(std::string_view s);
// True when s is valid UTF-8.
bool validUtf8(std::string_view s);

}  // namespace velmora::support
