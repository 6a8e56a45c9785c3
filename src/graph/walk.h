#pragma once
// The definitions of Client::Walk and the page source behind every walk: one
// parser, two answer buffers and one connection handle serve the whole walk;
// each page is decoded into views of its text; the next page is fetched on a
// helper thread while the consumer works, as soon as its link is known and it is
// sure to be wanted. Included only by the files of src/graph that implement
// operations.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "graph/paging.h"
#include "graph/prefetch.h"
#include "graph/request.h"
#include "json/keys.h"
#include "json/reader.h"
#include "json/views.h"
#include "net/http.h"

namespace velmora::graph {

// The next link of a page read from the end of its text alone: the value of the
// root object's last member when that member is "@odata.nextLink". Exact for a
// page that turns out to be valid JSON; nullopt when the text does not end so.
std::optional<std::string> trailingNextLink(std::string_view text);

template <class Page>
class PageSource {
 public:
  using Item = typename decltype(Page::Value)::value_type;

  // One page as the walk sees it: its items, valid until the next fetch.
  struct Decoded {
    json::Items<Item> Value;
    std::string NextLink;
    std::string DeltaLink;
  };

  // Every request of the walk carries the extra headers after the standard ones.
  explicit PageSource(const Client& client, Client::Headers extra = {}) : client_(client), extra_(std::move(extra)) {}

  // The page at url, decoded; may start fetching the next one (see Ahead).
  Decoded& fetch(const std::string& url, Ahead ahead) {
    const bool hasBody = receive(url);
    views_.clear();
    envelope_ = Page{};
    if (hasBody) decode(json::withPadding(answers_[current_].body), ahead);
    decoded_.Value = views_.items(views_.size());
    decoded_.NextLink = envelope_.NextLink;
    if constexpr (requires { envelope_.DeltaLink; }) decoded_.DeltaLink = envelope_.DeltaLink;
    return decoded_;
  }

 private:
  // Gets the text of url into answers_[current_]; true when there is a body.
  bool receive(const std::string& url) {
    if (pending_) {
      const std::exception_ptr failure = prefetcher_.wait();
      Exchange early = std::move(*pending_);
      pending_.reset();
      if (early.path() == url) {
        current_ = 1 - current_;
        if (!failure) return prefetchedBody_;
        // The early first attempt failed: a throttled one goes on here with the attempts left.
        return early.resume(failure, transfer_, answers_[current_]);
      }
      // Cannot happen for a page that decoded: the early link is the page's own.
    }
    return Exchange(client_, "GET", url, {}, extra_).complete(transfer_, answers_[current_]);
  }

  void prefetch(const std::string& url) {
    if (url.empty()) return;
    transfer_.abandonWhen(&prefetcher_.abandoned());
    pending_.emplace(client_, "GET", url, Encoder(), extra_);
    net::Response& into = answers_[1 - current_];
    prefetcher_.start([this, &into] { prefetchedBody_ = pending_->attempt(transfer_, into); });
  }

  void decode(std::string_view text, Ahead ahead) {
    const bool mayPrefetch = ahead.pages > 0;
    if (mayPrefetch && ahead.items <= 0) {
      if (const auto next = trailingNextLink(text)) prefetch(*next);
    }
    decodingResponse([&] {
      const json::Element root = parser_.parse<Page>(text, true);
      if (mayPrefetch && !pending_) prefetchAfterParse(root, ahead);
      read(root);
    });
  }

  // Fetches the next page early when the page's link and item count, read
  // without checking the rest, say it will be wanted.
  void prefetchAfterParse(const json::Element& root, Ahead ahead) {
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return;
    std::string_view next;
    std::int64_t count = 0;
    for (auto member : object) {
      const std::string_view key = member.key;
      const bool isNext = json::keyEquals(key, "@odata.nextLink");
      if (!isNext && !json::keyEquals(key, "value")) continue;
      if (member.value.is_null()) continue;
      if (isNext) {
        if (member.value.get_string().get(next) != simdjson::SUCCESS) return;
      } else {
        simdjson::dom::array items;
        if (member.value.get_array().get(items) != simdjson::SUCCESS) return;
        count = static_cast<std::int64_t>(items.size());
      }
    }
    if (ahead.items <= 0 || count < ahead.items) prefetch(std::string(next));
  }

  // Reads the root's members in the text's order, the items as views. A null
  // page is an empty one, as null reads wherever a record is expected.
  void read(const json::Element& root) {
    if (root.is_null()) return;
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) json::throwTypeMismatch(root, "object", {});
    for (auto member : object) {
      const int index = json::findField<Page>(member.key);
      if (index >= 0) kMemberReaders[static_cast<std::size_t>(index)](*this, member.value);
    }
  }

  template <std::size_t I>
  static void readMember(PageSource& self, const json::Element& value) {
    const auto& f = std::get<I>(json::Record<Page>::fields);
    using Member = std::remove_cvref_t<decltype(f.of(self.envelope_))>;
    if constexpr (std::is_same_v<Member, json::List<Item>>) {
      if (value.is_null()) return;
      simdjson::dom::array array;
      if (value.get_array().get(array) != simdjson::SUCCESS) json::throwTypeMismatch(value, "array", f.key);
      self.views_.assign(array, f.key);
    } else {
      json::readInto(value, f.of(self.envelope_), f.key);
    }
  }

  using MemberReader = void (*)(PageSource&, const json::Element&);
  static constexpr auto kMemberReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<MemberReader, sizeof...(I)>{&readMember<I>...};
  }(std::make_index_sequence<json::kFieldCount<Page>>());

  const Client& client_;
  Client::Headers extra_;
  net::Transfer transfer_;
  std::array<net::Response, 2> answers_;  // the page being decoded, and the one fetched ahead
  std::size_t current_ = 0;
  std::optional<Exchange> pending_;  // the request of the page being fetched ahead
  bool prefetchedBody_ = false;
  Prefetcher prefetcher_;  // after what its jobs use, so it ends before them
  json::Parser parser_;
  json::ItemViews<Item> views_;
  Page envelope_;  // the page's members other than its items
  Decoded decoded_;
};

template <class T>
void Client::Walk(const std::string& firstURL, std::int64_t limit, const PageConsumer<T>& consume) const {
  PageSource<pageResponse<T>> source(*this);
  walkCursor(
      firstURL, limit, [&source](const std::string& url, Ahead ahead) -> auto& { return source.fetch(url, ahead); },
      [&consume](auto& page, std::size_t from, std::size_t n) { consume(page.Value.slice(from, n)); },
      endpoint_.place.get());
}

}  // namespace velmora::graph
