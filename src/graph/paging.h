#pragma once
// Walking paged collections and delta queries by their next links, within the
// page bound.

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "graph/records_pages.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora::graph {

// No walk fetches more pages than this.
inline constexpr int kMaxPages = 1000;

// Fetches the page at a URL (the first path, or a complete next link).
template <class T>
using PageFetcher = std::function<pageResponse<T>(const std::string& url)>;
using DeltaPageFetcher = std::function<deltaMessagesResponse(const std::string& url)>;

// Thrown when a walk would fetch more than kMaxPages pages.
support::Error paginationExceeded();

// The items of every page from firstURL on, in order, following next links;
// stops with exactly limit items once that many are collected (limit above
// zero). Null when there are none. A failing page or the page bound throws and
// drops what was collected.
template <class T>
json::List<T> paginateCursor(const std::string& firstURL, std::int64_t limit, const PageFetcher<T>& fetch) {
  json::List<T> items;
  std::string url = firstURL;
  for (int pages = 0; !url.empty(); ++pages) {
    if (pages >= kMaxPages) throw paginationExceeded();
    pageResponse<T> page = fetch(url);
    items.insert(items.end(), std::make_move_iterator(page.Value.begin()), std::make_move_iterator(page.Value.end()));
    if (limit > 0 && items.size() >= static_cast<std::size_t>(limit)) {
      items.resize(static_cast<std::size_t>(limit));
      return items;
    }
    url = std::move(page.NextLink);
  }
  return items;
}

// Every entry of a delta walk and the last non-empty delta link any page carried.
struct deltaResult {
  json::List<deltaMessage> Entries;
  std::string DeltaLink;
};

// Walks a delta query from firstURL (a delta path or a stored delta link) to its
// last page; entries of removed messages stay in the list.
deltaResult paginateDelta(const std::string& firstURL, const DeltaPageFetcher& fetch);

}  // namespace velmora::graph
