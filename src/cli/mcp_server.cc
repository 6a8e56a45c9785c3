#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cli/mcp.h"
#include "cli/mcp_http.h"
#include "json/schema.h"
#include "json/writer.h"
#include "support/error.h"
#include "support/fd.h"

namespace velmora::cli {
namespace {

using json::Array;
using json::Object;

// A longer line is refused (and skipped) rather than held: no message of this
// protocol comes near it, since files travel as paths.
constexpr std::size_t kMaxLine = 16u << 20;

// Standard output: each message one line, written whole under a lock, so that
// calls answering from their own threads never interleave.
class LineOutlet final : public McpOutlet {
 public:
  explicit LineOutlet(std::ostream& out) : out_(out) {}
  void send(const json::Value& message) override {
    std::string line;
    json::Writer(line).writeValue(message);
    line += '\n';
    const std::lock_guard<std::mutex> guard(mutex_);
    out_ << line << std::flush;
  }
  void finish() override {}

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// The lines of standard input, one at a time, until it ends or the context is
// cancelled; a last line without its newline still counts. Standard input
// itself is read with poll, so that a cancellation ends a wait for more; any
// other stream (a test's) is read line by line.
class LineReader {
 public:
  LineReader(std::istream& in, support::Context& context) : in_(in), context_(context) {
    if (&in_ != &std::cin) return;
    int ends[2];
    if (pipe(ends) != 0) throw support::Error(std::string("pipe: ") + std::strerror(errno));
    wakeRead_ = support::Fd(ends[0]);
    wakeWrite_ = support::Fd(ends[1]);
    wake_ = context_.onCancel([fd = wakeWrite_.get()] { [[maybe_unused]] const auto n = write(fd, "x", 1); });
  }

  std::optional<std::string> next() {
    if (!wakeRead_) {
      std::string line;
      if (context_.cancelled() || !std::getline(in_, line)) return std::nullopt;
      return line;
    }
    for (;;) {
      if (const auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      if (ended_ || context_.cancelled()) {
        if (ended_ && !buffer_.empty() && !context_.cancelled()) {
          std::string line = std::move(buffer_);
          buffer_.clear();
          return line;
        }
        return std::nullopt;
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw support::Error(std::string("poll: ") + std::strerror(errno));
      }
      if (fds[1].revents != 0) return std::nullopt;
      if (fds[0].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw support::Error(std::string("reading standard input: ") + std::strerror(errno));
      }
      if (n == 0) {
        ended_ = true;
      } else if (buffer_.size() > kMaxLine) {
        // Inside an overlong line: keep only what follows its end.
        const std::string_view got(chunk, static_cast<std::size_t>(n));
        const auto newline = got.find('\n');
        if (newline != std::string_view::npos) {
          buffer_.assign(got.substr(newline + 1));
          scanned_ = 0;
          overlong_ = true;
        }
      } else {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
      if (overlong_) {
        overlong_ = false;
        return std::string(kMaxLine + 1, 'x');  // what the caller refuses as too long
      }
    }
  }

 private:
  std::istream& in_;
  support::Context& context_;
  support::Fd wakeRead_;
  support::Fd wakeWrite_;
  support::Context::Subscription wake_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
  bool overlong_ = false;
};

}  // namespace

void serveMcpLines(McpSession& session, std::istream& in, std::ostream& out, support::Context& context) {
  // Asking the context starts the watch for SIGINT and SIGTERM, which cancel
  // the calls in flight and stop the reading.
  if (context.cancelled()) return;
  auto outlet = std::make_shared<LineOutlet>(out);
  LineReader reader(in, context);
  while (const std::optional<std::string> line = reader.next()) {
    if (line->size() > kMaxLine) {
      outlet->send(Object{{"jsonrpc", "2.0"},
                          {"id", nullptr},
                          {"error", Object{{"code", std::int64_t{-32700}},
                                           {"message", "parse error: a message of more than " +
                                                           std::to_string(kMaxLine) + " bytes"}}}});
      continue;
    }
    if (line->find_first_not_of(" \t\r") == std::string::npos) continue;
    session.receive(std::string_view(*line), outlet);
  }
  // The input ended: the calls in flight are answered before the process
  // ends (a client that closes its input after its last request still reads
  // the answers); a question to the user can no longer be answered and ends
  // as cancelled. A signal instead stops them at their next safe point.
  if (context.cancelled()) {
    session.close();
  } else {
    session.drain();
  }
}

std::unique_ptr<cmdline::Command> newMcpCmd(const commands::Settings& settings) {
  auto cmd = std::make_unique<cmdline::Command>("mcp");
  cmd->setShortHelp("Serve the mailbox to AI agents as a Model Context Protocol server on standard input and output");
  cmd->setLongHelp(
      "Serves the mailbox as a Model Context Protocol server: JSON-RPC 2.0 messages, one a line,\n"
      "on standard input and output; diagnostics go to standard error. Each tool takes an optional\n"
      "account (a stored user name; the active account when absent). Sending, deleting and applying\n"
      "bulk changes ask the user first when the client can ask (--no-confirm: never); --read-only\n"
      "offers only the tools that change nothing.");
  cmd->setExample("  velmora mcp --read-only\n  velmora mcp --tools mail,calendar --audit ~/velmora-audit.jsonl");
  cmd->setExactArgs(0);
  cmd->setOutput([](json::SchemaSet&) -> json::Value {
    return Object{{"type", "object"},
                  {"description", "One JSON-RPC 2.0 message of the Model Context Protocol a line"},
                  {"required", Array{"jsonrpc"}}};
  });
  auto port = std::make_shared<std::int64_t>(0);
  cmd->flags().addInt(port.get(), "http", "", 0,
                      "Serve Streamable HTTP on this port of 127.0.0.1 and ::1 instead (0: a free port)");
  const std::shared_ptr<McpToolOptions> tools = addMcpToolFlags(*cmd);
  cmd->setHandler([&settings, port, tools](cmdline::Command& c, const std::vector<std::string>&) {
    settleMcpToolOptions(*tools);
    if (c.flags().find("http")->changed()) {
      if (*port < 0 || *port > 65535) throw support::Error("--http: a port is 0 to 65535, not " + std::to_string(*port));
      McpHttpOptions options;
      options.port = static_cast<int>(*port);
      options.tools = newProgramTools(settings, tools);
      serveMcpHttp(settings, options, c.context(), c.err());
      return;
    }
    McpSession session(settings, c.context(), newProgramTools(settings, tools));
    serveMcpLines(session, c.in(), c.out(), c.context());
  });
  return cmd;
}

}  // namespace velmora::cli
