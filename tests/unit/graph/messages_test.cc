/*
 * Pins the exact text of the filter, the field selection and the URLs that message requests are
 * built from. The expected strings are compared whole, so a change in clause order, field order or
 * escaping shows up here even where Graph would accept both forms.
 */
#include "graph/messages.h"

#include <gtest/gtest.h>

#include "graph/url.h"
#include "support/error.h"

namespace velmora::graph {
namespace {

TEST(MessageFilterTest, BuildsClausesInFixedOrder) {
  struct Case {
    const char* name;
    MessageFilter filter;
    bool wantZero;
    std::string want;
  };
  const Case cases[] = {
      {"nothing set", {}, true, "receivedDateTime ge 1900-01-01T00:00:00Z"},
      {"unread", {true, "", "", ""}, false, "receivedDateTime ge 1900-01-01T00:00:00Z and isRead eq false"},
      {"until", {false, "", "", "2024-07-01T00:00:00Z"}, false,
       "receivedDateTime ge 1900-01-01T00:00:00Z and receivedDateTime lt 2024-07-01T00:00:00Z"},
      {"quotes doubled", {false, "o'brien@example.com", "", ""}, false,
       "receivedDateTime ge 1900-01-01T00:00:00Z and from/emailAddress/address eq 'o''brien@example.com'"},
      {"all four", {true, "a@x.org", "2024-06-01T00:00:00Z", "2024-07-01T00:00:00Z"}, false,
       "receivedDateTime ge 2024-06-01T00:00:00Z and receivedDateTime lt 2024-07-01T00:00:00Z and isRead eq false "
       "and from/emailAddress/address eq 'a@x.org'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two answers are independent: a filter with nothing set reports itself as zero, yet
    // build() still gives the clause with the 1900 lower bound.
    EXPECT_EQ(c.filter.isZero(), c.wantZero);
    EXPECT_EQ(c.filter.build(), c.want);
  }
}

TEST(MessageSelectTest, AsksForTheListedFieldsInTheirFixedOrder) {
  EXPECT_EQ(kMessageSelect,
            "id,subject,bodyPreview,from,toRecipients,ccRecipients,receivedDateTime,sentDateTime,isRead,"
            "hasAttachments,webLink,parentFolderId,categories,importance,isDraft,conversationId,bccRecipients");
}

TEST(UrlTest, EscapesPathSegmentsAndEncodesQueries) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // The results are computed while the table is built, so a throw from pathSegment ends the test
  // before its first row. A dollar sign stays as it is in a path segment but becomes %24 in a
  // query name, and the two UTF-8 bytes of the accented letter are escaped one by one.
  const Case cases[] = {
      {"kept characters", pathSegment("Az09-_.~:@&=+$", "ID"), "Az09-_.~:@&=+$"},
      {"separators and blanks", pathSegment("a/b;c,d?e f#g%", "ID"), "a%2Fb%3Bc%2Cd%3Fe%20f%23g%25"},
      {"non-ASCII bytes", pathSegment("é", "ID"), "%C3%A9"},
      {"dots that are no dot segment", pathSegment("...", "ID") + "/" + pathSegment(".a", "ID"), ".../.a"},
      {"sorted names, blank as plus", withQuery("/p", {{"$top", "5"}, {"$orderby", "a desc"}, {"$select", "a,b"}}),
       "/p?%24orderby=a+desc&%24select=a%2Cb&%24top=5"},
      {"no parameters", withQuery("/p", {}), "/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(UrlTest, RefusesSegmentsThatNameNoItem) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"", "message ID is required"},
      {".", "invalid message ID \".\""},
      {"..", "invalid message ID \"..\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    try {
      pathSegment(c.text, "message ID");
      // Reached only when the segment was accepted; the loop then goes on to the remaining rows.
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

}  // namespace
}  // namespace velmora::graph
