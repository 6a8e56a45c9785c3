/*
 * Merges category lists in one pass, comparing lower-cased keys while the output keeps the
 * original spelling.
 */
#include "commands/categories.h"

#include <unordered_set>

#include "support/utf8.h"

namespace velmora::commands {

std::vector<std::string> applyCategories(const std::vector<std::string>& existing, const std::vector<std::string>& add,
                                         const std::vector<std::string>& remove) {
  std::unordered_set<std::string> removals;
  for (const auto& category : remove) removals.insert(support::toLower(category));
  std::unordered_set<std::string> seen;
  std::vector<std::string> result;
  result.reserve(existing.size() + add.size());
  // With existing {"Red"}, additions {"red", "Blue"} and removals {"BLUE"}, the result is {"Red"}:
  // "red" is already seen and "blue" is a removal.
  for (const auto* list : {&existing, &add}) {
    for (const auto& category : *list) {
      std::string key = support::toLower(category);
      if (removals.contains(key) || seen.contains(key)) continue;
      seen.insert(std::move(key));
      result.push_back(category);
    }
  }
  return result;
}

}  // namespace velmora::commands
