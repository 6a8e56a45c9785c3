// An MCP server over standard input and output that runs velmora's own session
// and line transport with tools made for testing the protocol around a call:
// one that counts (reporting progress, stopping when cancelled), one that waits,
// and one that asks the user before it writes a file. Built only with the tests.
//
//   velmora_mcp_fixture              (standard input and output)
//   velmora_mcp_fixture --question-wait-ms N  (a question unanswered for N ms is given up)
//   velmora_mcp_fixture --http PORT  (Streamable HTTP)
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/mcp.h"
#include "cli/mcp_http.h"
#include "cli/mcp_session.h"
#include "cli/signals.h"
#include "json/writer.h"
#include "support/cancel.h"
#include "support/error.h"

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;

// Falls back both when the argument is missing and when it holds another type, so {"to":"5"} makes
// count use its default of 3 instead of failing the call.
std::int64_t integer(const Object& arguments, const char* name, std::int64_t fallback) {
  const auto it = arguments.find(name);
  return it != arguments.end() && it->second.is<std::int64_t>() ? it->second.as<std::int64_t>() : fallback;
}

// A missing argument, one of another type and an explicit "" all come back as the empty string;
// count relies on this to take an empty path as no file wanted.
std::string text(const Object& arguments, const char* name) {
  const auto it = arguments.find(name);
  return it != arguments.end() && it->second.is<std::string>() ? it->second.as<std::string>() : "";
}

// Serializes the object before moving it into structuredContent, since nothing can be read from it
// afterwards. The same data goes out twice: as JSON text in content and as an object.
Value result(Object structured) {
  std::string written;
  velmora::json::Writer(written).writeValue(structured);
  return Object{{"content", Array{Object{{"type", "text"}, {"text", written}}}},
                {"structuredContent", std::move(structured)},
                {"isError", false}};
}

Object schema(Object properties) { return Object{{"type", "object"}, {"properties", std::move(properties)}}; }

// Holds no fields, so calls share nothing through it; what a call needs comes in through its
// arguments and its McpCall. A tool's name must match between list and call, which compares plain
// strings.
class FixtureTools final : public velmora::cli::McpTools {
 public:
  // No schema names required properties, because call has a default for each argument it reads.
  // The output properties must stay in step with the keys that call passes to result.
  Value list() const override {
    const Object integerType{{"type", "integer"}};
    const Object stringType{{"type", "string"}};
    const Object booleanType{{"type", "boolean"}};
    return Object{
        {"tools",
         Array{Object{{"name", "count"},
                      {"description",
                       "Counts to `to`, pausing `pause_ms` before each step, reporting each; writes the count "
                       "reached to `path` when given."},
                      {"inputSchema", schema({{"to", integerType}, {"pause_ms", integerType}, {"path", stringType}})},
                      {"outputSchema", schema({{"counted", integerType}, {"of", integerType}, {"stopped", booleanType}})}},
               Object{{"name", "wait"},
                      {"description", "Waits `ms` milliseconds, or until cancelled."},
                      {"inputSchema", schema({{"ms", integerType}})},
                      {"outputSchema", schema({{"waited", integerType}, {"stopped", booleanType}})}},
               Object{{"name", "write_file"},
                      {"description", "Writes `text` to the file at `path` once the user agrees."},
                      {"inputSchema", schema({{"path", stringType}, {"text", stringType}})},
                      {"outputSchema", schema({{"answer", stringType}, {"written", booleanType}})}}}}};
  }

