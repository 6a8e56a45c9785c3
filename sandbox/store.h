#pragma once
// The sandbox's mailbox in memory: folders and messages with their
// attachments, a calendar, contacts, To Do lists and tasks, automatic-reply
// settings. Every change to a message is logged per folder with a sequence
// number, from which delta queries report exactly what changed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/http.h"
#include "sandbox/times.h"

namespace velmora::sandbox {

// A file attachment. Its content is shared, never copied: a message copied,
// sent or moved keeps the same bytes, and an answer streams them from here.
struct FileAttachment {
  std::string id;
  std::string name;
  std::string contentType;
  std::shared_ptr<const std::string> content = std::make_shared<const std::string>();
  bool isInline = false;
  Seconds modified = 0;

  const std::string& bytes() const { return *content; }
};

// An upload session of a draft's attachment: its bytes come in ranges, in
// order, to the upload origin, and become the attachment once all are in.
struct UploadSession {
  std::string id;
  std::string authToken;  // the pre-authorised URL's credential
  std::string messageId;
  std::string name;
  std::string contentType;
  bool isInline = false;
  std::uint64_t size = 0;  // as declared when the session was made
  std::string received;    // the bytes so far; room for size is taken at the first range
  Seconds expires = 0;
};

struct Message {
  std::string id;
  std::string folderId;
  std::string conversationId;
  std::string internetMessageId;
  std::string subject;
  bool html = false;
  std::string body;
  std::optional<Address> from;
  std::vector<Address> to;
  std::vector<Address> cc;
  std::vector<Address> bcc;
  std::vector<Address> replyTo;
  Seconds created = 0;
  Seconds modified = 0;
  Seconds received = 0;
  Seconds sent = 0;
  bool isRead = false;
  bool isDraft = false;
  std::vector<std::string> categories;
  std::string importance = "normal";
  std::string flagStatus = "notFlagged";
  std::vector<FileAttachment> attachments;
  int version = 1;
};

struct Folder {
  std::string id;
  std::string parentId;
  std::string displayName;
  std::string wellKnown;  // "" for the user's own folders
  bool hidden = false;
};

struct Attendee {
  Address email;
  std::string type = "required";
  std::string response = "none";
  Seconds responseTime = 0;
};

struct Event {
  std::string id;
  std::string subject;
  bool html = false;
  std::string body;
  Seconds start = 0;
  Seconds end = 0;
  std::string startZone = "UTC";
  std::string endZone = "UTC";
  bool isAllDay = false;
  std::string location;
  std::vector<Attendee> attendees;
  Address organizer;
  bool isOrganizer = false;
  std::string response = "organizer";  // the user's own: organizer, accepted, tentativelyAccepted, notResponded, none
  Seconds responseTime = 0;
  bool responseRequested = true;
  bool allowNewTimeProposals = true;
  std::string showAs = "busy";
  bool isCancelled = false;
  bool isOnlineMeeting = false;
  std::string onlineMeetingUrl;
  std::string importance = "normal";
  std::string sensitivity = "normal";
  std::vector<std::string> categories;
  Seconds created = 0;
  Seconds modified = 0;
};

struct Contact {
  std::string id;
  std::string displayName;
  bool displayNameGiven = false;  // false: derived from the names
  std::string givenName;
  std::string surname;
  std::vector<Address> emails;
  std::vector<std::string> businessPhones;
  std::string mobilePhone;
  std::string companyName;
  std::string jobTitle;
  Seconds created = 0;
  Seconds modified = 0;
};

struct TodoTask {
  std::string id;
  std::string title;
  std::string status = "notStarted";
  std::string importance = "normal";
  bool html = false;
  std::string body;
  std::optional<std::pair<Seconds, std::string>> due;  // wall-clock time and its zone name
  Seconds created = 0;
  Seconds modified = 0;
  std::optional<Seconds> completed;
  std::vector<std::string> categories;
};

struct TodoList {
  std::string id;
  std::string displayName;
  std::string wellKnown = "none";
  bool isOwner = true;
  std::vector<TodoTask> tasks;
};

struct AutoReply {
  std::string status = "disabled";
  std::string externalAudience = "all";
  std::string internalReplyMessage;
  std::string externalReplyMessage;
  Seconds scheduledStart = 0;
  Seconds scheduledEnd = 0;
  std::string scheduleZone = "UTC";
};

struct Person {
  std::string name;
  std::string address;
  std::string jobTitle;
  std::string company;
  std::string phone;
};

// One logged change of a folder's content.
struct Change {
  std::int64_t seq;
  std::string messageId;
  enum Kind { kAdded, kUpdated, kRemoved } kind;
};

// One delta pass whose pages are being served: what it reports, in order.
struct DeltaPass {
  std::string folderId;
  std::vector<std::string> ids;
  std::vector<bool> removed;
  std::int64_t endSeq = 0;
  std::string select;  // the $select of the synchronisation, "" for every property
};

class Mailbox {
 public:
  Mailbox();

