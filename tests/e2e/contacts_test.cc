// The contacts group, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "json/reader.h"
#include "json/value.h"
#include "support/url.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// A contact as Graph lists it: odd ones have a business phone, even ones a mobile.
std::string listed(int i) {
  const std::string n = std::to_string(i);
  // The etag, the creation time and the job title are there to be dropped: written() has none of
  // them. Contact 1 has a null mobilePhone and contact 2 an empty businessPhones, so both kinds of
  // empty field occur.
  return R"({"@odata.etag":"W/\"e\"","id":"c)" + n + R"(","createdDateTime":"2024-01-01T00:00:00Z",)"
         R"("displayName":"Person )" + n + R"(","givenName":"Given)" + n + R"(","surname":"Sur)" + n +
         R"(","emailAddresses":[{"name":"Person )" + n + R"(","address":"p)" + n + R"(@example.com"}],)" +
         (i % 2 == 1 ? R"("businessPhones":["+1 555 0100"],"mobilePhone":null,)"
                     : R"("businessPhones":[],"mobilePhone":"+1 555 0199",)") +
         R"("companyName":"Contoso","jobTitle":"Buyer"})";
}

// How velmora writes listed(i): empty fields and fields it does not keep are left out.
std::string written(int i) {
  const std::string n = std::to_string(i);
  // Must stay in step with listed(). Output is compared as text, so the order of the fields counts
  // as well as their values.
  return R"({"id":"c)" + n + R"(","displayName":"Person )" + n + R"(","givenName":"Given)" + n + R"(","surname":"Sur)" +
         n + R"(","emailAddresses":[{"name":"Person )" + n + R"(","address":"p)" + n + R"(@example.com"}],)" +
         (i % 2 == 1 ? R"("businessPhones":["+1 555 0100"],)" : R"("mobilePhone":"+1 555 0199",)") +
         R"("companyName":"Contoso"})";
}

// Numbering starts at 1, so listings begin with written(1).
std::vector<std::string> folder(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back(listed(i));
  return items;
}

// The contact Graph returns for a create or an update, with the display name it assigned.
constexpr const char* kReturned =
    R"({"id":"new/1","displayName":"Lee, Ann","givenName":"Ann","surname":"Lee",)"
    R"("emailAddresses":[{"name":"Ann Lee","address":"ann@example.com"}],"businessPhones":[],"companyName":"Contoso"})";
