// Mail folders: the top level, child folders, creation, renaming and deletion.

#include <algorithm>

#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// The one $filter that folder listings serve: displayName eq '...'.
std::function<bool(const Folder&)> folderFilter(const Request& r) {
  // Without a filter each folder is kept. Otherwise the keyword part is matched without regard to
  // case, while the name is cut from the original text.
  const auto text = r.param("$filter");
  if (!text) return [](const Folder&) { return true; };
  const std::string prefix = "displayname eq '";
  const std::string t = *text;
  // The prefix itself ends in a quote, so the size check makes sure the closing quote is a
  // separate character. An empty name in quotes passes.
  if (lower(t).rfind(prefix, 0) != 0 || t.size() < prefix.size() + 1 || t.back() != '\'') {
    fail(400, "BadRequest", "The sandbox serves folder filters of the form displayName eq 'name' only.");
  }
  std::string name;
  for (size_t i = prefix.size(); i + 1 < t.size(); ++i) {
    // A doubled quote stands for one: 'O''Hara' is read as O'Hara. The i + 2 bound keeps the
    // closing quote from being taken as the second half of a pair.
    if (t[i] == '\'' && i + 2 < t.size() && t[i + 1] == '\'') ++i;
    name += t[i];
  }
  // name is captured by value because the returned function outlives this call.
  return [name](const Folder& f) { return support::toLower(f.displayName) == support::toLower(name); };
}

Response listFolders(Call& c, const Folder& parent) {
  allowOptions(c.request, {"$top", "$skip", "$select", "$filter"});
  const Selection select = parseSelect(c.request, folderProperties(), "microsoft.graph.mailFolder");
  const Page page = readPage(c.request, 10, 1000);
  const auto keep = folderFilter(c.request);
  std::vector<Object> items;
  // Filtering comes before paging, so $top and $skip count matching folders only.
  for (const Folder* f : c.box.children(parent.id)) {
    if (keep(*f)) items.push_back(project(folderJson(c.box, *f), select));
  }
  const std::string context =
      parent.wellKnown == "msgfolderroot" ? "me/mailFolders" : "me/mailFolders('" + parent.id + "')/childFolders";
  return pageResponse(c, context, items, page);
}

Response folderAnswer(Call& c, int status, const Folder& f) {
  Object body = folderJson(c.box, f);
  body["@odata.context"] = c.context("mailFolders/$entity");
  return jsonResponse(status, body);
}

// Shared by creation and renaming, so a PATCH must carry a displayName too. A missing, null or
// empty name is refused; isHidden is accepted only when it is false or null.
std::string folderName(const Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.mailFolder");
  body.allowOnly({"displayName", "isHidden"});
  if (body.boolean("isHidden").value_or(false)) {
    fail(400, "BadRequest", "The sandbox does not create hidden folders.");
  }
  const std::string name = body.string("displayName").value_or("");
  if (name.empty()) fail(400, "ErrorInvalidParameter", "The folder's displayName can't be empty.");
  return name;
}

// Names are unique among siblings regardless of case. self leaves the folder being renamed out of
// the comparison, so changing "news" to "News" is no conflict with itself.
void refuseDuplicate(Mailbox& box, const Folder& parent, const std::string& name, const Folder* self = nullptr) {
  for (const Folder* sibling : box.children(parent.id)) {
    if (sibling != self && support::toLower(sibling->displayName) == support::toLower(name)) {
      fail(409, "ErrorFolderExists", "A folder with the specified name already exists.");
    }
  }
}

Response createFolder(Call& c, const Folder& parent) {
  const std::string name = folderName(c);
  // Must run before addFolder, so that a refused request leaves the mailbox unchanged.
  refuseDuplicate(c.box, parent, name);
  return folderAnswer(c, 201, c.box.addFolder(parent.id, name));
}

}  // namespace

void addFolderRoutes(Router& router) {
  router.add("GET", "me/mailFolders", [](Call& c) { return listFolders(c, c.box.root()); });
  router.add("POST", "me/mailFolders", [](Call& c) { return createFolder(c, c.box.root()); });
  router.add("GET", "me/mailFolders/{}", [](Call& c) {
    allowOptions(c.request, {"$select"});
    const Selection select = parseSelect(c.request, folderProperties(), "microsoft.graph.mailFolder");
    Object body = project(folderJson(c.box, c.box.folder(c.arg(0))), select);
    // Added after project, so the context stays in the answer whatever $select names.
    body["@odata.context"] = c.context("mailFolders/$entity");
    return jsonResponse(200, body);
  });
  router.add("GET", "me/mailFolders/{}/childFolders",
             [](Call& c) { return listFolders(c, c.box.folder(c.arg(0))); });
  router.add("POST", "me/mailFolders/{}/childFolders",
             [](Call& c) { return createFolder(c, c.box.folder(c.arg(0))); });
  router.add("PATCH", "me/mailFolders/{}", [](Call& c) {
    // Held by reference, since the new name is written straight into the mailbox's folder below.
    // The checks that can refuse the request come before that assignment.
    Folder& f = c.box.folder(c.arg(0));
    const std::string name = folderName(c);
    // A non-empty wellKnown marks a built-in folder. Testing it first also means the parent lookup
    // below is made for ordinary folders only.
    if (!f.wellKnown.empty()) {
      fail(400, "ErrorCannotRenameOrDeleteDefaultFolder", "Distinguished folders cannot be renamed.");
    }
    refuseDuplicate(c.box, c.box.folder(f.parentId), name, &f);
    f.displayName = name;
    return folderAnswer(c, 200, f);
  });
  router.add("DELETE", "me/mailFolders/{}", [](Call& c) {
    Folder& f = c.box.folder(c.arg(0));
    // The same rule as for renaming, with a different error code; it has to come before the
    // removal.
    if (!f.wellKnown.empty()) {
      fail(400, "ErrorDeleteDistinguishedFolder", "Distinguished folders cannot be deleted.");
    }
    c.box.removeFolder(f.id);
    return emptyResponse(204);
  });
}

}  // namespace velmora::sandbox
