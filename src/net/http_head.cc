/*
 * Turns received bytes into a parsed request head, and turns answers back into bytes.
 * parseRequestHead keeps no state between calls: it looks for the blank line that ends the head,
 * splits the request line, collects the header fields and then derives path and query from the
 * target. A fault found on the way becomes an HTTP status through failure. formatErrorResponse
 * builds a plain text answer and hands it to formatResponse, and both take their status text from
 * reasonPhrase.
 */
#include "net/http_head.h"

#include <optional>
#include <utility>
#include <vector>

#include "support/url.h"

namespace velmora::net {

// The results are string literals, so a caller may keep the pointer. A status without a case here
// still gives a complete status line: 204 goes out as "HTTP/1.1 204 Status".
const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty name fails, so a field line that begins with its colon is refused.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Where the head ends (just past its blank line), or npos; bare LF line ends are accepted.
size_t headEnd(std::string_view s) {
  // Tests what follows each LF. In "GET / HTTP/1.1\r\n\r\n" the first LF is at 15 and CR LF
  // follows at 16 and 17, so the result is 18. If the last LF has not arrived yet, the result is
  // npos and a later call finds it.
  for (size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) {
    if (i + 1 < s.size() && s[i + 1] == '\n') return i + 2;
    if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Takes off one CR at most; a second one stays in the line, where the check on header values
// refuses it.
std::string_view chompCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

HeadParse failure(int status) {
  HeadParse p;
  p.status = HeadParse::Status::kError;
  p.errorStatus = status;
  return p;
}

}  // namespace

HeadParse parseRequestHead(std::string_view received, size_t maxHeaderBytes) {
  // Blank lines before the request line are tolerated, as RFC 9112 asks.
  const size_t whole = received.size();
  // A lone CR at the start stays until its LF has arrived, since only whole line ends are dropped.
  while (received.starts_with("\r\n") || received.starts_with("\n"))
    received.remove_prefix(received[0] == '\r' ? 2 : 1);
  // The caller erases length bytes from its own buffer, so the dropped blank lines must be counted
  // in: one CR LF before an 18-byte head gives a length of 20.
  const size_t skipped = whole - received.size();
  const size_t end = headEnd(received);
  if (end == std::string_view::npos) {
    return received.size() > maxHeaderBytes ? failure(431) : HeadParse{};
  }
  if (end > maxHeaderBytes) return failure(431);
  std::string_view head = received.substr(0, end);

  const size_t lineEnd = head.find('\n');
  const std::string_view line = chompCR(head.substr(0, lineEnd));
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed, so "GET  / HTTP/1.1" with a doubled space gets 400. The test
  // on sp1 above keeps npos + 1 from wrapping to 0 and searching the line from its start again.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return failure(400);
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!isToken(method) || target.empty()) return failure(400);
  // The size is settled here before the digits are indexed. "HTTP/1" is malformed and gets 400,
  // while "HTTP/2.0" is well formed and gets 505.
  if (!version.starts_with("HTTP/") || version.size() != 8 || version[6] != '.') return failure(400);
  if (version[5] != '1' || version[7] < '0' || version[7] > '9') return failure(505);

  std::vector<std::pair<std::string, std::string>> headers;
  for (std::string_view rest = head.substr(lineEnd + 1); !rest.empty();) {
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) break;
    const std::string_view field = chompCR(rest.substr(0, nl));
    rest = rest.substr(nl + 1);
    if (field.empty()) break;
    const size_t colon = field.find(':');
    // A space is no token character, so "Host : x" is refused, and so is a continuation line that
    // begins with a space or tab.
    if (colon == std::string_view::npos || !isToken(field.substr(0, colon))) return failure(400);
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A bare CR or a NUL inside a value could be read differently by another parser.
    if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return failure(400);
    // Repeated names stay separate entries in the order received, which lets a caller count them.
    headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
  }

  HeadParse p;
  p.request.headers = std::move(headers);
  p.request.minorVersion = version[7] - '0';
  std::string_view pathAndQuery = target;
  if (target == "*") {
    pathAndQuery = "*";
  } else if (target.front() != '/') {
    // Absolute form, as proxies send it: keep what follows the authority.
    const size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return failure(400);
    const size_t slash = target.find_first_of("/?", scheme + 3);
    pathAndQuery = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  // The query is cut off before decoding, so an encoded question mark stays in the path:
  // "/a%3Fb?c" gives the path "/a?b" and the raw query "c".
  const size_t question = pathAndQuery.find('?');
  std::string_view rawPath = pathAndQuery.substr(0, question);
  if (rawPath.empty()) rawPath = "/";
  auto path = support::percentDecode(rawPath, support::PlusSign::kKept);
  if (!path) return failure(400);
  p.status = HeadParse::Status::kComplete;
  p.length = skipped + end;
  p.request.method = std::string(method);
  p.request.target = std::string(target);
  p.request.path = std::move(*path);
  if (question != std::string_view::npos) p.request.rawQuery = std::string(pathAndQuery.substr(question + 1));
  return p;
}

std::string formatResponse(const ServerResponse& response, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  // Keeps browsers from guessing another type, such as HTML, for plain text.
  if (response.contentType.starts_with("text/plain")) out += "X-Content-Type-Options: nosniff\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!head) out += response.body;
  return out;
}

// For 404 the body is "404 Not Found", sent with a Content-Length of 13.
std::string formatErrorResponse(int status) {
  ServerResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::to_string(status) + " " + reasonPhrase(status);
  return formatResponse(r, false);
}

}  // namespace velmora::net