// The empty businessPhones is gone. The display name "Lee, Ann" occurs in no request of these
// tests, so seeing it printed proves that the output comes from Graph's reply and not from the
// flags.
constexpr const char* kReturnedWritten =
    R"({"id":"new/1","displayName":"Lee, Ann","givenName":"Ann","surname":"Lee",)"
    R"("emailAddresses":[{"name":"Ann Lee","address":"ann@example.com"}],"companyName":"Contoso"})";

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.collection("/me/contacts", folder(250));
    graph_.answer("GET", "/me/contacts/.+", [](const httplib::Request& r) {
      if (r.path.ends_with("/missing")) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(200, listed(1));
    });
    graph_.answer("POST", "/me/contacts", Answer(201, kReturned));
    graph_.answer("PATCH", "/me/contacts/.+", Answer(200, kReturned));
    graph_.answer("DELETE", "/me/contacts/.+", Answer(204, ""));
    graph_.start();
    signIn(sandbox_, graph_);
  }

  RunResult run(const std::vector<std::string>& args) {
    // Cleared before the run and not after it, so the requests remain available to the test.
    graph_.clearRequests();
    return sandbox_.run(args);
  }

  // The one request of the last run.
  doubles::RecordedRequest only() {
    const auto seen = graph_.requests();
    EXPECT_EQ(seen.size(), 1u);
    // A wrong count fails the test without stopping it, so an empty record is returned rather than
    // indexing into an empty list.
    return seen.empty() ? doubles::RecordedRequest{} : seen[0];
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

// The target is compared whole, which fixes the order of the parameters and the encoding of "$" as
// %24. A request without a body must not announce a content type.
TEST_F(ContactsTest, ListOrdersByDisplayNameAndPrintsJSON) {
  const RunResult r = run({"contacts", "list", "--top", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[" + written(1) + "," + written(2) + "]\n");
  const auto request = only();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1.0/me/contacts?%24orderby=displayName&%24top=2");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-e2e");
  EXPECT_FALSE(request.hasHeader("Content-Type"));
}

// Up to 100 contacts are asked for in one request of that size. Beyond that pages hold 100: --top
// 150 takes two requests and drops the last 50 of the 200 received. Zero, a negative number and
// --all lift the limit, and --all wins over --top 3.
TEST_F(ContactsTest, ListHonoursTopAndAll) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t wantRequests;  // every one asks for the first request's "$top"
    std::string wantTop;
    std::size_t wantContacts;
  };
  const Case cases[] = {
      {"default", {"contacts", "list"}, 1, "25", 25},
      {"the contact alias", {"contact", "list"}, 1, "25", 25},
      {"--top 99", {"contacts", "list", "--top", "99"}, 1, "99", 99},
      {"--top 100", {"contacts", "list", "--top", "100"}, 1, "100", 100},
      {"--top 250 takes three pages", {"contacts", "list", "--top", "250"}, 3, "100", 250},
      {"--top 150 stops inside the second page", {"contacts", "list", "--top", "150"}, 2, "100", 150},
      {"--top 0", {"contacts", "list", "--top", "0"}, 3, "100", 250},
      {"negative --top", {"contacts", "list", "--top", "-4"}, 3, "100", 250},
      {"--all over --top", {"contacts", "list", "--top", "3", "--all"}, 3, "100", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The text form of a list prints one contact per line, so counting newlines counts contacts.
    args.insert(args.end(), {"-o", "text"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.wantContacts);
    EXPECT_TRUE(r.out.starts_with(written(1) + "\n"));
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), c.wantRequests);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // Parsing decodes the names, which is why they are looked up as "$top" and not "%24top".
      const auto p = support::parseQuery(seen[i].query());
      EXPECT_EQ(support::firstValue(p, "$top"), c.wantTop);
      EXPECT_EQ(support::firstValue(p, "$orderby"), "displayName");
      // The first request has no "$skip", which reads as an empty string; the later ones ask for
      // 100 and 200. Page size and ordering must stay the same across pages, or contacts could be
      // repeated or missed.
      EXPECT_EQ(support::firstValue(p, "$skip"), i == 0 ? "" : std::to_string(100 * i));
    }
  }
}

