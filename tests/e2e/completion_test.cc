// Completion of --account and --folder values through the hidden request the
// shell scripts send: candidates, their order and descriptions, the fallback to
// the well-known folder names, how long a TAB press may take, and a
// configuration file left as it was.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/completion_fixture.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;

// Candidates, directive and the framework's note on standard error: nothing else.
constexpr const char* kKeepOrderNote = "Completion ended with directive: NoFileComp, KeepOrder\n";
// Closes standard output wherever account or folder values are completed. It is expected even when
// there are no candidates, as for --account with no configuration file.
constexpr const char* kKeepOrder = ":36\n";

// The configuration file's bytes and modification time.
struct FileState {
  // Stays empty when the file is missing, so two absent files compare equal, while an existing
  // file differs from an absent one.
  std::string bytes;
  // Compared down to the nanosecond, because a rewrite with identical bytes within the same second
  // would otherwise pass for an untouched file.
  timespec mtime{};
  bool operator==(const FileState& other) const {
    return bytes == other.bytes && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
  }
};

// Callers take one state before a run and one after it and compare the two. A failed stat is not
// an error here: it leaves the state at its defaults.
FileState stateOf(const std::string& path) {
  FileState state;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    state.bytes = readFile(path);
    state.mtime = st.st_mtim;
  }
  return state;
}

// A TCP port on 127.0.0.1 that accepts connections into its backlog and never answers.
class SilentPort {
 public:
  // Nothing calls accept. The kernel completes the handshake for queued connections by itself, so
  // a client connects, sends its request and then waits for bytes that do not come.
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one. A fixed number
    // could clash with another process.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: getsockname can report the chosen port only after bind, and it overwrites
    // address, from which port_ is then read.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("silent port: cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  // Takes the place of a double's root() in GRAPH_API_URL; the /v1.0 prefix matches the one in the
  // request targets these tests expect.
  std::string root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1.0"; }

 private:
  int fd_;
  // Host byte order, as std::to_string in root() needs it; sin_port itself is in network order.
  int port_ = 0;
};

// Ann's folders come in two pages, so each line must cause exactly two requests. The typed part,
// such as "AAMk", changes neither requests nor candidates, and "--folder=" in one word behaves
// like the flag with a separate empty value.
TEST_F(CompletionTest, FolderOffersTheWellKnownNamesThenEveryFolderIDWithItsName) {
  // Every command with a --folder of its own.
  const std::vector<std::vector<std::string>> lines = {
      {"mail", "list", "--folder", ""},
      {"mail", "list", "--unread", "--folder="},
      {"m", "list", "--folder", "AAMk"},
      {"mail", "bulk", "move", "--to", "archive", "--folder", ""},
      {"mail", "bulk", "categorize", "--folder", ""},
      {"mail", "bulk", "delete", "--folder", ""},
      {"mail", "bulk", "read", "--folder", ""},
      {"mail", "delta", "--folder", ""},
      {"mail", "watch", "--interval", "1m", "--folder", ""},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line[1] + " " + line[2]);
    // Without this the count below would grow by two with each line.
    graph_.clearRequests();
    const RunResult r = complete(line);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWellKnown + kAnnFolders + kKeepOrder) << "the shell filters by what was typed, not we";
    EXPECT_EQ(r.err, kKeepOrderNote);
    const auto requests = graph_.requests();
    // Fatal on purpose: the next lines index requests[0] and requests[1].
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1.0/me/mailFolders?%24top=100");
    // The second request carries the first page's skip token and keeps the same page size.
    EXPECT_EQ(requests[1].target, "/v1.0/me/mailFolders?%24top=100&%24skiptoken=p2");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-ann");
  }
}

