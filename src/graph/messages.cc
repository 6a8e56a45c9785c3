#include "graph/messages.h"

#include <map>

#include "graph/mail.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"
#include "graph/walk.h"
#include "support/quote.h"

namespace velmora::graph {
namespace {

// The largest page a listing asks for; larger limits are met by following next links.
constexpr std::int64_t kPageSize = 100;

// A listed message of which only the ID is wanted: the other members of the
// answer are skipped rather than decoded.
struct messageRef {
  std::string ID;
};

// The first URL of a message listing; throws when a search is combined with a filter.
std::string messageListURL(const std::string& folder, const std::string& search, std::int64_t limit,
                           const MessageFilter& filter) {
  if (!search.empty() && !filter.isZero()) throw support::Error("a search cannot be combined with a filter");
  const std::string path =
      folder.empty() ? "/me/messages" : "/me/mailFolders/" + pathSegment(folder, "folder") + "/messages";
  std::map<std::string, std::string> query{
      {"$top", std::to_string(limit >= 1 && limit < kPageSize ? limit : kPageSize)},
      {"$select", std::string(kMessageSelect)},
  };
  // Graph refuses to order or filter a search; its results come by relevance.
  if (!search.empty()) {
    query["$search"] = support::quote(search);
  } else {
    query["$orderby"] = "receivedDateTime desc";
  }
  if (!filter.isZero()) query["$filter"] = filter.build();
  return withQuery(path, query);
}

}  // namespace
}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::messageRef> {
  static constexpr auto fields = std::make_tuple(field("ID", "id", &graph::messageRef::ID));
};

}  // namespace velmora::json

namespace velmora::graph {

std::string MessageFilter::build() const {
  std::string text = "receivedDateTime ge " + (Since.empty() ? std::string("1900-01-01T00:00:00Z") : Since);
  if (!Until.empty()) text += " and receivedDateTime lt " + Until;
  if (Unread) text += " and isRead eq false";
  if (!From.empty()) {
    std::string quoted;
    for (const char c : From) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    text += " and from/emailAddress/address eq '" + quoted + "'";
  }
  return text;
}

bool MessageFilter::isZero() const { return !Unread && From.empty() && Since.empty() && Until.empty(); }

void Mail::ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                          const MessageFilter& filter, const PageConsumer<Message>& consume) const {
  client_.Walk<Message>(messageListURL(folder, search, limit, filter), limit, consume);
}

json::List<Message> Mail::ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                                         const MessageFilter& filter) const {
  json::List<Message> messages;
  ListMessages(folder, search, limit, filter, collectInto(messages));
  return messages;
}

std::vector<std::string> Mail::ListMessageIDs(const std::string& folder, const std::string& search,
                                                std::int64_t limit, const MessageFilter& filter,
                                                const PageTally& tally) const {
  std::vector<std::string> ids;
  client_.Walk<messageRef>(messageListURL(folder, search, limit, filter), limit,
                   [&ids, &tally](const json::Items<messageRef>& items) {
                     for (std::size_t i = 0; i < items.size(); ++i) ids.push_back(items.get(i).ID);
                     if (tally) tally(items.size());
                   });
  return ids;
}

Message Mail::GetMessage(const std::string& id) const {
  Message message;
  client_.Do("GET", "/me/messages/" + pathSegment(id, "message ID"), kNoBody, message);
  return message;
}

}  // namespace velmora::graph
