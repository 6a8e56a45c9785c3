// Client::Walk against the Graph double: the requests it sends (never a page
// past the limit or the bound, even fetched ahead), throttling of a page fetched
// ahead, delta walks, consumers that fail; and reading a next link from the end
// of a page.

#include "graph/walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "unit/graph/test_endpoint.h"

namespace velmora::graph {
namespace {

using namespace std::chrono_literals;
using doubles::Answer;

// IDs run from "m0" to "m" and n-1, so the last ID a walk hands on tells how far it got.
std::vector<std::string> items(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(R"({"id":"m)" + std::to_string(i) + R"(","isRead":true})");
  return out;
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 95 is a multiple of neither 10 nor 30, so walks with those page sizes end on a short page:
    // ten pages of 10 with 5 in the last, or four pages of 30 with 5 in the last.
    graph_.collection("/me/messages", items(95));
    graph_.start();
    setenv("GRAPH_API_URL", graph_.root().c_str(), 1);
    // Notes the waits instead of sleeping, so the tests can ask for waits of several seconds
    // without taking that long, and can check their exact order.
    client_.setSleeper([this](std::chrono::seconds s) { sleeps_.push_back(s); });
  }
  void TearDown() override { unsetenv("GRAPH_API_URL"); }

  // The IDs a walk handed on, in order.
  std::vector<std::string> walk(const std::string& firstURL, std::int64_t limit) {
    std::vector<std::string> ids;
    // The callback keeps whatever it gets and doesn't cut anything itself, so the number of IDs
    // shows whether Walk trimmed the last page to the limit.
    client_.Walk<Message>(firstURL, limit, [&ids](const json::Items<Message>& page) {
      for (std::size_t i = 0; i < page.size(); ++i) ids.push_back(page.get(i).ID);
    });
    return ids;
  }

