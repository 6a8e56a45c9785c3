/*
 * Lists the mailbox's top-level folders page by page, or collected into one list through the same
 * walk, and creates new ones.
 */
#include "graph/bodies.h"
#include "graph/mail.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"
#include "graph/walk.h"

namespace velmora::graph {

void Mail::ListFolders(const PageConsumer<MailFolder>& consume) const {
  client_.Walk<MailFolder>(withQuery("/me/mailFolders", {{"$top", "100"}}), 0, consume);
}

json::List<MailFolder> Mail::ListFolders() const {
  json::List<MailFolder> folders;
  ListFolders(collectInto(folders));
  return folders;
}

MailFolder Mail::CreateFolder(const std::string& name) const {
  // Checked here so that an empty name fails with a clear message and costs no request.
  if (name.empty()) throw support::Error("folder name is required");
  MailFolder created;
  client_.Do("POST", "/me/mailFolders", newFolder{name}, created);
  return created;
}

}  // namespace velmora::graph
