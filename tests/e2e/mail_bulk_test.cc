// `mail bulk move|categorize|delete|read`: the listing, the JSON batches and the
// counts, against the Graph double.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "support/url.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using doubles::BatchItem;

// Messages m1..mN as a listing returns them; every third has categories.
std::vector<std::string> mailbox(int count) {
  std::vector<std::string> items;
  // IDs start at 1 while batch positions start at 0, so position 0 is m1. A count of 0 gives an
  // empty list.
  for (int i = 1; i <= count; ++i) {
    // A listed item carries just id, subject and isRead. The current categories of a message come
    // from the GET by ID, which is answered through categoriesOf.
    items.push_back(R"({"id":"m)" + std::to_string(i) + R"(","subject":"S","isRead":false})");
  }
  return items;
}

// The categories the double holds for a message read by ID.
std::string categoriesOf(const std::string& id) {
  // Red and red differ in case alone, so one message shows both that removal ignores case and that
  // duplicates collapse.
  if (id == "m3") return R"(["Red","Blue","red"])";
  if (id == "m4") return R"(["Gr\u00dcn","\u00c9T\u00c9"])";
  return "[]";
}

// The "requests" of one batch call as velmora should send them: for the
// positions first..last-1 of the matched list, request(position).
std::string batchOf(int first, int last, const std::function<json::Object(int)>& request) {
  json::Array requests;
  // The position passed on is the one in the whole matched list, not the one within the batch:
  // batchOf(20, 40, request) starts with the item whose id is "20".
  for (int i = first; i < last; ++i) requests.emplace_back(request(i));
  return json::toJson(json::Object{{"requests", requests}});
}

const json::Object kJsonHeaders{{"Content-Type", "application/json"}};

// Adds one to turn a zero-based position into a mailbox() ID: position 0 gives /me/messages/m1,
// position 44 gives m45.
std::string messageURL(int position) { return "/me/messages/m" + std::to_string(position + 1); }

