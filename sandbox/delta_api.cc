// Delta queries on a mail folder: a first pass reports the folder's content,
// each later pass exactly what changed since its token; pages of 10 unless the
// client prefers another page size ("$top" does not size delta pages).

#include <algorithm>
#include <cctype>
#include <map>

#include "sandbox/mail.h"
#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/crypto.h"
#include "support/url.h"

namespace velmora::sandbox {
namespace {

constexpr size_t kDefaultPageSize = 10;
// Upper limit on the passes a mailbox holds at once. A page link into a pass that was dropped gets
// the 410 answer from servePage.
constexpr size_t kMaxPasses = 256;

std::string encodeToken(const std::string& text) { return support::base64UrlNoPad(text); }

// Undoes encodeToken: the URL-safe letters go back to the standard base64 alphabet and the
// stripped padding is restored to a multiple of four before decoding. Callers must handle an empty
// result.
std::optional<std::string> decodeToken(const std::string& token) {
  std::string padded = token;
  for (char& ch : padded) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  while (padded.size() % 4 != 0) padded += '=';
  return decodeBase64(padded);
}

// Splits at each bar and keeps empty pieces. The text v1|abc|7| gives four fields with the last
// one empty, which is how a delta token without a selection still passes the count check in
// folderDelta.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

[[noreturn]] void badToken() {
  fail(400, "ErrorInvalidSyncStateData", "The sync state data is corrupt or otherwise invalid.");
}

// Reads the page size from the Prefer header. asked becomes true only when a usable number was
// found, and servePage then confirms the preference in its answer; a missing, non-numeric or zero
// value gives the default.
size_t pageSize(const Request& r, bool& asked) {
  const std::string prefer = lower(r.header("prefer"));
  const std::string key = "odata.maxpagesize=";
  const size_t at = prefer.find(key);
  asked = false;
  if (at == std::string::npos) return kDefaultPageSize;
  size_t end = at + key.size();
  size_t n = 0;
  while (end < prefer.size() && std::isdigit(static_cast<unsigned char>(prefer[end]))) {
    n = n * 10 + static_cast<size_t>(prefer[end] - '0');
    // Capping inside the loop keeps a long run of digits from overflowing: 20000 goes 2, 20, 200,
    // then 1000 and stays there.
    if (n > 1000) n = 1000;
    ++end;
  }
  if (n == 0) return kDefaultPageSize;
  asked = true;
  return n;
}

std::int64_t startPass(Mailbox& box, DeltaPass pass) {
  const std::int64_t id = ++box.deltaPassCounter;
  box.deltaPasses.emplace(id, std::move(pass));
  while (box.deltaPasses.size() > kMaxPasses) box.deltaPasses.erase(box.deltaPasses.begin());
  return id;
}

// What changed in the folder after seq: each message once, in the order of its last change.
DeltaPass changesAfter(Mailbox& box, const Folder& folder, std::int64_t seq) {
  struct Seen {
    Change::Kind first;
    std::int64_t last;
  };
  // Per message, the kind of the first change tells whether it was in the folder before the token,
  // and the sequence number of the last one decides its place in the answer.
  std::map<std::string, Seen> seen;
  for (const Change& ch : box.changesSince(folder.id, seq)) {
    auto [it, fresh] = seen.try_emplace(ch.messageId, Seen{ch.kind, ch.seq});
    if (!fresh) it->second.last = ch.seq;
  }
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& [id, s] : seen) order.emplace_back(s.last, id);
  std::sort(order.begin(), order.end());
  DeltaPass pass;
  pass.folderId = folder.id;
  // The next token starts from the state at this moment, so changes made while the client is still
  // paging are reported by the following pass.
  pass.endSeq = box.sequence();
  for (const auto& [last, id] : order) {
    const Message* m = box.findMessage(id);
    const bool present = m != nullptr && m->folderId == folder.id;
    // A message that was added and has left again since the token is skipped, as the client never
    // heard of it. One whose first change is of another kind is reported even if it is gone, as
    // removed.
    const bool existedBefore = seen[id].first != Change::kAdded;
    if (present || existedBefore) {
      pass.ids.push_back(id);
      pass.removed.push_back(!present);
    }
  }
  return pass;
}

// Serves one slice of a stored pass. The list of ids is fixed when the pass starts, so offsets
// stay stable between pages, while the message content is read fresh each time.
Response servePage(Call& c, std::int64_t passId, size_t offset) {
  const auto it = c.box.deltaPasses.find(passId);
  if (it == c.box.deltaPasses.end()) {
    fail(410, "SyncStateNotFound", "The sync state is no longer available; start a new synchronization.");
  }
  const DeltaPass& pass = it->second;
  // An offset equal to the size is allowed and gives an empty page with a delta link, which is
  // also what an empty folder gets.
  if (offset > pass.ids.size()) badToken();
  bool asked = false;
  const size_t size = pageSize(c.request, asked);
  Selection select;
  if (!pass.select.empty()) {
    Request r;
    // The selection is stored as text, so a throwaway request carries it through the same parser
    // that $select uses.
    r.query.emplace_back("$select", pass.select);
    select = parseSelect(r, messageProperties(), "microsoft.graph.message");
  }
  Array value;
  const size_t end = std::min(pass.ids.size(), offset + size);
  for (size_t i = offset; i < end; ++i) {
    const Message* m = c.box.findMessage(pass.ids[i]);
    // The message may have been deleted or moved after the pass was built; it is then reported as
    // removed although the pass listed it as present.
    if (pass.removed[i] || m == nullptr || m->folderId != pass.folderId) {
      value.emplace_back(Object{{"@odata.type", "#microsoft.graph.message"},
                                {"id", pass.ids[i]},
                                {"@removed", Object{{"reason", "deleted"}}}});
    } else {
      Object entry = project(messageJson(c, *m), select);
      // Set after project, so that the selection cannot strip it.
      entry["@odata.type"] = "#microsoft.graph.message";
      value.emplace_back(std::move(entry));
    }
  }
  Object body{{"@odata.context", c.root() + "/$metadata#Collection(message)"}, {"value", std::move(value)}};
  if (end < pass.ids.size()) {
    body["@odata.nextLink"] =
        linkTo(c, {{"$skiptoken", encodeToken(std::to_string(passId) + "|" + std::to_string(end))}});
  } else {
    body["@odata.deltaLink"] = linkTo(
        c, {{"$deltatoken", encodeToken("v1|" + pass.folderId + "|" + std::to_string(pass.endSeq) + "|" + pass.select)}});
    // pass refers into this entry, so the delta link has to be built before the erase and pass
    // must not be used after it. Asking for the last page again with the same skip token ends in
    // the 410 answer.
    c.box.deltaPasses.erase(it);
  }
  Response r = jsonResponse(200, body);
  if (asked) r.headers.emplace_back("Preference-Applied", "odata.maxpagesize=" + std::to_string(size));
  return r;
}

Response folderDelta(Call& c) {
  const Request& r = c.request;
  allowOptions(r, {"$select", "$top", "$skiptoken", "$deltatoken", "$filter", "$orderby"});
  if (r.param("$filter") || r.param("$orderby")) {
    fail(400, "BadRequest", "The sandbox serves $select on delta queries; $filter and $orderby are not served.");
  }
  const Folder& folder = c.box.folder(c.arg(0));
  if (const auto skip = r.param("$skiptoken")) {
    const auto text = decodeToken(*skip);
    if (!text) badToken();
    const auto parts = fields(*text);
    if (parts.size() != 2) badToken();
    try {
      const std::int64_t passId = std::stoll(parts[0]);
      const auto it = c.box.deltaPasses.find(passId);
      // Ties the token to the folder in the URL. An unknown pass is let through here because
      // servePage answers it with 410 rather than 400.
      if (it != c.box.deltaPasses.end() && it->second.folderId != folder.id) badToken();
      return servePage(c, passId, std::stoul(parts[1]));
    } catch (const std::logic_error&) {
      badToken();
    }
  }
  DeltaPass pass;
  if (const auto delta = r.param("$deltatoken")) {
    const auto text = decodeToken(*delta);
    if (!text) badToken();
    const auto parts = fields(*text);
    if (parts.size() != 4 || parts[0] != "v1" || parts[1] != folder.id) badToken();
    std::int64_t seq = 0;
    try {
      seq = std::stoll(parts[2]);
    } catch (const std::logic_error&) {
      badToken();
    }
    // Without a log reaching back to seq the list of changes would have holes, so the client is
    // turned away instead.
    if (!c.box.logCovers(folder.id, seq)) badToken();
    pass = changesAfter(c.box, folder, seq);
    // The selection comes from the token; a $select sent along with a delta token is not read.
    pass.select = parts[3];
  } else {
    // The parsed result is not kept. The pass stores the text, and servePage parses it again for
    // each page.
    if (r.param("$select")) parseSelect(r, messageProperties(), "microsoft.graph.message");
    pass.folderId = folder.id;
    pass.endSeq = c.box.sequence();
    for (const Message* m : c.box.messagesIn(folder.id)) {
      pass.ids.push_back(m->id);
      pass.removed.push_back(false);
    }
    pass.select = r.param("$select").value_or("");
  }
  return servePage(c, startPass(c.box, std::move(pass)), 0);
}

}  // namespace

void addDeltaRoutes(Router& router) {
  router.add("GET", "me/messages/delta", [](Call&) -> Response {
    fail(400, "BadRequest", "Change tracking is not supported against 'microsoft.graph.message'.");
  });
  router.add("GET", "me/mailFolders/{}/messages/delta", folderDelta);
}

}  // namespace velmora::sandbox
