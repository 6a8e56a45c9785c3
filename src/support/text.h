#pragma once
// Cutting long texts down for messages; comparing protocol words with ASCII case
// ignored; telling texts that cannot stand in a line; showing control characters as visible escapes in the forms meant for a
// terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// text cut to its first limit bytes followed by "…" when longer, else unchanged;
// the cut may fall inside a multi-byte character.
std::string truncate(std::string_view text, std::size_t limit);

// Whether a and b are the same once ASCII letters are folded to lower case, as
// header names, tokens and host names compare (no locale, no other letters).
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether text holds a control character (C0 or DEL): a token or header value
// holding one could break out of its line.
bool holdsControlCharacter(std::string_view text);

// text with what could drive a terminal shown as visible escapes: each C0
// control byte but tab, line feed and a carriage return right before a line
// feed, DEL, and each byte that is not part of valid UTF-8 as \x and two
// lower-case hex digits ("\x1b"); each C1 control (U+0080 to U+009F) as \u and
// four ("\u009b"). Everything else, backslashes included, is kept as it is.
std::string showControls(std::string_view text);

}  // namespace velmora::support
