// `mail watch`, run as a user would against the Graph double, with real signals.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/live_run.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using doubles::Answer;

// Drives the `mail watch` command as a live process against a scripted inbox and checks its
// output, hook runs, exit status and the requests it made. The fixture routes the delta path to
// one shared inbox object, which answers polls from a list of change batches while the test body
// adds more. Most tests follow one order: start the watch, wait until the first request is
// recorded, change the inbox, read lines, then signal and collect the result. The wait matters,
// because the first answer's delta link fixes which batches count as new.
const std::string kDeltaPath = "/me/mailFolders/inbox/messages/delta";

std::string entry(const std::string& id) { return R"({"id":")" + id + R"(","subject":"About )" + id + R"("})"; }
// The line the watch is expected to print for entry(id): fields the entry leaves out appear with
// empty or false values. Ids are pasted in unescaped, so they must hold no quotes or backslashes.
std::string written(const std::string& id) {
  return R"({"id":")" + id + R"(","subject":"About )" + id + R"(","bodyPreview":"","isRead":false,"hasAttachments":false})";
}
std::string removal(const std::string& id) { return R"({"id":")" + id + R"(","@removed":{"reason":"deleted"}})"; }

// The inbox as Graph tracks it: a first synchronisation returns its content;
// the delta link of the answer names how many batches of changes it has seen,
// and a request with it returns the batches added since.
class Inbox {
 public:
  explicit Inbox(std::vector<std::string> content) : content_(std::move(content)) {}

  // Builds a delta answer under the lock, as a request may arrive while the test body is changing
  // the inbox. A refusal returns early, so it uses up neither a pending dropped link nor a pending
  // delay.
  Answer answer(const httplib::Request& request, const std::string& root) {
    std::lock_guard lock(mutex_);
    // Taken before anything else, so refused and delayed requests are counted too, at the moment
    // they arrive.
    arrivals_.push_back(Clock::now());
    std::vector<std::string> entries;
    if (!request.has_param("$deltatoken")) {
      entries = content_;
    } else if (expired_) {
      return doubles::graphError(410, "SyncStateNotFound", "The sync state is no longer valid.");
    } else {
      // The token is the index of the first unseen batch. With two batches stored, token 0 returns
      // both, token 1 only the second, and token 2 gives an empty list.
      for (std::size_t i = std::stoul(request.get_param_value("$deltatoken")); i < batches_.size(); ++i) {
        entries.insert(entries.end(), batches_[i].begin(), batches_[i].end());
      }
    }
    std::string body = "{\"value\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) body += (i > 0 ? "," : "") + entries[i];
    body += "]";
    if (!dropLink_) {
      // The link carries the current batch count, so a batch added after this answer is what the
      // next poll sees. %24 is the encoded "$", which httplib decodes before has_param looks for
      // it.
      body += ",\"@odata.deltaLink\":\"" + root + kDeltaPath + "?%24deltatoken=" + std::to_string(batches_.size()) + "\"";
    }
    dropLink_ = false;
    Answer a(200, body + "}");
    // The exchange clears the delay, so it holds back one answer only. A first synchronisation has
    // no token and leaves it pending.
    if (delayNext_.count() > 0 && request.has_param("$deltatoken")) a = a.delayed(std::exchange(delayNext_, 0ms));
    return a;
  }

  // Changes that the next poll reports.
  void add(std::vector<std::string> entries) {
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(entries));
  }
  // The next answer carries no delta link.
  void dropNextLink() {
    std::lock_guard lock(mutex_);
    dropLink_ = true;
  }
  // Requests with a token are refused as Graph refuses a token it no longer knows.
  void expire() {
    std::lock_guard lock(mutex_);
    expired_ = true;
  }
  // The next request with a token is answered after wait.
  void delayNextPoll(std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    delayNext_ = wait;
  }
  std::vector<Clock::time_point> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> content_;
  std::vector<std::vector<std::string>> batches_;
  std::vector<Clock::time_point> arrivals_;
  bool dropLink_ = false;
  bool expired_ = false;
  std::chrono::milliseconds delayNext_{0};
};

class MailWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is asked for on each request instead of being captured, so the handler can be
    // registered before the double starts.
    graph_.answer("GET", kDeltaPath, [this](const httplib::Request& r) { return inbox_.answer(r, graph_.root()); });
    graph_.start();
    sandbox_.writeConfig(R"({"client_id":"","accounts":[{"id":"u1","username":"ann@example.com",)"
                         R"("access_token":"tok-e2e","refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})");
    sandbox_.env["GRAPH_API_URL"] = graph_.root();
    hookLog_ = sandbox_.home() + "/hook.log";
  }

  // Waits until the double has received count requests; false when they did not come in time.
  bool awaitRequests(std::size_t count, std::chrono::milliseconds timeout = 10s) const {
    // The count is a total since the double was created or last cleared, not a number of further
    // requests. To wait for one more, callers pass the current size plus one.
    const auto deadline = Clock::now() + timeout;
    while (graph_.requests().size() < count) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // A hook that appends its standard input and then "|" to the hook log.
  std::string loggingHook() const { return "{ cat; printf '|'; } >> '" + hookLog_ + "'"; }
  // A missing file reads as empty, meaning no hook has written yet. A run with empty input still
  // leaves "|", so the two cases can be told apart.
  std::string hookLog() const { return std::filesystem::exists(hookLog_) ? readFile(hookLog_) : std::string(); }

  // Declared before graph_ and so destroyed after it: the handler registered there uses this
  // inbox.
  Inbox inbox_{{entry("old1"), entry("old2")}};
  doubles::GraphDouble graph_;
  Sandbox sandbox_;
  std::string hookLog_;
};

TEST_F(MailWatchTest, ReportsANewMessageOnceAtTheNextPollAndNeverTheBaseline) {
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "1s", "--exec", loggingHook()});
  // The batch must not be added before the first answer. Its link would then say 1 instead of 0,
  // and n1 would count as already seen.
  ASSERT_TRUE(awaitRequests(1));
  const auto baseline = Clock::now();
  inbox_.add({entry("n1")});
  EXPECT_EQ(watch.nextLine(5s), written("n1"));
  // The clock is read a little after the first request was answered, so the bound is 800 ms and
  // not the full second.
  EXPECT_GE(Clock::now() - baseline, 800ms) << "reported before the first interval had passed";
  // Later polls find nothing new: no more lines, no more hook runs.
  ASSERT_TRUE(awaitRequests(4));
  EXPECT_EQ(watch.nextLine(100ms), std::nullopt);
  // One id per line on standard input, and a single bar for a single run: the empty polls did not
  // start the hook.
  EXPECT_EQ(hookLog(), "n1\n|");

  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  // finish() returns only output that nextLine has not already taken, so empty means nothing
  // followed the line read above.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const auto seen = graph_.requests();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/v1.0" + kDeltaPath);
  EXPECT_EQ(seen[1].target, "/v1.0" + kDeltaPath + "?%24deltatoken=0");
  // The poll with token 0 received batch 0 and a link naming 1. With no further batches, the later
  // polls repeat token 1.
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, "/v1.0" + kDeltaPath + "?%24deltatoken=1");
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("Prefer"), "odata.maxpagesize=100");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-e2e");
  }
}

