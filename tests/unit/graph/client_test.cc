/*
 * Exercises Client::Do from end to end against a local GraphDouble: how the URL and headers are
 * formed, which answers are retried, how bodies are decoded, how errors read, and which hosts may
 * receive the token. The fixture points GRAPH_API_URL at the double and swaps the client's sleep
 * for a recorder, so waits are checked without being spent. Tests queue answers for the next
 * requests, call the client, then compare the error text, the recorded requests and the waits. The
 * last three tests need no server: they check the rate limit message, the reading of Retry-After
 * and the choice of account.
 */
#include "graph/request.h"
#include "unit/graph/test_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "config/config.h"
#include "doubles/graph_double.h"

namespace velmora::graph {
namespace {

using namespace std::chrono_literals;
using doubles::Answer;

// A small record to send and to decode into; the integer field lets a test provoke a type
// mismatch.
struct Item {
  std::string ID;
  std::string Subject;
  std::int64_t Size = 0;
};

}  // namespace
}  // namespace velmora::graph

// The specialization has to sit outside velmora::graph, which is why that namespace is closed and
// opened again around it. It must also come before the first Do call that encodes or decodes an
// Item.
template <>
struct velmora::json::Record<velmora::graph::Item> {
  static constexpr auto fields = std::make_tuple(field("ID", "id", &velmora::graph::Item::ID),
                                                 field("Subject", "subject", &velmora::graph::Item::Subject),
                                                 field("Size", "size", &velmora::graph::Item::Size));
};

namespace velmora::graph {
namespace {

class ClientTest : public ::testing::Test {
 protected:
  // The standing answers serve any request for which a test has queued nothing: GET gives the
  // message m1, POST returns the body it was sent, DELETE gives 204. The double is started before
  // its root is read into the environment.
  void SetUp() override {
    graph_.answer("GET", ".*", [](const httplib::Request&) { return Answer{200, R"({"id":"m1","subject":"Hi"})"}; });
    graph_.answer("POST", ".*", [](const httplib::Request& r) { return Answer(201, r.body); });
    graph_.answer("DELETE", ".*", Answer(204, ""));
    graph_.start();
    setenv("GRAPH_API_URL", graph_.root().c_str(), 1);
    // Recording the waits instead of sleeping lets the retry tests cover waits of up to three
    // minutes at no cost.
    client_.setSleeper([this](std::chrono::seconds s) { sleeps_.push_back(s); });
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("GRAPH_API_URL");
  }

  // The message of the error that f throws, or "" when it throws none.
  template <class F>
  static std::string errorOf(F&& f) {
    // Only support::Error is caught; an exception of another type escapes and fails the test.
    try {
      f();
    } catch (const support::Error& e) {
      return e.what();
    }
    return "";
  }

