#include <map>
#include <vector>

#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

std::string messagePath(const std::string& id) { return "/me/messages/" + pathSegment(id); }

const std::map<std::string, std::string> kJsonHeaders{{"Content-Type", "application/json"}};

}  // namespace

void Client::DeleteMessage(const std::string& id) const { Delete(messagePath(id)); }

Message Client::MoveMessage(const std::string& id, const std::string& destination) const {
  const std::map<std::string, std::string> body{{"destinationId", destination}};
  Message moved;
  Do("POST", messagePath(id) + "/move", body, moved);
  return moved;
}

Message Client::MarkRead(const std::string& id, bool read) const {
  const json::Object body{{"isRead", read}};
  Message updated;
  Do("PATCH", messagePath(id), body, updated);
  return updated;
}

Message Client::SetCategories(const std::string& id, const std::vector<std::string>& categories) const {
  // A plain vector is always written as an array, so no categories travel as [] and never as null.
  const std::map<std::string, std::vector<std::string>> body{{"categories", categories}};
  Message updated;
  Do("PATCH", messagePath(id), body, updated);
  return updated;
}

std::vector<BatchRequest> Client::BulkRequests(const std::vector<std::string>& ids, const BulkChange& change,
                                               const std::function<void(std::size_t read)>& onRead) const {
  // The method, URL, body and headers of the request for one message ID.
  std::function<BatchRequest(const std::string&)> make;
  if (change.Action == "move") {
    make = [&](const std::string& id) {
      return BatchRequest{"", "POST", messagePath(id) + "/move", json::Object{{"destinationId", change.Destination}},
                          kJsonHeaders};
    };
  } else if (change.Action == "read") {
    make = [&](const std::string& id) {
      return BatchRequest{"", "PATCH", messagePath(id), json::Object{{"isRead", change.IsRead}}, kJsonHeaders};
    };
  } else if (change.Action == "delete") {
    make = [](const std::string& id) { return BatchRequest{"", "DELETE", messagePath(id), nullptr, {}}; };
  } else if (change.Action == "categorize") {
    make = [&](const std::string& id) {
      const std::vector<std::string> categories = change.Categories(GetMessage(id).Categories);
      return BatchRequest{"", "PATCH", messagePath(id),
                          json::Object{{"categories", json::Array(categories.begin(), categories.end())}},
                          kJsonHeaders};
    };
  } else {
    throw support::Error("unknown bulk action: " + change.Action);
  }

  std::vector<BatchRequest> requests;
  requests.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    requests.push_back(make(ids[i]));
    requests.back().ID = std::to_string(i);
    if (change.Action == "categorize" && onRead) onRead(i + 1);
  }
  return requests;
}

}  // namespace velmora::graph
