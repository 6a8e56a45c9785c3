// A JSON listing larger than one slice is written exactly as toJson writes it.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "json/value.h"
#include "output/print.h"

namespace velmora::output {
namespace {

// Compares Print with toJson for lists below and above the slice size, then checks that a failure
// leaves the stream untouched.
TEST(PrintListingTest, LongListingsMatchToJsonAndFailuresWriteNothing) {
  struct Case {
    const char* name;
    json::List<json::Object> list;
    bool wantThrow;
  };
  json::List<json::Object> large;
  for (int i = 0; i < 40000; ++i) large.push_back({{"id", "message-" + std::to_string(i)}, {"n", i}, {"t", "<&>"}});
  json::List<json::Object> failsLate = large;
  // NaN has no JSON form. Placed in the last element, it fails after earlier slices have been
  // rendered, so writing each slice as it was ready would leave partial output behind.
  failsLate.back()["score"] = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"absent list", {}, false},
      {"empty present list", json::List<json::Object>::present(), false},
      {"one element", {{{"id", "a"}}}, false},
      {"several slices", large, false},
      {"a late element that cannot be written", failsLate, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream os;
    if (c.wantThrow) {
      EXPECT_THROW(Print(os, c.list, "json"), support::Error);
      EXPECT_EQ(os.str(), "");
    } else {
      Print(os, c.list, "json");
      EXPECT_EQ(os.str(), json::toJson(c.list) + "\n");
    }
  }
  // Guards the test itself: were the slice size raised, the large list might fit in one slice and
  // prove nothing.
  EXPECT_GT(json::toJson(large).size(), 2 * kSliceBytes);
}

}  // namespace
}  // namespace velmora::output
