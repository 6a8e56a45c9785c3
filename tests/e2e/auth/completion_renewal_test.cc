// Folder completion for an account whose token is due: renewed and saved like
// any command's renewal, or, when renewal fails or would keep the shell
// waiting, the well-known names alone and the configuration file untouched.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <functional>
#include <optional>
#include <string>

#include "doubles/server.h"
#include "e2e/auth/sign_in.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using User = doubles::IdentityServices::User;

const User kAda{"id-ada", "ada@example.com", "", ""};
const User kBob{"id-bob", "bob@example.com", "", ""};
const std::string kTokenPath = "/e2e-tenant/oauth2/v2.0/token";
// These names come first, in this order and not sorted; folders from the server follow them.
const std::string kWellKnown = "inbox\ndrafts\nsentitems\ndeleteditems\narchive\njunkemail\n";
// Written to stderr, while stdout ends with the line ":36" for the same two directives. Failed
// renewals must print exactly this too, so no error text reaches the user's prompt.
const std::string kNote = "Completion ended with directive: NoFileComp, KeepOrder\n";

// The configuration file's bytes and modification time.
std::pair<std::string, std::int64_t> fileState(const std::string& path) {
  // The time is kept in nanoseconds, so a rewrite with identical bytes still counts as a change. A
  // missing file gives an empty text and 0.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {"", 0};
  return {readFile(path), static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Holds two accounts, with ada at index 0 of the file and bob at index 1. The folder server
// answers whatever token it is sent, so the tests check the Authorization header, or the absence
// of requests, themselves.
class CompletionRenewalTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    graph_.on("GET", "/v1.0/me/mailFolders", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value":[{"id":"AAMkBob-1=","displayName":"Bob's Folder"}]})", "application/json");
    });
    graph_.start();
    sandbox.env["GRAPH_API_URL"] = graph_.url() + "/v1.0";
    ada_ = services.issue(kAda);
    bob_ = services.issue(kBob);
    // ada is active and valid; bob's token expires in 100 seconds, so it is due.
    storeAccounts({account(kAda, ada_, now() + 3600), account(kBob, bob_, now() + 100)});
  }
  static json::Object account(const User& u, const doubles::IdentityServices::Tokens& t, std::int64_t expiry) {
    return {{"id", u.id},
            {"username", u.userPrincipalName},
            {"access_token", t.accessToken},
            {"refresh_token", t.refreshToken},
            {"token_expiry", expiry}};
  }
  // Names bob explicitly, because completion for the active account would use ada's valid token
  // and renew nothing. The empty last argument is the word being completed.
  RunResult completeBobsFolder() { return sandbox.run({"__complete", "mail", "list", "--account", "bob", "--folder", ""}); }

  doubles::TestServer graph_;
  doubles::IdentityServices::Tokens ada_, bob_;
};

TEST_F(CompletionRenewalTest, ADueTokenIsRenewedSavedAndUsed) {
  struct stat before {};
  ASSERT_EQ(stat(sandbox.configPath().c_str(), &before), 0);
  const RunResult r = completeBobsFolder();
  EXPECT_EQ(r.out, kWellKnown + "AAMkBob-1=\tBob's Folder\n:36\n");
  EXPECT_EQ(r.err, kNote);
  const auto renewals = services.requestsTo(kTokenPath);
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(formOf(renewals[0].body).at("refresh_token"), bob_.refreshToken);
  const std::string saved = member(accounts().at(1), "access_token").as<std::string>();
  EXPECT_NE(saved, bob_.accessToken);
  // The new expiry lies almost an hour ahead, against 100 seconds before the renewal.
  EXPECT_GE(member(accounts().at(1), "token_expiry").as<std::int64_t>(), now() + 3590);
  EXPECT_EQ(member(accounts().at(0), "access_token").as<std::string>(), ada_.accessToken);
  ASSERT_EQ(graph_.requests().size(), 1u);
  // The folders were requested with the very token that was saved, not with the old one.
  EXPECT_EQ(graph_.requests()[0].header("Authorization"), "Bearer " + saved);
  // Saved as every renewal saves: under the lock, replaced whole, made private.
  struct stat after {};
  ASSERT_EQ(stat(sandbox.configPath().c_str(), &after), 0);
  // The file type bits stay as they were and the permissions become 0600, whatever they were
  // before.
  EXPECT_EQ(after.st_mode, (before.st_mode & ~07777u) | 0600u);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.home() + "/cfg")) {
    files.insert(entry.path().filename().string());
  }
  // The lock file stays behind; a temporary file from the replacement must not.
  EXPECT_EQ(files, (std::set<std::string>{"config.json", "config.json.lock"}));
  expectNoSecrets(r);
}

// Every failure looks the same to the shell: exit status 0, the well-known names and the usual
// note. The cases run in order in one sandbox, and the lock taken by the third is released only
// when the fourth is prepared.
TEST_F(CompletionRenewalTest, ARenewalThatFailsOrWouldKeepTheShellWaitingOffersTheWellKnownNames) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::optional<std::size_t> tokenRequests;  // unchecked: recorded only once answered, after the run
  };
  int held = -1;
  const Case cases[] = {
      {"expired refresh token", [&] { services.revoke(bob_.refreshToken); }, 1},
      {"token endpoint failing", [&] { services.failTokenRequests(503, "down"); }, 1},
      {"configuration locked by another process",
       [&] {
         // The lock belongs to this open file, so the program's own attempt on the same path is
         // blocked. O_CLOEXEC keeps the descriptor from the program it starts; an inherited copy
         // could hold the lock even after this one is closed. Without the lock no renewal may
         // begin, hence 0 token requests.
         held = open((sandbox.configPath() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
         ASSERT_EQ(flock(held, LOCK_EX), 0);
       },
       0},
      {"token endpoint answering late",
       [&] {
         close(held);
         services.setTokenDelay(4s);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const auto before = fileState(sandbox.configPath());
    // The services keep their record across the cases, so only the difference belongs to this run.
    const std::size_t tokenRequestsBefore = services.requestsTo(kTokenPath).size();
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = completeBobsFolder();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWellKnown + ":36\n");
    EXPECT_EQ(r.err, kNote);
    EXPECT_TRUE(fileState(sandbox.configPath()) == before) << "the configuration was rewritten";
    if (c.tokenRequests) {
      EXPECT_EQ(services.requestsTo(kTokenPath).size() - tokenRequestsBefore, *c.tokenRequests);
    }
    // Without a renewed token the folder server is not asked at all, not even with the old one.
    EXPECT_TRUE(graph_.requests().empty());
    // Ends the 503 answers set up by the second case, so that they do not carry over into the next
    // ones.
    services.failTokenRequests(0, "");
    expectNoSecrets(r);
  }
}

}  // namespace
}  // namespace velmora::e2e
