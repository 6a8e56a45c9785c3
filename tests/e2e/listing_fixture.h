/*
 * Generates mailbox messages as raw JSON text, with the variant of each member picked by what the
 * message number is divisible by, so a given number yields the same text each time. The text is
 * put together by hand because a JSON writer could not be relied on to keep the chosen escapes,
 * letter cases and repeated members. The largest divisor is 79, so a mailbox of at least 79
 * messages contains every variant.
 */
#pragma once
// A mailbox whose messages exercise what a listing must render exactly: HTML
// characters, control characters, escaped and raw non-ASCII text, surrogate
// pairs, nulls, missing members, members in other letter cases, repeated
// members, unknown members holding nested values, blanks between tokens.

#include <string>
#include <vector>

namespace velmora::e2e {

// Message i (1-based) as Graph might list it with the listing's "$select".
inline std::string fixtureMessage(int i) {
  const std::string n = std::to_string(i);
  // The object opens with a member already in place, which lets add() put a comma before each one
  // it appends.
  std::string m = "{\"@odata.etag\":\"W/\\\"CQAAA" + n + "\\\"\"";
  auto add = [&m](const std::string& member) { m += "," + member; };

  if (i % 71 == 0) {
    add(R"("id":"AAMk/\"x\"==)" + n + "\"");
  } else {
    add("\"id\":\"AAMkAGI2" + n + "\"");
  }
  // The first match wins, so the order of the tests matters: message 42 is divisible by 6 and 7
  // and gets the null subject.
  if (i % 6 == 0) {
    add(R"("subject":null)");
  } else if (i % 7 == 0) {
    add(R"("subject":"<b>Tom & Jerry</b> \"quoted\" \\ back )" + n + "\"");
  } else if (i % 31 == 0) {
    add("\"Subject\":\"Upper-case key " + n + "\"");
  } else if (i % 79 == 0) {
    add("\"subject\":\"tab\\there " + n + "\"");
  } else {
    add("\"subject\":\"Subject " + n + "\"");
  }
  if (i % 11 == 0) {
    // U+2028 stands here as raw UTF-8 bytes, while U+2029 and the control characters are written
    // as JSON escapes.
    add("\"bodyPreview\":\"ctl \\u0001\\t\\n\\r\\b\\f sep \xe2\x80\xa8 and \\u2029 end\"");
  } else if (i % 13 == 0) {
    // The literal is split before "e" because a hex escape would take that letter as another
    // digit. The same emoji appears twice, as raw UTF-8 and as a surrogate pair.
    add("\"bodyPreview\":\"Gr\xc3\xbc\xc3\x9f" "e \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \\u00e9\\ud83d\\ude00 \\/\"");
  } else if (i % 73 == 0) {
    add(R"("bodyPreview":"")");
  } else {
    add("\"bodyPreview\":\"Hello team, the figures for week " + n + " are attached.\"");
  }
  if (i % 59 == 0) add(R"("body":{"contentType":"html","content":"<p>x</p>"})");
  // Message 51 is divisible by 3 and 17 and so has a null sender, not a missing one.
  if (i % 3 == 0) {
    add(R"("from":null)");
  } else if (i % 17 == 0) {
    // no sender at all
  } else if (i % 19 == 0) {
    add(R"("from":{"emailAddress":{"address":"noname@example.com"}})");
  } else if (i % 37 == 0) {
    add(R"("from":{"emailAddress":{"name":"First half"}})");
  } else {
    add(R"("from":{"emailAddress":{"name":"Ann Example","address":"ann.example@example.com"}})");
  }
  if (i % 43 == 0) {
    add(R"("toRecipients":null)");
  } else if (i % 47 == 0) {
    add(R"("toRecipients":[])");
  } else {
    add(R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}])");
  }
  if (i % 4 == 0) {
    add(R"("ccRecipients":[{"emailAddress":{"name":"Cy","address":"cy@example.com"}},)"
        R"({"emailAddress":{"name":"Dee Long-Name Person","address":"dee.long-name.person@example.org"}}])");
  } else {
    add(R"("ccRecipients":[])");
  }
  if (i % 29 == 0) {
    add(R"("receivedDateTime":null)");
  } else {
    // The minute runs from 10 to 59, so it has two digits without padding. It wraps: message 49
    // has 10:59 and message 50 has 10:10, so the times do not follow the message order.
    add("\"receivedDateTime\":\"2024-06-01T10:" + std::to_string(10 + i % 50) + ":00Z\"");
  }
  add(R"("sentDateTime":"2024-06-01T09:59:58Z")");
  if (i % 31 == 0) {
    add(R"("ISREAD":true)");
  } else {
    add(i % 53 == 0 ? R"("isRead":true)" : R"("isRead":false)");
  }
  add(i % 53 == 0 ? R"("hasAttachments":true)" : R"("hasAttachments":false)");
  if (i % 23 != 0) add("\"webLink\":\"https://outlook.example/owa/?ItemID=AAMkAGI2" + n + "&exvsurl=1\"");
  add(R"("parentFolderId":"AQMkADAwATNiZmYAZC1hZDE2")");
  if (i % 61 == 0) {
    add(R"("categories":null,"importance":"","conversationId":null)");
  } else {
    if (i % 5 == 0) {
      add(R"("categories":["Blue category","Red"])");
    } else {
      add(R"("categories":[])");
    }
    add(i % 9 == 0 ? R"("importance":"high")" : R"("importance":"normal")");
    // Integer division pairs neighbours: messages 2 and 3 share conversation 1.
    add("\"conversationId\":\"AAQkAGI2" + std::to_string(i / 2) + "\"");
  }
  if (i % 9 == 0) add(R"("isDraft":true)");
  if (i % 8 == 0) {
    add(R"("bccRecipients":[{"emailAddress":{"name":"Eve","address":"eve@example.com"}}])");
  } else {
    add(R"("bccRecipients":[])");
  }
  // Message 37 first gets a sender with only the name "First half", then this one with only an
  // address.
  if (i % 37 == 0) {
    // Repeated members: the later text wins, the later sender fills in what the first lacked.
    add(R"("subject":"second subject","from":{"emailAddress":{"address":"second@example.com"}})");
  }
  if (i % 41 == 0) {
    // The value of "n" does not fit in 32 bits.
    add(R"("extra":{"a":[1,2.5e10,-3,{"b":null,"c":[true,false]}],"d":"x"},"n":12345678901234)");
  }
  m += "}";
  if (i % 67 == 0) {
    // Blanks between tokens.
    std::string spaced;
    bool inString = false;
    for (std::size_t k = 0; k < m.size(); ++k) {
      const char c = m[k];
      spaced += c;
      if (inString) {
        if (c == '\\') {
          // Copies the escaped character together with its backslash, so that an escaped quote is
          // not taken for the end of the string.
          spaced += m[++k];
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == ',' || c == '{' || c == '[' || c == ':') {
        // Blanks go in only outside strings, so the values stay the same: {"a":1 gets a line break
        // and two spaces after the brace and after the colon.
        spaced += "\n  ";
      }
    }
    return spaced;
  }
  return m;
}

// Messages come in number order from 1; a count of zero gives an empty mailbox.
inline std::vector<std::string> fixtureMailbox(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back(fixtureMessage(i));
  return items;
}

}  // namespace velmora::e2e
