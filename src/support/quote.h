#pragma once
// Go-style quoting of texts for messages: "%q" and "%#q".

#include <string>
#include <string_view>

namespace velmora::support {

// The text in double quotes with Go's escapes: \" \\ \a \b \f \n \r \t \v, other
// non-printable characters as \xNN, \uNNNN or \UNNNNNNNN, invalid UTF-8 bytes as \xNN.
std::string quote(std::string_view text);

// One character in single quotes with the same escapes (\' instead of \"); a value
// that is no Unicode code point is shown as U+FFFD.
std::string quoteRune(char32_t rune);

// The text in backquotes when it needs no escape (valid UTF-8, no backquote, no
// control character but tab), otherwise as quote() gives it.
std::string quoteBackquoted(std::string_view text);

}  // namespace velmora::support
