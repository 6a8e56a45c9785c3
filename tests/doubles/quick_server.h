#pragma once
// A recording test server that keeps no idle connection open, so stopping it
// never waits for a connection that a client's pool holds in the same process:
// each connection carries one request, and its answer says "Connection: close".
// The request itself is waited for up to a second (a shorter wait loses requests
// that a loaded machine sends late).

#include "doubles/server.h"

namespace velmora::doubles {

class QuickServer : public TestServer {
 public:
  QuickServer() {
    server().set_keep_alive_max_count(1);
    server().set_keep_alive_timeout(1);
  }
};

}  // namespace velmora::doubles
