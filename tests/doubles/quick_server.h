#pragma once
// A recording test server that keeps no idle connection open, so stopping it
// never waits for a connection that a client's pool holds in the same process.

#include "doubles/server.h"

namespace velmora::doubles {

class QuickServer : public TestServer {
 public:
  QuickServer() { server().set_keep_alive_timeout(0); }
};

}  // namespace velmora::doubles
