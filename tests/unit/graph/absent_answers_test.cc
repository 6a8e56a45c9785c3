// Graph answers that hold no record or no list: an empty body, null, an object
// without its list, a null list. Each operation reads them as it reads an empty
// body, paged or not; only a list that Graph sends, even an empty one, is
// present.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "doubles/graph_double.h"
#include "graph/calendar.h"
#include "graph/client.h"
#include "graph/mail.h"
#include "json/writer.h"
#include "unit/graph/test_endpoint.h"

namespace velmora::graph {
namespace {

using doubles::Answer;

class AbsentAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.answer("GET", ".*", Answer(200, "{}"));
    graph_.answer("POST", ".*", Answer(200, "{}"));
    graph_.start();
    setenv("GRAPH_API_URL", graph_.root().c_str(), 1);
  }
  void TearDown() override { unsetenv("GRAPH_API_URL"); }

  // What each operation gives, as JSON, when Graph answers it with body.
  struct Read {
    std::string messages, deltaEntries, deltaLink, attachments, schedule, event;
  };
  Read readAll(const std::string& body) {
    Read r;
    const auto next = [&] { graph_.queue({Answer(200, body)}); };
    next();
    r.messages = json::toJson(mail_.ListMessages("", "", 0, MessageFilter{}));
    next();
    const DeltaChanges changes = mail_.DeltaMessages("inbox", "");
    r.deltaEntries = json::toJson(changes.Messages) + json::toJson(changes.Removed);
    r.deltaLink = changes.Token;
    next();
    r.attachments = json::toJson(mail_.ListAttachments("m1"));
    next();
    r.schedule =
        json::toJson(calendar_.GetSchedule({"a@example.com"}, "2024-06-01T09:00:00", "2024-06-01T17:00:00", "", 0));
    next();
    r.event = json::toJson(calendar_.GetEvent("e1"));
    return r;
  }

  doubles::GraphDouble graph_;
  Client client_{"tok", environmentEndpoint()};
  Mail mail_{client_};
  Calendar calendar_{client_};
};

TEST_F(AbsentAnswersTest, NullReadsAsAnEmptyRecordEverywhere) {
  const std::string emptyEvent = json::toJson(Event{});
  struct Case {
    const char* name;
    std::string body;
    std::string wantListed;  // attachments and schedules, which print Graph's list as it came
  };
  const Case cases[] = {
      {"an empty body", "", "null"},
      {"null", "null", "null"},
      {"null with blanks", " \n null \n", "null"},
      {"an object without the list", "{}", "null"},
      {"a null list", R"({"value":null})", "null"},
      {"an empty list", R"({"value":[]})", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readAll(c.body);
    // A walk that met no item lists nothing, whatever form its empty page took.
    EXPECT_EQ(r.messages, "null");
    EXPECT_EQ(r.deltaEntries, "nullnull");
    EXPECT_EQ(r.deltaLink, "");
    EXPECT_EQ(r.attachments, c.wantListed);
    EXPECT_EQ(r.schedule, c.wantListed);
    EXPECT_EQ(r.event, emptyEvent);
  }
}

TEST_F(AbsentAnswersTest, AnythingElseWhereARecordIsExpectedIsStillRefused) {
  for (const char* body : {"[]", "0", "\"page\"", "true"}) {
    SCOPED_TRACE(body);
    graph_.queue({Answer(200, body)});
    EXPECT_THROW(mail_.ListMessages("", "", 0, MessageFilter{}), support::Error);
    graph_.queue({Answer(200, body)});
    EXPECT_THROW(calendar_.GetEvent("e1"), support::Error);
  }
}

}  // namespace
}  // namespace velmora::graph