TEST_F(MailWatchTest, TheHookInheritsTheEnvironmentWithoutTheSecrets) {
  sandbox_.env["VELMORA_CLIENT_SECRET"] = "client-secret-value";
  sandbox_.env["VELMORA_SESSION_TOKEN"] = "session-token-value";
  sandbox_.env["HOOK_SETTING"] = "kept";
  const std::string envFile = sandbox_.home() + "/hook.env";
  // The hook writes to a temporary name and then renames it, so once envFile exists it is complete
  // and the wait below cannot read half of it.
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms", "--exec",
                           "cat >/dev/null; env > '" + envFile + ".tmp' && mv '" + envFile + ".tmp' '" + envFile + "'"});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({entry("n1")});
  EXPECT_EQ(watch.nextLine(5s), written("n1"));
  const auto deadline = Clock::now() + 5s;
  while (!std::filesystem::exists(envFile) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Signalled while waiting for the next poll, not while the hook is still ending.
  ASSERT_TRUE(awaitRequests(graph_.requests().size() + 1));
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish().status, 0);
  // The leading newline lets a variable on the first line match the "\nNAME=" searches too.
  const std::string env = "\n" + (std::filesystem::exists(envFile) ? readFile(envFile) : std::string());
  EXPECT_NE(env.find("\nHOOK_SETTING=kept\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nVELMORA_CONFIG=" + sandbox_.configPath() + "\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("VELMORA_CLIENT_SECRET"), std::string::npos) << env;
  EXPECT_EQ(env.find("VELMORA_SESSION_TOKEN"), std::string::npos) << env;
  // Both secret values end in "-value", so this also catches one passed on under another variable
  // name.
  EXPECT_EQ(env.find("-value"), std::string::npos) << env;
}

TEST_F(MailWatchTest, PrintsEachChangeThenRunsTheHookOnceAfterTheLines) {
  // The hook's echo goes to the watch's own standard output, so its place among the lines shows
  // that the hook ran after they were printed.
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "500ms", "--exec", loggingHook() + "; echo hook-ran"});
  ASSERT_TRUE(awaitRequests(1));
  // One batch mixing a removal with messages: the removal must neither be printed nor reach the
  // hook, and the three messages must share one run.
  inbox_.add({entry("a"), removal("gone"), entry("b"), entry("c")});
  EXPECT_EQ(watch.nextLine(5s), written("a"));
  EXPECT_EQ(watch.nextLine(1s), written("b"));
  EXPECT_EQ(watch.nextLine(1s), written("c"));
  EXPECT_EQ(watch.nextLine(5s), "hook-ran");
  EXPECT_EQ(hookLog(), "a\nb\nc\n|");
  // Signalled while waiting for the next poll, not while the hook is still ending.
  ASSERT_TRUE(awaitRequests(graph_.requests().size() + 1));
  watch.signal(SIGTERM);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(MailWatchTest, AHookReadingLinesSeesEveryID) {
  // `read` returns failure on a last line without a newline, which would skip the loop body for
  // it. Seeing <last> therefore proves that the final id is terminated as well.
  const std::string hook = "while read id; do printf '<%s>' \"$id\"; done >> '" + hookLog_ + "'; echo hook-ran";
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "500ms", "--exec", hook});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({entry("a"), entry("b"), entry("last")});
  for (const char* id : {"a", "b", "last"}) EXPECT_EQ(watch.nextLine(5s), written(id));
  EXPECT_EQ(watch.nextLine(5s), "hook-ran");
  EXPECT_EQ(hookLog(), "<a><b><last>");
  // Signalled while waiting for the next poll, not while the hook is still ending.
  ASSERT_TRUE(awaitRequests(graph_.requests().size() + 1));
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish().status, 0);
}

