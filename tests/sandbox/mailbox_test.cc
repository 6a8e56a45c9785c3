// The sandbox's mailbox over HTTP: strictness where Graph is strict, paging,
// and every change applied to the store.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "doubles/loopback_socket.h"
#include "sandbox/client.h"
#include "sandbox/mail.h"
#include "sandbox/odata.h"

namespace velmora::sandbox::testing {
namespace {

// The first message of a listing path ("$top" included), or a failed test.
json::Object first(Client& c, const std::string& listing) {
  // EXPECT_EQ and ADD_FAILURE record a failure without returning, as they must here: the ASSERT
  // macros return void and would not compile in a function with a result. After a failure the
  // caller goes on with an empty object, for which str() gives an empty ID.
  const Reply r = c.get(listing);
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.items().empty()) {
    ADD_FAILURE() << "empty listing " << listing;
    return {};
  }
  return r.items().front().as<json::Object>();
}

// A missing key and a value that is not a string both give an empty string. A test that has to
// tell a missing property from an empty one uses count() instead.
std::string str(const json::Object& o, const std::string& key) {
  const auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.as<std::string>() : std::string();
}

// Every page of a listing, following the next links.
std::vector<json::Object> walk(Client& c, std::string url, int* pages = nullptr) {
  std::vector<json::Object> all;
  int count = 0;
  // The cap keeps a chain of next links that never ends from hanging the test. At $top=100 it
  // allows 10,000 messages, at $top=3 only 300.
  while (!url.empty() && count < 100) {
    const Reply r = url.rfind("http", 0) == 0 ? c.send("GET", url.substr(url.find("/v1.0")), "", "", {})
                                               : c.get(url);
    EXPECT_EQ(r.status, 200) << r.body;
    for (const auto& v : r.items()) all.push_back(v.as<json::Object>());
    // The last page carries no next link, and the empty text ends the loop.
    url = r.text({"@odata.nextLink"});
    ++count;
  }
  if (pages != nullptr) *pages = count;
  return all;
}

// Sends raw bytes and returns the status line of the answer.
std::string rawStatusLine(int port, const std::string& request) {
  // This goes around Client so that the test decides on each header itself. The request must hold
  // its own line ends and the blank line that closes the header block.
  const int fd = doubles::connectLoopback(AF_INET, port, std::chrono::seconds(5));
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buf[512] = {};
  // Only the first line matters, so one read of up to 511 bytes is made. A closed connection or an
  // error gives n <= 0 and so an empty string, which matches no status line the callers expect.
  const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  const std::string answer(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return answer.substr(0, answer.find("\r\n"));
}

// Turns a display name into the ID that message paths and moves require. The parent is a listing
// path such as "/me/mailFolders". One page of 100 is read and no next link followed, so a folder
// beyond that page counts as missing.
std::string folderId(Client& c, const std::string& parent, const std::string& name) {
  const Reply r = c.get(parent + "?%24top=100");
  for (const auto& v : r.items()) {
    if (str(v.as<json::Object>(), "displayName") == name) return str(v.as<json::Object>(), "id");
  }
  ADD_FAILURE() << "no folder " << name;
  return "";
}

// Each row is one request that has to be refused with an exact status and error code. The rows
// share one mailbox, which works because a refused request leaves nothing behind for the rows
// after it.
TEST(SandboxStrictness, RefusesWhatGraphRefuses) {
  Fixture f;
  Client& c = f.client();
  // The paths with a message ID are put together at run time, so the row owns its strings. The
  // name is always a literal and can stay a pointer.
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string code;
  };
  // The ID belongs to a message that exists. Rows that test a bad body or destination would
  // otherwise stop at 404 for the message and never reach the check they are about.
  const std::string someId = str(first(c, "/me/mailFolders/inbox/messages?%24top=1"), "id");
  // Two rows depend on the seeded Newsletters folder. Using its display name as an ID gives 404
  // although the folder is there, and creating "newsletters" gives 409, so sibling names are
  // compared without regard to case.
  const Case cases[] = {
      {"change tracking on the whole mailbox", "GET", "/me/messages/delta", "", 400, "BadRequest"},
      {"a display name in place of a folder ID", "GET", "/me/mailFolders/Newsletters/messages", "", 404,
       "ErrorItemNotFound"},
      {"a display name as a move destination", "POST", path("/me/messages/", someId, "/move"),
       R"({"destinationId":"Newsletters"})", 404, "ErrorItemNotFound"},
      {"an unknown message", "GET", "/me/messages/AAMkAGnothere=", "", 404, "ErrorItemNotFound"},
      {"an unknown segment", "GET", "/me/inbox", "", 400, "BadRequest"},
      {"an unknown property in $select", "GET", "/me/messages?%24select=subject,colour", "", 400, "BadRequest"},
      {"a sort the filter does not lead with", "GET",
       "/me/messages?%24filter=isRead+eq+false&%24orderby=receivedDateTime+desc", "", 400, "InefficientFilter"},
      {"a malformed date in a filter", "GET", "/me/messages?%24filter=receivedDateTime+ge+yesterday", "", 400,
       "BadRequest"},
      {"search with a sort", "GET", "/me/messages?%24search=%22invoice%22&%24orderby=receivedDateTime+desc", "", 400,
       "BadRequest"},
      {"an unknown message property", "PATCH", path("/me/messages/", someId), R"({"colour":"red"})", 400,
       "RequestBodyRead"},
      {"a subject change on a received message", "PATCH", path("/me/messages/", someId), R"({"subject":"x"})", 400,
       "ErrorInvalidPropertyUpdateSentMessage"},
      {"a body that is not JSON", "PATCH", path("/me/messages/", someId), "isRead=true", 400, "BadRequest"},
      {"mail without recipients", "POST", "/me/sendMail", R"({"message":{"subject":"x"}})", 400,
       "ErrorInvalidRecipients"},
      {"an attachment without its type", "POST", "/me/messages",
       R"({"subject":"x","attachments":[{"name":"a.txt","contentBytes":"aGk="}]})", 400, "RequestBodyRead"},
      {"attachment bytes that are not base64", "POST", "/me/messages",
       R"({"attachments":[{"@odata.type":"#microsoft.graph.fileAttachment","name":"a.txt","contentBytes":"**"}]})",
       400, "RequestBodyRead"},
      {"a reply with both a comment and a body", "POST", path("/me/messages/", someId, "/createReply"),
       R"({"comment":"hi","message":{"body":{"contentType":"Text","content":"x"}}})", 400, "ErrorInvalidRequest"},
      {"an automatic-reply audience Graph does not know", "PATCH", "/me/mailboxSettings",
       R"({"automaticRepliesSetting":{"status":"alwaysEnabled","externalAudience":"Known"}})", 400,
       "RequestBodyRead"},
      {"a folder name taken by a sibling", "POST", "/me/mailFolders", R"({"displayName":"newsletters"})", 409,
       "ErrorFolderExists"},
      {"deleting a well-known folder", "DELETE", "/me/mailFolders/inbox", "", 400, "ErrorDeleteDistinguishedFolder"},
  };
  for (const Case& k : cases) {
    // Adds the row's name to every failure in this iteration; without it, all rows would report
    // the same source lines.
    SCOPED_TRACE(k.name);
    // The general send() is used because the rows mix methods. A content type goes along only with
    // a body, so a GET or DELETE row is not refused for the wrong reason.
    const Reply r = c.send(k.method, "/v1.0" + k.path, k.body, k.body.empty() ? "" : "application/json", {});
    EXPECT_EQ(r.status, k.status) << r.body;
    EXPECT_EQ(r.errorCode(), k.code) << r.body;
    // The wording of the message is free, but it may not be empty.
    EXPECT_FALSE(r.text({"error", "message"}).empty());
  }
}

TEST(SandboxStrictness, BodylessPostNeedsContentLength) {
  Fixture f;
  Client& c = f.client();
  const std::string draft = str(first(c, "/me/mailFolders/drafts/messages?%24top=1"), "id");
  // The target is pasted into a raw request line, so the ID has to be encoded here, before it
  // becomes one segment of the path.
  const std::string target = "/v1.0/me/messages/" + encodeSegment(draft) + "/send";
  // The header block is left open on purpose. The first request closes it at once, the second adds
  // "Content-Length: 0" first, so that header is the only difference between the 411 and the 202.
  const std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + c.token + "\r\n";
  EXPECT_EQ(rawStatusLine(f.port(), head + "\r\n"), "HTTP/1.1 411 Length Required");
  EXPECT_EQ(c.get(path("/me/messages/", draft)).status, 200) << "the refused send changed nothing";
  EXPECT_EQ(rawStatusLine(f.port(), head + "Content-Length: 0\r\n\r\n"), "HTTP/1.1 202 Accepted");
  EXPECT_EQ(c.get(path("/me/messages/", draft)).status, 404) << "the sent draft left the Drafts folder";
}

TEST(SandboxStrictness, DeltaPagesIgnoreTopAndFollowThePreferredPageSize) {
  Fixture f;
  Client& c = f.client();
  const Reply byTop = c.get("/me/mailFolders/inbox/messages/delta?%24top=3");
  ASSERT_EQ(byTop.status, 200) << byTop.body;
  // Three were asked for and ten come back: a delta query takes no page size from $top, and ten is
  // the size without a preference. The next link must be present too, so the seeded inbox has to
  // hold more than ten messages.
  EXPECT_EQ(byTop.items().size(), 10U);
  EXPECT_FALSE(byTop.text({"@odata.nextLink"}).empty());
  // The Prefer header is what does set the page size. A full page of 25 needs at least that many
  // messages in the inbox, and the answer repeats the preference it applied.
  const Reply preferred = c.get("/me/mailFolders/inbox/messages/delta", {{"Prefer", "odata.maxpagesize=25"}});
  EXPECT_EQ(preferred.items().size(), 25U);
  EXPECT_EQ(preferred.headers.find("Preference-Applied")->second, "odata.maxpagesize=25");
}

TEST(SandboxMail, ListingsPageWithAbsoluteNextLinks) {
  Fixture f;
  Client& c = f.client();
  const Reply firstPage = c.get("/me/messages?%24top=100&%24orderby=receivedDateTime+desc");
  ASSERT_EQ(firstPage.items().size(), 100U);
  const std::string next = firstPage.text({"@odata.nextLink"});
  // rfind with position 0 can match only at the start, so this is a prefix test. The link has to
  // name the port this fixture listens on, or a client following it would reach another service or
  // none.
  EXPECT_EQ(next.rfind("http://127.0.0.1:" + std::to_string(f.port()) + "/v1.0/me/messages?", 0), 0U) << next;
  int pages = 0;
  const auto all = walk(c, "/me/messages?%24top=100&%24orderby=receivedDateTime+desc", &pages);
  std::set<std::string> ids;
  // Sorts after every timestamp with a year before 9999, so the first message passes. Comparing
  // the timestamps as text gives the order in time because they share one format with the year
  // first; equal times are allowed.
  std::string previous = "9999";
  for (const auto& m : all) {
    ids.insert(str(m, "id"));
    EXPECT_LE(str(m, "receivedDateTime"), previous) << "newest first across pages";
    previous = str(m, "receivedDateTime");
  }
  EXPECT_EQ(ids.size(), all.size()) << "no message twice";
  EXPECT_GT(all.size(), 300U) << "a few hundred messages";
  // Division rounded up: 301 messages give 400 / 100 = 4 pages, 300 give 399 / 100 = 3. A full
  // last page must therefore not be followed by an empty one.
  EXPECT_EQ(pages, static_cast<int>((all.size() + 99) / 100));
}

TEST(SandboxMail, FiltersSearchAndSelect) {
  Fixture f;
  Client& c = f.client();
  // The date clause excludes no mail in practice, but it puts the sort property first in the
  // filter. Without it the query would be refused as InefficientFilter, as the strictness test
  // shows.
  const auto unread = walk(c, "/me/messages?%24filter=receivedDateTime+ge+1900-01-01T00%3A00%3A00Z+and+isRead+eq+false"
                              "&%24orderby=receivedDateTime+desc&%24top=50");
  // An empty result would let the loop below pass without checking anything.
  ASSERT_FALSE(unread.empty());
  for (const auto& m : unread) EXPECT_EQ(m.at("isRead"), json::Value(false));

  // The address is in capitals here and in lower case elsewhere in these tests, so the filter has
  // to match it without regard to case.
  const auto fromOlivia =
      walk(c, "/me/messages?%24filter=from%2FemailAddress%2Faddress+eq+%27OLIVIA.GRANT%40brightwater.example%27");
  ASSERT_FALSE(fromOlivia.empty());
  const Reply selected = c.get("/me/messages?%24top=2&%24select=subject,isRead");
  for (const auto& v : selected.items()) {
    const auto& m = v.as<json::Object>();
    EXPECT_EQ(m.count("subject"), 1U);
    // The ID comes back although $select does not name it; clients rely on that to address the
    // message later.
    EXPECT_EQ(m.count("id"), 1U);
    EXPECT_EQ(m.count("body"), 0U);
    EXPECT_EQ(m.count("from"), 0U);
  }
  const auto invoices = walk(c, "/me/messages?%24search=%22invoice%22&%24top=25");
  ASSERT_FALSE(invoices.empty());
  for (const auto& m : invoices) {
    // The word has to show in the subject or the preview. A seeded message that has "invoice" only
    // further down in its body would fail here if the search found it.
    EXPECT_NE(lower(str(m, "subject") + str(m, "bodyPreview")).find("invoice"), std::string::npos);
  }
}

TEST(SandboxMail, MoveDeleteReadAndCategorizeChangeTheStore) {
  Fixture f;
  Client& c = f.client();
  // The whole message is kept, not only its ID, because its subject is what identifies it after
  // the ID has changed.
  const json::Object m = first(c, "/me/mailFolders/inbox/messages?%24top=1");
  const std::string id = str(m, "id");
  const std::string newsletters = folderId(c, "/me/mailFolders", "Newsletters");

  const Reply moved = c.post(path("/me/messages/", id, "/move"), R"({"destinationId":")" + newsletters + R"("})");
  ASSERT_EQ(moved.status, 201) << moved.body;
  // From here on the old ID is dead and every step has to use this one.
  const std::string movedId = moved.text({"id"});
  EXPECT_NE(movedId, id) << "a move gives the message a new ID, as Exchange does";
  EXPECT_EQ(moved.text({"parentFolderId"}), newsletters);
  EXPECT_EQ(c.get(path("/me/messages/", id)).status, 404);
  bool listed = false;
  for (const auto& x : walk(c, path("/me/mailFolders/", newsletters, "/messages?%24top=100"))) {
    listed = listed || str(x, "id") == movedId;
  }
  EXPECT_TRUE(listed) << "the moved message is in its new folder on the next list";

  const Reply read = c.patch(path("/me/messages/", movedId), R"({"isRead":true,"categories":["Red","Blue"]})");
  EXPECT_EQ(read.at({"isRead"}), json::Value(true));
  // A number in the path picks an array element, counted from 0, so "1" is the second category.
  // This also checks that the categories keep the order in which they were sent.
  EXPECT_EQ(c.get(path("/me/messages/", movedId)).at({"categories", "1"}), json::Value("Blue"));

  EXPECT_EQ(c.del(path("/me/messages/", movedId)).status, 204);
  const auto deleted = walk(c, "/me/mailFolders/deleteditems/messages?%24top=100");
  // Deleting changes the ID again, and a 204 answer has no body to report the new one. The copy in
  // Deleted Items is therefore looked up by subject.
  const auto inDeleted = std::find_if(deleted.begin(), deleted.end(),
                                      [&](const json::Object& x) { return str(x, "subject") == str(m, "subject"); });
  ASSERT_NE(inDeleted, deleted.end()) << "deleting moves a message to Deleted Items";
  EXPECT_EQ(c.del(path("/me/messages/", str(*inDeleted, "id"))).status, 204);
  EXPECT_EQ(c.get(path("/me/messages/", str(*inDeleted, "id"))).status, 404) << "deleting there removes it";
}

TEST(SandboxMail, SendingStoresACopyInSentItemsAndDeliversMailToSelf) {
  Fixture f;
  Client& c = f.client();
  // Counted first, so that the checks below hold however many sent messages the seed contains.
  const size_t sentBefore = walk(c, "/me/mailFolders/sentitems/messages?%24top=100").size();
  const Reply sent = c.post("/me/sendMail", R"({"message":{"subject":"Note to self","body":{"contentType":"Text",
      "content":"Remember the milk"},"toRecipients":[{"emailAddress":{"address":"dana.whitfield@larkspur.example"}}],
      "attachments":[{"@odata.type":"#microsoft.graph.fileAttachment","name":"list.txt","contentType":"text/plain",
      "contentBytes":"bWlsaw=="}]},"saveToSentItems":true})");
  ASSERT_EQ(sent.status, 202) << sent.body;
  EXPECT_EQ(sent.body, "");
  const auto sentItems = walk(c, "/me/mailFolders/sentitems/messages?%24top=100");
  EXPECT_EQ(sentItems.size(), sentBefore + 1);
  // No sort is given, so this relies on a folder listing putting the newest message first. The
  // recipient is the mailbox's own user, which is why the mail turns up in this inbox.
  const json::Object arrived = first(c, "/me/mailFolders/inbox/messages?%24top=1");
  EXPECT_EQ(str(arrived, "subject"), "Note to self");
  EXPECT_EQ(arrived.at("isRead"), json::Value(false));
  EXPECT_EQ(arrived.at("hasAttachments"), json::Value(true));

  EXPECT_EQ(c.post("/me/sendMail", R"({"message":{"subject":"Unsaved","toRecipients":[{"emailAddress":
      {"address":"olivia.grant@brightwater.example"}}]},"saveToSentItems":false})").status, 202);
  // Still one more than at the start: the second mail was accepted with saveToSentItems false and
  // left no copy.
  EXPECT_EQ(walk(c, "/me/mailFolders/sentitems/messages?%24top=100").size(), sentBefore + 1);
}

