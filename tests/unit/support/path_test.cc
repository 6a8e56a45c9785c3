/*
 * Checks path functions that work on the text alone: the last element of a path, the joining of a
 * directory and a name, and the removal of redundant parts.
 */
#include "support/path.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::support {
namespace {

TEST(Path, BaseNameKeepsTheLastElement) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Trailing slashes are dropped before the last element is taken. An empty path gives ".", one of
  // slashes only gives "/", and a backslash is an ordinary character.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},       {"./reports/q1.pdf", "q1.pdf"}, {"../../notes.txt", "notes.txt"},
      {"/etc/passwd", "passwd"},          {"docs/", "docs"},              {"a//b///", "b"},
      {"", "."},                          {".", "."},                     {"..", ".."},
      {"/", "/"},                         {"///", "/"},                   {"a\\b\\c.txt", "a\\b\\c.txt"},
      {"tab\there\n.txt", "tab\there\n.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(baseName(c.in), c.want);
  }
}

TEST(Path, CleanAndJoinAreLexical) {
  struct Case {
    std::string dir;
    std::string name;
    std::string want;
  };
  // The joined text is cleaned as a whole, so ".." in the name removes the directory's last
  // element: "a/b" and ".." give "a". Above a relative start it is kept, at the root it is
  // dropped.
  const Case cases[] = {
      {".", "report.pdf", "report.pdf"},
      {"./out", "report.pdf", "out/report.pdf"},
      {"out/", "report.pdf", "out/report.pdf"},
      {"a//b/./c", "x", "a/b/c/x"},
      {"a/b", "..", "a"},
      {"out", ".", "out"},
      {"out", "/", "out"},
      {".", "..", ".."},
      {"../up", "x", "../up/x"},
      {"/", "..", "/"},
      {"/tmp/d", "f", "/tmp/d/f"},
      {"a/../..", "b", "../b"},
      {"", "x", "x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + " + " + c.name);
    EXPECT_EQ(joinPath(c.dir, c.name), c.want);
  }
  // Unlike joining two empty parts, which stays empty, cleaning an empty path gives ".".
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(cleanPath("a/.."), ".");
  EXPECT_EQ(cleanPath("//a//"), "/a");
}

}  // namespace
}  // namespace velmora::support
