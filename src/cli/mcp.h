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
#include "cmdline/command.h"
#include "commands/settings.h"
#include "json/value.h"

namespace velmora::cli {

// Above this many bytes of JSON, a tool result is cut (and says so).
inline constexpr std::size_t kMcpResultBytes = 60000;

// The tools, as tools/list lists them.
json::Value mcpToolList(const commands::Settings& settings);

// Runs the tool name with arguments: a tools/call result, isError true for a
// failure the model can act on. Throws support::Error only for a name that
// names no tool.
json::Value mcpCallTool(const commands::Settings& settings, const std::string& name, const json::Object& arguments,
                        McpCall& call);

// Serves session over one JSON-RPC message a line, read from in and written to
// out, until in ends (then waits for the calls in flight) or context is
// cancelled (then cancels them).
void serveMcpLines(McpSession& session, std::istream& in, std::ostream& out, support::Context& context);

// `mcp`: serves the session on the command's input and output until the input ends.
std::unique_ptr<cmdline::Command> newMcpCmd(const commands::Settings& settings);

}  // namespace velmora::cli
