#pragma once
// `velmora mcp --http PORT`: the Model Context Protocol over Streamable HTTP on
// one endpoint, /mcp, on the loopback addresses only. Every request must carry
// the bearer token written at start to a file only the user can read, a Host
// naming the loopback at our port and, if any, a loopback Origin. Handshake-era
// clients get an Mcp-Session-Id at initialize; the stateless revision's
// requests each stand alone.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/mcp_session.h"
#include "commands/settings.h"
#include "support/cancel.h"

namespace velmora::cli {

struct McpHttpOptions {
  int port = 0;  // 0: a free port, told on standard error
  // Where the bearer token goes; empty: beside the configuration file,
  // "mcp-http-<port>.token".
  std::string tokenFile;
  // Handshake-era sessions kept at once; the least recently used idle one
  // makes room for a new one. A session unused for sessionIdle ends (its
  // client gets 404 and opens another), so clients that never send DELETE do
  // not pile sessions up.
  std::size_t maxSessions = 64;
  std::chrono::milliseconds sessionIdle = std::chrono::hours(1);
  // Called once, with the port, when the server listens and the token file is
  // written (for a caller that serves in a thread of its own).
  std::function<void(int port, const std::string& tokenFile)> onServing;
  // The tools every session offers; null: the program's own.
  std::shared_ptr<const McpTools> tools;
};

// Serves until context is cancelled, then ends the sessions and removes the
// token file. Diagnostics (where it listens, where the token is) go to err.
// Throws support::Error when it cannot listen or write the token file.
void serveMcpHttp(const commands::Settings& settings, const McpHttpOptions& options, support::Context& context,
                  std::ostream& err);

}  // namespace velmora::cli