TEST_F(MailWatchTest, OnlyRemovalsPrintNothingAndGiveTheHookEmptyInput) {
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "500ms", "--exec", loggingHook()});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({removal("old1"), removal("old2")});
  const auto deadline = Clock::now() + 5s;
  while (hookLog().empty() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(hookLog(), "|");
  // The poll that found the removals was answered before its hook started, so one more request
  // means that the hook is over.
  ASSERT_TRUE(awaitRequests(graph_.requests().size() + 1));
  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(MailWatchTest, EveryErrorEndsTheWatchAfterWhatWasPrinted) {
  const std::string emptyDir = sandbox_.home() + "/no-programs";
  std::filesystem::create_directories(emptyDir);
  struct Case {
    const char* name;
    std::string hook;
    std::string path;  // "" keeps the test's PATH
    std::string wantError;
  };
  const Case cases[] = {
      {"a hook exiting with status 3", "cat >/dev/null; exit 3", "", "running --exec hook: exit status 3"},
      {"sh not on the search path", "true", emptyDir,
       "running --exec hook: exec \"sh\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox& sandbox = sandbox_;
    // With a search path holding only an empty directory, sh cannot be found and the hook does not
    // start at all.
    if (!c.path.empty()) sandbox.env["PATH"] = c.path;
    // Each case starts a new watch, so the wait must count from zero. The inbox keeps its batches:
    // the second watch is given link 1 and does not see the first case's message again.
    graph_.clearRequests();
    LiveRun watch(sandbox, {"mail", "watch", "--interval", "300ms", "--exec", c.hook});
    ASSERT_TRUE(awaitRequests(1));
    inbox_.add({entry("x")});
    // No signal is sent here: the watch has to end by itself, with the line already printed still
    // in its output.
    const RunResult r = watch.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, written("x") + "\n");
    EXPECT_EQ(errorMessage(r), c.wantError);
    sandbox.env.erase("PATH");
  }
}

TEST_F(MailWatchTest, AnExpiredTokenEndsTheWatchWithGraphsMessage) {
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms"});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.expire();
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r),
            R"(graph api error 410: {"error":{"code":"SyncStateNotFound","message":"The sync state is no longer valid."}})");
  // The first synchronisation and the refused poll: the watch neither retries nor synchronises
  // afresh after a 410.
  EXPECT_EQ(graph_.requests().size(), 2u);
}

TEST_F(MailWatchTest, APollWithoutDeltaLinkMakesTheNextStartOver) {
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms"});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.dropNextLink();
  // The poll with token 0 returns n1 without a link. The request after it has no token and gets
  // the original content, old1 and old2, since add() does not change that content.
  inbox_.add({entry("n1")});
  EXPECT_EQ(watch.nextLine(5s), written("n1"));
  // The token is lost: the next poll synchronises afresh and reports the whole folder.
  EXPECT_EQ(watch.nextLine(5s), written("old1"));
  EXPECT_EQ(watch.nextLine(1s), written("old2"));
  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  const auto seen = graph_.requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/v1.0" + kDeltaPath + "?%24deltatoken=0");
  EXPECT_EQ(seen[2].target, "/v1.0" + kDeltaPath);
}

TEST_F(MailWatchTest, ASignalWhileWaitingEndsTheWatchAtOnce) {
  LiveRun watch(sandbox_, {"mail", "watch"});
  ASSERT_TRUE(awaitRequests(1));
  // Gives the watch time to handle the first answer and settle into waiting, so that the signal
  // does not land during the poll.
  std::this_thread::sleep_for(200ms);
  const auto sent = Clock::now();
  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_LT(Clock::now() - sent, 2s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(graph_.requests().size(), 1u);
}

TEST_F(MailWatchTest, ASignalDuringAPollLetsItFinishAndPrint) {
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms"});
  ASSERT_TRUE(awaitRequests(1));
  // The delay holds the second answer back long enough for the signal to arrive while the poll is
  // open.
  inbox_.delayNextPoll(1500ms);
  inbox_.add({entry("late")});
  // The double records a request once answered; the inbox sees it arrive.
  const auto deadline = Clock::now() + 5s;
  while (inbox_.arrivals().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(inbox_.arrivals().size(), 2u);
  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, written("late") + "\n");
  EXPECT_EQ(r.err, "");
  // The open poll was completed, and no other was started after the signal.
  EXPECT_EQ(graph_.requests().size(), 2u);
}

// The `exit 0` after the sleep keeps sh from replacing itself with sleep as its last command.
// Killing sh alone would leave sleep holding standard output for up to 300 seconds, well past the
// 5 second bound on finish().
TEST_F(MailWatchTest, ASignalDuringTheHookKillsItsWholeGroup) {
  const std::string started = sandbox_.home() + "/started";
  // sh runs sleep as its own child, which holds our standard output too.
  LiveRun watch(sandbox_,
                {"mail", "watch", "--interval", "300ms", "--exec", "cat >/dev/null; touch '" + started + "'; sleep 300; exit 0"});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({entry("x")});
  EXPECT_EQ(watch.nextLine(5s), written("x"));
  const auto deadline = Clock::now() + 5s;
  while (!std::filesystem::exists(started) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(started));
  watch.signal(SIGTERM);
  const RunResult r = watch.finish(5s);
  // Standard output closed in time: nothing the hook started still holds it.
  EXPECT_TRUE(watch.closedInTime());
  // Unlike a signal between polls, which gives status 0, one that cuts a hook short is reported as
  // a hook error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "running --exec hook: signal: killed");
}

TEST_F(MailWatchTest, AHookThatNeverReadsItsInputDoesNotStopTheWatch) {
  std::vector<std::string> many;
  // Each id is 18 characters plus a newline, so 5000 of them make 95,000 bytes, more than the
  // 65,536 a Linux pipe holds by default. The ids cannot all be written unless someone reads them.
  for (int i = 0; i < 5000; ++i) many.push_back(entry("message-" + std::to_string(1000000000 + i)));
  // `true` exits at once and leaves the pipe without a reader, so writing fails. `sleep 1` keeps
  // it open unread, so a writer stays blocked until the hook ends.
  for (const char* hook : {"true", "sleep 1"}) {
    SCOPED_TRACE(hook);
    graph_.clearRequests();
    LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms", "--exec", hook});
    ASSERT_TRUE(awaitRequests(1));
    inbox_.add(many);
    for (int i = 0; i < 5000; ++i) {
      const auto line = watch.nextLine(5s);
      ASSERT_TRUE(line.has_value()) << i;
    }
    // The watch goes on polling after the hook.
    const std::size_t before = graph_.requests().size();
    ASSERT_TRUE(awaitRequests(before + 2));
    EXPECT_TRUE(watch.running());
    watch.signal(SIGINT);
    const RunResult r = watch.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(MailWatchTest, LinesReachAFileAsTheyArePrinted) {
  const std::string path = sandbox_.home() + "/watch.out";
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "300ms"}, path);
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({entry("f1")});
  // The line has to be in the file while the watch is still running. Output buffered until exit
  // would make this time out.
  EXPECT_EQ(watch.nextLine(5s), written("f1"));
  EXPECT_TRUE(watch.running());
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish().status, 0);
}

