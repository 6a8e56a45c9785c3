// Delta queries report a folder's content first, then exactly what changed.

#include <gtest/gtest.h>

#include <set>

#include "sandbox/client.h"
#include "sandbox/odata.h"

namespace velmora::sandbox::testing {
namespace {

// Follows delta queries over a mail folder and checks that a first pass lists the content and
// later passes list only the changes since their link. sync fetches page after page, sorts the
// entries into changed and removed, and returns them in a Pass with the link that starts the next
// pass. The tests chain these passes, making changes through ordinary message requests in between,
// so the order of requests and passes decides what each link must report.
struct Pass {
  std::vector<json::Object> changed;
  std::vector<std::string> removed;
  std::string deltaLink;
  int pages = 0;
};

// One delta pass from url (a path below the root or an absolute link) to its delta link.
Pass sync(Client& c, std::string url, const httplib::Headers& headers = {}) {
  Pass p;
  while (!url.empty()) {
    // Links from the service are absolute, while send wants the part below the host, so the link
    // is cut from /v1.0 on. A relative path goes through get, which adds /v1.0 itself.
    const Reply r = url.rfind("http", 0) == 0 ? c.send("GET", url.substr(url.find("/v1.0")), "", "", headers)
                                               : c.get(url, headers);
    EXPECT_EQ(r.status, 200) << r.body;
    // EXPECT_EQ does not leave the function, so a failed page ends the pass here, uncounted and
    // with deltaLink still empty.
    if (r.status != 200) break;
    ++p.pages;
    for (const auto& v : r.items()) {
      const auto& entry = v.as<json::Object>();
      // A removed entry is told apart by its @removed member, and only its ID is kept.
      if (entry.count("@removed") != 0) {
        p.removed.push_back(entry.at("id").as<std::string>());
      } else {
        p.changed.push_back(entry);
      }
    }
    // A next link means more pages follow. Without one the loop ends, and the delta link is taken
    // from that last page.
    url = r.text({"@odata.nextLink"});
    if (url.empty()) p.deltaLink = r.text({"@odata.deltaLink"});
  }
  return p;
}

std::string id(const json::Object& o) { return o.at("id").as<std::string>(); }

TEST(SandboxDelta, ReportsTheContentThenExactlyTheChanges) {
  Fixture f;
  Client& c = f.client();
  const Pass initial = sync(c, "/me/mailFolders/inbox/messages/delta");
  // The folder's own item count serves as an independent figure to check the delta pass against.
  const size_t inboxCount = static_cast<size_t>(c.get("/me/mailFolders/inbox").at({"totalItemCount"}).as<std::int64_t>());
  EXPECT_EQ(initial.changed.size(), inboxCount);
  EXPECT_TRUE(initial.removed.empty());
  // Adding 9 before dividing rounds up: 23 messages would give 32 / 10 = 3 pages, and 20 would
  // give 29 / 10 = 2.
  EXPECT_EQ(initial.pages, static_cast<int>((inboxCount + 9) / 10)) << "pages of 10";
  ASSERT_FALSE(initial.deltaLink.empty());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // link must carry the port the service really listens on.
  EXPECT_EQ(initial.deltaLink.rfind("http://127.0.0.1:" + std::to_string(f.port()) + "/v1.0/me/mailFolders/inbox/messages/delta?", 0), 0U);

  // Nothing changed yet: an empty pass with a new link.
  const Pass quiet = sync(c, initial.deltaLink);
  EXPECT_TRUE(quiet.changed.empty());
  EXPECT_TRUE(quiet.removed.empty());
  EXPECT_FALSE(quiet.deltaLink.empty());

  // Three changes: one message moved out, one marked read, one new arrival.
  const std::string movedOut = id(initial.changed[0]);
  const std::string markedRead = id(initial.changed[1]);
  ASSERT_EQ(c.post(path("/me/messages/", movedOut, "/move"), R"({"destinationId":"archive"})").status, 201);
  ASSERT_EQ(c.patch(path("/me/messages/", markedRead), R"({"isRead":true})").status, 200);
  // Addressed to the signed-in user, so the message arrives in the inbox being followed. No copy
  // is kept in the sent items.
  ASSERT_EQ(c.post("/me/sendMail", R"({"message":{"subject":"Arrival","toRecipients":[{"emailAddress":
      {"address":"dana.whitfield@larkspur.example"}}]},"saveToSentItems":false})").status, 202);
  // A change elsewhere is not reported.
  ASSERT_EQ(c.patch(path("/me/messages/", c.get("/me/mailFolders/archive/messages?%24top=1").text({"value", "0", "id"})),
                    R"({"categories":["x"]})").status, 200);

  const Pass changes = sync(c, quiet.deltaLink);
  // The moved message still exists in the archive, but for the inbox it counts as removed.
  EXPECT_EQ(changes.removed, std::vector<std::string>{movedOut});
  ASSERT_EQ(changes.changed.size(), 2U);
  // The message marked read is expected before the new arrival, matching the order in which the
  // two changes were made.
  EXPECT_EQ(id(changes.changed[0]), markedRead);
  EXPECT_EQ(changes.changed[0].at("isRead"), json::Value(true));
  EXPECT_EQ(changes.changed[1].at("subject"), json::Value("Arrival"));

  // The earlier link still reports everything since its own pass.
  const Pass fromQuiet = sync(c, quiet.deltaLink);
  EXPECT_EQ(fromQuiet.removed.size(), 1U);
  EXPECT_EQ(fromQuiet.changed.size(), 2U);
  // The newest link reports nothing.
  const Pass after = sync(c, changes.deltaLink);
  EXPECT_TRUE(after.changed.empty());
  EXPECT_TRUE(after.removed.empty());
}