  // The signed-in user.
  Person user;
  std::string userId;
  std::string timeZone = "UTC";
  AutoReply autoReply;
  // Colleagues whose free/busy the organisation publishes.
  std::vector<Person> colleagues;

  // --- ids
  // A new Graph-looking ID; kind distinguishes messages, folders, events...
  std::string newId(char kind);

  // --- folders
  Folder& addFolder(const std::string& parentId, const std::string& name, const std::string& wellKnown = "");
  // The folder named by an ID or a well-known name; nullptr when none.
  Folder* findFolder(const std::string& idOrWellKnown);
  // As findFolder, but 404 when none.
  Folder& folder(const std::string& idOrWellKnown);
  Folder& root() { return folder("msgfolderroot"); }
  std::vector<Folder*> children(const std::string& parentId);
  const std::vector<std::unique_ptr<Folder>>& folders() const { return folders_; }
  void removeFolder(const std::string& id);

  // --- messages
  Message* findMessage(const std::string& id);
  Message& message(const std::string& id);  // 404 when none
  // All messages, newest received first.
  std::vector<Message*> allMessages();
  std::vector<Message*> messagesIn(const std::string& folderId);
  // Stores a new message (its id is assigned when empty) and logs its arrival.
  Message& addMessage(Message message);
  // Logs an in-place change of a message.
  void touch(Message& message);
  // Moves a message to another folder under a new id, as Exchange does.
  Message& moveMessage(std::string id, const std::string& folderId);
  // Removes a message for good.
  void removeMessage(std::string id);

  // --- change log
  std::int64_t sequence() const { return seq_; }
  // The changes of a folder after seq, in order.
  std::vector<Change> changesSince(const std::string& folderId, std::int64_t seq) const;
  // Whether the folder's log reaches back to seq (false: the sync state is gone).
  bool logCovers(const std::string& folderId, std::int64_t seq) const;

  // --- calendar, people, tasks
  std::vector<Event> events;
  std::vector<Contact> contacts;
  std::vector<TodoList> todoLists;
  Event* findEvent(const std::string& id);
  Contact* findContact(const std::string& id);
  TodoList* findTodoList(const std::string& id);

  // Upload sessions by ID, and where they are served ("http://127.0.0.1:PORT",
  // another origin than Graph's; empty when the service has no upload origin).
  std::map<std::string, UploadSession> uploads;
  std::string uploadBase;

  // Delta passes by number; the oldest are dropped beyond a bound.
  std::map<std::int64_t, DeltaPass> deltaPasses;
  std::int64_t deltaPassCounter = 0;

 private:
  void log(const std::string& folderId, const std::string& messageId, Change::Kind kind);

  std::vector<std::unique_ptr<Folder>> folders_;
  std::map<std::string, std::unique_ptr<Message>> messages_;
  std::map<std::string, std::vector<Change>> logs_;
  std::int64_t seq_ = 0;
  std::uint64_t idCounter_ = 0;
};

// The body text's first 255 characters without markup, as "bodyPreview".
std::string previewOf(const std::string& body, bool html);

// An HTML body's text without markup, runs of blanks as one: what Graph gives
// when asked for bodies as text.
std::string plainTextOf(const std::string& html);

}  // namespace velmora::sandbox
