/*
 * Cuts by bytes, then appends the ellipsis, so a result can reach limit + 3 bytes.
 */
#include "support/text.h"

namespace velmora::support {

std::string truncate(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, limit));
  out += "\u2026";
  return out;
}

}  // namespace velmora::support