// Runs velmora in a sandbox signed in against the double. A test steers the inner replies of a
// batch with setOutcome and setHook, runs a command, then checks its output against the requests
// the double recorded.
class BulkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes are chosen for their splits. 230 messages need three pages of 100, 45 need batches
    // of 20, 20 and 5, and the empty folder covers the case without a match.
    graph_.collection("/me/messages", mailbox(230));
    graph_.collection("/me/mailFolders/inbox/messages", mailbox(45));
    graph_.collection("/me/mailFolders/empty/messages", {});
    graph_.answer("GET", "/me/messages/.+", [](const httplib::Request& r) {
      // The ID is whatever follows the last slash of the path, so "/me/messages/m3" gives "m3".
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      // Reading m30 fails in every test. A categorize test that should succeed must therefore stay
      // below 30 messages.
      if (id == "m30") return doubles::graphError(404, "ErrorItemNotFound", "gone");
      return Answer(200, R"({"id":")" + id + R"(","subject":"S","categories":)" + categoriesOf(id) + "}");
    });
    graph_.batch([this](const BatchItem& item) {
      std::function<void(const BatchItem&)> hook;
      std::function<Answer(const BatchItem&)> outcome;
      {
        // Both functions are copied under the lock and called after it is released. The hook may
        // sleep, as in the signal test, and must not hold up setHook or setOutcome meanwhile.
        std::lock_guard lock(mutex_);
        hook = hook_;
        outcome = outcome_;
      }
      // The hook runs before the reply is made, so the batch is still unanswered while it works.
      if (hook) hook(item);
      if (outcome) return outcome(item);
      // Without an outcome each item succeeds: 204 for a DELETE, 200 for the other methods.
      return Answer(item.method == "DELETE" ? 204 : 200, R"({"id":"x"})");
    });
    // The routes are in place before the double starts, so no request can arrive ahead of its
    // answer.
    graph_.start();
    signIn(sandbox_, graph_);
  }

  // The outcome stays in force for later runs of the same test until it is replaced. Tests that
  // loop over cases set it again for each one.
  void setOutcome(std::function<Answer(const BatchItem&)> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
  }
  void setHook(std::function<void(const BatchItem&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  RunResult run(const std::vector<std::string>& args) { return sandbox_.run(args); }

  // Picks the batch calls out of all recorded requests, in the order received. The calls left out
  // are the listings and the reads by ID.
  std::vector<doubles::RecordedRequest> batches() const {
    std::vector<doubles::RecordedRequest> calls;
    for (const auto& r : graph_.requests()) {
      if (r.target == "/v1.0/$batch") calls.push_back(r);
    }
    return calls;
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
  // Guards hook_ and outcome_, which the test sets while the double's batch handler reads them.
  std::mutex mutex_;
  std::function<void(const BatchItem&)> hook_;
  std::function<Answer(const BatchItem&)> outcome_;
};

// Runs each action on the 45 inbox messages and compares every batch with the one batchOf builds.
// The ids must run on from batch to batch, 0 to 44, rather than start again at 0 in each.
TEST_F(BulkTest, EachActionSendsBatchesOfTwentyNumberedOverTheWholeList) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::function<json::Object(int)> request;
  };
  const Case cases[] = {
      {"read",
       {"read"},
       [](int i) {
         return json::Object{{"id", std::to_string(i)},
                             {"method", "PATCH"},
                             {"url", messageURL(i)},
                             {"body", json::Object{{"isRead", true}}},
                             {"headers", kJsonHeaders}};
       }},
      {"read --mark-unread",
       {"read", "--mark-unread"},
       [](int i) {
         return json::Object{{"id", std::to_string(i)},
                             {"method", "PATCH"},
                             {"url", messageURL(i)},
                             {"body", json::Object{{"isRead", false}}},
                             {"headers", kJsonHeaders}};
       }},
      {"move",
       {"move", "--to", "archive"},
       [](int i) {
         return json::Object{{"id", std::to_string(i)},
                             {"method", "POST"},
                             {"url", messageURL(i) + "/move"},
                             {"body", json::Object{{"destinationId", "archive"}}},
                             {"headers", kJsonHeaders}};
       }},
      {"delete: id, method and url only",
       {"delete"},
       [](int i) {
         // A DELETE item has neither body nor headers, unlike the PATCH and POST items above, so
         // an extra field here makes the comparison fail.
         return json::Object{{"id", std::to_string(i)}, {"method", "DELETE"}, {"url", messageURL(i)}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is shared by all cases. Without clearing it, the request count and the indexes
    // below would include earlier runs.
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "bulk"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"--folder", "inbox"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"action\":\"" + c.flags[0] + "\",\"failed\":0,\"matched\":45,\"succeeded\":45}\n");
    const auto seen = graph_.requests();
    // One listing, since 45 messages fit in a page of 100, followed by three batches.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].target.starts_with("/v1.0/me/mailFolders/inbox/messages?")) << seen[0].target;
    EXPECT_EQ(support::firstValue(support::parseQuery(seen[0].query()), "$top"), "100");
    // Half-open ranges of positions: the last batch holds 40 to 44, five items.
    const int bounds[][2] = {{0, 20}, {20, 40}, {40, 45}};
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(seen[b + 1].method, "POST");
      EXPECT_EQ(seen[b + 1].target, "/v1.0/$batch");
      EXPECT_EQ(seen[b + 1].header("Content-Type"), "application/json");
      // canonical() is applied to the body received, so the comparison with batchOf is not a
      // comparison of raw text.
      EXPECT_EQ(canonical(seen[b + 1].body), batchOf(bounds[b][0], bounds[b][1], c.request));
    }
  }
}

// Checks that a limit bounds both the messages changed and the pages fetched, and that 0 and a
// negative number both lift it.
TEST_F(BulkTest, LimitBoundsWhatIsTouched) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    int wantMatched;
    std::size_t wantListings;
  };
  // The last number is the count of listing pages at 100 messages each: 150 needs two, and all 230
  // need three.
  const Case cases[] = {
      {"default limit of 100", {}, 100, 1},
      {"--limit 30", {"--limit", "30"}, 30, 1},
      {"--limit 0 touches all", {"--limit", "0"}, 230, 3},
      {"--limit -1 touches all", {"--limit", "-1"}, 230, 3},
      {"--limit 150", {"--limit", "150"}, 150, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "bulk", "read"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string n = std::to_string(c.wantMatched);
    EXPECT_EQ(r.out, "{\"action\":\"read\",\"failed\":0,\"matched\":" + n + ",\"succeeded\":" + n + "}\n");
    const auto all = graph_.requests();
    const auto calls = batches();
    // A read action sends nothing but listings and batches, so what remains after subtracting the
    // batches is the number of pages fetched.
    EXPECT_EQ(all.size() - calls.size(), c.wantListings);
    // Exactly the first wantMatched listed messages, each once, in order.
    std::vector<std::string> urls;
    for (const auto& call : calls) {
      const json::Value body = parsed(call.body);
      for (const auto& item : body.as<json::Object>().at("requests").as<json::Array>()) {
        urls.push_back(item.as<json::Object>().at("url").as<std::string>());
      }
    }
    // Must be an ASSERT: the loop below indexes urls up to wantMatched and would run past the end
    // of a shorter list.
    ASSERT_EQ(urls.size(), static_cast<std::size_t>(c.wantMatched));
    for (int i = 0; i < c.wantMatched; ++i) EXPECT_EQ(urls[i], messageURL(i));
    // Rounds up to whole batches of 20: 30 messages give 49 / 20 = 2, and 230 give 249 / 20 = 12.
    EXPECT_EQ(calls.size(), static_cast<std::size_t>((c.wantMatched + 19) / 20));
  }
}

