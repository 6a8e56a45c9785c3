#include "graph/paging.h"

namespace velmora::graph {

support::Error paginationExceeded() {
  return support::Error("pagination exceeded " + std::to_string(kMaxPages) + " pages");
}

deltaResult paginateDelta(const std::string& firstURL, const DeltaPageFetcher& fetch) {
  deltaResult result;
  walkCursor(
      firstURL, 0, [&fetch](const std::string& url, Ahead) { return fetch(url); },
      [&result](deltaMessagesResponse& page, std::size_t, std::size_t) {
        result.Entries.insert(result.Entries.end(), std::make_move_iterator(page.Value.begin()),
                              std::make_move_iterator(page.Value.end()));
        if (!page.DeltaLink.empty()) result.DeltaLink = std::move(page.DeltaLink);
      });
  return result;
}

}  // namespace velmora::graph