TEST(SandboxMail, DraftsRepliesAndForwards) {
  Fixture f;
  Client& c = f.client();
  const Reply draft = c.post("/me/messages", R"({"subject":"Plan","body":{"contentType":"HTML","content":"<p>Hi</p>"},
      "toRecipients":[{"emailAddress":{"address":"priya.raman@larkspur.example"}}]})");
  ASSERT_EQ(draft.status, 201) << draft.body;
  EXPECT_EQ(draft.at({"isDraft"}), json::Value(true));
  // The type went in as "HTML" and comes back in lower case, so clients should not compare it with
  // what they sent.
  EXPECT_EQ(draft.text({"body", "contentType"}), "html");
  EXPECT_EQ(draft.text({"parentFolderId"}), c.get("/me/mailFolders/drafts").text({"id"}));
  // The request has an empty body because the stored draft already holds the recipients and the
  // text.
  EXPECT_EQ(c.send("POST", "/v1.0" + path("/me/messages/", draft.text({"id"}), "/send"), "", "application/json", {})
                .status,
            202);
  EXPECT_EQ(str(first(c, "/me/mailFolders/sentitems/messages?%24top=1"), "subject"), "Plan");

  // A received message with an attachment, from a colleague.
  std::string original;
  json::Object originalMessage;
  // Looks for a message that serves all the checks below: the attachment is needed for the
  // forward, the sender for the reply's recipient. Searching by these properties avoids depending
  // on a position in the seed.
  for (const auto& m : walk(c, "/me/mailFolders/inbox/messages?%24top=100")) {
    if (m.at("hasAttachments") == json::Value(true) &&
        str(m.at("from").as<json::Object>().at("emailAddress").as<json::Object>(), "address").find("larkspur") !=
            std::string::npos) {
      original = str(m, "id");
      originalMessage = m;
      break;
    }
  }
  ASSERT_FALSE(original.empty());
  const Reply reply = c.post(path("/me/messages/", original, "/createReply"), R"({"comment":"Looks good"})");
  ASSERT_EQ(reply.status, 201) << reply.body;
  EXPECT_EQ(reply.text({"subject"}), "RE: " + str(originalMessage, "subject"));
  // The reply is addressed to the sender of the original without the request naming anyone.
  EXPECT_EQ(reply.at({"toRecipients", "0", "emailAddress", "address"}),
            originalMessage.at("from").as<json::Object>().at("emailAddress").as<json::Object>().at("address"));
  EXPECT_NE(reply.text({"body", "content"}).find("Looks good"), std::string::npos);
  EXPECT_EQ(reply.at({"isDraft"}), json::Value(true));
  // A reply stays in the conversation of its original, although it is a new message with its own
  // ID.
  EXPECT_EQ(reply.text({"conversationId"}), str(originalMessage, "conversationId"));

  const Reply bare = c.send("POST", "/v1.0" + path("/me/messages/", original, "/createReplyAll"), "",
                            "application/json", {});
  EXPECT_EQ(bare.status, 201) << "a reply without a body";

  // A comment and a message may come together as long as the message has no body of its own; the
  // strictness test has the refused combination.
  const Reply forward = c.post(path("/me/messages/", original, "/createForward"),
                               R"({"comment":"","message":{"toRecipients":[{"emailAddress":{"address":"ops@example.com"}}]}})");
  ASSERT_EQ(forward.status, 201) << forward.body;
  EXPECT_EQ(forward.text({"subject"}), "FW: " + str(originalMessage, "subject"));
  EXPECT_EQ(forward.at({"hasAttachments"}), json::Value(true)) << "a forward carries the attachments";
  EXPECT_EQ(forward.text({"toRecipients", "0", "emailAddress", "address"}), "ops@example.com");
}

