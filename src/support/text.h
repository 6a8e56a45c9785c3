#pragma once
// Cutting long texts down for messages.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// text cut to its first limit bytes followed by "…" when longer, else unchanged;
// the cut may fall inside a multi-byte character.
std::string truncate(std::string_view text, std::size_t limit);

}  // namespace velmora::support