  doubles::GraphDouble graph_;
  // Declared before client_, whose initializer takes its address. Since the endpoint holds a
  // pointer, a test can change the default base after the client has been built.
  std::string defaultBase_ = kProductionRoot;
  Client client_{"tok-123", environmentEndpoint(&defaultBase_)};
  std::vector<std::chrono::seconds> sleeps_;
};

TEST_F(ClientTest, FormsTheURLFromTheBaseOrTakesACompleteLink) {
  struct Case {
    const char* name;
    const char* graphApiUrl;  // nullptr: unset
    std::string defaultBase;
    std::string path;
    std::string wantTarget;
  };
  const std::string elsewhere = "http://127.0.0.1:1/v1.0";  // nothing listens there
  // A path is appended to the root as it stands, so "root/" with "/me" gives "/v1.0//me". A
  // complete link bypasses the root: with GRAPH_API_URL ending in /beta, a link to /v1.0 still
  // goes to /v1.0.
  const Case cases[] = {
      {"path below GRAPH_API_URL", "root", elsewhere, "/me/messages?%24top=5", "/v1.0/me/messages?%24top=5"},
      {"next link on another path of the host sent unchanged despite GRAPH_API_URL", "beta", elsewhere,
       graph_.url() + "/v1.0/me/x?%24skip=10", "/v1.0/me/x?%24skip=10"},
      {"empty GRAPH_API_URL means the default base", "", graph_.root(), "/me", "/v1.0/me"},
      {"unset GRAPH_API_URL means the default base", nullptr, graph_.root(), "/me", "/v1.0/me"},
      {"trailing slash kept, giving a double slash", "root/", elsewhere, "/me", "/v1.0//me"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    defaultBase_ = c.defaultBase;
    if (c.graphApiUrl == nullptr) {
      unsetenv("GRAPH_API_URL");
    } else {
      std::string value = c.graphApiUrl;
      // The double's address is known only at run time, so the table writes "root" for it;
      // substr(4) keeps what follows, such as the trailing slash.
      if (value.starts_with("root")) value = graph_.root() + value.substr(4);
      if (value == "beta") value = graph_.url() + "/beta";
      setenv("GRAPH_API_URL", value.c_str(), 1);
    }
    Item item;
    // The same client serves every row, so this also shows that the environment and the default
    // base are read for each request, not once at construction.
    client_.Do("GET", c.path, kNoBody, item);
    EXPECT_EQ(item.ID, "m1");
    const auto seen = graph_.requests();
    // Stops here when nothing was recorded, since the next line reads the first entry.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, c.wantTarget);
  }
}

TEST_F(ClientTest, SetsTheHeaderTable) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    bool withBody;
    bool wantConsistency;
  };
  // ConsistencyLevel depends on a query parameter named exactly $search, with the dollar sign
  // plain or as %24. The word as a value, or a longer name such as $searchx, must not bring the
  // header in.
  const Case cases[] = {
      {"plain GET", "GET", "/me/messages?%24top=5", false, false},
      {"POST with a body", "POST", "/me/sendMail", true, false},
      {"$search plain", "GET", "/me/messages?$search=%22a%22", false, true},
      {"$search percent-encoded", "GET", "/me/messages?%24search=%22a%22&%24top=5", false, true},
      {"search only as a value", "GET", "/me/messages?%24select=search", false, false},
      {"a longer name", "GET", "/me/messages?%24searchx=1", false, false},
      {"$search in a complete next link", "GET", "root/me/messages?%24search=x&%24skip=5", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const std::string path = c.path.starts_with("root") ? graph_.root() + c.path.substr(4) : c.path;
    Item out;
    if (c.withBody) {
      client_.Do(c.method, path, Item{"x", "<b>", 3}, out);
    } else {
      client_.Do(c.method, path, kNoBody, out);
    }
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "velmora-cli/1.0 (example.org/velmora)");
    EXPECT_EQ(r.hasHeader("Content-Type"), c.withBody);
    if (c.withBody) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, R"({"id":"x","subject":"\u003cb\u003e","size":3})");
    } else {
      EXPECT_EQ(r.body, "");
    }
    EXPECT_EQ(r.hasHeader("ConsistencyLevel"), c.wantConsistency);
    if (c.wantConsistency) {
      EXPECT_EQ(r.header("ConsistencyLevel"), "eventual");
    }
  }
}