// The account on the line decides whose token is sent, wherever the flag stands: before the
// command, between its words or after it. The short form "bob" and the full address lead to the
// same account.
TEST_F(CompletionTest, FolderListsTheFoldersOfTheAccountOnTheLine) {
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"mail", "list", "--account", "bob", "--folder", ""},
           {"--account", "bob", "mail", "list", "--folder", ""},
           {"mail", "--account=bob@example.com", "list", "--folder", ""},
       }) {
    SCOPED_TRACE(line[0] + " " + line[1] + " " + line[2]);
    graph_.clearRequests();
    const RunResult r = complete(line);
    EXPECT_EQ(r.out, kWellKnown + kBobID + "\tBob's Folder\n" + kKeepOrder);
    const auto requests = graph_.requests();
    // Bob's one folder fits on a single page, so there is no follow-up request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-bob");
  }
}

// Bob comes before Ann although the alphabet would have it the other way round, which shows that
// the stored order is kept. "zzz" matches neither name and still gets both, since filtering is
// left to the shell.
TEST_F(CompletionTest, AccountOffersTheStoredUserNamesInStoredOrder) {
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"--account", ""},
           {"--account", "zzz"},
           {"mail", "list", "--account", ""},
           {"mail", "list", "--account="},
           {"calendar", "list", "--top", "3", "--account", "a"},
       }) {
    SCOPED_TRACE(line[0] + " " + line[1]);
    const RunResult r = complete(line);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("bob@example.com\nann@example.com\n") + kKeepOrder);
    EXPECT_EQ(r.err, kKeepOrderNote);
  }
  // The requests are not cleared inside the loop, so this one check covers all the lines above.
  EXPECT_TRUE(graph_.requests().empty()) << "accounts come from the configuration alone";
}

// The flag has to belong to the command itself. Where it does not, the well-known folder names
// must not appear either, and Graph is not asked.
TEST_F(CompletionTest, CommandsWithoutTheirOwnFolderFlagGetNoFolderCompletion) {
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"folders", "list", "--folder", ""},
           {"mail", "move", "m1", "--folder", ""},
       }) {
    SCOPED_TRACE(line[0] + " " + line[1]);
    const RunResult r = complete(line);
    EXPECT_EQ(r.out, ":1\n") << "an unknown flag offers nothing";
  }
  EXPECT_EQ(complete({"mail", "bulk", "move", "--to", ""}).out, ":0\n") << "--to completes as any string flag";
  EXPECT_TRUE(graph_.requests().empty());
}

// Names, unlike values, are filtered by the typed prefix before they are printed: "li" gives only
// "list", and "--f" gives both --folder and --from. They end in ":4", without the keep-order
// directive.
TEST_F(CompletionTest, CommandAndFlagNamesCompleteAsBefore) {
  EXPECT_EQ(complete({"mail", "li"}).out, "list\n:4\n");
  EXPECT_EQ(complete({"mail", "list", "--fo"}).out, "--folder\n:4\n");
  EXPECT_EQ(complete({"mail", "bulk", "delete", "--f"}).out, "--folder\n--from\n:4\n");
  EXPECT_EQ(complete({"--acc"}).out, "--account\n:4\n");
  EXPECT_TRUE(graph_.requests().empty());
}

TEST_F(CompletionTest, WithoutAConfigurationOnlyTheWellKnownNames) {
  // Folder completion must still work with no file at all, and --account is left with the
  // directive alone.
  std::remove(sandbox_.configPath().c_str());
  const RunResult folder = complete({"mail", "list", "--folder", ""});
  EXPECT_EQ(folder.out, kWellKnown + kKeepOrder);
  EXPECT_EQ(folder.err, kKeepOrderNote);
  const RunResult account = complete({"--account", ""});
  EXPECT_EQ(account.out, kKeepOrder);
  EXPECT_EQ(account.err, kKeepOrderNote);
  // Completing must not create the file that was just removed.
  EXPECT_FALSE(sandbox_.configExists());
  EXPECT_TRUE(graph_.requests().empty());
}

