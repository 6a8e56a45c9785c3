#pragma once
// Reading an HTTP/1.x request head and writing the loopback server's answers.

#include <cstddef>
#include <string>
#include <string_view>

#include "net/loopback_server.h"

namespace velmora::net {

struct HeadParse {
  enum class Status { kIncomplete, kComplete, kError };
  Status status = Status::kIncomplete;
  ServerRequest request;  // filled when complete
  int errorStatus = 0;    // 400, 431 or 505 when the head cannot be served
  size_t length = 0;      // when complete: the bytes of received the head took (the body starts there)
};

// Reads the request line and headers at the start of received (the body, if
// any, is not looked at). Incomplete until the blank line that ends the head
// arrives; an error when the head is malformed, longer than maxHeaderBytes, or
// of another protocol version than HTTP/1.x.
HeadParse parseRequestHead(std::string_view received, size_t maxHeaderBytes);

// The reason phrase of status ("Not Found"), "Status" for one we do not name.
const char* reasonPhrase(int status);

// The bytes of an answer that closes the connection; the body is left out (the
// length kept) for a HEAD request.
std::string formatResponse(const ServerResponse& response, bool head);

// The bytes of the answer "<status> <reason>" as plain text, for requests the
// server answers itself.
std::string formatErrorResponse(int status);

}  // namespace velmora::net
