#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace velmora::json {
namespace {

// Objects and arrays read into a generic value, nested; under AddressSanitizer
// this also shows that no member is read from storage already released.
TEST(ReadValue, NestedContainers) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"object", R"({"b":[1,2,{"c":null}],"a":{"x":"y"}})", R"({"a":{"x":"y"},"b":[1,2,{"c":null}]})"},
      {"array of objects", R"([{"k":true},{"k":false},[]])", R"([{"k":true},{"k":false},[]])"},
      {"empty object", "{}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value v;
    decode(c.in, v);
    EXPECT_EQ(toJson(v), c.want);
  }
}

}  // namespace
}  // namespace velmora::json