// Each case breaks the listing in a different way and expects the same result: status 0, the
// well-known names, the usual note and no error text. A TAB press has no good place to show an
// error.
TEST_F(CompletionTest, FailuresGiveTheWellKnownNamesSilentlyAndSoon) {
  doubles::GraphDouble failing;
  failing.answer("GET", "/me/mailFolders", doubles::graphError(500, "InternalServerError", "boom"));
  doubles::GraphDouble throttling;
  throttling.answer("GET", "/me/mailFolders", doubles::throttled("30"));
  doubles::GraphDouble secondPageFails;
  // The handler captures by reference because its next link needs the double's own root(), which
  // it reads when a request arrives, after start().
  secondPageFails.answer("GET", "/me/mailFolders", [&](const httplib::Request& r) {
    // The first page has already delivered "Project X" by now. The expected output lacks it, so a
    // listing that breaks off is dropped whole and not shown in part.
    if (r.has_param("$skiptoken")) return doubles::graphError(503, "ServiceUnavailable", "later");
    return doubles::Answer(200, R"({"value":[)" + folderJson(kProjectID, "Project X") + R"(],"@odata.nextLink":")" +
                                    secondPageFails.root() + R"(/me/mailFolders?%24top=100&%24skiptoken=p2"})");
  });
  doubles::GraphDouble slowSecondPage;
  slowSecondPage.answer("GET", "/me/mailFolders", [&](const httplib::Request& r) {
    // The pages take 1000 ms and 1800 ms, 2800 ms together. The time limit has to span the whole
    // listing: one that began anew with each page could let both through.
    if (r.has_param("$skiptoken")) return doubles::Answer(200, R"({"value":[]})").delayed(1800ms);
    return doubles::Answer(200, R"({"value":[)" + folderJson(kProjectID, "Project X") + R"(],"@odata.nextLink":")" +
                                    slowSecondPage.root() + R"(/me/mailFolders?%24top=100&%24skiptoken=p2"})")
        .delayed(1000ms);
  });
  // All doubles are started before the table below copies their root() values.
  for (doubles::GraphDouble* graph : {&failing, &throttling, &secondPageFails, &slowSecondPage}) graph->start();
  const SilentPort silent;

  struct Case {
    const char* name;
    std::string root;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Graph answers 500", failing.root(), {"mail", "list", "--folder", ""}},
      {"Graph throttles for 30 seconds", throttling.root(), {"mail", "list", "--folder", ""}},
      {"the second page fails", secondPageFails.root(), {"mail", "bulk", "read", "--folder", ""}},
      {"the pages together take longer than the budget", slowSecondPage.root(), {"mail", "list", "--folder", ""}},
      {"Graph accepts and never answers", silent.root(), {"mail", "list", "--folder", ""}},
      {"an account that is not stored", graph_.root(), {"mail", "list", "--account", "carol", "--folder", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the address left by the one before; the last case returns to the
    // fixture's own double.
    sandbox_.env["GRAPH_API_URL"] = c.root;
    const FileState before = stateOf(sandbox_.configPath());
    // A steady clock, so that a change of the system time cannot distort the measurement.
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = complete(c.words);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWellKnown + kKeepOrder);
    EXPECT_EQ(r.err, kKeepOrderNote);
    // A generous bound that catches waiting out the 30 second throttle or hanging on the silent
    // port. The slow pages would finish within it even if awaited in full; there the missing
    // "Project X" is the proof.
    EXPECT_LT(took, 6s) << "waited past the budget";
    EXPECT_TRUE(stateOf(sandbox_.configPath()) == before) << "the configuration was rewritten";
  }
  EXPECT_EQ(throttling.requests().size(), 1u) << "a throttled listing is not tried again";
  // Two requests show that the first page arrived in time and that the run gave up during the
  // second.
  EXPECT_EQ(slowSecondPage.requests().size(), 2u);
}

// The failure cases check the file too, but here the listing succeeds. Comparing the modification
// time as well as the bytes also catches a save that writes back the same content.
TEST_F(CompletionTest, AValidTokenLeavesTheConfigurationUntouched) {
  const FileState before = stateOf(sandbox_.configPath());
  EXPECT_EQ(complete({"mail", "list", "--folder", ""}).out, kWellKnown + kAnnFolders + kKeepOrder);
  EXPECT_EQ(complete({"--account", ""}).out, std::string("bob@example.com\nann@example.com\n") + kKeepOrder);
  EXPECT_TRUE(stateOf(sandbox_.configPath()) == before);
}

}  // namespace
}  // namespace velmora::e2e
