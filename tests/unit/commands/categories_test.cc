/*
 * Tests how additions and removals are merged into a message's category list. Names are compared
 * by their lower-case form, while the result keeps the spelling that came first. Existing names
 * stay in order, new ones follow, and a removal wins over both.
 */
#include "commands/categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::commands {
namespace {

using List = std::vector<std::string>;

// In the first case "red" matches the existing "Red" and adds nothing, while "Green" is new and
// goes to the end, giving Red, Blue, Green.
TEST(ApplyCategories, MergesWithoutRegardToCase) {
  struct Case {
    const char* name;
    // Names are whole strings and are neither split nor trimmed: "a, b" and "a,b" count as two
    // categories, and removing "a" touches neither.
    List existing, add, remove;
    List want;
  };
  // The non-ASCII cases rule out a comparison that lowers ASCII letters alone: the accented, Greek
  // and Cyrillic pairs differ only in case and must match.
  const Case cases[] = {
      {"add red and Green to Red and Blue", {"Red", "Blue"}, {"red", "Green"}, {}, {"Red", "Blue", "Green"}},
      {"remove RED", {"Red", "Blue"}, {}, {"RED"}, {"Blue"}},
      {"a removal beats an addition", {}, {"Work"}, {"work"}, {}},
      {"removing the only category leaves an empty list", {"Work"}, {}, {"WORK"}, {}},
      {"duplicates on the message collapse into the first",
       {"Red", "RED", "Blue", "red", "BLUE"},
       {},
       {},
       {"Red", "Blue"}},
      {"duplicates among the additions collapse", {}, {"x", "X", "y", "x"}, {}, {"x", "y"}},
      {"a removal that matches nothing is ignored", {"Red"}, {}, {"Green"}, {"Red"}},
      {"nothing at all", {}, {}, {}, {}},
      {"a comma is part of one category", {"a, b"}, {"a,b"}, {"a"}, {"a, b", "a,b"}},
      {"accented capitals", {"\u00c9t\u00e9"}, {"\u00c9T\u00c9", "\u00e9t\u00e9"}, {}, {"\u00c9t\u00e9"}},
      {"an accented removal", {"\u00c9T\u00c9", "Blue"}, {}, {"\u00e9t\u00e9"}, {"Blue"}},
      {"Greek capitals",
       {"\u03a3\u039f\u03a6\u0399\u0391"},
       {"\u03c3\u03bf\u03c6\u03b9\u03b1"},
       {},
       {"\u03a3\u039f\u03a6\u0399\u0391"}},
      {"Cyrillic capitals", {"\u0420\u0430\u0431\u043e\u0442\u0430"}, {}, {"\u0420\u0410\u0411\u041e\u0422\u0410"}, {}},
      {"dotted capital I maps to plain i", {"\u0130stanbul"}, {"istanbul"}, {}, {"\u0130stanbul"}},
      {"Kelvin sign maps to k", {"\u212a"}, {"k"}, {}, {"\u212a"}},
      // Simple mapping, not case folding: sharp s and final sigma stay apart.
      {"sharp s is not SS", {"Stra\u00dfe"}, {"STRASSE"}, {}, {"Stra\u00dfe", "STRASSE"}},
      {"final sigma is not sigma",
       {"\u039f\u0394\u039f\u03a3"},
       {"\u03bf\u03b4\u03bf\u03c2"},
       {},
       {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Vector equality checks order and spelling as well as membership.
    EXPECT_EQ(applyCategories(c.existing, c.add, c.remove), c.want);
  }
}

}  // namespace
}  // namespace velmora::commands
