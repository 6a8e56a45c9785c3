#pragma once
// `velmora mcp`: the mailbox as a Model Context Protocol server over standard
// input and output (JSON-RPC 2.0, one message a line), whose tools run the
// command tree's own handlers in this process. The session itself, apart from
// its transport, is in mcp_session.h.

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/mcp_call.h"
#include "cli/mcp_session.h"
#include "cli/mcp_tools.h"
#include "cmdline/command.h"
#include "commands/settings.h"
#include "json/value.h"

namespace velmora::cli {

// Serves session over one JSON-RPC message a line, read from in and written to
// out, until in ends (then waits for the calls in flight) or context is
// cancelled (then cancels them).
void serveMcpLines(McpSession& session, std::istream& in, std::ostream& out, support::Context& context);

// `mcp`: serves the session on the command's input and output until the input ends.
std::unique_ptr<cmdline::Command> newMcpCmd(const commands::Settings& settings);

}  // namespace velmora::cli
