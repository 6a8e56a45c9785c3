#pragma once
// The authenticated Graph client of one account: its operations and the records
// they return. Each operation builds a path and calls Do, whose definition (the
// request core: slots, retries, JSON in and out) lives in graph/request.h, which
// only the operations' own files include.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "graph/calendar.h"
#include "graph/messages.h"
#include "graph/paging.h"
#include "graph/people.h"
#include "graph/records_batch.h"
#include "graph/records_calendar.h"
#include "graph/records_mail.h"
#include "graph/records_people.h"
#include "json/value.h"
#include "net/http.h"
#include "support/error.h"

namespace velmora::graph {

template <class Page>
class PageSource;

// Where Graph is. The root in force is the override when it gives a non-empty
// text (asked afresh on every request attempt: the entry hands down the lookup of
// GRAPH_API_URL), else the build's default root. Neither ends in "/".
struct Endpoint {
  std::string defaultRoot = "https://graph.microsoft.com/v1.0";
  std::function<std::string()> override;
  // How long one request attempt may take in all; unset, the client's 30-second
  // default. Only test builds set it.
  std::optional<std::chrono::milliseconds> attemptTimeout;

  // The root in force now.
  std::string root() const;
};

// What one delta synchronisation found: the new or changed messages and the IDs
// of removed ones, each in answer order and null when empty, and the delta link
// that resumes from here (empty when no page carried one).
struct DeltaChanges {
  json::List<Message> Messages;
  json::List<std::string> Removed;
  std::string Token;
};

class Client {
 public:
  using Sleeper = std::function<void(std::chrono::seconds)>;
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // A client that sends accessToken with every request to endpoint over the
  // shared pool, each attempt bounded by options.timeout.
  Client(std::string accessToken, Endpoint endpoint, net::ClientOptions options = defaultOptions());

  // 30 seconds per attempt, no proxy from the environment, compressed answers accepted.
  static net::ClientOptions defaultOptions();

  // Replaces how the retry waits are slept (tests count them instead of waiting).
  void setSleeper(Sleeper sleeper) { sleep_ = std::move(sleeper); }

  // Sends method to path (a path below the root beginning with "/", or a
  // complete URL sent unchanged), with body as JSON unless kNoBody, the extra
  // headers after the standard ones, and decodes a successful answer into out
  // unless kNoResult. Makes at most three attempts, sleeping between them only
  // when Graph answers 429. A complete URL whose scheme, host and port are not
  // those of the root in force or of the default root is refused before anything
  // is sent: the access token goes to Graph alone. Throws support::Error with the
  // request core's messages ("http request: ...", "graph api error 404: ...",
  // "refusing to send credentials to ..."). Defined in graph/request.h, which
  // only the operations' files include.
  template <class Body, class Out>
  void Do(const std::string& method, const std::string& path, const Body& body, Out&& out,
          const Headers& extra = {}) const;

  // DELETE path with no body, not reading the answer.
  void Delete(const std::string& path) const;

  // Walks the collection at firstURL (see graph/paging.h), handing each page's
  // items to consume (every page, an empty one too, so that a consumer can count
  // them), at most limit items in all when limit is above zero. The
  // request core's errors, "decoding response: ..." and "pagination exceeded
  // 1000 pages" are thrown as they arise; a consumer keeps nothing of a failed
  // walk. Defined in graph/walk.h, which only the operations' files include.
  template <class T>
  void Walk(const std::string& firstURL, std::int64_t limit, const PageConsumer<T>& consume) const;
  // The same for a delta query (a delta path or a stored delta link), to its
  // last page, every request carrying the extra headers; returns the last
  // non-empty delta link a page carried.
  std::string WalkDelta(const std::string& firstURL, const PageConsumer<deltaMessage>& consume,
                        const Headers& extra = {}) const;

  // Messages (messages.cc).

