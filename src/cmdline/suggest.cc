#include <algorithm>

#include "cmdline/builtins.h"

namespace velmora::cmdline {
namespace {

constexpr std::size_t kMaxDistance = 2;

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Edit distance over bytes; long words are cut short by the length difference alone.
std::size_t distance(const std::string& a, const std::string& b) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > kMaxDistance) return kMaxDistance + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> suggestCommands(const Command& command, std::string_view word) {
  const std::string typed = lowerAscii(word);
  std::vector<std::string> suggestions;
  for (const Command* child : command.commands()) {
    if (child->hidden()) continue;
    const std::string name = lowerAscii(child->name());
    // Aliases are left out: one-letter aliases would be close to every short word.
    const bool prefix = !typed.empty() && name.starts_with(typed);
    if (prefix || distance(typed, name) <= kMaxDistance) suggestions.push_back(child->name());
  }
  return suggestions;
}

}  // namespace velmora::cmdline
