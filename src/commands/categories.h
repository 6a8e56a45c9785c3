#pragma once
// The category rule that mail categorize and mail bulk categorize share.

#include <string>
#include <vector>

namespace velmora::commands {

// The categories of a message after adding and removing: existing first in
// their order, then additions in theirs; two categories are the same when equal
// after Unicode simple lower-case mapping, and the first occurrence stays with
// its case; a removal beats an addition. Never null: [] when nothing survives.
std::vector<std::string> applyCategories(const std::vector<std::string>& existing, const std::vector<std::string>& add,
                                         const std::vector<std::string>& remove);

}  // namespace velmora::commands
