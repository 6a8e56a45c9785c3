/*
 * Tests how long Graph results are collected page by page and how batches are split and put
 * together again. Most cursor and delta tests use in-memory fetchers such as Chain, whose page
 * URLs carry their own index, so the items, links and fetch counts can be worked out by hand. The
 * others go through a Client to a GraphDouble that is found through GRAPH_API_URL, which must be
 * set before the first request and is cleared afterwards so that it does not reach the next test.
 */
#include "graph/paging.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "graph/request.h"
#include "unit/graph/test_endpoint.h"

namespace velmora::graph {
namespace {

using doubles::Answer;

Message message(std::string id) {
  Message m;
  m.ID = std::move(id);
  return m;
}

// A chain of pages "p0", "p1", ... of the given sizes; the last links on when moreAfter.
struct Chain {
  std::vector<int> sizes;
  // Makes the last page link to one that sizes does not hold, for walks that must be stopped by
  // the page bound.
  bool moreAfter = false;
  int fetched = 0;

  // The digits after "p" are the page index and item IDs are the URL plus a position, so "p1-49"
  // is the 50th item of the second page. A URL past the end of sizes must not be fetched, since
  // the index is not checked.
  pageResponse<Message> operator()(const std::string& url) {
    ++fetched;
    const int index = std::stoi(url.substr(1));
    pageResponse<Message> page;
    for (int i = 0; i < sizes[static_cast<std::size_t>(index)]; ++i) {
      page.Value.push_back(message(url + "-" + std::to_string(i)));
    }
    if (index + 1 < static_cast<int>(sizes.size()) || moreAfter) page.NextLink = "p" + std::to_string(index + 1);
    return page;
  }
};

TEST(PaginateCursorTest, FollowsNextLinksUntilTheLimitOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<int> sizes;
    bool moreAfter;
    int limit;
    int wantFetched;
    // Compared before back() is called below, which needs at least one item.
    std::size_t wantItems;
    std::string wantLast;  // ID of the last item
  };
  // With limit 150, page p0 gives 100 items and p1 the other 50, so the last is "p1-49" and p2 is
  // not fetched. A limit met exactly ends the walk without following the next link. The last row
  // has 1000 pages and no further link, which is still allowed.
  const Case cases[] = {
      {"limit 5 against a page of 10", {10, 10}, false, 5, 1, 5, "p0-4"},
      {"limit 150 over pages of 100", {100, 100, 100}, false, 150, 2, 150, "p1-49"},
      {"limit met exactly by a page", {100, 100}, false, 100, 1, 100, "p0-99"},
      {"limit 0 walks every page", {100, 100, 50}, false, 0, 3, 250, "p2-49"},
      {"negative limit walks every page", {100, 100, 50}, false, -1, 3, 250, "p2-49"},
      {"limit above what there is", {3}, false, 25, 1, 3, "p0-2"},
      {"exactly 1000 pages", std::vector<int>(1000, 1), false, 0, 1000, 1000, "p999-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain{c.sizes, c.moreAfter};
    // Passed by reference so that the fetches are counted in this chain and not in a copy.
    const auto items = paginateCursor<Message>("p0", c.limit, std::ref(chain));
    EXPECT_EQ(chain.fetched, c.wantFetched);
    ASSERT_EQ(items.size(), c.wantItems);
    EXPECT_EQ(items.back().ID, c.wantLast);
  }
}

TEST(WalkCursorTest, LeavesWhereTheNextItemIsAndGoesOnFromThere) {
  struct Case {
    const char* name;
    std::vector<int> sizes;
    WalkPlace from;  // where the walk starts (an empty url: at "p0")
    int limit;
    std::vector<std::string> wantItems;  // first and last ID taken
    // An empty place means that nothing is left. Otherwise url is the page holding the next item
    // and skip the number of its items already taken.
    WalkPlace wantLeft;
  };
  // A walk that ends with its page leaves the next page with skip 0, not the old page with skip 5.
  // Starting at p0 with skip 3 and limit 4 takes p0-3, p0-4, p1-0 and p1-1, which leaves p1 with
  // skip 2. A skip of 9 on a page of 5 takes nothing and uses up none of the limit.
  const std::vector<Case> cases = {
      {"stops inside a page", {5, 5}, {}, 3, {"p0-0", "p0-2"}, {"p0", 3}},
      {"stops at a page's end", {5, 5}, {}, 5, {"p0-0", "p0-4"}, {"p1", 0}},
      {"stops at the collection's end", {5, 5}, {}, 10, {"p0-0", "p1-4"}, {}},
      {"runs out before its limit", {5, 5}, {}, 25, {"p0-0", "p1-4"}, {}},
      {"goes on inside a page", {5, 5}, {"p0", 3}, 4, {"p0-3", "p1-1"}, {"p1", 2}},
      {"goes on from a next link", {5, 5}, {"p1", 0}, 2, {"p1-0", "p1-1"}, {"p1", 2}},
      {"a skip past the page takes nothing of it", {5, 5}, {"p0", 9}, 2, {"p1-0", "p1-1"}, {"p1", 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain{c.sizes};
    // Read as the starting point and then overwritten with the place reached, so the row's own
    // value is copied first.
    WalkPlace place = c.from;
    std::vector<std::string> taken;
    walkCursor(
        "p0", c.limit, [&chain](const std::string& url, Ahead) { return chain(url); },
        [&taken](pageResponse<Message>& page, std::size_t from, std::size_t n) {
          for (std::size_t i = from; i < from + n; ++i) taken.push_back(page.Value[i].ID);
        },
        &place);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), c.wantItems.front());
    EXPECT_EQ(taken.back(), c.wantItems.back());
    EXPECT_EQ(place.url, c.wantLeft.url);
    EXPECT_EQ(place.skip, c.wantLeft.skip);
  }
}

TEST(PaginateCursorTest, AnEmptyCollectionIsAbsent) {
  Chain chain{{0}};
  const auto items = paginateCursor<Message>("p0", 25, std::ref(chain));
  // A collection whose one page is empty gives a null list, written as null and not as [].
  EXPECT_TRUE(items.null());
  EXPECT_EQ(json::toJson(items), "null");
}

TEST(PaginateCursorTest, FailuresDropWhatWasCollected) {
  struct Case {
    const char* name;
    PageFetcher<Message> fetch;
    std::string want;
    int wantFetched;
  };
  int fetched = 0;
  // Its 1000th page links to "p1000", which the walk must refuse before fetching, as sizes ends at
  // index 999.
  Chain endless{std::vector<int>(1000, 1), true};
  const Case cases[] = {
      {"a 1000th page that still links on", std::ref(endless), "pagination exceeded 1000 pages", 1000},
      {"a failing second page",
       [&](const std::string& url) -> pageResponse<Message> {
         ++fetched;
         if (url == "p1") throw support::Error("graph api error 500: boom");
         return {json::List<Message>{message("a")}, "p1"};
       },
       "graph api error 500: boom", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Limit 0 means no limit, so the walk can end only through the error under test. The
      // exception replaces the result, and the items of earlier pages are not returned.
      paginateCursor<Message>("p0", 0, c.fetch);
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_STREQ(e.what(), c.want.c_str());
    }
  }
  // One row uses each counter, so the totals can be checked after the loop.
  EXPECT_EQ(endless.fetched, 1000);
  EXPECT_EQ(fetched, 2);
}

TEST(PaginateDeltaTest, CollectsEveryEntryAndTheLastDeltaLink) {
  struct Page {
    int entries;
    std::string deltaLink;
  };
  struct Case {
    const char* name;
    std::vector<Page> pages;
    std::size_t wantEntries;
    std::string wantLink;
  };
  // An empty deltaLink plays a page that carries none. In the second row the final page has no
  // link, and it must not wipe out "d-second" from the page before.
  const Case cases[] = {
      {"link on the last page only", {{2, ""}, {2, ""}, {1, "d-last"}}, 5, "d-last"},
      {"the last non-empty link wins", {{1, "d-first"}, {1, "d-second"}, {1, ""}}, 3, "d-second"},
      {"no link at all", {{1, ""}, {0, ""}}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = paginateDelta("p0", [&](const std::string& url) {
      const auto index = static_cast<std::size_t>(std::stoi(url.substr(1)));
      deltaMessagesResponse page;
      for (int i = 0; i < c.pages[index].entries; ++i) page.Value.push_back(deltaMessage{});
      page.DeltaLink = c.pages[index].deltaLink;
      if (index + 1 < c.pages.size()) page.NextLink = "p" + std::to_string(index + 1);
      return page;
    });
    EXPECT_EQ(result.Entries.size(), c.wantEntries);
    EXPECT_EQ(result.DeltaLink, c.wantLink);
  }
}

TEST(PaginateDeltaTest, StopsAtThePageBound) {
  int fetched = 0;
  try {
    // The page links to itself and also carries a delta link. As 1000 fetches follow, a delta link
    // alone does not end the walk.
    paginateDelta("p", [&](const std::string&) {
      ++fetched;
      return deltaMessagesResponse{{}, "p", "d"};
    });
    FAIL() << "no error";
  } catch (const support::Error& e) {
    EXPECT_STREQ(e.what(), "pagination exceeded 1000 pages");
  }
  EXPECT_EQ(fetched, 1000);
}

TEST(PaginateDeltaTest, WalksTheDoublesDeltaPagesThroughTheClient) {
  doubles::GraphDouble graph;
  graph.delta("/me/mailFolders/inbox/messages/delta",
              {{{R"({"id":"a","subject":"A"})", R"({"id":"b","@removed":{"reason":"deleted"}})"}, ""},
               {{R"({"id":"c"})"}, "https://graph.example/delta?token=42"}});
  graph.start();
  // The endpoint looks the variable up when it is asked for the root, and the double's root is
  // taken after start().
  setenv("GRAPH_API_URL", graph.root().c_str(), 1);
  const Client client("tok", environmentEndpoint());
  const auto result = paginateDelta("/me/mailFolders/inbox/messages/delta", [&](const std::string& url) {
    deltaMessagesResponse page;
    client.Do("GET", url, kNoBody, page);
    return page;
  });
  // Cleared before the assertions, because a failed ASSERT returns from the test at once.
  unsetenv("GRAPH_API_URL");
  ASSERT_EQ(result.Entries.size(), 3u);
  EXPECT_EQ(result.Entries[1].ID, "b");
  ASSERT_TRUE(result.Entries[1].Removed.has_value());
  EXPECT_EQ(result.Entries[1].Removed->Reason, "deleted");
  EXPECT_EQ(result.DeltaLink, "https://graph.example/delta?token=42");
  const auto seen = graph.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The test gave the double no next link; the double adds one to its first page, and this is the
  // request that followed it.
  EXPECT_EQ(seen[1].target, "/v1.0/me/mailFolders/inbox/messages/delta?%24skiptoken=1");
}

// Runs a client against a double that answers the inner requests of a batch one by one. GoogleTest
// builds a new fixture for each test, so recorded requests and queued answers do not carry over
// from one test to another.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.batch([](const doubles::BatchItem& item) {
      // One known path fails, and any other inner request succeeds with an empty body.
      if (item.url == "/me/messages/missing") return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(204, "");
    });
    graph_.start();
    setenv("GRAPH_API_URL", graph_.root().c_str(), 1);
  }
  void TearDown() override { unsetenv("GRAPH_API_URL"); }

  // IDs count up from "0" and equal the request's position, which lets tests match answers to
  // requests by index.
  static std::vector<BatchRequest> deletes(int n) {
    std::vector<BatchRequest> requests;
    for (int i = 0; i < n; ++i) {
      requests.push_back({std::to_string(i), "DELETE", "/me/messages/m" + std::to_string(i), {}, {}});
    }
    return requests;
  }

  // The number of inner requests in each recorded "/$batch" call.
  std::vector<std::size_t> chunkSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& r : graph_.requests()) {
      // The sizes are read from the bodies that were sent, so they show the real split and not
      // what the client reports.
      batchRequestBody body;
      json::decode(r.body, body);
      sizes.push_back(body.Requests.size());
    }
    return sizes;
  }

  doubles::GraphDouble graph_;
  // Built before SetUp sets GRAPH_API_URL. That works because the endpoint's override reads the
  // variable when called, not when it is made.
  Client client_{"tok", environmentEndpoint()};
};