// Runs `mail list` and `mail bulk` with the same filters and limit, then requires the same
// requests and the same IDs. If either command starts to build its query differently, this fails.
TEST_F(BulkTest, SelectsWithTheRequestsOfMailList) {
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    std::string limit;
  };
  const Case cases[] = {
      {"filters over two pages",
       {"--unread", "--from", "o'brien@example.com", "--since", "2024-06-01T00:00:00Z"},
       "150"},
      {"a search in a folder", {"--search", "say \"hi\"", "--folder", "inbox"}, "0"},
      {"a small limit", {"--until", "2024-07-01T00:00:00Z"}, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // --top plays the part that --limit plays for bulk. The text form is used because it prints
    // one JSON object per line, which the loop below relies on.
    std::vector<std::string> list{"mail", "list", "--top", c.limit, "-o", "text"};
    list.insert(list.end(), c.filters.begin(), c.filters.end());
    graph_.clearRequests();
    const RunResult listed = run(list);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto listing = graph_.requests();

    // A dry run stops after the selection, so what is recorded is the listing alone and can be set
    // against that of `mail list`.
    std::vector<std::string> bulk{"mail", "bulk", "delete", "--dry-run", "--limit", c.limit};
    bulk.insert(bulk.end(), c.filters.begin(), c.filters.end());
    graph_.clearRequests();
    const RunResult selected = run(bulk);
    ASSERT_EQ(selected.status, 0) << selected.err;
    const auto selection = graph_.requests();

    // Equal lengths are asserted first because the loop indexes both lists with the same i.
    ASSERT_EQ(selection.size(), listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
      EXPECT_EQ(selection[i].target, listing[i].target);
      // The header is compared as well as the target, since a search can depend on it and the URL
      // alone would not show a difference.
      EXPECT_EQ(selection[i].header("ConsistencyLevel"), listing[i].header("ConsistencyLevel"));
    }
    json::Array ids;
    std::size_t start = 0;
    // Takes the output line by line. Each line must end in a newline to be counted; text after the
    // last one would be ignored.
    for (std::size_t end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
      ids.emplace_back(parsed(listed.out.substr(start, end - start)).as<json::Object>().at("id"));
    }
    const json::Value printed = parsed(selected.out);
    EXPECT_EQ(json::toJson(printed.as<json::Object>().at("ids")), json::toJson(ids));
  }
}

