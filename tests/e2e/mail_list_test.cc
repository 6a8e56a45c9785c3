// `mail list` and `mail get`, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "support/url.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// Runs the velmora binary in a signed-in sandbox and compares its exit status, its output and the
// requests recorded by a Graph double with fixed expectations. listed() builds what the double
// serves and written() what the command must print for the same index, so a change to one usually
// needs a change to the other. The fixture sets up routes, double and sign-in anew for each test.
// Within a test the cases of a table share that double, so loops that count requests clear its
// record before a run. Exact request targets pin order and escaping, while decoded parameters are
// used where only the values matter.
constexpr const char* kSelect =
    "%24select=id%2Csubject%2CbodyPreview%2Cfrom%2CtoRecipients%2CccRecipients%2CreceivedDateTime%2CsentDateTime%2C"
    "isRead%2ChasAttachments%2CwebLink%2CparentFolderId%2Ccategories%2Cimportance%2CisDraft%2CconversationId%2C"
    "bccRecipients";

// A message as Graph lists it with the listing's "$select": no body.
std::string listed(int i) {
  // The seconds in the received time are i % 10, a single digit, so the stamp stays well formed
  // for all 230 messages: message 12 gets 10:00:02, just as message 2 does. Times therefore repeat
  // and can't be used to tell messages apart; the id can.
  const std::string n = std::to_string(i);
  // The etag, the empty ccRecipients, categories and bccRecipients and the false isDraft are
  // served so that a test can see them left out: written() has none of them.
  return R"({"@odata.etag":"W/\"e\"","id":"m)" + n + R"(","subject":"Subject )" + n + R"(","bodyPreview":"Preview )" + n +
         R"(","from":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},)"
         R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}],"ccRecipients":[],)"
         R"("receivedDateTime":"2024-06-01T10:00:0)" + std::to_string(i % 10) +
         R"(Z","sentDateTime":"2024-06-01T09:59:58Z","isRead":false,"hasAttachments":false,)"
         R"("webLink":"https://outlook.example/?ItemID=m)" + n + R"(&v=1","parentFolderId":"inbox-id","categories":[],)"
         R"("importance":"normal","isDraft":false,"conversationId":"c)" + n + R"(","bccRecipients":[]})";
}

// How velmora writes listed(i).
std::string written(int i) {
  // Must derive every varying part from i just as listed() does, the i % 10 seconds included.
  const std::string n = std::to_string(i);
  return R"({"id":"m)" + n + R"(","subject":"Subject )" + n + R"(","bodyPreview":"Preview )" + n +
         R"(","from":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},)"
         R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}],)"
         R"("receivedDateTime":"2024-06-01T10:00:0)" + std::to_string(i % 10) +
         R"(Z","sentDateTime":"2024-06-01T09:59:58Z","isRead":false,"hasAttachments":false,)"
         R"("webLink":"https://outlook.example/?ItemID=m)" + n + R"(\u0026v=1","parentFolderId":"inbox-id",)"
         R"("importance":"normal","conversationId":"c)" + n + R"("})";
}

// Numbering starts at 1, so mailbox(2) holds m1 and m2, and a count of 0 gives an empty mailbox.
std::vector<std::string> mailbox(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back(listed(i));
  return items;
}

