#pragma once
// Cutting long texts down for messages; telling texts that cannot stand in a line.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// text cut to its first limit bytes followed by "…" when longer, else unchanged;
// the cut may fall inside a multi-byte character.
std::string truncate(std::string_view text, std::size_t limit);

// Whether text holds a control character (C0 or DEL): a token or header value
// holding one could break out of its line.
bool holdsControlCharacter(std::string_view text);

}  // namespace velmora::support