  // The messages of the mailbox, or of folder when not empty, newest first unless
  // searching; at most limit when limit is above zero. Throws "a search cannot be
  // combined with a filter" before any request when both are given.
  json::List<Message> ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                                   const MessageFilter& filter) const;
  // The same, page by page.
  void ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                    const MessageFilter& filter, const PageConsumer<Message>& consume) const;
  // The IDs of the messages that ListMessages returns for the same arguments, in
  // the same order, from the same requests; only the IDs are decoded.
  // tally, when given, is told each page's number of IDs as it is taken.
  std::vector<std::string> ListMessageIDs(const std::string& folder, const std::string& search, std::int64_t limit,
                                          const MessageFilter& filter, const PageTally& tally = {}) const;
  // One message with its body.
  Message GetMessage(const std::string& id) const;

  // Sending, drafts, replies and forwards (compose.cc).

  // Sends a new message (POST /me/sendMail). Throws "a message needs at least
  // one recipient" when input.To is empty, then the attachment error of
  // buildMessage, both before any request.
  void SendMail(const MessageInput& input) const;
  // Stores a new message as a draft and returns it; checks as SendMail.
  Message CreateDraft(const MessageInput& input) const;
  // Sends a stored draft; the request carries no body.
  void SendDraft(const std::string& id) const;
  // Creates the reply (to all when replyAll) to message id as a draft and
  // returns it; an empty comment sends no request body at all.
  Message ReplyDraft(const std::string& id, const std::string& comment, bool replyAll) const;
  // Creates the forward of message id to the addresses as a draft and returns
  // it; throws "a message needs at least one recipient" for no address.
  Message ForwardDraft(const std::string& id, const std::string& comment, const std::vector<std::string>& to) const;

  // Attachments (attachments.cc).

  // The attachments of a message without their content, from the first page
  // only; [] when there are none.
  json::List<Attachment> ListAttachments(const std::string& messageID) const;
  // One attachment with its content.
  Attachment GetAttachment(const std::string& messageID, const std::string& attachmentID) const;

  // Single-message actions (message_actions.cc). The ID travels as one path segment.

  // Deletes the message (Graph moves it to Deleted Items); the answer is not read.
  void DeleteMessage(const std::string& id) const;
  // Moves the message to destination, a folder ID or well-known name; the moved message.
  Message MoveMessage(const std::string& id, const std::string& destination) const;
  // Sets the message's read state; the updated message.
  Message MarkRead(const std::string& id, bool read) const;
  // Replaces the message's categories (always sent as an array, [] when empty); the updated message.
  Message SetCategories(const std::string& id, const std::vector<std::string>& categories) const;
  // One batch request per ID, in order, with IDs "0", "1", ... numbered over
  // the whole list and a path relative to the version root: the request that
  // MoveMessage, MarkRead, DeleteMessage or SetCategories sends for it. A
  // categorize change reads each message first (one at a time; the first failed
  // read throws) and tells onRead, when given, how many have been read. Throws
  // "unknown bulk action: X" for another action, before any request.
  std::vector<BatchRequest> BulkRequests(const std::vector<std::string>& ids, const BulkChange& change,
                                         const std::function<void(std::size_t read)>& onRead = {}) const;

  // Folders (folders.cc).

  // The top-level folders of the mailbox, in Graph's order, 100 per page.
  json::List<MailFolder> ListFolders() const;
  // The same, page by page.
  void ListFolders(const PageConsumer<MailFolder>& consume) const;
  // A new top-level folder named name; throws "folder name is required" before
  // any request when name is empty.
  MailFolder CreateFolder(const std::string& name) const;

  // Automatic replies (mailbox_settings.cc).

  // The current automatic-replies setting.
  AutomaticRepliesSetting GetAutoReply() const;
  // Enables automatic replies: always, or scheduled when start and end are both
  // given (zone "UTC" when empty). An empty external message repeats the internal
  // one, an empty audience is "all". Throws "automatic replies need a reply
  // message" before any request when the internal message is empty.
  AutomaticRepliesSetting SetAutoReply(const std::string& internal, const std::string& external,
                                       const std::string& audience, const std::string& start, const std::string& end,
                                       const std::string& timeZone) const;
  // Turns automatic replies off, sending the status alone.
  AutomaticRepliesSetting DisableAutoReply() const;

  // Delta synchronisation (delta.cc).

  // The changes of a folder since token (a delta link from an earlier call, sent
  // unchanged; folder is then ignored), or its whole content when token is empty;
  // folder empty means the inbox. Every page is fetched before anything is
  // returned, each request asking for pages of up to 100 entries. tally, when
  // given, is told each page's number of entries as it is taken.
  DeltaChanges DeltaMessages(const std::string& folder, const std::string& token, const PageTally& tally = {}) const;

  // Calendar events (events.cc). Every one addresses the signed-in user's default calendar.

  // The events in ascending start order, at most limit when limit is above zero;
  // the calendar view of the window when start and end are both given, else the
  // plain event list (a lone bound is dropped). Null when there are none.
  json::List<Event> ListEvents(const std::string& start, const std::string& end, std::int64_t limit) const;
  // The same, page by page.
  void ListEvents(const std::string& start, const std::string& end, std::int64_t limit,
                  const PageConsumer<Event>& consume) const;
  // One event with its body.
  Event GetEvent(const std::string& id) const;
  void DeleteEvent(const std::string& id) const;
  // Posts a new event and returns it as Graph made it. Throws "an event needs a
  // subject", then "an event needs a start and an end", before any request.
  Event CreateEvent(const EventInput& input) const;
  // Sends only the fields given and returns the updated event. Throws "no fields
  // to update" before any request when there are none.
  Event UpdateEvent(const std::string& id, const EventUpdate& update) const;
  // Answers an invitation: action is "accept", "decline" or "tentative";
  // sendResponse false keeps the organizer uninformed; a proposal suggests
  // another time (decline and tentative only, and only with a response sent).
  // Every refusal comes before any request.
  void RespondToEvent(const std::string& id, const std::string& action, const std::string& comment,
                      bool sendResponse, const std::optional<TimeSlot>& proposal) const;

  // Availability (schedule.cc).

  // The free/busy schedules of 1 to 20 attendees over start..end in zone ("UTC"
  // when empty), in slots of interval minutes (30 unless above zero).
  json::List<ScheduleInfo> GetSchedule(const std::vector<std::string>& attendees, const std::string& start,
                                       const std::string& end, const std::string& zone, std::int64_t interval) const;
  // Graph's meeting-time suggestions for the attendees, all required; the window
  // is sent only when start and end are both given. maxCandidates 20 unless above zero.
  MeetingTimes FindMeetingTimes(const std::vector<std::string>& attendees, const std::string& start,
                                const std::string& end, const std::string& zone, std::chrono::nanoseconds duration,
                                std::int64_t maxCandidates) const;

  // Contacts (contacts.cc). Every one addresses the signed-in user's default contacts folder.

  // The contacts ordered by display name, at most limit when limit is above zero.
  // Null when there are none.
  json::List<Contact> ListContacts(std::int64_t limit) const;
  // The same, page by page.
  void ListContacts(std::int64_t limit, const PageConsumer<Contact>& consume) const;
  Contact GetContact(const std::string& id) const;
  // Posts the contact and returns it as Graph made it; an address becomes the one
  // e-mail entry, named from the given name and surname. Throws "a contact needs a
  // given name or a surname" before any request.
  Contact CreateContact(const ContactInput& input) const;
  // Sends only the fields given (an address replaces every e-mail entry) and
  // returns the updated contact. Throws "no fields to update" before any request.
  Contact UpdateContact(const std::string& id, const ContactInput& input) const;
  void DeleteContact(const std::string& id) const;

  // Microsoft To Do (todo.cc). A task is addressed by its list's ID and its own.

  // Every task list, in Graph's order, page by page.
  void ListTodoLists(const PageConsumer<TodoList>& consume) const;
  // Every task of the list, in Graph's order, page by page. Throws "list ID is
  // required" before any request.
  void ListTasks(const std::string& listID, const PageConsumer<TodoTask>& consume) const;
  // Posts the task and returns it as Graph made it. Throws "list ID is required",
  // then "a task needs a title", before any request.
  TodoTask CreateTask(const std::string& listID, const TaskInput& input) const;
  // Marks the task completed and returns it as Graph left it. Throws "list ID
  // and task ID are required" before any request when either is empty.
  TodoTask CompleteTask(const std::string& listID, const std::string& taskID) const;
  // Throws "list ID and task ID are required" before any request when either is empty.
  void DeleteTask(const std::string& listID, const std::string& taskID) const;

  // Batching (batch.cc).

  // Sends the requests through "/$batch" in chunks of 20 and returns the answers
  // in Graph's order; null for no requests. A failing chunk throws its error and
  // drops every answer, those of earlier chunks too. tally, when given, is told
  // after each answered chunk how many chunks have been answered and how many
  // there are in all. Reply is BatchResponse, or BatchOutcome for a caller that
  // only counts outcomes and so need not copy every answer's body.
  template <class Reply = BatchResponse>
  json::List<Reply> BatchExecute(const std::vector<BatchRequest>& requests, const BatchTally& tally = {}) const;

 private:
  // Writes setting (its empty fields left out as its declaration says) under
  // "automaticRepliesSetting" and returns the setting as Graph answers it.
  AutomaticRepliesSetting patchAutoReply(const AutomaticRepliesSetting& setting) const;

  template <class Page>
  friend class PageSource;

  using Encoder = std::function<std::string()>;            // empty: no body
  // Reads the answer's text, which it may take; empty: no result.
  using Decoder = std::function<void(std::string&)>;

  void send(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode,
            const Headers& extra) const;
  // Attempts the request with the extra headers through transfer, the answer
  // left in response, from attempt number first on (the earlier ones having been
  // throttled); true when it succeeded with a body to decode.
  bool exchange(const std::string& method, const std::string& path, const Encoder& encode, const Headers& extra,
                net::Transfer& transfer, net::Response& response, int first = 0) const;
  // One attempt of exchange; throws RateLimitError when Graph answers 429.
  bool attempt(const std::string& method, const std::string& path, const Encoder& encode, const Headers& extra,
               net::Transfer& transfer, net::Response& response) const;
  // Waits as a throttled attempt asked.
  void waitAfter(const support::Error& throttled) const;
  // Throws the refusal unless url (a complete URL) names the Graph host.
  void requireGraphHost(const std::string& url) const;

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
