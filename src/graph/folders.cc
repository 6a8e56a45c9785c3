#include <map>

#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {

json::List<MailFolder> Client::ListFolders() const {
  return paginateCursor<MailFolder>(withQuery("/me/mailFolders", {{"$top", "100"}}), 0, [this](const std::string& url) {
    foldersResponse page;
    Do("GET", url, kNoBody, page);
    return page;
  });
}

MailFolder Client::CreateFolder(const std::string& name) const {
  if (name.empty()) throw support::Error("folder name is required");
  const std::map<std::string, std::string> body{{"displayName", name}};
  MailFolder created;
  Do("POST", "/me/mailFolders", body, created);
  return created;
}

}  // namespace velmora::graph