// The decoded query parameters of a recorded request.
std::vector<std::pair<std::string, std::string>> params(const doubles::RecordedRequest& r) {
  // The result is a list of pairs, not a map, because tests index into it to check the order in
  // which the parameters were sent.
  return support::parseQuery(r.query());
}

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 100 messages a page, 230 take three pages of 100, 100 and 30. The request counts in the
    // paging tests rest on this number.
    graph_.collection("/me/messages", mailbox(230));
    graph_.collection("/me/mailFolders/empty/messages", {});
    // Empty pages in the other forms an answer may take.
    graph_.answer("GET", "/me/mailFolders/null/messages", Answer(200, "null"));
    // An object with no "value" member at all, as opposed to the next route, where the member is
    // there but null.
    graph_.answer("GET", "/me/mailFolders/bare/messages", Answer(200, "{}"));
    graph_.answer("GET", "/me/mailFolders/nulllist/messages", Answer(200, R"({"value":null})"));
    // A 200 whose body has no bytes, so there isn't even a JSON value to read.
    graph_.answer("GET", "/me/mailFolders/blank/messages", Answer(200, ""));
    // This pattern also matches the empty, null, bare, nulllist and blank folders above. They are
    // registered ahead of it, and their tests need them to win over this two-message mailbox.
    graph_.collection("/me/mailFolders/.+/messages", mailbox(2));  // the double sees a%2Fb decoded
    graph_.answer("GET", "/me/messages/.+", [](const httplib::Request& r) {
      // An id of "missing" is the one way to get a 404 from this route. Other ids get the same
      // fixed message whatever was asked for, so a test of `mail get` has to check the request
      // target as well as the output.
      if (r.path.ends_with("/missing")) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(200, R"({"id":"AAMk/x==","subject":"Hello","bodyPreview":"Hi",)"
                         R"("body":{"contentType":"html","content":"<p>Hi</p>"},"isRead":true,"hasAttachments":false})");
    });
    // The double is started before signIn() receives it, the same order as in
    // MailSession::startSession(), which reads the double's root address after start().
    graph_.start();
    signIn(sandbox_, graph_);
  }

  RunResult run(const std::vector<std::string>& args) { return sandbox_.run(args); }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(MailTest, ListSendsTheDefaultQueryAndPrintsJSON) {
  graph_.clearRequests();
  const RunResult r = run({"mail", "list", "--top", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The JSON form is one array on one line, without blanks and with a single newline at the end.
  EXPECT_EQ(r.out, "[" + written(1) + "," + written(2) + "]\n");
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // Compared as raw text, not as decoded parameters, to pin the encoding too: "$" travels as %24,
  // a comma as %2C and a blank as "+", with the parameters sorted by name.
  EXPECT_EQ(seen[0].target, std::string("/v1.0/me/messages?%24orderby=receivedDateTime+desc&") + kSelect + "&%24top=2");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-e2e");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "velmora-cli/1.0 (example.org/velmora)");
  // This header belongs to searches; ListSearchesWithoutOrderOrFilter expects it there.
  EXPECT_FALSE(seen[0].hasHeader("ConsistencyLevel"));
  EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
}

TEST_F(MailTest, ListPrintsTextAndTableForms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  // The padding is part of the expectation. Columns are as wide as their widest cell plus two
  // blanks: "Subject 1" has 9 characters, so SUBJECT with its 7 is followed by 4 blanks. Changing
  // the text in listed() shifts this heading as well as the row.
  const std::string heading =
      "ID  SUBJECT    BODYPREVIEW  BODY   FROM                      TORECIPIENTS               CCRECIPIENTS  "
      "RECEIVEDDATETIME      SENTDATETIME          ISREAD  HASATTACHMENTS  WEBLINK                                 "
      "PARENTFOLDERID  BCCRECIPIENTS  CATEGORIES  IMPORTANCE  ISDRAFT  CONVERSATIONID\n";
  const Case cases[] = {
      {"text: one JSON line per message", {"mail", "list", "--top", "2", "-o", "text"},
       written(1) + "\n" + written(2) + "\n"},
      {"table with --unread", {"mail", "list", "--unread", "--top", "1", "-o", "table"}, "TABLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // "TABLE" is a marker that picks this branch, not text that the command prints.
    if (c.want == "TABLE") {
      // The cut keeps the line feed with the heading. If the output has no line feed, npos + 1
      // wraps to 0, so the heading is compared with an empty string and the check fails without
      // throwing.
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), heading) << r.out;
      // Unlike JSON, the table shows every column: the body that was never fetched is <nil>, empty
      // lists are [], and the "&" in the link is left as it is.
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
                "m1  Subject 1  Preview 1    <nil>  &{{Ann ann@example.com}}  [{{Bob bob@example.com}}]  []            "
                "2024-06-01T10:00:01Z  2024-06-01T09:59:58Z  false   false           "
                "https://outlook.example/?ItemID=m1&v=1  inbox-id        []             []          normal      "
                "false    c1\n")
          << r.out;
    } else {
      EXPECT_EQ(r.out, c.want);
    }
  }
}