TEST(SandboxDelta, AMessageAddedAndRemovedBetweenPassesIsNotReported) {
  Fixture f;
  Client& c = f.client();
  const Pass initial = sync(c, "/me/mailFolders/drafts/messages/delta");
  // Created and deleted after the first link was issued and before it is used, so neither step may
  // show up in the next pass.
  const Reply draft = c.post("/me/messages", R"({"subject":"short-lived"})");
  ASSERT_EQ(draft.status, 201);
  ASSERT_EQ(c.del(path("/me/messages/", draft.text({"id"}))).status, 204);
  const Pass changes = sync(c, initial.deltaLink);
  EXPECT_TRUE(changes.changed.empty());
  EXPECT_TRUE(changes.removed.empty());
}

TEST(SandboxDelta, KeepsTheSelectOfTheSynchronisation) {
  Fixture f;
  Client& c = f.client();
  // A page size of 200 is asked for so that the inbox fits on one page, where the default of 10
  // could split it.
  const Pass initial = sync(c, "/me/mailFolders/inbox/messages/delta?%24select=subject,isRead",
                            {{"Prefer", "odata.maxpagesize=200"}});
  EXPECT_EQ(initial.pages, 1);
  ASSERT_FALSE(initial.changed.empty());
  EXPECT_EQ(initial.changed[0].count("body"), 0U);
  EXPECT_EQ(initial.changed[0].count("subject"), 1U);
  ASSERT_EQ(c.patch(path("/me/messages/", id(initial.changed[0])), R"({"isRead":false})").status, 200);
  // Neither the field selection nor the header is passed again, so the link itself has to carry
  // the selection.
  const Pass changes = sync(c, initial.deltaLink);
  ASSERT_EQ(changes.changed.size(), 1U);
  EXPECT_EQ(changes.changed[0].count("body"), 0U);
  EXPECT_EQ(changes.changed[0].count("isRead"), 1U);
}

TEST(SandboxDelta, RefusesTokensItDidNotIssue) {
  Fixture f;
  Client& c = f.client();
  const Reply forged = c.get("/me/mailFolders/inbox/messages/delta?%24deltatoken=bm90LWEtdG9rZW4");
  EXPECT_EQ(forged.status, 400);
  EXPECT_EQ(forged.errorCode(), "ErrorInvalidSyncStateData");
  // A link of one folder used on another.
  const Pass drafts = sync(c, "/me/mailFolders/drafts/messages/delta");
  // Takes the link from its token parameter on, still percent-encoded. If the parameter were
  // missing, find would return npos and substr would throw.
  const std::string token = drafts.deltaLink.substr(drafts.deltaLink.find("%24deltatoken="));
  // The token was really issued by this service, so the refusal here must come from its use on
  // another folder.
  EXPECT_EQ(c.get("/me/mailFolders/inbox/messages/delta?" + token).status, 400);
}

}  // namespace
}  // namespace velmora::sandbox::testing