TEST_F(BatchTest, SendsChunksOfTwenty) {
  struct Case {
    int requests;
    std::vector<std::size_t> wantChunks;
  };
  // 45 requests go out as 20, 20 and 5, while an empty list makes no call at all.
  const Case cases[] = {{0, {}}, {20, {20}}, {21, {20, 1}}, {45, {20, 20, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requests);
    // The rows share one double; without this the chunks of earlier rows would be counted again.
    graph_.clearRequests();
    const auto responses = client_.BatchExecute(deletes(c.requests));
    EXPECT_EQ(chunkSizes(), c.wantChunks);
    ASSERT_EQ(responses.size(), static_cast<std::size_t>(c.requests));
    // No requests give a null list, not an empty one.
    EXPECT_EQ(responses.null(), c.requests == 0);
    for (int i = 0; i < c.requests; ++i) EXPECT_EQ(responses[static_cast<std::size_t>(i)].ID, std::to_string(i));
  }
}

TEST_F(BatchTest, SendsTheRequestsAsGraphExpectsThem) {
  std::vector<BatchRequest> requests = deletes(1);
  requests.push_back({"1", "PATCH", "/me/messages/m1", json::Object{{"isRead", true}}, {{"Content-Type", "application/json"}}});
  client_.BatchExecute(requests);
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1.0/$batch");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The DELETE has neither body nor headers, and its JSON leaves both members out.
  EXPECT_EQ(seen[0].body,
            R"({"requests":[{"id":"0","method":"DELETE","url":"/me/messages/m0"},)"
            R"({"id":"1","method":"PATCH","url":"/me/messages/m1","body":{"isRead":true},"headers":{"Content-Type":"application/json"}}]})");
}

TEST_F(BatchTest, ReportsInnerFailuresWithoutFailing) {
  auto requests = deletes(2);
  requests[1].URL = "/me/messages/missing";
  const auto responses = client_.BatchExecute(requests);
  // A failed inner request is an ordinary answer with its own status and error body; the batch
  // call itself does not throw.
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].Status, 204);
  EXPECT_TRUE(responses[0].Body.text.empty());
  EXPECT_EQ(responses[1].Status, 404);
  EXPECT_EQ(responses[1].Body.text, R"({"error":{"code":"ErrorItemNotFound","message":"not found"}})");
}

