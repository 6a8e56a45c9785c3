// `mail autoreply get|set|disable` (alias oof) against the Graph double.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// Runs the automatic-reply commands as a user would and checks the exit status, the printed text
// and the requests the Graph double recorded. The fixture has the double answer a read with a
// disabled setting whose two messages are empty, and a write with an echo of its own body, so what
// a set or disable prints is derived from what it sent. The double gets its answers before it
// starts, and sign-in comes after that. Tests that run several commands in a loop clear the
// recorded requests before each run, which lets them expect exactly one, or none.
class AutoReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty messages and the @odata.context member are bait: the get test expects them to be
    // missing from the printed result, while the non-empty members come through.
    graph_.answer(
        "GET", "/me/mailboxSettings/automaticRepliesSetting",
        Answer(200, R"({"@odata.context":"ctx","status":"disabled","externalAudience":"all",)"
                    R"("internalReplyMessage":"","externalReplyMessage":"",)"
                    R"("scheduledStartDateTime":{"dateTime":"2024-06-01T00:00:00.0000000","timeZone":"UTC"},)"
                    R"("scheduledEndDateTime":{"dateTime":"2024-06-07T00:00:00.0000000","timeZone":"UTC"}})"));
    // Graph answers a write with the mailbox settings it now holds; here, what was sent.
    graph_.answer("PATCH", "/me/mailboxSettings", [](const httplib::Request& r) {
      // The added timeZone sits beside automaticRepliesSetting, not inside it. A command that
      // printed the whole answer, not just the inner setting, would show it and fail the set
      // tests.
      json::Object settings = parsed(r.body).as<json::Object>();
      settings["timeZone"] = "UTC";
      return Answer(200, json::toJson(settings));
    });
    graph_.start();
    signIn(sandbox_, graph_);
  }

  RunResult run(std::vector<std::string> args) { return sandbox_.run(args); }

  // Members are destroyed in reverse order of declaration, so the sandbox goes first and the
  // double it was signed in against goes last.
  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(AutoReplyTest, GetPrintsStatusAndOmitsEmptyFields) {
  for (const std::string group : {"autoreply", "oof"}) {
    SCOPED_TRACE(group);
    // Without this the second pass would find two recorded requests and fail the size check below.
    graph_.clearRequests();
    // The extra argument shows that get takes and drops positional arguments: the target below
    // carries no trace of it.
    const RunResult r = run({"mail", group, "get", "ignored"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"status":"disabled","externalAudience":"all",)"
                     R"("scheduledStartDateTime":{"dateTime":"2024-06-01T00:00:00.0000000","timeZone":"UTC"},)"
                     R"("scheduledEndDateTime":{"dateTime":"2024-06-07T00:00:00.0000000","timeZone":"UTC"}})"
                     "\n");
    const auto seen = graph_.requests();
    // A check that ends the test on failure, because seen[0] on an empty vector would be undefined
    // behaviour.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1.0/me/mailboxSettings/automaticRepliesSetting");
  }
}

