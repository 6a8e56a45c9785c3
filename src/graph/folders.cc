#include "graph/bodies.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/walk.h"
#include "graph/url.h"

namespace velmora::graph {

void Client::ListFolders(const PageConsumer<MailFolder>& consume) const {
  Walk<MailFolder>(withQuery("/me/mailFolders", {{"$top", "100"}}), 0, consume);
}

json::List<MailFolder> Client::ListFolders() const {
  json::List<MailFolder> folders;
  ListFolders(collectInto(folders));
  return folders;
}

MailFolder Client::CreateFolder(const std::string& name) const {
  if (name.empty()) throw support::Error("folder name is required");
  MailFolder created;
  Do("POST", "/me/mailFolders", newFolder{name}, created);
  return created;
}

}  // namespace velmora::graph
