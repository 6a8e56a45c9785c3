#pragma once
// The authenticated Graph client of one account: its operations and the records
// they return. Each operation builds a path and calls Do, whose definition (the
// request core: slots, retries, JSON in and out) lives in graph/request.h, which
// only the operations' own files include.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "graph/messages.h"
#include "graph/people.h"
#include "graph/records_batch.h"
#include "graph/records_mail.h"
#include "graph/records_people.h"
#include "json/value.h"
#include "net/http.h"
#include "support/error.h"

namespace velmora::graph {

// Where Graph is. The root in force is the override when it gives a non-empty
// text (asked afresh on every request attempt: the entry hands down the lookup of
// GRAPH_API_URL), else the build's default root. Neither ends in "/".
struct Endpoint {
  std::string defaultRoot = "https://graph.microsoft.com/v1.0";
  std::function<std::string()> override;

  // The root in force now.
  std::string root() const;
};

class Client {
 public:
  using Sleeper = std::function<void(std::chrono::seconds)>;

  // A client that sends accessToken with every request to endpoint over the
  // shared pool, each attempt bounded by options.timeout.
  Client(std::string accessToken, Endpoint endpoint, net::ClientOptions options = defaultOptions());

  // 30 seconds per attempt, no proxy from the environment, compressed answers accepted.
  static net::ClientOptions defaultOptions();

  // Replaces how the retry waits are slept (tests count them instead of waiting).
  void setSleeper(Sleeper sleeper) { sleep_ = std::move(sleeper); }

  // Sends method to path (a path below the root beginning with "/", or a
  // complete URL sent unchanged), with body as JSON unless kNoBody, and decodes a
  // successful answer into out unless kNoResult. Makes at most three attempts,
  // sleeping between them only when Graph answers 429. Throws support::Error with
  // the request core's messages ("http request: ...", "graph api error 404: ...").
  // Defined in graph/request.h, which only the operations' files include.
  template <class Body, class Out>
  void Do(const std::string& method, const std::string& path, const Body& body, Out&& out) const;

  // DELETE path with no body, not reading the answer.
  void Delete(const std::string& path) const;

  // Messages (messages.cc).

  // The messages of the mailbox, or of folder when not empty, newest first unless
  // searching; at most limit when limit is above zero. Throws "--search cannot be
  // combined with filter flags" before any request when both are given.
  json::List<Message> ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                                   const MessageFilter& filter) const;
  // The IDs of the messages that ListMessages returns for the same arguments, in
  // the same order, from the same requests; only the IDs are decoded.
  std::vector<std::string> ListMessageIDs(const std::string& folder, const std::string& search, std::int64_t limit,
                                          const MessageFilter& filter) const;
  // One message with its body.
  Message GetMessage(const std::string& id) const;

  // Single-message actions (message_actions.cc). The ID travels as one path segment.

  // Deletes the message (Graph moves it to Deleted Items); the answer is not read.
  void DeleteMessage(const std::string& id) const;
  // Moves the message to destination, a folder ID or well-known name; the moved message.
  Message MoveMessage(const std::string& id, const std::string& destination) const;
  // Sets the message's read state; the updated message.
  Message MarkRead(const std::string& id, bool read) const;
  // Replaces the message's categories (always sent as an array, [] when empty); the updated message.
  Message SetCategories(const std::string& id, const std::vector<std::string>& categories) const;

  // Folders (folders.cc).

  // The top-level folders of the mailbox, in Graph's order, 100 per page.
  json::List<MailFolder> ListFolders() const;
  // A new top-level folder named name; throws "folder name is required" before
  // any request when name is empty.
  MailFolder CreateFolder(const std::string& name) const;

  // Automatic replies (mailbox_settings.cc).

  // The current automatic-replies setting.
  AutomaticRepliesSetting GetAutoReply() const;
  // Enables automatic replies: always, or scheduled when start and end are both
  // given (zone "UTC" when empty). An empty external message repeats the internal
  // one, an empty audience is "all". Throws "--message is required" before any
  // request when the internal message is empty.
  AutomaticRepliesSetting SetAutoReply(const std::string& internal, const std::string& external,
                                       const std::string& audience, const std::string& start, const std::string& end,
                                       const std::string& timeZone) const;
  // Turns automatic replies off, sending the status alone.
  AutomaticRepliesSetting DisableAutoReply() const;

  // Contacts (contacts.cc). Every one addresses the signed-in user's default contacts folder.

  // The contacts ordered by display name, at most limit when limit is above zero.
  // Null when there are none.
  json::List<Contact> ListContacts(std::int64_t limit) const;
  Contact GetContact(const std::string& id) const;
  // Posts the contact and returns it as Graph made it; an address becomes the one
  // e-mail entry, named from the given name and surname. Throws "--given-name or
  // --surname is required" before any request.
  Contact CreateContact(const ContactInput& input) const;
  // Sends only the fields given (an address replaces every e-mail entry) and
  // returns the updated contact. Throws "no fields to update" before any request.
  Contact UpdateContact(const std::string& id, const ContactInput& input) const;
  void DeleteContact(const std::string& id) const;

  // Microsoft To Do (todo.cc). A task is addressed by its list's ID and its own.

  // Every task list, in Graph's order. Null when there are none.
  json::List<TodoList> ListTodoLists() const;
  // Every task of the list, in Graph's order. Throws "list ID is required" before any request.
  json::List<TodoTask> ListTasks(const std::string& listID) const;
  // Posts the task and returns it as Graph made it. Throws "list ID is required",
  // then "--title is required", before any request.
  TodoTask CreateTask(const std::string& listID, const TaskInput& input) const;
  // Marks the task completed and returns it as Graph left it. Throws "list ID
  // and task ID are required" before any request when either is empty.
  TodoTask CompleteTask(const std::string& listID, const std::string& taskID) const;
  // Throws "list ID and task ID are required" before any request when either is empty.
  void DeleteTask(const std::string& listID, const std::string& taskID) const;

  // Batching (batch.cc).

  // Sends the requests through "/$batch" in chunks of 20 and returns the answers
  // in Graph's order; null for no requests. A failing chunk throws its error and
  // drops every answer, those of earlier chunks too.
  json::List<BatchResponse> BatchExecute(const std::vector<BatchRequest>& requests) const;

 private:
  // Writes setting (exactly the keys given) under "automaticRepliesSetting" and
  // returns the setting as Graph answers it.
  AutomaticRepliesSetting patchAutoReply(const json::Object& setting) const;

  using Encoder = std::function<std::string()>;            // empty: no body
  using Decoder = std::function<void(std::string_view)>;  // empty: no result

  void send(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode) const;
  void doOnce(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode) const;

  std::string accessToken_;
  Endpoint endpoint_;
  net::HttpClient httpClient_;
  Sleeper sleep_;
};

// The client of the account that text names (ResolveAccount), speaking to
// endpoint; throws "not authenticated — run: velmora auth login" when its access
// token is empty.
Client NewForAccount(config::Config& config, const std::string& account, Endpoint endpoint);

}  // namespace velmora::graph
