#include "graph/bodies.h"
#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

std::string messagePath(const std::string& id) { return "/me/messages/" + pathSegment(id); }

}  // namespace

void Client::DeleteMessage(const std::string& id) const { Delete(messagePath(id)); }

Message Client::MoveMessage(const std::string& id, const std::string& destination) const {
  Message moved;
  Do("POST", messagePath(id) + "/move", moveRequest{destination}, moved);
  return moved;
}

Message Client::MarkRead(const std::string& id, bool read) const {
  Message updated;
  Do("PATCH", messagePath(id), readPatch{read}, updated);
  return updated;
}

Message Client::SetCategories(const std::string& id, const std::vector<std::string>& categories) const {
  Message updated;
  Do("PATCH", messagePath(id), categoriesPatch{categories}, updated);
  return updated;
}

}  // namespace velmora::graph