TEST_F(BatchTest, OutcomesKeepIdsAndStatusesInGraphsOrder) {
  auto requests = deletes(25);
  // Index 21 falls in the second chunk, as its second request, so the check also covers answers
  // joined across chunks.
  requests[21].URL = "/me/messages/missing";
  const auto full = client_.BatchExecute(requests);
  // Sends the same requests again but collects the slimmer BatchOutcome, which must agree with the
  // full responses position by position.
  const auto outcomes = client_.BatchExecute<BatchOutcome>(requests);
  ASSERT_EQ(outcomes.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(outcomes[i].ID, full[i].ID);
    EXPECT_EQ(outcomes[i].Status, full[i].Status);
  }
  EXPECT_EQ(outcomes[21].Status, 404);
  EXPECT_TRUE(client_.BatchExecute<BatchOutcome>({}).null());
}

TEST_F(BatchTest, AFailingSecondChunkReturnsOnlyItsError) {
  // The empty entry leaves the first call to the batch handler, and the 503 goes to the second.
  graph_.queue({std::nullopt, doubles::graphError(503, "ServiceUnavailable", "try later")});
  try {
    client_.BatchExecute(deletes(45));
    FAIL() << "no error";
  } catch (const support::Error& e) {
    EXPECT_STREQ(e.what(), R"(graph api error 503: {"error":{"code":"ServiceUnavailable","message":"try later"}})");
  }
  // 45 requests would need three calls. The failing second one is recorded and the third is not
  // sent.
  EXPECT_EQ(chunkSizes(), (std::vector<std::size_t>{20, 20}));
}

TEST(BatchOrderTest, KeepsGraphsOrderOfAnswers) {
  doubles::GraphDouble graph;
  // The path is matched as a pattern, so the dollar sign is escaped to stand for itself.
  graph.answer("POST", "/\\$batch",
               Answer(200, R"({"responses":[{"id":"2","status":204},{"id":"0","status":204},{"id":"1","status":404}]})"));
  graph.start();
  setenv("GRAPH_API_URL", graph.root().c_str(), 1);
  std::vector<BatchRequest> requests;
  for (const char* id : {"0", "1", "2"}) requests.push_back({id, "DELETE", std::string("/me/messages/") + id, {}, {}});
  const auto responses = Client("tok", environmentEndpoint()).BatchExecute(requests);
  unsetenv("GRAPH_API_URL");
  ASSERT_EQ(responses.size(), 3u);
  // Requests went out as 0, 1, 2 and the answers stay as 2, 0, 1. Callers have to match them by
  // ID, not by position.
  EXPECT_EQ(responses[0].ID, "2");
  EXPECT_EQ(responses[1].ID, "0");
  EXPECT_EQ(responses[2].ID, "1");
}

}  // namespace
}  // namespace velmora::graph
