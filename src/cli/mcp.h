#pragma once
// `velmora mcp`: the mailbox as a Model Context Protocol server over standard
// input and output (JSON-RPC 2.0, one message a line), whose tools run the
// command tree's own handlers in this process.

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/mcp_call.h"
#include "cli/mcp_tools.h"
#include "cmdline/command.h"
#include "commands/settings.h"
#include "json/value.h"

namespace velmora::cli {

// The protocol versions the handshake accepts, newest last.
inline constexpr const char* kMcpVersions[] = {"2025-06-18", "2025-11-25"};

// One server session: reads requests from in until it ends, answers on out.
class McpSession {
 public:
  McpSession(const commands::Settings& settings, const McpToolOptions& tools, std::ostream& out)
      : settings_(settings), tools_(tools), out_(out) {}

  // Answers one line; notifications and client responses get no answer.
  void handleLine(const std::string& line, support::Context& context);

 private:
  json::Value answer(const json::Object& request, support::Context& context);
  void send(const json::Value& message);

  const commands::Settings& settings_;
  const McpToolOptions& tools_;
  std::ostream& out_;
  bool initialized_ = false;
};

// `mcp`: serves the session on the command's input and output until the input ends.
std::unique_ptr<cmdline::Command> newMcpCmd(const commands::Settings& settings);

}  // namespace velmora::cli