TEST(SandboxMail, AttachmentsAreRealFiles) {
  Fixture f;
  Client& c = f.client();
  // Maps a content type to the bytes its decoded file has to begin with. The PNG signature is 8
  // bytes long, and the escape \x89 ends before the P, which is not a hex digit.
  std::map<std::string, std::string> signatures{{"application/pdf", "%PDF-"},
                                                {"image/png", std::string("\x89PNG\r\n\x1a\n", 8)},
                                                {"text/plain", ""}};
  std::set<std::string> seen;
  for (const auto& m : walk(c, "/me/messages?%24top=100&%24filter=hasAttachments+eq+true")) {
    const std::string id = str(m, "id");
    const Reply list = c.get(path("/me/messages/", id, "/attachments?%24select=id,name,contentType,size,isInline"));
    ASSERT_EQ(list.status, 200);
    for (const auto& v : list.items()) {
      const auto& a = v.as<json::Object>();
      EXPECT_EQ(a.count("contentBytes"), 0U) << "a $select without contentBytes leaves it out";
      const std::string type = str(a, "contentType");
      // One full download for each type is enough. Types without an entry in the map are passed
      // over, so new kinds of seeded attachments do not break the test.
      if (seen.count(type) != 0 || signatures.count(type) == 0) continue;
      seen.insert(type);
      const Reply full = c.get(path("/me/messages/", id, path("/attachments/", str(a, "id"))));
      const auto bytes = decodeBase64(full.text({"contentBytes"}));
      ASSERT_TRUE(bytes.has_value()) << type;
      EXPECT_EQ(bytes->rfind(signatures[type], 0), 0U) << type;
      // The reported size has to be strictly larger than the decoded file. It is not the file's
      // length and must not be used as such.
      EXPECT_GT(full.at({"size"}).as<std::int64_t>(), static_cast<std::int64_t>(bytes->size()));
    }
  }
  // Only types from the map enter the set, so three means that each of them was found and checked.
  EXPECT_EQ(seen.size(), 3U) << "PDF, image and text attachments";
}