// An inner reply outside 200 to 299 is counted as failed, yet the command still exits with 0 and
// goes on to the remaining batches.
TEST_F(BulkTest, FailedRepliesAreCountedNotFatal) {
  struct Case {
    const char* name;
    std::function<Answer(const BatchItem&)> outcome;
    std::string wantOut;
  };
  // Item ids are positions in the whole list, so "3" falls in the first batch and "41" in the
  // third. In the second case 199 and 300 lie just outside the success range and 299 just inside:
  // ids 5 to 8 fail, leaving 45 - 4 = 41.
  const Case cases[] = {
      {"two 404s among 200 and 204",
       [](const BatchItem& item) {
         if (item.id == "3" || item.id == "41") return doubles::graphError(404, "ErrorItemNotFound", "gone");
         return Answer(item.id == "0" ? 200 : 204, "");
       },
       R"({"action":"delete","failed":2,"matched":45,"succeeded":43})"},
      {"an inner 429 and a 500 fail, 299 succeeds",
       [](const BatchItem& item) {
         if (item.id == "5") return doubles::throttled("3");
         if (item.id == "6") return doubles::graphError(500, "InternalServerError", "boom");
         if (item.id == "7") return Answer(199, "");
         if (item.id == "8") return Answer(300, "");
         return Answer(item.id == "9" ? 299 : 204, "");
       },
       R"({"action":"delete","failed":4,"matched":45,"succeeded":41})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    setOutcome(c.outcome);
    const RunResult r = run({"mail", "bulk", "delete", "--folder", "inbox"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut + "\n");
    // Three calls for 45 messages: the failed items, the inner 429 among them, are not sent again
    // in a further batch.
    EXPECT_EQ(batches().size(), 3u);
  }
}

// Sets a failure of the batch call itself against the failed items above: the call's own 503 ends
// the run with an error.
TEST_F(BulkTest, AFailingBatchEndsTheCommandAndLaterBatchesAreNotSent) {
  // The queue is used up one entry per request, and an empty entry leaves the usual answer in
  // place. The listing and the first batch thus succeed and the second batch gets the 503.
  graph_.queue({std::nullopt, std::nullopt, doubles::graphError(503, "ServiceUnavailable", "try later")});
  const RunResult r = run({"mail", "bulk", "move", "--to", "archive", "--folder", "inbox"});
  EXPECT_EQ(r.status, 1);
  // No counts are printed, although the first 20 messages had already been moved by then.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 503: {"error":{"code":"ServiceUnavailable","message":"try later"}})");
  EXPECT_EQ(graph_.requests().size(), 3u);
  EXPECT_EQ(batches().size(), 2u);
}

// The counts come from the replies received, not from the requests sent, so failed and succeeded
// may add up to less than matched: in the first case 1 + 1 out of 5.
TEST_F(BulkTest, FewerRepliesThanRequestsAreCountedAsReceived) {
  struct Case {
    const char* name;
    std::string reply;
    std::string wantOut;
  };
  const Case cases[] = {
      {"two of five", R"({"responses":[{"id":"0","status":204},{"id":"1","status":404}]})",
       R"({"action":"delete","failed":1,"matched":5,"succeeded":1})"},
      {"no responses", R"({"responses":[]})", R"({"action":"delete","failed":0,"matched":5,"succeeded":0})"},
      {"an empty answer", "", R"({"action":"delete","failed":0,"matched":5,"succeeded":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    // The empty entry lets the listing through, so the prepared reply goes to the single batch
    // that five messages need.
    graph_.queue({std::nullopt, Answer(200, c.reply)});
    const RunResult r = run({"mail", "bulk", "delete", "--folder", "inbox", "--limit", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut + "\n");
  }
}

TEST_F(BulkTest, AnUndecodableReplyIsAClearError) {
  // Each reply breaks the expected shape in another way: no JSON, a cut-off object, a status that
  // is text, an object or numbers in place of the list of replies, a status beyond the range of a
  // double, and an array at the top level.
  const std::string replies[] = {
      "not JSON at all",
      R"({"responses":[{"id":"0","status":204})",
      R"({"responses":[{"id":"0","status":"ok"}]})",
      R"({"responses":{"id":"0","status":204}})",
      R"({"responses":[1,2]})",
      R"({"responses":[{"id":"0","status":1e400}]})",
      R"([{"id":"0","status":204}])",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    graph_.clearRequests();
    graph_.queue({std::nullopt, Answer(200, reply)});
    const RunResult r = run({"mail", "bulk", "read", "--folder", "inbox", "--limit", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the prefix is fixed here; the rest of the message depends on how the reply is
    // malformed.
    EXPECT_TRUE(errorMessage(r).starts_with("decoding response: ")) << r.err;
  }
}

// A dry run makes the listing request and prints the IDs it would touch, with no failed or
// succeeded counts.
TEST_F(BulkTest, DryRunListsAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantOut;
  };
  const Case cases[] = {
      {"delete --unread",
       {"mail", "bulk", "delete", "--unread", "--dry-run", "--folder", "inbox", "--limit", "3"},
       R"({"action":"delete","dry_run":true,"ids":["m1","m2","m3"],"matched":3})"
       "\n"},
      {"categorize reads nothing",
       {"mail", "bulk", "categorize", "--add", "X", "--dry-run", "--folder", "inbox", "--limit", "2"},
       R"({"action":"categorize","dry_run":true,"ids":["m1","m2"],"matched":2})"
       "\n"},
      {"nothing matched",
       {"mail", "bulk", "move", "--to", "archive", "--dry-run", "--folder", "empty"},
       R"({"action":"move","dry_run":true,"ids":[],"matched":0})"
       "\n"},
      {"text form",
       {"mail", "bulk", "read", "--dry-run", "--folder", "inbox", "--limit", "2", "-o", "text"},
       "action: read\ndry_run: true\nids: [m1 m2]\nmatched: 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    const auto seen = graph_.requests();
    // A single GET ending in /messages rules out batches and also the reads by ID that categorize
    // makes in a real run.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_TRUE(seen[0].path.ends_with("/messages")) << seen[0].path;
  }
  graph_.clearRequests();
  // With --unread as the sole filter, the query still begins with a lower bound on
  // receivedDateTime, ahead of the isRead condition.
  ASSERT_EQ(run({"mail", "bulk", "delete", "--unread", "--dry-run", "--folder", "inbox"}).status, 0);
  EXPECT_EQ(support::firstValue(support::parseQuery(graph_.requests().at(0).query()), "$filter"),
            "receivedDateTime ge 1900-01-01T00:00:00Z and isRead eq false");
}

// With an empty selection the result has no failed or succeeded field, and the listing is the one
// request made, also for categorize.
TEST_F(BulkTest, NothingMatchedSendsNoBatch) {
  const std::vector<std::vector<std::string>> flagsOf{
      {"move", "--to", "archive"}, {"categorize", "--add", "X"}, {"delete"}, {"read"}};
  for (const auto& flags : flagsOf) {
    SCOPED_TRACE(flags[0]);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "bulk"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {"--folder", "empty"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"action\":\"" + flags[0] + "\",\"matched\":0}\n");
    EXPECT_EQ(graph_.requests().size(), 1u);
  }
}

// The reads must all come first: a failure among them then leaves the mailbox unchanged, as the
// test of the failed read shows.
TEST_F(BulkTest, CategorizeReadsEveryMessageBeforeTheFirstBatch) {
  // The limit of 25 stays short of m30, whose read fails, and still fills more than one batch.
  const RunResult r = run({"mail", "bulk", "categorize", "--folder", "inbox", "--limit", "25", "--add", "Green",
                           "--add", "\u00e9t\u00e9", "--remove", "BLUE"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"action\":\"categorize\",\"failed\":0,\"matched\":25,\"succeeded\":25}\n");
  const auto seen = graph_.requests();
  // The listing is at index 0, the reads at 1 to 25 and the two batches at 26 and 27.
  ASSERT_EQ(seen.size(), 1u + 25u + 2u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(seen[1 + i].method, "GET");
    EXPECT_EQ(seen[1 + i].target, "/v1.0" + messageURL(i));
  }
  // The expected list keeps the existing names in their order and spelling, then appends the added
  // ones that are not yet there. Positions 2 and 3 are m3 and m4, the two messages with categories
  // of their own.
  auto categories = [](int i) -> json::Array {
    if (i == 2) return {"Red", "Green", "\u00e9t\u00e9"};        // Blue removed, red collapsed into Red
    if (i == 3) return {"Gr\u00dcn", "\u00c9T\u00c9", "Green"};  // été already there as ÉTÉ
    return {"Green", "\u00e9t\u00e9"};
  };
  auto request = [&](int i) {
    return json::Object{{"id", std::to_string(i)},
                        {"method", "PATCH"},
                        {"url", messageURL(i)},
                        {"body", json::Object{{"categories", categories(i)}}},
                        {"headers", kJsonHeaders}};
  };
  EXPECT_EQ(canonical(seen[26].body), batchOf(0, 20, request));
  EXPECT_EQ(canonical(seen[27].body), batchOf(20, 25, request));
}

// Removing the last category must send [] rather than leave the field out. m1 and m2 had none to
// begin with and still get their PATCH.
TEST_F(BulkTest, CategorizeSendsAnEmptiedListAsAnEmptyArray) {
  const RunResult r =
      run({"mail", "bulk", "categorize", "--folder", "inbox", "--limit", "3", "--remove", "red", "--remove", "blue"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto calls = batches();
  ASSERT_EQ(calls.size(), 1u);
  // Compares the raw text, without canonical(), so the order of the fields in each item is fixed
  // here too.
  EXPECT_EQ(
      calls[0].body,
      R"({"requests":[)"
      R"({"id":"0","method":"PATCH","url":"/me/messages/m1","body":{"categories":[]},"headers":{"Content-Type":"application/json"}},)"
      R"({"id":"1","method":"PATCH","url":"/me/messages/m2","body":{"categories":[]},"headers":{"Content-Type":"application/json"}},)"
      R"({"id":"2","method":"PATCH","url":"/me/messages/m3","body":{"categories":[]},"headers":{"Content-Type":"application/json"}})"
      "]}");
}

// The inbox has 45 messages, so the run reaches m30 and must give up there, without reading m31
// and without sending a batch for the 29 already read.
TEST_F(BulkTest, CategorizeStopsAtTheFirstFailedReadWithNothingChanged) {
  const RunResult r = run({"mail", "bulk", "categorize", "--folder", "inbox", "--add", "X"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"gone"}})");
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u + 30u);  // the listing, then m1 to m30, which fails
  EXPECT_EQ(seen.back().target, "/v1.0/me/messages/m30");
  EXPECT_TRUE(batches().empty());
}

// Bad combinations of flags are refused before even the listing is requested, so nothing at all
// reaches the double.
TEST_F(BulkTest, RefusalsComeBeforeAnyChange) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  const Case cases[] = {
      {"search with a filter",
       {"mail", "bulk", "categorize", "--search", "invoice", "--unread", "--add", "X"},
       "--search cannot be combined with filter flags"},
      {"search with --from",
       {"mail", "bulk", "delete", "--search", "invoice", "--from", "a@example.com"},
       "--search cannot be combined with filter flags"},
      {"move without --to", {"mail", "bulk", "move", "--folder", "inbox"}, "required flag(s) \"to\" not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_TRUE(graph_.requests().empty());
  }
}

// Both signals arrive while the first batch awaits its answer, and the run must still send all
// three batches, print its counts and exit with 0.
TEST_F(BulkTest, InterruptAndTerminationDuringTheBatchesDoNotStopThem) {
  std::atomic<pid_t> pid{0};
  std::atomic<bool> signalled{false};
  setHook([&](const BatchItem& item) {
    // Acts once, on the first item of the first batch. The exchange keeps any later call from
    // signalling again.
    if (item.id != "0" || signalled.exchange(true)) return;
    kill(pid.load(), SIGINT);
    // The pause holds back the batch's answer, giving the process time to react to SIGINT before
    // SIGTERM follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid.load(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  const std::string out = sandbox_.home() + "/out.txt";
  const std::string err = sandbox_.home() + "/err.txt";
  // Started in the background because the hook needs the process ID while the command is still
  // running.
  pid = startInBackground(sandbox_, {"mail", "bulk", "read", "--folder", "inbox"}, out, err);
  const int status = waitForExit(pid);
  // Makes sure the signals were sent; otherwise the checks below could pass on an undisturbed run.
  EXPECT_TRUE(signalled.load());
  EXPECT_EQ(status, 0) << readFile(err);
  EXPECT_EQ(readFile(out), "{\"action\":\"read\",\"failed\":0,\"matched\":45,\"succeeded\":45}\n");
  EXPECT_EQ(batches().size(), 3u);
}

// `mail bulk` without an action is no error: it prints its help and exits with 0. The text is
// matched with its line breaks, so a new wrapping shows up here as well.
TEST_F(BulkTest, TheGroupAloneShowsItsHelp) {
  const RunResult r = run({"mail", "bulk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Resolve messages with the same filters as 'mail list' (--unread, --from,\n"
                       "--since, --until, --search, --folder), then move, categorize, delete, or mark\n"
                       "them read in bulk via Graph $batch. Use --dry-run first to preview matched IDs."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Bulk categorize messages matching filters"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora::e2e