TEST_F(ClientTest, RetriesOnlyThrottledAttemptsAtMostThreeTimes) {
  struct Case {
    const char* name;
    // An empty optional lets that request fall through to the fixture's standing answer, which is
    // how a row says "then success".
    std::vector<std::optional<Answer>> answers;
    std::size_t wantAttempts;
    std::vector<std::chrono::seconds> wantSleeps;
    std::string wantError;  // "" for success
  };
  const std::string httpDate = "Wed, 21 Oct 2015 07:28:00 GMT";
  // Only 429 is retried. With waits of 5, 7 and 9 seconds the client sleeps 5 and 7, then gives up
  // after the third attempt and names the 9. A wait of 180s is still slept, but 181s ends the
  // request at once, on whichever attempt it comes. Zero and negative waits retry without calling
  // the sleeper, and an unreadable or absent header counts as 60s.
  const Case cases[] = {
      {"three 429 in a row", {doubles::throttled("5"), doubles::throttled("7"), doubles::throttled("9")}, 3,
       {5s, 7s}, "rate limited, retry after 9s"},
      {"one 429 then success", {doubles::throttled("5"), std::nullopt}, 2, {5s}, ""},
      {"not a number waits a minute", {doubles::throttled("abc"), std::nullopt}, 2, {60s}, ""},
      {"an HTTP date waits a minute", {doubles::throttled(httpDate), std::nullopt}, 2, {60s}, ""},
      {"no Retry-After waits a minute", {doubles::throttled(std::nullopt), std::nullopt}, 2, {60s}, ""},
      {"zero retries at once", {doubles::throttled("0"), std::nullopt}, 2, {}, ""},
      {"negative retries at once", {doubles::throttled("-5"), doubles::throttled("-5"), doubles::throttled("-5")}, 3,
       {}, "rate limited, retry after -5s"},
      {"message names the last wait", {doubles::throttled("60"), doubles::throttled("90"), doubles::throttled("3600")},
       3, {60s, 90s}, "rate limited, retry after 1h0m0s"},
      {"the longest wait is sat through", {doubles::throttled("180"), std::nullopt}, 2, {180s}, ""},
      {"a longer wait ends the request at once", {doubles::throttled("181")}, 1, {},
       "rate limited, retry after 3m1s"},
      {"so does a longer wait at the second attempt",
       {doubles::throttled("5"), doubles::throttled("3600")}, 2, {5s}, "rate limited, retry after 1h0m0s"},
      {"a wait past 64 bits", {doubles::throttled("99999999999999999999")}, 1, {},
       "rate limited, retry after 2562047788015215h30m7s"},
      {"500 is not retried", {Answer(500, "boom")}, 1, {}, "graph api error 500: boom"},
      {"503 is not retried", {Answer{503, R"({"error":{"code":"ServiceUnavailable"}})"}}, 1, {},
       R"(graph api error 503: {"error":{"code":"ServiceUnavailable"}})"},
      {"404 is not retried", {doubles::graphError(404, "ErrorItemNotFound", "gone")}, 1, {},
       R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"gone"}})"},
      {"a connection dropped mid-body is not retried", {Answer(200, R"({"id":"m1","subject":"Hi"})").droppedMidBody()},
       1, {}, "http request: GET \"ROOT/me\": Transferred a partial file (transfer closed with"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    sleeps_.clear();
    graph_.queue(c.answers);
    Item item;
    const std::string error = errorOf([&] { client_.Do("GET", "/me", kNoBody, item); });
    std::string want = c.wantError;
    // The port is chosen at run time, so the expected text carries ROOT where the double's address
    // belongs.
    if (const auto at = want.find("ROOT"); at != std::string::npos) want.replace(at, 4, graph_.root());
    if (want.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(item.ID, "m1");
    } else {
      // Compared as a prefix because the transport's own wording, with its byte counts, may
      // follow.
      EXPECT_EQ(error.substr(0, want.size()), want);
    }
    EXPECT_EQ(graph_.requests().size(), c.wantAttempts);
    EXPECT_EQ(sleeps_, c.wantSleeps);
  }
}

TEST_F(ClientTest, ThrottlingIsInspectableThroughWrapping) {
  // Three throttled answers are needed, as the client reports the limit only once its third
  // attempt is refused.
  graph_.queue({doubles::throttled("2"), doubles::throttled("2"), doubles::throttled("2")});
  try {
    client_.Do("GET", "/me", kNoBody, kNoResult);
    FAIL() << "no error";
  } catch (const support::Error& e) {
    // Wrapping adds text in front, yet the RateLimitError must still be found beneath it, with its
    // wait readable as a value and not only as part of the message.
    const support::Error wrapped("listing messages: ", e);
    const RateLimitError* limited = isRateLimitError(wrapped);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->retryAfter(), 2s);
  }
  EXPECT_EQ(isRateLimitError(support::Error("graph api error 500: x")), nullptr);
}