  // A tool runs to its end before this returns. Both timed tools wait on the call's own context,
  // so a cancellation cuts the wait short and still gives an ordinary result with stopped set.
  Value call(const std::string& name, const Object& arguments, velmora::cli::McpCall& call) const override {
    velmora::support::Context& context = call.context();
    if (name == "count") {
      const std::int64_t to = integer(arguments, "to", 3);
      const auto pause = std::chrono::milliseconds(integer(arguments, "pause_ms", 0));
      std::int64_t counted = 0;
      // The bound is tested before the pause, so a target of 0 or less neither waits nor reports.
      // With a target of 3, a cancellation in the third pause leaves counted at 2, and no pause
      // follows the last step.
      while (counted < to && !context.waitFor(pause)) {
        ++counted;
        call.progress(static_cast<double>(counted), static_cast<double>(to),
                      "counted " + std::to_string(counted) + " of " + std::to_string(to));
      }
      // Where it stopped, for a client that no longer reads the answer; renamed
      // into place so that nobody reads it half written.
      if (const std::string path = text(arguments, "path"); !path.empty()) {
        // The stream is a temporary that closes at the end of this statement, so the count is on
        // disk under the .part name before the rename. Keeping both names in one directory lets
        // the rename replace the target in one step.
        std::ofstream(path + ".part") << counted;
        std::filesystem::rename(path + ".part", path);
      }
      // stopped comes from the count, not from the context: 2 of 3 gives true, while a
      // cancellation arriving after step 3 gives false.
      return result({{"counted", counted}, {"of", to}, {"stopped", counted < to}});
    }
    if (name == "wait") {
      const std::int64_t ms = integer(arguments, "ms", 0);
      const bool stopped = context.waitFor(std::chrono::milliseconds(ms));
      // waited repeats the requested time, not the time that passed; stopped tells whether the
      // wait was cut short.
      return result({{"waited", ms}, {"stopped", stopped}});
    }
    if (name == "write_file") {
      const std::string path = text(arguments, "path");
      // The answer has three states: no value becomes "not asked", false "declined" and true
      // "accepted". The size in the question counts bytes, so one accented letter in UTF-8 counts
      // as two.
      const std::optional<bool> agreed = call.confirm("Write " + std::to_string(text(arguments, "text").size()) +
                                                      " bytes to " + path + "?");
      const char* answer = !agreed ? "not asked" : *agreed ? "accepted" : "declined";
      // No answer is treated like a refusal, so the file is opened, and its old content truncated,
      // only after an explicit yes.
      if (agreed.value_or(false)) std::ofstream(path) << text(arguments, "text");
      return result({{"answer", answer}, {"written", agreed.value_or(false)}});
    }
    // Thrown because result sets isError to false in what it builds and so cannot express a
    // failure.
    throw velmora::support::Error("unknown tool \"" + name + "\"");
  }
};

}  // namespace

int main(int argc, char** argv) {
  velmora::support::Context context;
  velmora::cli::SignalCancellation signals(context);
  velmora::commands::Settings settings;
  settings.version = "fixture";
  // An option counts only with exactly one value after it; other command lines fall through to
  // standard input and output.
  if (argc == 3 && std::string(argv[1]) == "--http") {
    // The same tools over Streamable HTTP; the token file goes beside VELMORA_CONFIG.
    const char* config = std::getenv("VELMORA_CONFIG");
    settings.configPath = config != nullptr ? config : "./config.json";
    velmora::cli::McpHttpOptions options;
    options.port = std::atoi(argv[2]);
    options.tools = std::make_shared<FixtureTools>();
    try {
      velmora::cli::serveMcpHttp(settings, options, context, std::cerr);
    } catch (const velmora::support::Error& e) {
      std::cerr << "velmora_mcp_fixture: " << e.message() << "\n";
      return 1;
    }
    return 0;
  }
  velmora::cli::McpSession session(settings, context, std::make_shared<FixtureTools>());
  if (argc == 3 && std::string(argv[1]) == "--question-wait-ms")
    session.setQuestionWait(std::chrono::milliseconds(std::atoi(argv[2])));
  // Standard output carries the protocol messages here, so diagnostics must not be printed to it.
  // The question wait has to be set before this call, since main only returns after it.
  velmora::cli::serveMcpLines(session, std::cin, std::cout, context);
  return 0;
}