TEST_F(MailTest, ListBuildsFilterClausesInFixedOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantFilter;
  };
  // Clauses go in the order since, until, unread, from, however the flags are given. Without
  // --since, a floor of 1900-01-01 takes its place as soon as another filter flag is used, so that
  // receivedDateTime, the $orderby property, opens the filter as Graph wants when both are sent. A
  // quote inside a value is doubled, as OData strings require.
  const Case cases[] = {
      {"no filter flags", {}, ""},
      {"unread alone", {"--unread"}, "receivedDateTime ge 1900-01-01T00:00:00Z and isRead eq false"},
      {"until alone", {"--until", "2024-07-01T00:00:00Z"},
       "receivedDateTime ge 1900-01-01T00:00:00Z and receivedDateTime lt 2024-07-01T00:00:00Z"},
      {"since alone", {"--since", "2024-06-01T00:00:00Z"}, "receivedDateTime ge 2024-06-01T00:00:00Z"},
      {"a quote in --from", {"--from", "o'brien@example.com"},
       "receivedDateTime ge 1900-01-01T00:00:00Z and from/emailAddress/address eq 'o''brien@example.com'"},
      {"all four, flags in another order",
       {"--from", "a@example.com", "--unread", "--until", "2024-07-01T00:00:00Z", "--since", "2024-06-01T00:00:00Z"},
       "receivedDateTime ge 2024-06-01T00:00:00Z and receivedDateTime lt 2024-07-01T00:00:00Z and isRead eq false "
       "and from/emailAddress/address eq 'a@example.com'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto p = params(seen[0]);
    EXPECT_EQ(support::firstValue(p, "$filter"), c.wantFilter);
    EXPECT_EQ(support::firstValue(p, "$orderby"), "receivedDateTime desc");
    // Parameters travel sorted by name: $filter, $orderby, $select, $top.
    ASSERT_GE(p.size(), 3u);
    // Counted from the end because $filter, when present, comes first: there are three parameters
    // without it and four with it.
    EXPECT_EQ(p[p.size() - 1].first, "$top");
    EXPECT_EQ(p[p.size() - 2].first, "$select");
    if (!c.wantFilter.empty()) {
      // Looks at the raw query to show that $filter is its first parameter and the lower bound on
      // receivedDateTime the first clause.
      EXPECT_TRUE(seen[0].query().starts_with("%24filter=receivedDateTime+ge+")) << seen[0].query();
    }
  }
}

TEST_F(MailTest, ListSearchesWithoutOrderOrFilter) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantSearch;
    std::string wantPath;
  };
  // The term is sent inside double quotes, and a double quote within it gets a backslash, so it
  // can't end the phrase early.
  const Case cases[] = {
      {"plain term", {"--search", "invoice"}, "\"invoice\"", "/v1.0/me/messages"},
      {"a double quote in the term", {"--search", "say \"hi\""}, "\"say \\\"hi\\\"\"", "/v1.0/me/messages"},
      {"with a folder", {"--search", "invoice", "--folder", "inbox"}, "\"invoice\"",
       "/v1.0/me/mailFolders/inbox/messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, c.wantPath);
    const auto p = params(seen[0]);
    // Exactly three parameters means that neither $orderby nor $filter went along with the search.
    ASSERT_EQ(p.size(), 3u);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"$search", c.wantSearch}));
    EXPECT_EQ(p[1].first, "$select");
    EXPECT_EQ(p[2], (std::pair<std::string, std::string>{"$top", "25"}));
    EXPECT_EQ(seen[0].header("ConsistencyLevel"), "eventual");
  }
}

