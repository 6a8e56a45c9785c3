/*
 * Checks how BulkRequests turns message ids and one BulkChange into the numbered entries of a
 * Graph batch, comparing the JSON form or the fields of each entry. Moving, marking and deleting
 * need nothing from Graph, so those tests use a client whose root accepts no connection, and a
 * stray request would not go unnoticed. Categorizing depends on what each message already carries,
 * so that test runs against a GraphDouble, which must be given its answers and started before its
 * root goes into the Endpoint.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "graph/client.h"
#include "graph/mail.h"
#include "json/writer.h"

namespace velmora::graph {
namespace {

// A client that must never be asked anything: its root refuses connections.
Client idleClient() {
  // Only defaultRoot is set here, so these tests do not read GRAPH_API_URL.
  Endpoint endpoint;
  endpoint.defaultRoot = "http://127.0.0.1:1/v1.0";
  return Client("tok", endpoint);
}

TEST(BulkRequests, OneRequestPerIDNumberedFromZero) {
  struct Case {
    const char* name;
    BulkChange change;
    std::string want;
  };
  // Shared by the rows whose entries carry a body; the delete row expects neither body nor
  // headers.
  const std::string headers = R"("headers":{"Content-Type":"application/json"})";
  // The two ids hold characters that would break a URL path: "AAMk/x=?" must come out as
  // AAMk%2Fx=%3F, with the equals sign left alone, and "b c" as b%20c. The destination travels in
  // the body, so its blank stays as it is.
  const Case cases[] = {
      {"move", {.Action = "move", .Destination = "Archive 2", .Categories = {}},
       R"([{"id":"0","method":"POST","url":"/me/messages/AAMk%2Fx=%3F/move","body":{"destinationId":"Archive 2"},)" +
           headers +
           R"(},{"id":"1","method":"POST","url":"/me/messages/b%20c/move","body":{"destinationId":"Archive 2"},)" +
           headers + "}]"},
      {"read", {.Action = "read", .Destination = "", .IsRead = true, .Categories = {}},
       R"([{"id":"0","method":"PATCH","url":"/me/messages/AAMk%2Fx=%3F","body":{"isRead":true},)" + headers +
           R"(},{"id":"1","method":"PATCH","url":"/me/messages/b%20c","body":{"isRead":true},)" + headers + "}]"},
      {"unread", {.Action = "read", .Destination = "", .IsRead = false, .Categories = {}},
       R"([{"id":"0","method":"PATCH","url":"/me/messages/AAMk%2Fx=%3F","body":{"isRead":false},)" + headers +
           R"(},{"id":"1","method":"PATCH","url":"/me/messages/b%20c","body":{"isRead":false},)" + headers + "}]"},
      {"delete", {.Action = "delete", .Destination = "", .Categories = {}},
       R"([{"id":"0","method":"DELETE","url":"/me/messages/AAMk%2Fx=%3F"},)"
       R"({"id":"1","method":"DELETE","url":"/me/messages/b%20c"}])"},
  };
  const Client client = idleClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::toJson(Mail(client).BulkRequests({"AAMk/x=?", "b c"}, c.change)), c.want);
  }
}

TEST(BulkRequests, NumbersRunOverTheWholeList) {
  std::vector<std::string> ids;
  // Graph takes at most 20 requests in one batch, so 45 ids need three; numbering that began again
  // in each batch would fail here at index 20.
  for (int i = 0; i < 45; ++i) ids.push_back(std::string("m").append(std::to_string(i)));
  const Client client = idleClient();
  const auto requests = Mail(client).BulkRequests(ids, {.Action = "delete", .Destination = "", .Categories = {}});
  // An assertion rather than an expectation, because the loop below indexes up to 44.
  ASSERT_EQ(requests.size(), 45u);
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(requests[i].ID, std::to_string(i));
    EXPECT_EQ(requests[i].URL, "/me/messages/m" + std::to_string(i));
  }
}

TEST(BulkRequests, CategorizeReadsEachMessageAndSendsItsNewCategories) {
  doubles::GraphDouble graph;
  graph.answer("GET", "/me/messages/m1", doubles::Answer(200, R"({"id":"m1","categories":["Red","Blue"]})"));
  // No categories key at all: the callback then gets an empty list, and the entry for m2 carries
  // Green alone.
  graph.answer("GET", "/me/messages/m2", doubles::Answer(200, R"({"id":"m2"})"));
  graph.start();
  Endpoint endpoint;
  endpoint.defaultRoot = graph.root();
  const Client client("tok", endpoint);
  BulkChange change{.Action = "categorize", .Destination = "", .Categories = {}};
  // The callback returns the complete new list, not just the addition, since the PATCH body
  // replaces what the message had.
  change.Categories = [](const std::vector<std::string>& current) {
    std::vector<std::string> next = current;
    next.push_back("Green");
    return next;
  };
  std::vector<std::size_t> reads;
  // The last argument is called with the running count of messages read, here 1 and then 2.
  const auto requests = Mail(client).BulkRequests({"m1", "m2"}, change, [&](std::size_t n) { reads.push_back(n); });
  EXPECT_EQ(json::toJson(requests),
            R"([{"id":"0","method":"PATCH","url":"/me/messages/m1","body":{"categories":["Red","Blue","Green"]},)"
            R"("headers":{"Content-Type":"application/json"}},)"
            R"({"id":"1","method":"PATCH","url":"/me/messages/m2","body":{"categories":["Green"]},)"
            R"("headers":{"Content-Type":"application/json"}}])");
  EXPECT_EQ(reads, (std::vector<std::size_t>{1, 2}));
  // Just the two reads reach the double; the PATCH entries are returned to the caller, not sent.
  EXPECT_EQ(graph.requests().size(), 2u);
}

TEST(BulkRequests, RefusesAnUnknownAction) {
  const Client client = idleClient();
  try {
    Mail(client).BulkRequests({"m1"}, {.Action = "archive", .Destination = "", .Categories = {}});
    FAIL() << "no error";
  } catch (const support::Error& e) {
    EXPECT_STREQ(e.what(), "unknown bulk action: archive");
  }
}

}  // namespace
}  // namespace velmora::graph
