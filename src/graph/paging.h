#pragma once
// Walking paged collections and delta queries by their next links, within the
// page bound.
//
// A listing hands its pages to a consumer instead of returning one long list:
// each page's items arrive decoded as views into the page's text (json::Items),
// so nothing is kept that the consumer does not keep. A list operation walks
// with Client::Walk (graph/walk.h), which reuses one parser, one answer buffer
// and one connection handle for the whole walk and fetches the next page while
// the consumer works on the current one:
//
//   // calendar.h, the family's face
//   void ListEvents(const EventQuery& query, std::int64_t limit, const PageConsumer<Event>& consume) const;
//   // events.cc (includes graph/walk.h)
//   void Calendar::ListEvents(const EventQuery& query, std::int64_t limit, const PageConsumer<Event>& consume) const {
//     client_.Walk<Event>(withQuery("/me/events", query.parameters()), limit, consume);
//   }
//   // the command (commands/kit.h): listLeaf collects the pages in the --output
//   // form and prints them once, as Print would print the whole list
//   return listLeaf<graph::Event, ListOptions>(g, leaf, declareFlags,
//       [](const graph::Client& client, const ListOptions& o, const Run&, const graph::PageConsumer<graph::Event>& pages) {
//         graph::Calendar(client).ListEvents(o.query(), o.listing.limit(), pages);
//       });
//
// A caller that needs the records themselves collects them with collectInto.
// paginateCursor and paginateDelta walk with a fetcher of one's own and return
// owning lists.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "graph/consumers.h"
#include "graph/records_pages.h"
#include "json/items.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora::graph {

// No walk fetches more pages than this.
inline constexpr int kMaxPages = 1000;

// A consumer that appends every item, read into an owning record, to list.
template <class T>
PageConsumer<T> collectInto(json::List<T>& list) {
  return [&list](const json::Items<T>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) list.push_back(items.get(i));
  };
}

// Fetches the page at a URL (the first path, or a complete next link).
template <class T>
using PageFetcher = std::function<pageResponse<T>(const std::string& url)>;
using DeltaPageFetcher = std::function<deltaMessagesResponse(const std::string& url)>;

// Thrown when a walk would fetch more than kMaxPages pages.
support::Error paginationExceeded();

// What a walk will still take after the page being fetched: more pages (as many
// as the bound allows) and items (0: no limit). A page source may fetch the next
// page early only when it is sure to be asked for it.
struct Ahead {
  int pages = 0;
  std::int64_t items = 0;
};

// Where a walk that is taken up again in a later call starts and where it
// stopped: the page to fetch (a path below the root or a complete next link) and
// how many of its first items were already taken. An empty url starts a walk at
// its own first URL and, once the walk has run, means it reached the end.
struct WalkPlace {
  std::string url;
  std::int64_t skip = 0;
};

// The loop of every walk: from firstURL, following next links, at most kMaxPages
// pages, until limit items (limit above zero) have been taken. fetch(url, ahead)
// returns the page at url (anything with .Value.size() and .NextLink);
// take(page, from, n) takes its n items from item from on. With a place, the
// walk starts there instead (skipping the items already taken), and a walk that
// ends leaves there where the next item is: the same page further on when it
// stopped inside a page, the next link after a whole page, or an empty url at
// the end of the collection. A failing fetch or take, or the page bound, throws.
template <class Fetch, class Take>
void walkCursor(const std::string& firstURL, std::int64_t limit, Fetch&& fetch, Take&& take,
                WalkPlace* place = nullptr) {
  std::int64_t taken = 0;
  std::string url = place != nullptr && !place->url.empty() ? place->url : firstURL;
  std::int64_t skip = place != nullptr && !place->url.empty() ? std::max<std::int64_t>(place->skip, 0) : 0;
  if (place != nullptr) *place = WalkPlace{};
  for (int pages = 0; !url.empty(); ++pages) {
    if (pages >= kMaxPages) throw paginationExceeded();
    const std::int64_t wanted = limit > 0 ? limit - taken : 0;
    auto&& page = fetch(url, Ahead{kMaxPages - pages - 1, wanted > 0 ? wanted + skip : 0});
    const auto size = static_cast<std::int64_t>(page.Value.size());
    const std::int64_t from = std::min(skip, size);
    const std::int64_t count = size - from;
    const std::int64_t n = limit > 0 ? std::min(count, wanted) : count;
    take(page, static_cast<std::size_t>(from), static_cast<std::size_t>(n));
    taken += n;
    if (limit > 0 && taken >= limit) {
      if (place != nullptr) *place = from + n < size ? WalkPlace{url, from + n} : WalkPlace{page.NextLink, 0};
      return;
    }
    url = page.NextLink;
    skip = 0;
  }
}

// The items of every page from firstURL on, in order, following next links;
// stops with exactly limit items once that many are collected (limit above
// zero). Null when there are none. A failing page or the page bound throws and
// drops what was collected.
template <class T>
json::List<T> paginateCursor(const std::string& firstURL, std::int64_t limit, const PageFetcher<T>& fetch) {
  json::List<T> items;
  walkCursor(
      firstURL, limit, [&fetch](const std::string& url, Ahead) { return fetch(url); },
      [&items](pageResponse<T>& page, std::size_t from, std::size_t n) {
        const auto first = std::make_move_iterator(page.Value.begin() + static_cast<std::ptrdiff_t>(from));
        items.insert(items.end(), first, first + static_cast<std::ptrdiff_t>(n));
      });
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
