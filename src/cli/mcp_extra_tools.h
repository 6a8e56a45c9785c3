#pragma once
// Tools beside the program's own, for a test-only build to add before it serves
// (the fixtures an outside test suite calls). The released program adds none.

#include <functional>
#include <vector>

#include "cli/mcp_call.h"
#include "json/value.h"

namespace velmora::cli {

struct McpExtraTool {
  json::Value declaration;  // as tools/list lists it, with its "name"
  std::function<json::Value(const json::Object& arguments, McpCall& call)> run;  // a tools/call result
};

// Adds tool; not thread-safe, so only before serving (at start-up).
void addMcpExtraTool(McpExtraTool tool);
// The tools added so far.
const std::vector<McpExtraTool>& mcpExtraTools();

}  // namespace velmora::cli