TEST_F(MailTest, ListRefusesSearchWithAFilterBeforeAnyRequest) {
  // Each flag is written as one --name=value argument because the run below appends a single
  // string. "2024" is not a full timestamp, yet the same message is expected, so the conflict is
  // what gets reported.
  for (const char* flag : {"--unread", "--from=a@example.com", "--since=2024-01-01T00:00:00Z", "--until=2024"}) {
    SCOPED_TRACE(flag);
    graph_.clearRequests();
    const RunResult r = run({"mail", "list", "--search", "invoice", flag});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), "--search cannot be combined with filter flags");
    EXPECT_TRUE(graph_.requests().empty());
  }
}

TEST_F(MailTest, ListEscapesTheFolderAsOnePathSegment) {
  struct Case {
    const char* folder;
    const char* wantTarget;
  };
  // A slash inside the name must become %2F, or Graph would see two segments. A blank becomes %20,
  // not the "+" used in queries, while = + $ & : @ are legal in a path segment and stay as they
  // are.
  const Case cases[] = {
      {"inbox", "/v1.0/me/mailFolders/inbox/messages?"},
      {"My Folder", "/v1.0/me/mailFolders/My%20Folder/messages?"},
      {"a/b", "/v1.0/me/mailFolders/a%2Fb/messages?"},
      {"AQMk=+$&:@", "/v1.0/me/mailFolders/AQMk=+$&:@/messages?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    graph_.clearRequests();
    const RunResult r = run({"mail", "list", "--folder", c.folder});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The "?" that ends each wanted prefix shows that the path stops there; the query is left to
    // other tests.
    EXPECT_TRUE(seen[0].target.starts_with(c.wantTarget)) << seen[0].target;
  }
}

TEST_F(MailTest, ListHonoursTopAndAll) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> wantTops;  // "$top" of each request, in order
    std::size_t wantMessages;
  };
  // Each page asks for the smaller of --top and 100. With --top 150 two pages of 100 are fetched
  // and the last 50 messages are cut off. Zero, a negative number and --all mean no limit, so all
  // 230 messages arrive in three requests. The default of 25 stops after one page although the
  // mailbox has more.
  const Case cases[] = {
      {"--top 5", {"--top", "5"}, {"5"}, 5},
      {"--top 100", {"--top", "100"}, {"100"}, 100},
      {"--top 150", {"--top", "150"}, {"100", "100"}, 150},
      {"--top 0", {"--top", "0"}, {"100", "100", "100"}, 230},
      {"--top -1", {"--top", "-1"}, {"100", "100", "100"}, 230},
      {"--all over --top 10", {"--all", "--top", "10"}, {"100", "100", "100"}, 230},
      {"default", {}, {"25"}, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "list", "-o", "text"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form prints one line per message, so counting line feeds counts messages.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.wantMessages);
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), c.wantTops.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(support::firstValue(params(seen[i]), "$top"), c.wantTops[i]);
      if (i > 0) {  // next links keep the first request's query and add Graph's skip
        // For i = 1 the skip is 100 and for i = 2 it is 200, since the pages before were full
        // ones.
        EXPECT_EQ(support::firstValue(params(seen[i]), "$skip"), std::to_string(100 * i));
        EXPECT_EQ(support::firstValue(params(seen[i]), "$orderby"), "receivedDateTime desc");
      }
    }
  }
}

