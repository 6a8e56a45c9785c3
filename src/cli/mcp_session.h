#pragma once
// One client's Model Context Protocol session, apart from the transport that
// carries its messages. A transport hands every incoming message to
// McpSession::receive with an outlet: the session writes on that outlet what
// belongs to the message (its answer, and the progress notifications and
// questions to the user made while answering it), now or later from another
// thread, then finishes the outlet. Standard input and output is one transport
// (newMcpCmd); HTTP is another.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cli/mcp_call.h"
#include "commands/settings.h"
#include "json/value.h"
#include "support/cancel.h"

namespace velmora::cli {

// The protocol versions of the handshake era (initialize), newest last.
inline constexpr const char* kMcpVersions[] = {"2025-06-18", "2025-11-25"};
// The stateless revisions: version and client capabilities in every request's _meta.
inline constexpr const char* kMcpStatelessVersions[] = {"2026-07-28"};

// Where the session writes what belongs to one incoming message.
class McpOutlet {
 public:
  virtual ~McpOutlet() = default;
  // Sends one message (a response, a notification, or a request of ours).
  // Thread-safe: calls of one session may send from their own threads.
  virtual void send(const json::Value& message) = 0;
  // Nothing more comes for the incoming message: called exactly once, after
  // its last send. A request gets it after its answer (or, when a cancelled
  // call of the stateless revision sends nothing more, without one); a
  // notification, a client's response and anything refused get it before
  // receive returns.
  virtual void finish() = 0;
};

// What the session made of one incoming message, for the transport.
struct McpReceipt {
  enum class Kind {
    request,       // answered on its outlet, perhaps after receive returned
    notification,  // handled; its outlet is finished
    response,      // a client's answer to a request of ours; routed to the call waiting for it
    invalid,       // not a message this session takes; an error was sent (with a null id when it had none)
  };
  Kind kind = Kind::invalid;
  // The method of a request or notification; empty otherwise.
  std::string method;
  // The protocol version the message is served under: the request's own
  // (stateless revision), else the version initialize negotiated, else empty.
  std::string version;
  // Served under the stateless revision: nothing of it depends on, or changes,
  // the session's state, so a transport may hand it to any session.
  bool stateless = false;
  // An initialize this session accepted (its answer is already on the outlet):
  // from now on the session is bound to one client, speaking `version` (over
  // HTTP: the message that opens an Mcp-Session-Id).
  bool opensSession = false;
};

// The tools a session offers: the program's own (newProgramTools in
// mcp_tools.h) unless its maker gives others (a test's fixtures).
class McpTools {
 public:
  virtual ~McpTools() = default;
  // A tools/list result.
  virtual json::Value list() const = 0;
  // A tools/call result, as mcpCallTool (mcp_tools.h); throws support::Error for a name that names no tool.
  virtual json::Value call(const std::string& name, const json::Object& arguments, McpCall& call) const = 0;
};

class McpSession {
 public:
  // Calls run on at most this many workers at once; more wait their turn.
  static constexpr std::size_t kMaxCalls = 8;

  // The session's calls are cancelled when parent is. Without tools, the
  // program's own.
  McpSession(const commands::Settings& settings, support::Context& parent,
             std::shared_ptr<const McpTools> tools = nullptr);
  // Cancels what is still running and waits for it (close()).
  ~McpSession();
  McpSession(const McpSession&) = delete;
  McpSession& operator=(const McpSession&) = delete;

  // Takes one decoded message. Requests that run tools go to a worker and are
  // answered from it; everything else is answered before this returns.
  McpReceipt receive(const json::Value& message, std::shared_ptr<McpOutlet> outlet);
  // Takes one message as text: a text that is not JSON gets a parse error
  // (Kind::invalid) on the outlet.
  McpReceipt receive(std::string_view text, std::shared_ptr<McpOutlet> outlet);

  // The version initialize negotiated; empty before it.
  std::string protocolVersion() const;

  // How long a call waits for the client's answer to a question before it goes
  // on as if the user had cancelled (ten minutes unless set; tests shorten it).
  void setQuestionWait(std::chrono::milliseconds wait);

  // Waits until every call taken so far has been answered. Questions to the
  // client still unanswered end as cancelled, and no more answers can come in:
  // the client has stopped talking (its input ended).
  void drain();
  // Cancels every call in flight, then waits for them as drain() does.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::cli
