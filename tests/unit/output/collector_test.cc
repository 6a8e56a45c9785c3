// A listing collected page by page prints exactly what Print prints for the
// whole list, in every form.

#include "output/collector.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/views.h"

namespace velmora::output {
namespace {

struct Person {
  std::string Name;
  std::string Address;
};
// Brings together the member shapes a listing can hold: plain values, an optional record, a list
// of records and a list of strings.
struct Entry {
  std::string ID;
  std::string Title;
  bool Done = false;
  std::int64_t Size = 0;
  std::optional<Person> Owner;
  json::List<Person> Watchers;
  json::List<std::string> Tags;
};

}  // namespace
}  // namespace velmora::output

// Specialised outside the unnamed namespace, as a template may be specialised only in a namespace
// enclosing it, and ahead of the first use.
template <>
struct velmora::json::Record<velmora::output::Person> {
  using P = velmora::output::Person;
  static constexpr auto fields =
      std::make_tuple(field("Name", "name", &P::Name, kOmitEmpty), field("Address", "address", &P::Address));
};
template <>
struct velmora::json::Record<velmora::output::Entry> {
  using E = velmora::output::Entry;
  // Tags lacks kOmitEmpty, unlike the other list, so both ways of treating an empty list are
  // compared.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &E::ID), field("Title", "title", &E::Title), field("Done", "done", &E::Done),
      field("Size", "size", &E::Size, kOmitEmpty), field("Owner", "owner", &E::Owner, kOmitEmpty),
      field("Watchers", "watchers", &E::Watchers, kOmitEmpty), field("Tags", "tags", &E::Tags));
};

namespace velmora::output {
namespace {

// Item i of a listing, as JSON text; every few items hold a member of another shape.
std::string entry(int i) {
  const std::string n = std::to_string(i);
  // The title holds <, >, & and quotes, which need escaping in JSON. The size is 0 for every third
  // item, which meets kOmitEmpty.
  std::string text = R"({"id":"e)" + n + R"(","title":"Title <)" + n + R"(> & \"more\"","done":)" +
                     (i % 2 ? "true" : "false") + R"(,"size":)" + std::to_string(i % 3);
  if (i % 4 == 0) text += R"(,"owner":{"name":"Ann )" + n + R"(","address":"ann@example.com"})";
  if (i % 5 == 0) text += R"(,"watchers":[{"address":"w@example.com"},{"name":"W\tX","address":"x"}])";
  if (i % 6 == 0) text += R"(,"tags":["a","b\u00e9"])";
  // Item 0 meets every condition here, so it names tags and owner twice, first with a value and
  // then as null. Both ways of reading must settle such repeats alike.
  if (i % 7 == 0) text += R"(,"tags":null,"owner":null)";
  return text + "}";
}

// Reads each page twice from one parsed document, as views for the collector and as records for
// the whole list, then compares the two outputs.
TEST(CollectorTest, PagesCollectedPrintAsTheWholeListPrints) {
  struct Case {
    const char* name;
    std::vector<int> pages;  // items per page
  };
  const Case cases[] = {
      {"no page", {}},
      {"one empty page", {0}},
      {"one item", {1}},
      {"pages of several sizes", {3, 0, 10, 1}},
      {"many items", {100, 100, 50}},
  };
  for (const auto& c : cases) {
    // The empty word and "TABLE" are not known formats and take the JSON form, which the collector
    // must choose too.
    for (const char* format : {"json", "text", "table", "", "TABLE"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + format);
      Collector<Entry> collector(format);
      json::List<Entry> whole;
      json::Parser parser;
      json::ItemViews<Entry> views;
      // Runs on across pages: sizes 3, 0, 10 and 1 give items 0 to 2, none, 3 to 12, and 13.
      int next = 0;
      for (const int size : c.pages) {
        std::string text = "[";
        for (int i = 0; i < size; ++i) text += (i ? "," : "") + entry(next++);
        text += "]";
        const json::Element root = parser.parse<json::List<Entry>>(text);
        views.assign(root.get_array().value_unsafe(), "value");
        // The text ends with this turn of the loop and the parser is used again, while printing
        // waits for the last page. So add() must have taken what it needs before it returns.
        collector.add(views.items(views.size()));
        json::List<Entry> page;
        json::readInto(root, page);
        // An empty page adds nothing, so the list stays absent both for no page and for one empty
        // page.
        for (auto& e : page) whole.push_back(std::move(e));
      }
      std::ostringstream got, want;
      collector.Print(got);
      Print(want, whole, format);
      EXPECT_EQ(got.str(), want.str());
      EXPECT_EQ(collector.size(), whole.size());
    }
  }
}

}  // namespace
}  // namespace velmora::output
