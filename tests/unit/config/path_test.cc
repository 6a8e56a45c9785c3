/*
 * Tests path cleaning and the choice of the configuration file's location. configPathFor gets the
 * variable's value and the home directory as arguments, so the cases need no change to the real
 * environment.
 */
#include "config/path.h"

#include <gtest/gtest.h>

namespace velmora::config {
namespace {

// In "../a/../../b" the second ".." cancels "a", and the others stay because a relative path has
// nothing before them to cancel. At the root a ".." is dropped instead. A trailing slash goes too,
// except when the path is the root itself.
TEST(CleanPath, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"already clean", "/a/b.json", "/a/b.json"},
      {"doubled slashes", "//a///b.json", "/a/b.json"},
      {"dot elements", "/./a/./b.json", "/a/b.json"},
      {"dot-dot against the element before", "/a/x/../b.json", "/a/b.json"},
      {"dot-dot at the root stays at the root", "/../a.json", "/a.json"},
      {"trailing slash", "/a/b/", "/a/b"},
      {"relative keeps leading dot-dot", "../a/../../b", "../../b"},
      {"empty is dot", "", "."},
      {"root", "///", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

// The variable's path is used if, once cleaned, it is absolute, ends in lower-case ".json" and
// contains no "..". Otherwise the file under home is used, or a bare "config.json" when home is
// empty.
TEST(ConfigPathFor, LocationRule) {
  struct Case {
    const char* name;
    const char* env;
    const char* home;
    const char* want;
  };
  // Cleaning comes before the check: "/tmp/a/../c.json" becomes "/tmp/c.json" and is accepted.
  // "/tmp/a..b.json" keeps its two dots and is ignored, although they are just part of a file
  // name.
  const Case cases[] = {
      {"absolute json path", "/etc/v/c.json", "/home/u", "/etc/v/c.json"},
      {"cleaned before use", "/tmp//x/./c.json", "/home/u", "/tmp/x/c.json"},
      {"dot-dot resolved away is accepted", "/tmp/a/../c.json", "/home/u", "/tmp/c.json"},
      {"relative path ignored", "cfg/c.json", "/home/u", "/home/u/.config/velmora/config.json"},
      {"upper-case extension ignored", "/tmp/c.JSON", "/home/u", "/home/u/.config/velmora/config.json"},
      {"two dots in the name ignored", "/tmp/a..b.json", "/home/u", "/home/u/.config/velmora/config.json"},
      {"leading dot-dot of a relative path ignored", "../c.json", "/home/u", "/home/u/.config/velmora/config.json"},
      {"other extension ignored", "/tmp/c.yaml", "/home/u", "/home/u/.config/velmora/config.json"},
      {"unset uses home", "", "/home/u", "/home/u/.config/velmora/config.json"},
      {"home with trailing slash", "", "/home/u/", "/home/u/.config/velmora/config.json"},
      {"no home gives a relative file", "", "", "config.json"},
      {"ignored variable without home", "rel.json", "", "config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unusable value gives the fallback location and no error.
    EXPECT_EQ(configPathFor(c.env, c.home), c.want);
  }
}

}  // namespace
}  // namespace velmora::config