TEST_F(MailWatchTest, MissedTicksAreNotMadeUp) {
  // The hook outlasts three intervals; afterwards one poll follows at once and
  // the next keeps to the schedule.
  LiveRun watch(sandbox_, {"mail", "watch", "--interval", "1s", "--exec", "sleep 3.5"});
  ASSERT_TRUE(awaitRequests(1));
  inbox_.add({entry("slow")});
  EXPECT_EQ(watch.nextLine(5s), written("slow"));
  ASSERT_TRUE(awaitRequests(4, 15s));
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish().status, 0);
  const auto at = inbox_.arrivals();
  ASSERT_GE(at.size(), 4u);
  // at[1] started the hook; at[2] came when it ended, at[3] on the next tick.
  EXPECT_GE(at[2] - at[1], 3400ms);
  EXPECT_GE(at[3] - at[2], 300ms) << "a missed tick was made up";
  EXPECT_LE(at[3] - at[2], 1300ms);
}

TEST_F(MailWatchTest, RefusesAnIntervalThatIsNotPositiveBeforeTheClient) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  // The first three values parse as durations and are refused for their size; the last does not
  // parse and fails with the flag's own message.
  const Case cases[] = {
      {"zero", {"mail", "watch", "--interval", "0"}, "invalid --interval \"0\": must be positive"},
      {"negative", {"mail", "watch", "--interval=-1m30s"}, "invalid --interval \"-1m30s\": must be positive"},
      {"zero with a unit", {"mail", "watch", "--interval", "0ms"}, "invalid --interval \"0ms\": must be positive"},
      {"not a duration", {"mail", "watch", "--interval", "soon"},
       "invalid argument \"soon\" for \"--interval\" flag: time: invalid duration \"soon\""},
  };
  // No configuration at all: obtaining the client would fail otherwise.
  std::filesystem::remove(sandbox_.configPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sandbox_.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
  }
  // The refusal comes before any request is made.
  EXPECT_TRUE(graph_.requests().empty());
}

}  // namespace
}  // namespace velmora::e2e
