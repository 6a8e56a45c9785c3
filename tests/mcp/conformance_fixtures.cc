// A test-only server: `velmora mcp --http PORT` whose sessions offer, beside the
// program's own tools, the fixture tools that the MCP conformance suite's server
// scenarios call. The released program has none of them.
//
//   velmora_mcp_fixtures mcp --http PORT

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <chrono>
#include <string>
#include <thread>

#include "cli/mcp.h"
#include "cli/mcp_http.h"
#include "cli/signals.h"
#include "commands/settings.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora {
namespace {

using json::Array;
using json::Object;
using json::Value;

// A 1×1 red PNG and a short silent WAV, as the suite asks for.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
constexpr const char* kWav = "UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQAAAAA=";

// Describes a tool that takes no arguments, which is why properties is empty. The schema tool in
// FixtureTools does not use this, since it needs an input schema of its own.
Value declaration(const char* name, const char* description) {
  return Object{{"name", name},
                {"description", description},
                {"inputSchema", Object{{"type", "object"}, {"properties", Object{}}}},
                {"annotations", Object{{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

Value text(const std::string& t) { return Object{{"type", "text"}, {"text", t}}; }
Value image() { return Object{{"type", "image"}, {"data", kPng}, {"mimeType", "image/png"}}; }
// The resource's text travels inside the content block, so a client has what it needs without
// reading the uri.
Value resource() {
  return Object{{"type", "resource"},
                {"resource", Object{{"uri", "test://embedded-resource"},
                                    {"mimeType", "text/plain"},
                                    {"text", "This is an embedded resource content."}}}};
}
// Wraps content blocks as a tool result. isError is added only for a failure; a successful result
// leaves the member out instead of sending false.
Value result(Array content, bool error = false) {
  Object r{{"content", std::move(content)}};
  if (error) r["isError"] = true;
  return r;
}

using Run = std::function<Value(const Object&, cli::McpCall&)>;

// The program's own tools, then the fixtures.
class FixtureTools final : public cli::McpTools {
 public:
  // Builds the program's tools first, then registers the fixtures with add. The order of the add
  // calls is the order in which list shows them.
  explicit FixtureTools(const commands::Settings& settings)
      : program_(cli::newProgramTools(settings, std::make_shared<cli::McpToolOptions>())) {
    add(declaration("test_simple_text", "Returns a simple text"), [](const Object&, cli::McpCall&) {
      return result({text("This is a simple text response for testing.")});
    });
    add(declaration("test_image_content", "Returns an image"),
        [](const Object&, cli::McpCall&) { return result({image()}); });
    add(declaration("test_audio_content", "Returns audio"), [](const Object&, cli::McpCall&) {
      return result({Object{{"type", "audio"}, {"data", kWav}, {"mimeType", "audio/wav"}}});
    });
    add(declaration("test_embedded_resource", "Returns an embedded resource"),
        [](const Object&, cli::McpCall&) { return result({resource()}); });
    add(declaration("test_multiple_content_types", "Returns text, an image and a resource"),
        [](const Object&, cli::McpCall&) { return result({text("Multiple content types test:"), image(), resource()}); });
    // The failure is an ordinary return value marked isError, not an exception, so the caller
    // still receives the message as content.
    add(declaration("test_error_handling", "Always fails"), [](const Object&, cli::McpCall&) {
      return result({text("This tool intentionally returns an error for testing")}, true);
    });
    add(declaration("test_tool_with_progress", "Reports progress three times"), [](const Object&, cli::McpCall& call) {
      // Reports 0, 50 and 100 out of 100, with a pause of 50 ms after the first two. The last
      // report is followed at once by the result, so a call takes at least 100 ms.
      for (const double done : {0.0, 50.0, 100.0}) {
        call.progress(done, 100.0, "");
        if (done < 100.0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return result({text("Progress tool completed")});
    });
    const Value string = Object{{"type", "string"}};
    // Written out in full because the keywords themselves are what a client must find in the list:
    // $schema, $defs, a $ref from address into $defs, and additionalProperties.
    add(Object{{"name", "json_schema_2020_12_tool"},
               {"description", "Tool with JSON Schema 2020-12 features"},
               {"inputSchema",
                Object{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                       {"type", "object"},
                       {"$defs", Object{{"address", Object{{"type", "object"},
                                                           {"properties", Object{{"street", string}, {"city", string}}}}}}},
                       {"properties", Object{{"name", string}, {"address", Object{{"$ref", "#/$defs/address"}}}}},
                       {"additionalProperties", false}}}},
        [](const Object&, cli::McpCall&) { return result({text("ok")}); });
  }

  Value list() const override {
    Value all = program_->list();
    // Has to be a reference: with a copy, the fixtures would be added to an array that is then
    // thrown away. The program's list must be an object holding an array under tools, otherwise at
    // or std::get throws.
    auto& tools = std::get<json::Array>(std::get<Object>(all.storage()).at("tools").storage());
    for (const Value& d : declarations_) tools.push_back(d);
    return all;
  }
  // Fixtures are looked up first, so one that shared a name with a program tool would take its
  // calls. Names that are not fixtures, unknown ones included, are left to the program's tools.
  Value call(const std::string& name, const Object& arguments, cli::McpCall& call) const override {
    const auto it = runs_.find(name);
    if (it != runs_.end()) return it->second(arguments, call);
    return program_->call(name, arguments, call);
  }

 private:
  // The name is read before the declaration is moved into the vector; the other way round it would
  // be read from a moved-from value. The declaration must be an object with a string name. A
  // repeated name would replace the earlier handler yet be listed twice.
  void add(Value declaration, Run run) {
    runs_[declaration.as<Object>().at("name").as<std::string>()] = std::move(run);
    declarations_.push_back(std::move(declaration));
  }

  std::shared_ptr<const cli::McpTools> program_;
  // This and runs_ are filled in the constructor alone; list and call are const and just read
  // them.
  std::vector<Value> declarations_;
  std::map<std::string, Run> runs_;
};

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  // Without this, writing to a connection the client has closed could end the whole process with
  // SIGPIPE instead of failing that one write.
  std::signal(SIGPIPE, SIG_IGN);
  support::Context context;
  cli::SignalCancellation signals(context);  // before any other thread starts
  // The count is tested first, so argv[1] and argv[2] are read only when they exist. Wrong usage
  // exits with 2, an error from the server with 1.
  if (argc != 4 || std::string(argv[1]) != "mcp" || std::string(argv[2]) != "--http") {
    std::cerr << "usage: velmora_mcp_fixtures mcp --http PORT\n";
    return 2;
  }
  commands::Settings settings;
  settings.version = "fixtures";
  const char* config = std::getenv("VELMORA_CONFIG");
  const char* home = std::getenv("HOME");
  // VELMORA_CONFIG names the file outright. Otherwise the path is built under HOME, or under the
  // current directory when HOME is not set either.
  settings.configPath = config != nullptr ? config : std::string(home != nullptr ? home : ".") + "/.config/velmora/config.json";
  cli::McpHttpOptions options;
  options.port = std::atoi(argv[3]);
  // Made after version and configPath are filled in, because the program's tools are created from
  // these settings in the constructor.
  options.tools = std::make_shared<FixtureTools>(settings);
  try {
    cli::serveMcpHttp(settings, options, context, std::cerr);
  } catch (const support::Error& e) {
    std::cerr << "velmora_mcp_fixtures: " << e.message() << "\n";
    return 1;
  }
  return 0;
}
