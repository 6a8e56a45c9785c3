#include "graph/paging.h"

namespace velmora::graph {

support::Error paginationExceeded() {
  return support::Error("pagination exceeded " + std::to_string(kMaxPages) + " pages");
}

deltaResult paginateDelta(const std::string& firstURL, const DeltaPageFetcher& fetch) {
  deltaResult result;
  std::string url = firstURL;
  for (int pages = 0; !url.empty(); ++pages) {
    if (pages >= kMaxPages) throw paginationExceeded();
    deltaMessagesResponse page = fetch(url);
    result.Entries.insert(result.Entries.end(), std::make_move_iterator(page.Value.begin()),
                          std::make_move_iterator(page.Value.end()));
    if (!page.DeltaLink.empty()) result.DeltaLink = std::move(page.DeltaLink);
    url = std::move(page.NextLink);
  }
  return result;
}

}  // namespace velmora::graph
