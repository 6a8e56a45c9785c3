/*
 * Covers the parts of the calendar code that can be judged without an answer from Graph: the field
 * list asked for with events, the text form of a duration, and the refusals of RespondToEvent. The
 * first two are plain comparisons. The last runs against a started double with no answers set up,
 * whose request log must still be empty at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "doubles/graph_double.h"
#include "graph/calendar.h"
#include "graph/client.h"

namespace velmora::graph {
namespace {

using namespace std::chrono_literals;

TEST(EventSelectTest, AsksForTheListedFieldsInTheirFixedOrder) {
  EXPECT_EQ(kEventSelect,
            "id,subject,bodyPreview,start,end,location,attendees,organizer,isAllDay,isCancelled,webLink,"
            "onlineMeetingUrl");
}

TEST(IsoDurationTest, CountsWholeMinutesAndFallsBackToHalfAnHour) {
  struct Case {
    std::chrono::nanoseconds in;
    const char* want;
  };
  // Part minutes are dropped, and a result below one minute becomes thirty: 90s gives 1, while
  // 59.999s gives 0 and so PT30M, as do zero and negative values. The largest nanosecond count,
  // about 9.22e18, divided by 6e10 gives 153722867 without overflow.
  const Case cases[] = {
      {30min, "PT30M"},
      {1h + 30min, "PT90M"},
      {1h, "PT60M"},
      {90s, "PT1M"},
      {59s + 999ms, "PT30M"},
      {0s, "PT30M"},
      {-1h, "PT30M"},
      {std::chrono::nanoseconds::max(), "PT153722867M"},
      {std::chrono::nanoseconds::min(), "PT30M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(isoDuration(c.in), c.want);
  }
}

// Refusals the commands cannot reach (their flags never produce these inputs),
// judged before any request: the double must receive nothing.
TEST(RespondToEventTest, RefusesUnknownActionsAndAProposalWithAccept) {
  doubles::GraphDouble graph;
  graph.start();
  Endpoint endpoint;
  endpoint.defaultRoot = graph.root();
  const Client client("tok", endpoint);
  // The times are not dates, yet no row expects a complaint about them: the action and its pairing
  // with a proposal are what is refused.
  const TimeSlot slot{{"a", "UTC"}, {"b", "UTC"}};
  struct Case {
    const char* action;
    std::optional<TimeSlot> proposal;
    const char* want;
  };
  // The action is judged before the proposal, so an empty action with a slot reports the action.
  // Names are matched exactly: neither "Accept" nor Graph's own "tentativelyAccept" passes. The
  // refused text is quoted with its quotation marks and newlines escaped, which keeps the message
  // on one line.
  const Case cases[] = {
      {"Accept", std::nullopt, "invalid RSVP action \"Accept\" (want accept, decline, or tentative)"},
      {"tentativelyAccept", std::nullopt,
       "invalid RSVP action \"tentativelyAccept\" (want accept, decline, or tentative)"},
      {"say \"no\"\n", std::nullopt, "invalid RSVP action \"say \\\"no\\\"\\n\" (want accept, decline, or tentative)"},
      {"", slot, "invalid RSVP action \"\" (want accept, decline, or tentative)"},
      {"accept", slot, "a new time can be proposed only with tentative or decline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    try {
      Calendar(client).RespondToEvent("id", c.action, "", true, c.proposal);
      // Records the failure and lets the remaining rows run, where FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
  EXPECT_TRUE(graph.requests().empty());
}

}  // namespace
}  // namespace velmora::graph