// A list in text form is one JSON object per line, not the "Name: value" lines of a single
// contact. In the table, columns are padded to their widest cell with two blanks between; an empty
// phone list shows as [] and an absent mobile number as blank.
TEST_F(ContactsTest, ListPrintsTextAndTableForms) {
  RunResult r = run({"contacts", "list", "--top", "2", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, written(1) + "\n" + written(2) + "\n");

  r = run({"contacts", "list", "--top", "2", "-o", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID  DISPLAYNAME  GIVENNAME  SURNAME  EMAILADDRESSES               BUSINESSPHONES  MOBILEPHONE  COMPANYNAME\n"
            "c1  Person 1     Given1     Sur1     [{Person 1 p1@example.com}]  [+1 555 0100]                Contoso\n"
            "c2  Person 2     Given2     Sur2     [{Person 2 p2@example.com}]  []              +1 555 0199  Contoso\n");
}

// JSON output prints null and not [], so a script reading it has to expect both null and an array.
// The other forms print nothing, not even a table header.
TEST_F(ContactsTest, AnEmptyFolderPrintsNullOrNothing) {
  struct Case {
    const char* format;
    const char* want;
  };
  for (const Case& c : {Case{"json", "null\n"}, Case{"text", ""}, Case{"table", ""}}) {
    SCOPED_TRACE(c.format);
    // A queued answer takes the place of the fixture's 250 contacts for the next request.
    graph_.queue({Answer(200, R"({"value":[]})")});
    const RunResult r = run({"contacts", "list", "-o", c.format});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(graph_.requests().size(), 1u);
  }
}

TEST_F(ContactsTest, AFailedPageEndsTheListingWithoutPartialOutput) {
  // The nullopt lets the first request through to the normal collection, so only the second page
  // fails.
  graph_.queue({std::nullopt, doubles::graphError(503, "ServiceUnavailable", "busy")});
  const RunResult r = run({"contacts", "list", "--all"});
  EXPECT_EQ(r.status, 1);
  // The first 100 contacts had arrived, yet nothing is printed: output waits until the listing is
  // complete.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 503: {"error":{"code":"ServiceUnavailable","message":"busy"}})");
  // Two requests, so the 503 was not tried again.
  EXPECT_EQ(graph_.requests().size(), 2u);
}

// The ID becomes one path segment, so a slash, a blank, "?" and "#" must be encoded or they would
// change which resource is addressed. ";" and "," are encoded too, while "=", "+", "$", "&", ":"
// and "@" stay as typed.
TEST_F(ContactsTest, GetEscapesTheIDAndPrintsEveryForm) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* wantTarget;
    std::string wantOut;
  };
  // A single record lists its fields one per line, empty ones included, so "MobilePhone: " ends in
  // a blank. JSON output leaves that field out.
  const std::string text =
      "ID: c1\nDisplayName: Person 1\nGivenName: Given1\nSurname: Sur1\nEmailAddresses: [{Person 1 p1@example.com}]\n"
      "BusinessPhones: [+1 555 0100]\nMobilePhone: \nCompanyName: Contoso\n";
  const Case cases[] = {
      {"json", {"contacts", "get", "c1"}, "/v1.0/me/contacts/c1", written(1) + "\n"},
      {"a slash and a blank", {"contacts", "get", "AAMk/a b"}, "/v1.0/me/contacts/AAMk%2Fa%20b", written(1) + "\n"},
      {"characters kept as they are", {"contacts", "get", "AQ=+$&:@-_.~"}, "/v1.0/me/contacts/AQ=+$&:@-_.~",
       written(1) + "\n"},
      {"query and fragment characters", {"contacts", "get", "a?b#c;d,e"}, "/v1.0/me/contacts/a%3Fb%23c%3Bd%2Ce",
       written(1) + "\n"},
      {"text", {"contact", "get", "c1", "-o", "text"}, "/v1.0/me/contacts/c1", text},
      {"a single record in table form prints as text", {"contacts", "get", "c1", "-o", "table"},
       "/v1.0/me/contacts/c1", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    // The output is the same for each ID, so the target is what tells the cases apart.
    const auto request = only();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.wantTarget);
  }
}

// The name in the e-mail entry is the given name and surname joined by a blank, or whichever of
// the two is present: "Ann Lee", "Lee" or "Ann". The order of the flags does not matter, since the
// name is formed correctly even when --email comes first.
TEST_F(ContactsTest, CreateSendsOnlyTheFieldsGivenWithANamedEmailEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* wantBody;
  };
  const Case cases[] = {
      {"every flag",
       {"--given-name", "Ann", "--surname", "Lee", "--email", "ann@example.com", "--mobile", "+1 555 0100", "--company",
        "Contoso"},
       R"({"givenName":"Ann","surname":"Lee","emailAddresses":[{"name":"Ann Lee","address":"ann@example.com"}],)"
       R"("mobilePhone":"+1 555 0100","companyName":"Contoso"})"},
      {"surname alone names the entry", {"--surname", "Lee", "--email", "lee@example.com"},
       R"({"surname":"Lee","emailAddresses":[{"name":"Lee","address":"lee@example.com"}]})"},
      {"given name alone names the entry", {"--email", "ann@example.com", "--given-name", "Ann"},
       R"({"givenName":"Ann","emailAddresses":[{"name":"Ann","address":"ann@example.com"}]})"},
      {"no --email, no e-mail entries", {"--given-name", "Ann", "--surname", "Lee", "--company", "Contoso"},
       R"({"givenName":"Ann","surname":"Lee","companyName":"Contoso"})"},
      {"an empty --email counts as not given", {"--given-name", "Ann", "--email", ""}, R"({"givenName":"Ann"})"},
      {"positional arguments are ignored", {"extra", "--given-name", "Ann", "words"}, R"({"givenName":"Ann"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"contacts", "create"};
    // The flags follow the command words; one case mixes in stray words, which must not reach the
    // body.
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kReturnedWritten) + "\n");
    const auto request = only();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1.0/me/contacts");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Both sides are parsed, so this compares content rather than formatting; a field too many
    // still fails.
    EXPECT_EQ(parsed(request.body), parsed(c.wantBody)) << request.body;
  }
}

