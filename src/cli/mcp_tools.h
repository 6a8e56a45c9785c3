#pragma once
// The tools of `velmora mcp`: intent-level tools declared over the command
// tree's leaves, run in this process through the leaves' own handlers, with
// the leaves' own schemas; the server's choice of them (--tools, --read-only),
// confirmation of destructive calls, and the audit log of write calls.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/mcp_call.h"
#include "cli/mcp_session.h"
#include "cmdline/command.h"
#include "commands/settings.h"
#include "json/value.h"
#include "support/crypto.h"

namespace velmora::cli {

// Above this many bytes of JSON, a tool result is cut, and says where.
inline constexpr std::size_t kMcpToolResultBytes = 40000;

// How one server offers its tools, from the flags of `velmora mcp`.
struct McpToolOptions {
  std::vector<std::string> groups;  // --tools: the groups offered; empty offers every group
  bool readOnly = false;            // --read-only: only tools that change nothing
  bool noConfirm = false;           // --no-confirm: destructive calls do not ask the user
  std::string auditPath;            // --audit: where write calls are logged; empty logs nothing

  // The key that signs this server's listing cursors: random for each, so a
  // cursor holds only within the server that gave it.
  std::string cursorKey = support::randomBytes(32);
  // Serialises the appends to the audit file of concurrent calls.
  std::shared_ptr<std::mutex> auditLock = std::make_shared<std::mutex>();
};

// Declares --tools, --read-only, --no-confirm and --audit on the mcp command;
// the values land in the options returned, which hold the cursor key too. Run
// settleMcpToolOptions once the flags are parsed.
std::shared_ptr<McpToolOptions> addMcpToolFlags(cmdline::Command& mcp);

// Splits the groups given with commas, and refuses an unknown group ("unknown
// tool group ...") and an audit file that cannot be opened for appending,
// before the session starts.
void settleMcpToolOptions(McpToolOptions& options);

// The tools the options offer, as tools/list lists them.
json::Value mcpToolList(const commands::Settings& settings, const McpToolOptions& options);

// Runs the tool name with arguments: a tools/call result, isError true for a
// failure the model can act on (bad arguments, a refused or declined call, the
// command's own error). Throws support::Error only for a name that names no
// tool the options offer.
json::Value mcpCallTool(const commands::Settings& settings, const McpToolOptions& options, const std::string& name,
                        const json::Object& arguments, McpCall& call);

// The program's tools as a session offers them (mcpToolList, mcpCallTool), as
// options say.
std::shared_ptr<const McpTools> newProgramTools(const commands::Settings& settings,
                                                std::shared_ptr<const McpToolOptions> options);

}  // namespace velmora::cli
