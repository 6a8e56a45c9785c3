#include <map>

#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

std::string messagePath(const std::string& id) { return "/me/messages/" + pathSegment(id, "message ID"); }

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

}  // namespace velmora::graph
