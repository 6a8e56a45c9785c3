/*
 * Feeds complete, unfinished and malformed request heads to the parser under a limit of 128 bytes,
 * and checks the status, the error code and the split target. A second test compares formatted
 * responses byte for byte, including one for a HEAD request and one built from a status code
 * alone.
 */
#include "net/http_head.h"

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

TEST(ParseRequestHead, Cases) {
  using S = HeadParse::Status;
  struct Case {
    const char* name;
    std::string in;
    S status;
    int errorStatus;
    const char* method;
    const char* path;
    const char* query;
  };
  // 5 + 200 + 13 bytes make 218, so this head is well formed and finished but over the limit of
  // 128.
  const std::string big = "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n";
  // An unfinished head is no error and carries the code 0, so a caller can read more and try
  // again. That ends at the limit: 300 bytes without a line end are refused with 431 instead of
  // waiting for more. Escapes are decoded in the path but kept in the query, so %63 becomes c
  // while a=%20 stays.
  const Case cases[] = {
      {"origin form with query", "GET /callback?code=a&state=b HTTP/1.1\r\nHost: x\r\n\r\n", S::kComplete, 0, "GET",
       "/callback", "code=a&state=b"},
      {"bare line feeds", "POST /p HTTP/1.0\nHost: x\n\n", S::kComplete, 0, "POST", "/p", ""},
      {"escaped path decoded, query kept raw", "GET /%63allback?a=%20 HTTP/1.1\r\n\r\n", S::kComplete, 0, "GET",
       "/callback", "a=%20"},
      {"absolute form", "GET http://localhost:8765/callback?x=1 HTTP/1.1\r\n\r\n", S::kComplete, 0, "GET", "/callback",
       "x=1"},
      {"leading blank line tolerated", "\r\nGET / HTTP/1.1\r\n\r\n", S::kComplete, 0, "GET", "/", ""},
      {"head not finished", "GET /callback HTTP/1.1\r\nHost: x\r\n", S::kIncomplete, 0, "", "", ""},
      {"nothing yet", "", S::kIncomplete, 0, "", "", ""},
      {"missing version", "GET /\r\n\r\n", S::kError, 400, "", "", ""},
      {"extra words", "GET / x HTTP/1.1\r\n\r\n", S::kError, 400, "", "", ""},
      {"bad method", "G(T / HTTP/1.1\r\n\r\n", S::kError, 400, "", "", ""},
      {"relative target", "GET callback HTTP/1.1\r\n\r\n", S::kError, 400, "", "", ""},
      {"bad escape in path", "GET /%zz HTTP/1.1\r\n\r\n", S::kError, 400, "", "", ""},
      {"header line without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", S::kError, 400, "", "", ""},
      {"other protocol version", "GET / HTTP/2.0\r\n\r\n", S::kError, 505, "", "", ""},
      {"not http at all", "\x16\x03\x01\x02\x01\r\n\r\n", S::kError, 400, "", "", ""},
      {"head longer than the limit", big, S::kError, 431, "", "", ""},
      {"unfinished head past the limit", std::string(300, 'a'), S::kError, 431, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadParse p = parseRequestHead(c.in, 128);
    // A wrong status ends the test, since the request fields compared below mean nothing without
    // the expected outcome.
    ASSERT_EQ(p.status, c.status);
    EXPECT_EQ(p.errorStatus, c.errorStatus);
    // The empty strings in the other rows are not compared with anything.
    if (c.status != S::kComplete) continue;
    EXPECT_EQ(p.request.method, c.method);
    EXPECT_EQ(p.request.path, c.path);
    EXPECT_EQ(p.request.rawQuery, c.query);
  }
}

TEST(FormatResponse, ClosesAndOmitsBodyForHead) {
  ServerResponse r;
  r.status = 400;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "missing code\n";
  // The length 13 counts the twelve characters of "missing code" and the line feed.
  const std::string head =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Length: 13\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(formatResponse(r, false), head + "missing code\n");
  // The answer to HEAD still announces 13 bytes although no body follows.
  EXPECT_EQ(formatResponse(r, true), head);
  // The body repeats the code and its reason, 35 bytes in all.
  EXPECT_EQ(formatErrorResponse(431),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Length: 35\r\nConnection: close\r\n\r\n"
            "431 Request Header Fields Too Large");
}

}  // namespace
}  // namespace velmora::net