TEST_F(AutoReplyTest, SetSendsExactlyTheKeysItSets) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    // The setting alone, checked twice: wrapped in automaticRepliesSetting against the request
    // body, and bare against the output.
    std::string wantSetting;
  };
  const std::string always = R"("status":"alwaysEnabled")";
  // The rows fix these rules. Without --external the external text is a copy of --message. Just
  // the lower-case word known is translated, to contactsOnly; Known and none go out as typed, and
  // an empty audience counts as all. A schedule needs both --start and --end: with S and E the
  // status is scheduled and both ends carry the zone, UTC if it is empty, while S alone leaves
  // alwaysEnabled and drops the Tokyo zone as well.
  const Case cases[] = {
      {"message alone",
       {"--message", "Out until Monday"},
       R"({"externalAudience":"all","externalReplyMessage":"Out until Monday","internalReplyMessage":"Out until Monday",)" +
           always + "}"},
      {"external message",
       {"--message", "M", "--external", "E"},
       R"({"externalAudience":"all","externalReplyMessage":"E","internalReplyMessage":"M",)" + always + "}"},
      {"audience known",
       {"--message", "M", "--external-audience", "known"},
       R"({"externalAudience":"contactsOnly","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"audience Known passes unchanged",
       {"--message", "M", "--external-audience", "Known"},
       R"({"externalAudience":"Known","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"audience none passes unchanged",
       {"--message", "M", "--external-audience", "none"},
       R"({"externalAudience":"none","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"audience all",
       {"--message", "M", "--external-audience", "all"},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"empty audience becomes all",
       {"--message", "M", "--external-audience", ""},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"schedule in UTC",
       {"--message", "M", "--start", "2024-06-01T00:00:00", "--end", "2024-06-07T00:00:00"},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M","status":"scheduled",)"
       R"("scheduledStartDateTime":{"dateTime":"2024-06-01T00:00:00","timeZone":"UTC"},)"
       R"("scheduledEndDateTime":{"dateTime":"2024-06-07T00:00:00","timeZone":"UTC"}})"},
      {"schedule in a named zone",
       {"--message", "M", "--start", "S", "--end", "E", "--time-zone", "Pacific Standard Time"},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M","status":"scheduled",)"
       R"("scheduledStartDateTime":{"dateTime":"S","timeZone":"Pacific Standard Time"},)"
       R"("scheduledEndDateTime":{"dateTime":"E","timeZone":"Pacific Standard Time"}})"},
      {"empty zone is UTC",
       {"--message", "M", "--start", "S", "--end", "E", "--time-zone", ""},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M","status":"scheduled",)"
       R"("scheduledStartDateTime":{"dateTime":"S","timeZone":"UTC"},)"
       R"("scheduledEndDateTime":{"dateTime":"E","timeZone":"UTC"}})"},
      {"start without end: no schedule, no zone",
       {"--message", "M", "--start", "S", "--time-zone", "Tokyo"},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"end without start",
       {"--message", "M", "--end", "E"},
       R"({"externalAudience":"all","externalReplyMessage":"M","internalReplyMessage":"M",)" + always + "}"},
      {"markup and quotes stay as typed",
       {"--message", "<b>\"Away\"</b> & back"},
       R"({"externalAudience":"all","externalReplyMessage":"<b>\"Away\"</b> & back",)"
       R"("internalReplyMessage":"<b>\"Away\"</b> & back",)" +
           always + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "autoreply", "set"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].target, "/v1.0/me/mailboxSettings");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(canonical(seen[0].body), canonical(R"({"automaticRepliesSetting":)" + c.wantSetting + "}"));
    // The printed result is the setting Graph answered with.
    EXPECT_EQ(canonical(r.out), canonical(c.wantSetting));
  }
}

TEST_F(AutoReplyTest, SetPrintsTheTextForm) {
  const RunResult r = run({"mail", "oof", "set", "--message", "M", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // This form lists the absent members too: no schedule was sent, so the echo holds none, and both
  // dates show as nil.
  EXPECT_EQ(r.out,
            "Status: alwaysEnabled\nExternalAudience: all\nInternalReplyMessage: M\nExternalReplyMessage: M\n"
            "ScheduledStartDate: <nil>\nScheduledEndDate: <nil>\n");
}

TEST_F(AutoReplyTest, DisableSendsTheStatusAlone) {
  const RunResult r = run({"mail", "autoreply", "disable"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"status\":\"disabled\"}\n");
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].target, "/v1.0/me/mailboxSettings");
  // Compared as raw text, so an added member, such as an empty message or an audience, would fail
  // here.
  EXPECT_EQ(seen[0].body, R"({"automaticRepliesSetting":{"status":"disabled"}})");
}

TEST_F(AutoReplyTest, RefusalsComeBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  // A flag given with an empty value gets the command's own wording, whereas a flag left out gets
  // the required-flag wording. Adding a schedule or an external text does not change the outcome.
  const Case cases[] = {
      {"empty message", {"mail", "autoreply", "set", "--message", ""}, "--message is required"},
      {"empty message with a schedule",
       {"mail", "oof", "set", "--message=", "--start", "S", "--end", "E"},
       "--message is required"},
      {"no message", {"mail", "autoreply", "set", "--external", "E"}, "required flag(s) \"message\" not set"},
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

TEST_F(AutoReplyTest, GraphRefusalsPrintNothing) {
  // The queued answer is used for the next request in place of the PATCH echo, so the command
  // meets a 400 with flags that succeed in the set test.
  graph_.queue({doubles::graphError(400, "ErrorInvalidArgument", "bad audience")});
  const RunResult r = run({"mail", "autoreply", "set", "--message", "M", "--external-audience", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r),
            R"(graph api error 400: {"error":{"code":"ErrorInvalidArgument","message":"bad audience"}})");
}

TEST_F(AutoReplyTest, TheGroupAloneShowsItsHelp) {
  const RunResult r = run({"mail", "oof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Get, set, or disable automatic replies (out-of-office)"), std::string::npos) << r.out;
  // The two leading spaces matter: the description itself contains set and disable after a single
  // space, so a search without them could succeed with no command list printed.
  for (const char* line : {"  disable", "  get", "  set"}) EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace velmora::e2e
