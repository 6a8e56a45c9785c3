/*
 * Checks how an action name and a list of message IDs become numbered requests. The first test
 * compares the JSON text of the whole result, which pins method, escaped URL, body, headers and
 * key order together. The others check numbering over a longer list and the error for an unknown
 * action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/mail_bulk.h"
#include "json/writer.h"

namespace velmora::commands {
namespace {

// A client that must never be asked anything: its root refuses connections.
graph::Client idleClient() { return graph::Client("tok", graph::Endpoint{"http://127.0.0.1:1/v1.0", {}}); }

// Each ID is escaped as one path segment: "AAMk/x=?" becomes "AAMk%2Fx=%3F" and "b c" becomes
// "b%20c". Left unescaped, the slash would split the path and the question mark would start a
// query.
TEST(BuildBulkRequests, OneRequestPerIDNumberedFromZero) {
  struct Case {
    const char* action;
    // Inverts the body of "read": true sends isRead false, false sends isRead true.
    bool markUnread;
    std::string want;
  };
  // Expected after the body in requests that have one; a delete carries neither body nor headers.
  const std::string headers = R"("headers":{"Content-Type":"application/json"})";
  const Case cases[] = {
      {"move", false,
       R"([{"id":"0","method":"POST","url":"/me/messages/AAMk%2Fx=%3F/move","body":{"destinationId":"Archive 2"},)" +
           headers +
           R"(},{"id":"1","method":"POST","url":"/me/messages/b%20c/move","body":{"destinationId":"Archive 2"},)" +
           headers + "}]"},
      {"read", false,
       R"([{"id":"0","method":"PATCH","url":"/me/messages/AAMk%2Fx=%3F","body":{"isRead":true},)" + headers +
           R"(},{"id":"1","method":"PATCH","url":"/me/messages/b%20c","body":{"isRead":true},)" + headers + "}]"},
      {"read", true,
       R"([{"id":"0","method":"PATCH","url":"/me/messages/AAMk%2Fx=%3F","body":{"isRead":false},)" + headers +
           R"(},{"id":"1","method":"PATCH","url":"/me/messages/b%20c","body":{"isRead":false},)" + headers + "}]"},
      {"delete", false,
       R"([{"id":"0","method":"DELETE","url":"/me/messages/AAMk%2Fx=%3F"},)"
       R"({"id":"1","method":"DELETE","url":"/me/messages/b%20c"}])"},
  };
  const auto client = idleClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.markUnread ? " unread" : ""));
    // The destination and both lists are passed in each case, so the expected text also shows that
    // an action leaves out arguments it doesn't use: "Archive 2" appears for move alone.
    const auto requests =
        buildBulkRequests(c.action, {"AAMk/x=?", "b c"}, client, "Archive 2", {"A"}, {"B"}, c.markUnread);
    EXPECT_EQ(json::toJson(requests), c.want);
  }
}

// The numbers run from 0 to 44 without restarting, so a request's number is also its index in the
// ID list.
TEST(BuildBulkRequests, NumbersRunOverTheWholeList) {
  std::vector<std::string> ids;
  for (int i = 0; i < 45; ++i) ids.push_back("m" + std::to_string(i));
  const auto requests = buildBulkRequests("delete", ids, idleClient(), "", {}, {}, false);
  // Stops the test on a wrong size, since the loop indexes up to 44.
  ASSERT_EQ(requests.size(), 45u);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(requests[i].ID, std::to_string(i));
    EXPECT_EQ(requests[i].URL, "/me/messages/m" + std::to_string(i));
  }
}

// An unknown action must throw, naming the action, rather than yield an empty list that would look
// like success.
TEST(BuildBulkRequests, RefusesAnUnknownAction) {
  try {
    buildBulkRequests("archive", {"m1"}, idleClient(), "", {}, {}, false);
    FAIL() << "no error";
  } catch (const support::Error& e) {
    EXPECT_STREQ(e.what(), "unknown bulk action: archive");
  }
}

}  // namespace
}  // namespace velmora::commands
