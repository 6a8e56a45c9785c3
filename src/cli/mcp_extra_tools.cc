/*
 * Keeps the added tools in one function-local static vector, built on first use and returned by
 * reference.
 */
#include "cli/mcp_extra_tools.h"

#include <utility>

namespace velmora::cli {
namespace {

std::vector<McpExtraTool>& extras() {
  static std::vector<McpExtraTool> tools;
  return tools;
}

}  // namespace

void addMcpExtraTool(McpExtraTool tool) { extras().push_back(std::move(tool)); }

const std::vector<McpExtraTool>& mcpExtraTools() { return extras(); }

}  // namespace velmora::cli