TEST_F(ClientTest, DecodesSuccessfulAnswers) {
  struct Case {
    const char* name;
    Answer answer;
    bool withResult;
    std::string wantError;  // prefix; "" for success
    std::string wantSubject;
  };
  // An empty success body leaves the record untouched, whatever the status. A body is parsed only
  // when a result record was passed, so the same HTML page fails with one and passes without. The
  // subjects given in the failing rows are not compared.
  const Case cases[] = {
      {"204 leaves the record as it was", {204, ""}, true, "", "kept"},
      {"200 with an empty body", {200, ""}, true, "", "kept"},
      {"202 with an empty body", {202, ""}, true, "", "kept"},
      {"keys in other letter cases, unknown ones ignored", {200, R"({"ID":"a","SUBJECT":"S","extra":[1]})"}, true, "",
       "S"},
      {"non-JSON with a result record", Answer(200, "<html>hi</html>").as("text/html"), true,
       "decoding response: ", "kept"},
      {"non-JSON without a result record", Answer(200, "<html>hi</html>").as("text/html"), false, "", "kept"},
      {"truncated JSON", {200, R"({"id":"a","subject":"S)"}, true, "decoding response: ", ""},
      {"a wrong type", {200, R"({"id":"a","size":"big"})"}, true, "decoding response: ", ""},
      {"invalid UTF-8", {200, "{\"id\":\"a\",\"subject\":\"\xff\xfe\"}"}, true, "decoding response: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.queue({c.answer});
    // The preset subject tells a record that was never written from one that was decoded.
    Item item{"", "kept", 0};
    const std::string error = errorOf([&] {
      if (c.withResult) {
        client_.Do("GET", "/me", kNoBody, item);
      } else {
        client_.Do("GET", "/me", kNoBody, kNoResult);
      }
    });
    if (c.wantError.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(item.Subject, c.wantSubject);
    } else {
      EXPECT_EQ(error.substr(0, c.wantError.size()), c.wantError);
      // The prefix alone would not help a user; something about the cause must follow it.
      EXPECT_GT(error.size(), c.wantError.size()) << "the cause names what failed";
    }
  }
}

TEST_F(ClientTest, CutsErrorBodiesAfter300Bytes) {
  struct Case {
    const char* name;
    std::string body;
    std::string wantText;
  };
  const std::string exact(300, 'x');
  // The accented letter takes two bytes, c3 and a9, so byte 300 is its first half. The limit
  // counts bytes, not characters: the expected text keeps the lone c3 and puts the ellipsis after
  // it.
  const std::string multibyte = std::string(299, 'x') + "\u00e9";  // the cut falls inside the last character
  const Case cases[] = {
      {"300 bytes stand whole", exact, exact},
      {"301 bytes are cut", exact + "y", exact + "\u2026"},
      {"a cut inside a character", multibyte + "z", std::string(299, 'x') + "\xc3" + "\u2026"},
      {"50 MB", std::string(50 << 20, 'z'), std::string(300, 'z') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A media type the double does not compress keeps the 50 MB case quick.
    graph_.queue({Answer(400, c.body).as("application/octet-stream")});
    // Delete takes no result record, so this also shows that error bodies are reported when the
    // caller expects no content.
    EXPECT_EQ(errorOf([&] { client_.Delete("/me/messages/1"); }), "graph api error 400: " + c.wantText);
  }
}

TEST_F(ClientTest, DecodesAFiftyMegabyteAnswer) {
  const std::string subject(50 << 20, 's');
  graph_.queue({Answer{200, R"({"id":"big","subject":")" + subject + R"("})"}.as("application/octet-stream")});
  Item item;
  client_.Do("GET", "/me", kNoBody, item);
  EXPECT_EQ(item.ID, "big");
  // Comparing lengths avoids printing fifty megabytes if the test fails.
  EXPECT_EQ(item.Subject.size(), subject.size());
}

TEST_F(ClientTest, RequestsThatCannotBeMadeAreNotSent) {
  struct Case {
    const char* name;
    std::string graphApiUrl;
    std::function<void(const Client&)> call;
    std::string wantPrefix;
  };
  // One row for each stage that can fail before an answer exists: NaN has no JSON form, so
  // encoding fails; the unclosed bracket makes the URL invalid; and the last row finds no
  // listener. Each stage has its own prefix.
  const Case cases[] = {
      {"a body that cannot be written", graph_.root(),
       [](const Client& c) { c.Do("POST", "/me", json::Object{{"x", std::nan("")}}, kNoResult); },
       "encoding request body: "},
      {"a malformed GRAPH_API_URL", "http://[bad", [](const Client& c) { c.Do("GET", "/me", kNoBody, kNoResult); },
       "creating request: "},
      {"nothing listens", "http://127.0.0.1:1/v1.0", [](const Client& c) { c.Do("GET", "/me", kNoBody, kNoResult); },
       "http request: GET \"http://127.0.0.1:1/v1.0/me\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    setenv("GRAPH_API_URL", c.graphApiUrl.c_str(), 1);
    const std::string error = errorOf([&] { c.call(client_); });
    EXPECT_EQ(error.substr(0, c.wantPrefix.size()), c.wantPrefix) << error;
    EXPECT_GT(error.size(), c.wantPrefix.size());
    EXPECT_TRUE(graph_.requests().empty());
    // Such failures are not retried, so no wait may have been asked for.
    EXPECT_TRUE(sleeps_.empty());
  }
}

TEST_F(ClientTest, CompleteURLsGoOnlyToTheGraphHost) {
  // Stands for a foreign server. It would answer with an id of its own, and its request log must
  // stay empty in every row.
  doubles::GraphDouble other;
  other.answer("GET", ".*", Answer(200, R"({"id":"stolen"})"));
  other.start();
  const std::string port = std::to_string(graph_.port());
  struct Case {
    const char* name;
    std::string graphApiUrl;  // "" leaves the root in force the default root
    std::string defaultRoot;
    std::string url;
    std::string wantRefused;  // the scheme and authority named in the refusal, "" when sent
  };
  const Case cases[] = {
      {"same host and port as GRAPH_API_URL", graph_.root(), kProductionRoot, graph_.url() + "/v1.0/me/delta?t=1", ""},
      {"same host as the default root while GRAPH_API_URL names another", "http://127.0.0.1:1/v1.0", graph_.root(),
       graph_.url() + "/v1.0/me", ""},
      {"another port", graph_.root(), kProductionRoot, other.url() + "/v1.0/me?%24deltatoken=secret", other.url()},
      {"another host name for the same machine", graph_.root(), kProductionRoot, "http://localhost:" + port + "/v1.0/me",
       "http://localhost:" + port},
      {"https instead of http", graph_.root(), kProductionRoot, "https://127.0.0.1:" + port + "/v1.0/me",
       "https://127.0.0.1:" + port},
      {"http instead of https for the default root", "", kProductionRoot, "http://graph.microsoft.com/v1.0/me",
       "http://graph.microsoft.com"},
      {"the Graph host as user information", graph_.root(), kProductionRoot,
       "http://127.0.0.1:" + port + "@" + other.url().substr(7) + "/v1.0/me",
       "http://127.0.0.1:" + port + "@" + other.url().substr(7)},
      {"a look-alike host", "", kProductionRoot, "https://graph.microsoft.com.example.net/v1.0/me",
       "https://graph.microsoft.com.example.net"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    other.clearRequests();
    if (c.graphApiUrl.empty()) {
      unsetenv("GRAPH_API_URL");
    } else {
      setenv("GRAPH_API_URL", c.graphApiUrl.c_str(), 1);
    }
    Endpoint endpoint;
    endpoint.defaultRoot = c.defaultRoot;
    // getenv gives null for an unset variable, from which a std::string must not be built; the
    // empty string returned instead selects the default root.
    endpoint.override = [] {
      const char* value = std::getenv("GRAPH_API_URL");
      return value == nullptr ? std::string() : std::string(value);
    };
    const Client client("tok-123", endpoint);
    Item item;
    const std::string error = errorOf([&] { client.Do("GET", c.url, kNoBody, item); });
    if (c.wantRefused.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(item.ID, "m1");
      EXPECT_EQ(graph_.requests().size(), 1u);
    } else {
      // The refusal names only scheme and authority, so a query such as the deltatoken of the
      // "another port" row does not end up in the message.
      EXPECT_EQ(error, "refusing to send credentials to \"" + c.wantRefused + "\": not the Graph API host");
      EXPECT_TRUE(graph_.requests().empty());
    }
    EXPECT_TRUE(other.requests().empty());
  }
}

TEST_F(ClientTest, ExtraHeadersFollowTheStandardOnes) {
  client_.Do("GET", "/me", kNoBody, kNoResult, {{"Prefer", "odata.maxpagesize=100"}});
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Prefer"), "odata.maxpagesize=100");
  // An extra header must not push out the standard ones.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123");
}

TEST_F(ClientTest, AnAttemptEndsAtItsTimeBound) {
  graph_.queue({Answer(200, "{}").delayed(1500ms)});
  // Built after SetUp has set GRAPH_API_URL, so it reaches the same double, but with a bound of
  // 300ms on each attempt.
  Client impatient("tok", environmentEndpoint(), net::ClientOptions{.timeout = 300ms});
  const auto started = std::chrono::steady_clock::now();
  const std::string error = errorOf([&] { impatient.Do("GET", "/me", kNoBody, kNoResult); });
  // The answer comes after 1500ms, so finishing below 1200ms proves that the client gave up and
  // did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
  const std::string want = "http request: GET \"" + graph_.root() + "/me\": ";
  EXPECT_EQ(error.substr(0, want.size()), want);
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
}

TEST_F(ClientTest, AtMostFourAttemptsAreInFlight) {
  doubles::GraphDouble slow;
  std::atomic<int> inFlight{0}, most{0};
  slow.answer("GET", ".*", [&](const httplib::Request&) {
    const int now = ++inFlight;
    int seen = most.load();
    // Raises the maximum without a lock. When another thread changed it first, the exchange fails
    // and reloads seen, and the loop ends once the stored value is at least now.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holding each answer back makes the attempts overlap; without it they could finish one after
    // another and the maximum would stay low.
    std::this_thread::sleep_for(150ms);
    --inFlight;
    return Answer{200, "{}"};
  });
  slow.start();
  setenv("GRAPH_API_URL", slow.root().c_str(), 1);
  std::vector<std::thread> threads;
  // Eight callers share one client, twice as many as may be in flight at a time.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { client_.Do("GET", "/me", kNoBody, kNoResult); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(slow.requests().size(), 8u);
  // Equality checks both sides: a fifth attempt at once fails the test, and so does a client that
  // needlessly sends them one by one.
  EXPECT_EQ(most.load(), 4);
}

TEST(RateLimitErrorTest, WritesTheWaitAsHoursMinutesAndSeconds) {
  struct Case {
    std::chrono::seconds wait;
    const char* want;
  };
  // Units above the largest nonzero one are left out, but smaller ones are written even when zero:
  // 3600s is 1h0m0s. For 99999999999s, 27777777 hours leave 2799 seconds, which is 46m39s. The
  // largest count must format without overflow.
  const Case cases[] = {{60s, "rate limited, retry after 1m0s"},
                        {90s, "rate limited, retry after 1m30s"},
                        {5s, "rate limited, retry after 5s"},
                        {3600s, "rate limited, retry after 1h0m0s"},
                        {0s, "rate limited, retry after 0s"},
                        {-5s, "rate limited, retry after -5s"},
                        {99999999999s, "rate limited, retry after 27777777h46m39s"},
                        {std::chrono::seconds::max(), "rate limited, retry after 2562047788015215h30m7s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_STREQ(RateLimitError(c.wait).what(), c.want);
  }
}

TEST(RetryAfterTest, ReadsWholeSecondsElseAMinute) {
  struct Case {
    const char* name;
    std::optional<std::string> header;
    std::chrono::seconds want;
  };
  // A whole number with an optional sign is taken as it is, and anything else counts as a minute.
  // Numbers past 64 bits stop at the largest value of their sign instead of wrapping. 99999999999s
  // is more than a 64-bit nanosecond count can hold, so the value has to stay in seconds.
  const Case cases[] = {
      {"absent", std::nullopt, 60s},
      {"empty", "", 60s},
      {"digits", "5", 5s},
      {"plus sign", "+7", 7s},
      {"minus sign", "-5", -5s},
      {"zero", "0", 0s},
      {"letters", "abc", 60s},
      {"a fraction", "1.5", 60s},
      {"an HTTP date", "Wed, 21 Oct 2015 07:28:00 GMT", 60s},
      {"past 64 bits: the largest", "99999999999999999999", std::chrono::seconds::max()},
      {"past 64 bits below zero", "-99999999999999999999", -std::chrono::seconds::max()},
      {"too long to sleep in nanoseconds, kept whole", "99999999999", 99999999999s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retryAfterFrom(c.header), c.want);
  }
}

TEST(NewForAccountTest, BuildsTheClientOfTheResolvedAccount) {
  config::Config cfg;
  // The first account has an empty access token and the second has one; both expire far in the
  // future, so expiry plays no part in the outcome.
  cfg.Accounts = {config::Account{"id-1", "ann@example.com", "", "r1", 9999999999, ""},
                  config::Account{"id-2", "bob@example.com", "tok-bob", "r2", 9999999999, ""}};
  cfg.ActiveAccountID = "id-1";
  struct Case {
    const char* name;
    std::string account;
    std::string wantError;
  };
  const Case cases[] = {
      {"active account without an access token", "", "not authenticated \u2014 run: velmora auth login"},
      {"named account with a token", "BOB", ""},
      {"unknown account", "carol",
       "account not found: \"carol\" \u2014 run 'velmora accounts list' to see signed-in accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      NewForAccount(cfg, c.account, environmentEndpoint());
      // Reached only when nothing was thrown, so it fails the rows that expect an error.
      EXPECT_EQ(c.wantError, "");
    } catch (const support::Error& e) {
      EXPECT_EQ(e.what(), c.wantError);
    }
  }
}

}  // namespace
}  // namespace velmora::graph