// The reply has no mobilePhone and an empty businessPhones; in the text form they print as a blank
// and as [].
TEST_F(ContactsTest, CreatePrintsTheContactInTextForm) {
  const RunResult r = run({"contacts", "create", "--given-name", "Ann", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID: new/1\nDisplayName: Lee, Ann\nGivenName: Ann\nSurname: Lee\n"
            "EmailAddresses: [{Ann Lee ann@example.com}]\nBusinessPhones: []\nMobilePhone: \nCompanyName: Contoso\n");
}

// Unlike create, update sends the address without a name, even when names are on the same line.
// Empty flags count as not given, so --surname "" leaves the stored surname alone and does not
// clear it.
TEST_F(ContactsTest, UpdateSendsOnlyTheFieldsSet) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* wantTarget;
    const char* wantBody;
  };
  const Case cases[] = {
      {"given name", {"c1", "--given-name", "Ann"}, "/v1.0/me/contacts/c1", R"({"givenName":"Ann"})"},
      {"surname", {"c1", "--surname", "Lee"}, "/v1.0/me/contacts/c1", R"({"surname":"Lee"})"},
      {"mobile", {"c1", "--mobile", "+1 555 0100"}, "/v1.0/me/contacts/c1", R"({"mobilePhone":"+1 555 0100"})"},
      {"company", {"c1", "--company", "Contoso"}, "/v1.0/me/contacts/c1", R"({"companyName":"Contoso"})"},
      {"an address without a name, even with names given",
       {"c1", "--email", "ann@example.com", "--given-name", "Ann", "--surname", "Lee"}, "/v1.0/me/contacts/c1",
       R"({"givenName":"Ann","surname":"Lee","emailAddresses":[{"address":"ann@example.com"}]})"},
      {"empty flags are left out", {"a/b c", "--surname", "", "--company", "Contoso", "--email", ""},
       "/v1.0/me/contacts/a%2Fb%20c", R"({"companyName":"Contoso"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"contacts", "update"};
    // The contact's ID is the first word of each case's args, ahead of the flags.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Graph's reply is printed, so the output shows the whole contact and not just the changed
    // fields.
    EXPECT_EQ(r.out, std::string(kReturnedWritten) + "\n");
    const auto request = only();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.target, c.wantTarget);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(parsed(request.body), parsed(c.wantBody)) << request.body;
  }
}

// The 204 reply has no body, so the output is built from the argument: the ID appears as typed,
// with its slash and blank, while the request target carries it encoded.
TEST_F(ContactsTest, DeletePrintsTheIDAsGiven) {
  RunResult r = run({"contacts", "delete", "AAMk/a b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"contact_id\":\"AAMk/a b\",\"status\":\"deleted\"}\n");
  const auto request = only();
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.target, "/v1.0/me/contacts/AAMk%2Fa%20b");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.hasHeader("Content-Type"));

  // A map prints one "key: value" line per member in the text form, and the table form falls back to it.
  for (const char* format : {"text", "table"}) {
    SCOPED_TRACE(format);
    r = run({"contact", "delete", "c1", "-o", format});
    ASSERT_EQ(r.status, 0) << r.err;
    // The order of the two members is left open here, so either one is accepted.
    EXPECT_TRUE(r.out == "contact_id: c1\nstatus: deleted\n" || r.out == "status: deleted\ncontact_id: c1\n") << r.out;
  }
}

