#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"

namespace velmora::support {
namespace {

TEST(RunAndWait, ReportsHowTheProgramEnded) {
  struct Case {
    std::vector<std::string> argv;
    std::string wantError;  // "" for success
  };
  const Case cases[] = {
      {{"true"}, ""},
      {{"sh", "-c", "exit 0", "ignored"}, ""},
      {{"false"}, "exit status 1"},
      {{"sh", "-c", "exit 3"}, "exit status 3"},
      {{"sh", "-c", "kill -TERM $$"}, "signal: terminated"},
      {{"sh", "-c", "kill -KILL $$"}, "signal: killed"},
      {{"no-such-program-here"}, R"(exec: "no-such-program-here": executable file not found in $PATH)"},
      // The name is one program name: never split into words, never given to a shell.
      {{"true --version"}, R"(exec: "true --version": executable file not found in $PATH)"},
      {{"true;false"}, R"(exec: "true;false": executable file not found in $PATH)"},
      {{"/no/such/program"}, R"(exec: "/no/such/program": no such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + (c.argv.size() > 2 ? " " + c.argv[2] : ""));
    try {
      runAndWait(c.argv);
      EXPECT_EQ(c.wantError, "");
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
  }
}

}  // namespace
}  // namespace velmora::support
