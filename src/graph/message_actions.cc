#include <map>
#include <vector>

#include "graph/bodies.h"
#include "graph/mail.h"
#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

std::string messagePath(const std::string& id) { return "/me/messages/" + pathSegment(id, "message ID"); }

const std::map<std::string, std::string> kJsonHeaders{{"Content-Type", "application/json"}};

// A body inside a batch: the record written once, as the single request sends it.
template <class Body>
json::Value batchBody(const Body& body) {
  return json::Raw{json::toJson(body)};
}

}  // namespace

void Mail::DeleteMessage(const std::string& id) const { client_.Delete(messagePath(id)); }

Message Mail::MoveMessage(const std::string& id, const std::string& destination) const {
  Message moved;
  client_.Do("POST", messagePath(id) + "/move", moveRequest{destination}, moved);
  return moved;
}

Message Mail::MarkRead(const std::string& id, bool read) const {
  Message updated;
  client_.Do("PATCH", messagePath(id), readPatch{read}, updated);
  return updated;
}

Message Mail::SetCategories(const std::string& id, const std::vector<std::string>& categories) const {
  Message updated;
  client_.Do("PATCH", messagePath(id), categoriesPatch{categories}, updated);
  return updated;
}

std::vector<BatchRequest> Mail::BulkRequests(const std::vector<std::string>& ids, const BulkChange& change,
                                               const std::function<void(std::size_t read)>& onRead) const {
  // The method, URL, body and headers of the request for one message ID.
  std::function<BatchRequest(const std::string&)> make;
  if (change.Action == "move") {
    make = [&](const std::string& id) {
      return BatchRequest{"", "POST", messagePath(id) + "/move", batchBody(moveRequest{change.Destination}),
                          kJsonHeaders};
    };
  } else if (change.Action == "read") {
    make = [&](const std::string& id) {
      return BatchRequest{"", "PATCH", messagePath(id), batchBody(readPatch{change.IsRead}), kJsonHeaders};
    };
  } else if (change.Action == "delete") {
    make = [](const std::string& id) { return BatchRequest{"", "DELETE", messagePath(id), nullptr, {}}; };
  } else if (change.Action == "categorize") {
    make = [&](const std::string& id) {
      const std::vector<std::string> categories = change.Categories(GetMessage(id).Categories);
      return BatchRequest{"", "PATCH", messagePath(id), batchBody(categoriesPatch{categories}), kJsonHeaders};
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