// A wrong call must cost no request and print nothing on standard output. Create needs a name, so
// an address or a company is not enough; update needs at least one flag with a value. Empty values
// count as missing in both.
TEST_F(ContactsTest, RefusalsComeBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  const Case cases[] = {
      {"create with only --email", {"contacts", "create", "--email", "ann@example.com"},
       "--given-name or --surname is required"},
      {"create with no flags", {"contacts", "create"}, "--given-name or --surname is required"},
      {"create with empty names", {"contacts", "create", "--given-name", "", "--surname=", "--company", "Contoso"},
       "--given-name or --surname is required"},
      {"update with no flags", {"contacts", "update", "c1"}, "no fields to update"},
      {"update with only empty flags",
       {"contacts", "update", "c1", "--given-name", "", "--surname", "", "--email", "", "--mobile", "", "--company", ""},
       "no fields to update"},
      {"get without an ID", {"contacts", "get"}, "accepts 1 arg(s), received 0"},
      {"get with two IDs", {"contacts", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {"update without an ID", {"contacts", "update", "--surname", "Lee"}, "accepts 1 arg(s), received 0"},
      {"update with two IDs", {"contacts", "update", "a", "b", "--surname", "Lee"}, "accepts 1 arg(s), received 2"},
      {"delete without an ID", {"contacts", "delete"}, "accepts 1 arg(s), received 0"},
      {"delete with three IDs", {"contacts", "delete", "a", "b", "c"}, "accepts 1 arg(s), received 3"},
      {"an unknown flag", {"contacts", "create", "--name", "Ann"}, "unknown flag: --name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    // run() clears the record first, so this speaks for the current case alone.
    EXPECT_TRUE(graph_.requests().empty());
  }
}

TEST_F(ContactsTest, TheAccountIsCheckedBeforeTheFlags) {
  TempHome nobody;
  nobody.env = sandbox_.env;
  nobody.writeConfig("{}");
  graph_.clearRequests();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"contacts", "create", "--email", "ann@example.com"},
        std::vector<std::string>{"contacts", "update", "c1"}, std::vector<std::string>{"contacts", "list"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult r = nobody.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), "no active account \u2014 run: velmora auth login");
  }
  EXPECT_TRUE(graph_.requests().empty());
}

// The message holds the status and then the body as Graph sent it, so the error code stays visible
// to the user.
TEST_F(ContactsTest, GraphFailuresAreReported) {
  const RunResult r = run({"contacts", "get", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})");
}

// An unknown word after the group name is not an error: the help is printed with status 0, the
// same as for the group alone.
TEST_F(ContactsTest, TheGroupAloneOrWithAnUnknownWordPrintsItsHelp) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"contacts"}, std::vector<std::string>{"contact", "bogus"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("List, get, and create Velmora contacts\n")) << r.out;
    // This line of the help lists both names of the group, whichever of them was typed.
    EXPECT_NE(r.out.find("  contacts, contact\n"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(graph_.requests().empty());
}

TEST(PeopleGroups, AreTopLevelCommandsWhoseNamesAliasesCannotTake) {
  TempHome sb;
  const RunResult help = sb.run({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("\n  contacts    List, get, and create Velmora contacts\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  tasks       List and manage Microsoft To Do tasks\n"), std::string::npos) << help.out;
  for (const char* name : {"contacts", "contact", "tasks", "todo"}) {
    SCOPED_TRACE(name);
    const RunResult r = sb.run({"alias", "add", name, "mail list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), std::string("alias \"") + name + "\" collides with a built-in command");
  }
  EXPECT_FALSE(sb.configExists());
}

}  // namespace
}  // namespace velmora::e2e
