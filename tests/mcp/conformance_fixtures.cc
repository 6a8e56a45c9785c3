// The fixture tools the MCP conformance suite's server scenarios call, added to
// a test-only build of velmora (velmora_mcp_fixtures); the released program has
// none of them.

#include <chrono>
#include <string>
#include <thread>

#include "cli/mcp_extra_tools.h"
#include "json/value.h"

namespace velmora {
namespace {

using json::Array;
using json::Object;
using json::Value;

// A 1×1 red PNG and a short silent WAV, as the suite asks for.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
constexpr const char* kWav = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQAAAAA=";

Value declaration(const char* name, const char* description) {
  return Object{{"name", name},
                {"description", description},
                {"inputSchema", Object{{"type", "object"}, {"properties", Object{}}}},
                {"annotations", Object{{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

Value text(const std::string& t) { return Object{{"type", "text"}, {"text", t}}; }
Value image() { return Object{{"type", "image"}, {"data", kPng}, {"mimeType", "image/png"}}; }
Value resource() {
  return Object{{"type", "resource"},
                {"resource", Object{{"uri", "test://embedded-resource"},
                                    {"mimeType", "text/plain"},
                                    {"text", "This is an embedded resource content."}}}};
}
Value result(Array content, bool error = false) {
  Object r{{"content", std::move(content)}};
  if (error) r["isError"] = true;
  return r;
}

void add(const char* name, const char* description, std::function<Value(const Object&, cli::McpCall&)> run) {
  cli::addMcpExtraTool({declaration(name, description), std::move(run)});
}

const bool registered = [] {
  add("test_simple_text", "Returns a simple text", [](const Object&, cli::McpCall&) {
    return result({text("This is a simple text response for testing.")});
  });
  add("test_image_content", "Returns an image", [](const Object&, cli::McpCall&) { return result({image()}); });
  add("test_audio_content", "Returns audio", [](const Object&, cli::McpCall&) {
    return result({Object{{"type", "audio"}, {"data", kWav}, {"mimeType", "audio/wav"}}});
  });
  add("test_embedded_resource", "Returns an embedded resource",
      [](const Object&, cli::McpCall&) { return result({resource()}); });
  add("test_multiple_content_types", "Returns text, an image and a resource", [](const Object&, cli::McpCall&) {
    return result({text("Multiple content types test:"), image(), resource()});
  });
  add("test_error_handling", "Always fails", [](const Object&, cli::McpCall&) {
    return result({text("This tool intentionally returns an error for testing")}, true);
  });
  add("test_tool_with_progress", "Reports progress three times", [](const Object&, cli::McpCall& call) {
    for (const double done : {0.0, 50.0, 100.0}) {
      call.progress(done, 100.0, "");
      if (done < 100.0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return result({text("Progress tool completed")});
  });
  cli::addMcpExtraTool(
      {Object{{"name", "json_schema_2020_12_tool"},
              {"description", "Tool with JSON Schema 2020-12 features"},
              {"inputSchema",
               Object{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                      {"type", "object"},
                      {"$defs", Object{{"address", Object{{"type", "object"},
                                                          {"properties", Object{{"street", Object{{"type", "string"}}},
                                                                                {"city", Object{{"type", "string"}}}}}}}}},
                      {"properties", Object{{"name", Object{{"type", "string"}}},
                                            {"address", Object{{"$ref", "#/$defs/address"}}}}},
                      {"additionalProperties", false}}}},
       [](const Object&, cli::McpCall&) { return result({text("ok")}); }});
  return true;
}();

}  // namespace
}  // namespace velmora