TEST(SandboxMail, BatchRunsItsRequestsAndRefusesMalformedOnes) {
  Fixture f;
  Client& c = f.client();
  // $top is just the page size here: walk() follows the next links and returns far more than three
  // messages if the inbox holds them. The first three are used.
  const auto inbox = walk(c, "/me/mailFolders/inbox/messages?%24top=3");
  ASSERT_GE(inbox.size(), 3U);
  const std::string a = str(inbox[0], "id"), b = str(inbox[1], "id"), d = str(inbox[2], "id");
  // Each request works on a different message, so none depends on the outcome of another. The last
  // one names an unknown ID to show that a failing request does not spoil the rest.
  const std::string json = R"({"requests":[
      {"id":"0","method":"PATCH","url":")" + path("/me/messages/", a) + R"(","body":{"isRead":true},"headers":{"Content-Type":"application/json"}},
      {"id":"1","method":"POST","url":")" + path("/me/messages/", b, "/move") + R"(","body":{"destinationId":"archive"},"headers":{"Content-Type":"application/json"}},
      {"id":"2","method":"DELETE","url":")" + path("/me/messages/", d) + R"("},
      {"id":"3","method":"DELETE","url":"/me/messages/AAMkAGnothere="}]})";
  const Reply r = c.post("/$batch", json);
  // The batch itself succeeds with 200 even though one request in it fails; the outcome of each is
  // in its own entry, checked below in request order.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.at({"responses", "0", "status"}), json::Value(200));
  EXPECT_EQ(r.at({"responses", "1", "status"}), json::Value(201));
  EXPECT_EQ(r.at({"responses", "2", "status"}), json::Value(204));
  EXPECT_EQ(r.at({"responses", "3", "status"}), json::Value(404));
  EXPECT_EQ(r.text({"responses", "3", "body", "error", "code"}), "ErrorItemNotFound");
  EXPECT_EQ(c.get(path("/me/messages/", a)).at({"isRead"}), json::Value(true));
  // The moved and the deleted message both stop answering to their old IDs, since each now sits in
  // another folder under a new one.
  EXPECT_EQ(c.get(path("/me/messages/", b)).status, 404);
  EXPECT_EQ(c.get(path("/me/messages/", d)).status, 404);

  const json::Object next = first(c, "/me/mailFolders/inbox/messages?%24top=1");
  // The request has a JSON body but no Content-Type of its own. That makes the batch as a whole
  // malformed, so it gets a 400 rather than an entry with an error.
  const Reply noType = c.post("/$batch", R"({"requests":[{"id":"0","method":"PATCH","url":")" +
                                             path("/me/messages/", str(next, "id")) + R"(","body":{"isRead":true}}]})");
  EXPECT_EQ(noType.status, 400);
  EXPECT_NE(noType.text({"error", "message"}).find("does not contain Content-Type header"), std::string::npos);
  EXPECT_EQ(c.get(path("/me/messages/", str(next, "id"))).at({"isRead"}), next.at("isRead")) << "nothing ran";

  std::string many = R"({"requests":[)";
  // Builds 21 requests, one more than the 20 that Graph accepts in a batch. The comma goes before
  // each entry but the first.
  for (int i = 0; i < 21; ++i) many += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","method":"GET","url":"/me"})";
  EXPECT_EQ(c.post("/$batch", many + "]}").status, 400);
}

TEST(SandboxMail, SeedIsTheSameForTheSameAnchor) {
  // Two services with separate stores, so equal answers can come only from equal seeding.
  Fixture one, two;
  const Reply a = one.client().get("/me/messages?%24top=20&%24select=subject,receivedDateTime");
  const Reply b = two.client().get("/me/messages?%24top=20&%24select=subject,receivedDateTime");
  // Since $select returns the ID as well, this compares message IDs along with subjects and times.
  EXPECT_EQ(a.at({"value"}), b.at({"value"}));
  const std::string day = "/me/calendarView?startDateTime=2024-06-03T00:00:00&endDateTime=2024-06-04T00:00:00"
                          "&%24select=subject,start,end";
  EXPECT_EQ(one.client().get(day).at({"value"}), two.client().get(day).at({"value"}));
}

}  // namespace
}  // namespace velmora::sandbox::testing