TEST_F(MailTest, AWalkUsesOneConnection) {
  const RunResult r = run({"mail", "list", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The record isn't cleared before the run, so this count also requires that signing in made no
  // request of its own.
  EXPECT_EQ(graph_.requests().size(), 3u);
  // Three requests over one connection: the walk has to keep it open between pages.
  EXPECT_EQ(graph_.connections(), 1u);
}

TEST_F(MailTest, AnEmptyFolderPrintsNull) {
  const RunResult r = run({"mail", "list", "--folder", "empty"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With no messages the JSON form is the word null, not an empty array.
  EXPECT_EQ(r.out, "null\n");
}

TEST_F(MailTest, AnEmptyPageInAnyFormPrintsNull) {
  // "null" as a page is an empty page, as it is an empty record for a command that reads one.
  for (const char* folder : {"null", "bare", "nulllist", "blank"}) {
    SCOPED_TRACE(folder);
    RunResult r = run({"mail", "list", "--folder", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.err, "");
    for (const char* form : {"text", "table"}) {
      r = run({"mail", "list", "--folder", folder, "-o", form});
      EXPECT_EQ(r.status, 0) << r.err;
      // The text and table forms print nothing for an empty page, not even the table's heading.
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(MailTest, GetPrintsOneMessageWithItsBody) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantOut;
  };
  const Case cases[] = {
      {"json", {"mail", "get", "AAMk/x=="},
       R"({"id":"AAMk/x==","subject":"Hello","bodyPreview":"Hi","body":{"contentType":"html","content":"\u003cp\u003eHi\u003c/p\u003e"},"isRead":true,"hasAttachments":false})"
       "\n"},
      {"text", {"m", "get", "AAMk/x==", "-o", "text"},
       "ID: AAMk/x==\nSubject: Hello\nBodyPreview: Hi\nBody: &{html <p>Hi</p>}\n"
       "From: <nil>\nToRecipients: []\nCcRecipients: []\nReceivedDateTime: \nSentDateTime: \nIsRead: true\n"
       "HasAttachments: false\nWebLink: \nParentFolderID: \nBccRecipients: []\nCategories: []\nImportance: \n"
       "IsDraft: false\nConversationID: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The slash in the id is escaped to keep the id one path segment, while the output shows it
    // unescaped.
    EXPECT_EQ(seen[0].target, "/v1.0/me/messages/AAMk%2Fx==");
  }
}

TEST_F(MailTest, FailuresPrintTheErrorObject) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;  // "" keeps the sandbox's
    std::string wantError;
    std::size_t wantRequests;
  };
  // The cases also fix which check comes first. The last one combines --search with --unread, yet
  // the missing account is reported, not the clash of flags. An account whose access token is
  // empty gets a different message from having no account at all.
  const Case cases[] = {
      {"no argument", {"mail", "get"}, "", "accepts 1 arg(s), received 0", 0},
      {"two arguments", {"mail", "get", "a", "b"}, "", "accepts 1 arg(s), received 2", 0},
      {"unknown message", {"mail", "get", "missing"}, "",
       R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})", 1},
      {"account without an access token", {"mail", "list"},
       R"({"accounts":[{"id":"u1","username":"ann@example.com","access_token":"","refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})",
       "not authenticated \u2014 run: velmora auth login", 0},
      {"nobody signed in", {"mail", "list", "--search", "x", "--unread"}, "{}",
       "no active account \u2014 run: velmora auth login", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    TempHome sb;
    // Each case gets a home of its own, so its config can't reach the next one. The copied
    // environment carries over the settings of the signed-in sandbox.
    sb.env = sandbox_.env;
    sb.writeConfig(c.config.empty() ? sandbox_.readConfig() : c.config);
    const RunResult r = sb.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_EQ(graph_.requests().size(), c.wantRequests);
  }
}

TEST_F(MailTest, ThrottledPagesAreRetriedAfterTheirWait) {
  // Both queued answers must be used up before the normal route replies. The checks cover the
  // output and the number of requests, not how long the command waited.
  graph_.queue({doubles::throttled("0"), doubles::throttled("1")});
  const RunResult r = run({"mail", "list", "--top", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[" + written(1) + "]\n");
  // Two throttled answers plus the one that succeeded.
  EXPECT_EQ(graph_.requests().size(), 3u);
}

}  // namespace
}  // namespace velmora::e2e