  // Declared before client_, so the client goes first on destruction, while the server it talks to
  // is still there.
  doubles::GraphDouble graph_;
  Client client_{"tok", environmentEndpoint()};
  std::vector<std::chrono::seconds> sleeps_;
};

TEST_F(WalkTest, SendsOneRequestPerPageItTakesAndNoMore) {
  struct Case {
    const char* name;
    int top;  // page size the double serves
    std::int64_t limit;
    std::size_t wantItems;
    std::size_t wantRequests;
  };
  // Since pages are fetched ahead, the request count matters as much as the items. Limit 25 with
  // pages of 10 takes 10, 10 and 5 and sends three requests. Limit 20 is met by two full pages,
  // and the third may not be asked for although the second links to it.
  const Case cases[] = {
      {"no limit, pages of 10", 10, 0, 95, 10},
      {"no limit, pages of 100", 100, 0, 95, 1},
      {"a limit met inside the third page", 10, 25, 25, 3},
      {"a limit met by the second page exactly", 10, 20, 20, 2},
      {"a limit met by the first page", 10, 10, 10, 1},
      {"a limit above what there is", 10, 500, 95, 10},
      {"a negative limit", 30, -1, 95, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const auto ids = walk("/me/messages?%24top=" + std::to_string(c.top), c.limit);
    ASSERT_EQ(ids.size(), c.wantItems);
    EXPECT_EQ(ids.back(), "m" + std::to_string(c.wantItems - 1));
    EXPECT_EQ(graph_.requests().size(), c.wantRequests);
  }
  // Checked after the whole table: the walks, including their pages fetched ahead, went over a
  // single connection.
  EXPECT_EQ(graph_.connections(), 1u);
}

TEST_F(WalkTest, AThrottledPageFetchedAheadIsRetriedAfterItsWait) {
  struct Case {
    const char* name;
    std::vector<std::optional<Answer>> queued;  // answers to the requests in turn
    std::string wantError;
    std::vector<std::chrono::seconds> wantSleeps;
    std::size_t wantRequests;
  };
  // The empty first entry lets page one through, so the throttled answers hit page two. Ten pages
  // and one retry make 11 requests, two retries make 12. The third throttling in a row ends the
  // walk: one request for page one and three for page two make 4, and the 9 seconds appear in the
  // error but are not slept.
  const Case cases[] = {
      {"once", {std::nullopt, doubles::throttled("5")}, "", {5s}, 11},
      {"twice", {std::nullopt, doubles::throttled("5"), doubles::throttled("7")}, "", {5s, 7s}, 12},
      {"three times",
       {std::nullopt, doubles::throttled("5"), doubles::throttled("7"), doubles::throttled("9")},
       "rate limited, retry after 9s",
       {5s, 7s},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    // The sleeper appends to a list shared by the rows, so waits from the row before have to go.
    sleeps_.clear();
    graph_.queue(c.queued);
    try {
      const auto ids = walk("/me/messages?%24top=10", 0);
      // Reached only if the walk didn't throw, so it fails here for a row that expects an error.
      EXPECT_EQ(c.wantError, "");
      EXPECT_EQ(ids.size(), 95u);
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
    // Outside the try block, so that waits and requests are checked for walks that finish and for
    // those that fail.
    EXPECT_EQ(sleeps_, c.wantSleeps);
    EXPECT_EQ(graph_.requests().size(), c.wantRequests);
  }
}

TEST_F(WalkTest, AFailingConsumerEndsTheWalkWithoutWaitingForAPageFetchedAhead) {
  // Atomic because the double's handler raises it while the consumer polls it, and the two can run
  // on different threads.
  std::atomic<int> asked{0};
  graph_.answer("GET", "/me/slow", [this, &asked](const httplib::Request& r) {
    // The first request has no "p" and is answered at once with a link to ?p=2. The request for
    // that link is counted and then held back for 12 seconds.
    if (r.has_param("p")) {
      ++asked;
      return Answer(200, R"({"value":[{"id":"late"}]})").delayed(12s);
    }
    return Answer(200, R"({"value":[{"id":"first"}],"@odata.nextLink":")" + graph_.root() + R"(/me/slow?p=2"})");
  });
  // Taken before the walk so that the final check covers its end as well. A walk that waited for
  // the delayed page would need at least 12 seconds, well above the 8 allowed.
  const auto started = std::chrono::steady_clock::now();
  try {
    client_.Walk<Message>("/me/slow", 0, [&asked](const json::Items<Message>&) {
      // Gives up only once the next page is on its way (or after a long while without it).
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (asked == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      throw support::Error("consumer gave up");
    });
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "consumer gave up");
  }
  // Exactly one page was requested ahead, and the failure started no further request.
  EXPECT_EQ(asked, 1);
  // The page fetched ahead was abandoned long before its answer came.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(WalkTest, ADeltaWalkHandsOnEveryEntryAndReturnsTheLastDeltaLink) {
  // The middle page has neither entries nor a delta link. The walk has to go on past it, or "c"
  // and the link on the third page would be lost.
  graph_.delta("/me/mailFolders/inbox/messages/delta",
               {{{R"({"id":"a","subject":"A"})", R"({"id":"b","@removed":{"reason":"deleted"}})"}, ""},
                {{}, ""},
                {{R"({"id":"c"})"}, "https://graph.example/delta?token=42"}});
  std::vector<std::string> written;
  const std::string link =
      client_.WalkDelta("/me/mailFolders/inbox/messages/delta", [&written](const json::Items<deltaMessage>& page) {
        for (std::size_t i = 0; i < page.size(); ++i) {
          std::string json;
          // Appends to the string it is given, so a new one is made for each entry.
          page.appendJson(i, json);
          written.push_back(json);
        }
      });
  EXPECT_EQ(link, "https://graph.example/delta?token=42");
  EXPECT_EQ(written, (std::vector<std::string>{R"({"id":"a","subject":"A","bodyPreview":"","isRead":false,"hasAttachments":false})",
                                               R"({"id":"b","subject":"","bodyPreview":"","isRead":false,"hasAttachments":false,"@removed":{"reason":"deleted"}})",
                                               R"({"id":"c","subject":"","bodyPreview":"","isRead":false,"hasAttachments":false})"}));
}

TEST_F(WalkTest, PagesWithoutABodyEndTheWalk) {
  // A 204 without a body and a 200 with only blanks both count as an empty last page. Neither may
  // raise an error, which would escape walk() and fail the test.
  graph_.answer("GET", "/me/nothing", Answer(204, ""));
  graph_.answer("GET", "/me/blank", Answer(200, " \n"));
  for (const char* path : {"/me/nothing", "/me/blank"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(walk(path, 0).empty());
  }
}

TEST(TrailingNextLinkTest, ReadsTheLastMemberOnlyWhenItIsTheNextLink) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Graph's layout", R"({"@odata.context":"c","value":[],"@odata.nextLink":"https://g/x?a=1&b=2"})",
       "https://g/x?a=1&b=2"},
      {"blanks around", "{\"value\":[] ,\n \"@odata.nextLink\" :\t\"https://g/y\" \n}\n ", "https://g/y"},
      {"escapes in the link", R"({"value":[],"@odata.nextLink":"https:\/\/g\/z?a=1\u0026b=\"q\"\\"})",
       "https://g/z?a=1&b=\"q\"\\"},
      {"another letter case", R"({"value":[],"@ODATA.NEXTLINK":"u"})", "u"},
      {"an escaped key", R"({"value":[],"@odata.next\u004cink":"u"})", "u"},
      {"the only member", R"({"@odata.nextLink":"u"})", "u"},
      {"an empty link", R"({"value":[],"@odata.nextLink":""})", ""},
      {"the link not last", R"({"@odata.nextLink":"u","value":[]})", std::nullopt},
      {"a delta link last", R"({"value":[],"@odata.deltaLink":"d"})", std::nullopt},
      {"a nested next link", R"({"value":[{"@odata.nextLink":"u"}]})", std::nullopt},
      {"nested in an object", R"({"a":{"@odata.nextLink":"u"}})", std::nullopt},
      {"a link that is null", R"({"value":[],"@odata.nextLink":null})", std::nullopt},
      {"escaped quotes inside a value that looks like the member",
       R"({"value":"x\",\"@odata.nextLink\":\"u"})", std::nullopt},
      {"a key that only ends like it", R"({"value":[],"x@odata.nextLink":"u"})", std::nullopt},
      {"a string value before", R"({"s":"a","b":"@odata.nextLink","c":"u"})", std::nullopt},
      {"an array root", R"(["@odata.nextLink","u"])", std::nullopt},
      {"not JSON at all", "}", std::nullopt},
      {"empty", "", std::nullopt},
      {"a control character in the link", "{\"@odata.nextLink\":\"a\x01\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trailingNextLink(c.text), c.want);
  }
}

}  // namespace
}  // namespace velmora::graph
