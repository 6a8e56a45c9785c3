/*
 * Turns stored mailbox records into JSON objects shaped like those of Microsoft Graph, with one
 * builder for each kind of resource. Beside most builders stands a list of the property names it
 * can write, in the form that parseSelect takes as its known names. Annotations, which begin with
 * '@', are not listed, and project keeps them anyway. A property added to a builder belongs in its
 * list as well, or a $select checked against that list refuses it. The builders share small
 * helpers for recipients, bodies, times and version tags.
 */
#include "sandbox/resources.h"

#include "support/crypto.h"
#include "support/url.h"

namespace velmora::sandbox {
namespace {

// Wraps the same text that changeKey gives for this id and version in the weak form W/"...", so
// the two must be changed together. The id needs at least 6 characters, because substr throws
// std::out_of_range when its start lies past the end.
std::string etag(const std::string& id, int version) {
  return "W/\"CQAAABYAAA" + support::base64Std(id.substr(6, 6) + std::to_string(version)) + "\"";
}

// The id part stays the same while the version part moves, so a client can tell that an item has
// changed.
std::string changeKey(const std::string& id, int version) {
  return "CQAAABYAAA" + support::base64Std(id.substr(6, 6) + std::to_string(version));
}

Array textList(const std::vector<std::string>& items) {
  Array out;
  for (const auto& s : items) out.emplace_back(s);
  return out;
}

// A missing address gives an empty Value, so the key stays in the object instead of vanishing.
Value optionalRecipient(const std::optional<Address>& a) {
  if (!a) return Value();
  return recipientJson(*a);
}

// Events are shown in UTC unless the request prefers another zone, as Graph does.
const Zone* preferredZone(const Call& call) {
  const std::string prefer = call.request.header("prefer");
  const std::string key = "outlook.timezone=\"";
  // The search runs on a lowercased copy, but the zone name is cut from the original header and
  // keeps its case. This needs lower to leave the length unchanged, since the position is used in
  // both strings.
  const size_t at = lower(prefer).find(key);
  if (at == std::string::npos) return findZone("UTC");
  const size_t end = prefer.find('"', at + key.size());
  // For a header that begins with outlook.timezone="Pacific Standard Time", at is 0 and the name
  // runs from index 18 to the closing quote. Without that quote end is npos, and substr takes the
  // rest of the header.
  const Zone* zone = findZone(prefer.substr(at + key.size(), end - at - key.size()));
  // An unknown zone falls back to UTC and is not an error. eventJson dereferences the result
  // without a check, so findZone has to know "UTC".
  return zone != nullptr ? zone : findZone("UTC");
}

}  // namespace

// Without a display name the address is shown in its place, so clients have something to print.
Object recipientJson(const Address& a) {
  return Object{{"emailAddress", Object{{"name", a.name.empty() ? a.address : a.name}, {"address", a.address}}}};
}

Array recipientsJson(const std::vector<Address>& list) {
  Array out;
  for (const auto& a : list) out.emplace_back(recipientJson(a));
  return out;
}

// wall must already be the clock time in that zone, as nothing is converted here. eventJson
// converts from UTC first, while task due times and automatic reply times are passed as stored.
Object dateTimeZoneJson(Seconds wall, const std::string& zone) {
  return Object{{"dateTime", isoLocal7(wall)}, {"timeZone", zone}};
}

// The id is escaped because characters such as '+', '&' and '=' would change how the query is
// read. view goes in unescaped, so it must hold only characters that are plain in a URL.
std::string webLinkFor(const Call& call, const std::string& id, const char* view) {
  return call.base + "/owa/?ItemID=" + support::queryEscape(id) + "&exvsurl=1&viewmodel=" + view;
}

// Holds the keys of messageJson except its "@odata.etag". The vector is built on first use and
// then shared, as are the other lists below.
const std::vector<std::string>& messageProperties() {
  static const std::vector<std::string> kNames = {
      "id", "createdDateTime", "lastModifiedDateTime", "changeKey", "categories", "receivedDateTime",
      "sentDateTime", "hasAttachments", "internetMessageId", "subject", "bodyPreview", "importance",
      "parentFolderId", "conversationId", "isDeliveryReceiptRequested", "isReadReceiptRequested", "isRead",
      "isDraft", "webLink", "inferenceClassification", "body", "sender", "from", "toRecipients", "ccRecipients",
      "bccRecipients", "replyTo", "flag"};
  return kNames;
}

// A message's or event's body in the form the request prefers (Prefer:
// outlook.body-content-type="text" turns HTML into its text), else as stored.
Object bodyJson(const Call& call, const std::string& body, bool html) {
  // The whole header is searched, so this preference may stand beside others, as in
  // outlook.timezone="UTC", outlook.body-content-type="text". Case does not matter, but the quotes
  // are required.
  const bool wantsText = lower(call.request.header("prefer")).find("outlook.body-content-type=\"text\"") != std::string::npos;
  if (html && wantsText) return Object{{"contentType", "text"}, {"content", plainTextOf(body)}};
  return Object{{"contentType", html ? "html" : "text"}, {"content", body}};
}

// sender and from are both taken from m.from, so they are always equal. bodyPreview is made from
// the stored body and does not follow the text preference that bodyJson obeys. The receipt flags
// and the inference class are fixed values.
Object messageJson(const Call& call, const Message& m) {
  return Object{
      {"@odata.etag", etag(m.id, m.version)},
      {"id", m.id},
      {"createdDateTime", isoZ(m.created)},
      {"lastModifiedDateTime", isoZ(m.modified)},
      {"changeKey", changeKey(m.id, m.version)},
      {"categories", textList(m.categories)},
      {"receivedDateTime", isoZ(m.received)},
      {"sentDateTime", isoZ(m.sent)},
      {"hasAttachments", !m.attachments.empty()},
      {"internetMessageId", m.internetMessageId},
      {"subject", m.subject},
      {"bodyPreview", previewOf(m.body, m.html)},
      {"importance", m.importance},
      {"parentFolderId", m.folderId},
      {"conversationId", m.conversationId},
      {"isDeliveryReceiptRequested", false},
      {"isReadReceiptRequested", false},
      {"isRead", m.isRead},
      {"isDraft", m.isDraft},
      {"webLink", webLinkFor(call, m.id, "ReadMessageItem")},
      {"inferenceClassification", "focused"},
      {"body", bodyJson(call, m.body, m.html)},
      {"sender", optionalRecipient(m.from)},
      {"from", optionalRecipient(m.from)},
      {"toRecipients", recipientsJson(m.to)},
      {"ccRecipients", recipientsJson(m.cc)},
      {"bccRecipients", recipientsJson(m.bcc)},
      {"replyTo", recipientsJson(m.replyTo)},
      {"flag", Object{{"flagStatus", m.flagStatus}}},
  };
}

// contentBytes is listed although attachmentJson writes it only on request. Selecting it is
// therefore accepted even where the content was left out, and project then finds nothing to keep
// for it.
const std::vector<std::string>& attachmentProperties() {
  static const std::vector<std::string> kNames = {"id", "lastModifiedDateTime", "name", "contentType", "size",
                                                  "isInline", "contentId", "contentLocation", "contentBytes"};
  return kNames;
}

// The size adds 160 and twice the length of the name to the content: 1000 bytes named a.txt give
// 1000 + 160 + 10 = 1170.
Object attachmentJson(const FileAttachment& a, bool withContent) {
  Object o{
      {"@odata.type", "#microsoft.graph.fileAttachment"},
      {"@odata.mediaContentType", a.contentType},
      {"id", a.id},
      {"lastModifiedDateTime", isoZ(a.modified)},
      {"name", a.name},
      {"contentType", a.contentType},
      // Like Graph's, the size counts the attachment as stored, not only its content.
      {"size", static_cast<std::int64_t>(a.bytes().size() + 160 + 2 * a.name.size())},
      {"isInline", a.isInline},
      {"contentId", Value()},
      {"contentLocation", Value()},
  };
  // Base64 makes the content about a third larger, so it is added only when the caller asks for
  // it.
  if (withContent) o["contentBytes"] = support::base64Std(a.bytes());
  return o;
}

const std::vector<std::string>& folderProperties() {
  static const std::vector<std::string> kNames = {"id",           "displayName",     "parentFolderId",
                                                  "childFolderCount", "unreadItemCount", "totalItemCount",
                                                  "sizeInBytes",  "isHidden"};
  return kNames;
}

// The counts and the size are worked out from the messages on each call, so no stored totals have
// to be kept in step, but the cost grows with the folder.
Object folderJson(Mailbox& box, const Folder& f) {
  std::int64_t total = 0, unread = 0, size = 0;
  for (const Message* m : box.messagesIn(f.id)) {
    ++total;
    if (!m->isRead) ++unread;
    // Each message counts its body plus a flat 900, and then the bare bytes of its attachments.
    // Bodies of 100 and 200 bytes and one attachment of 1000 give 1000 + 1100 + 1000 = 3100. The
    // extra that attachmentJson adds to a size is not counted here.
    size += static_cast<std::int64_t>(m->body.size() + 900);
    for (const auto& a : m->attachments) size += static_cast<std::int64_t>(a.bytes().size());
  }
  return Object{
      {"id", f.id},
      {"displayName", f.displayName},
      {"parentFolderId", f.parentId},
      {"childFolderCount", static_cast<std::int64_t>(box.children(f.id).size())},
      {"unreadItemCount", unread},
      {"totalItemCount", total},
      {"sizeInBytes", size},
      {"isHidden", f.hidden},
  };
}

const std::vector<std::string>& eventProperties() {
  static const std::vector<std::string> kNames = {
      "id", "createdDateTime", "lastModifiedDateTime", "changeKey", "categories", "originalStartTimeZone",
      "originalEndTimeZone", "iCalUId", "reminderMinutesBeforeStart", "isReminderOn", "hasAttachments", "subject",
      "bodyPreview", "importance", "sensitivity", "isAllDay", "isCancelled", "isOrganizer", "responseRequested",
      "seriesMasterId", "showAs", "type", "webLink", "onlineMeetingUrl", "isOnlineMeeting",
      "onlineMeetingProvider", "allowNewTimeProposals", "isDraft", "hideAttendees", "responseStatus", "body",
      "start", "end", "location", "locations", "recurrence", "attendees", "organizer", "onlineMeeting"};
  return kNames;
}

// Start and end are held in UTC and shown in the zone the request prefers, while
// originalStartTimeZone and originalEndTimeZone report the zones kept with the event.
Object eventJson(const Call& call, const Event& e) {
  const Zone* zone = preferredZone(call);
  Array attendees;
  for (const auto& a : e.attendees) {
    // A response time of 0 stands for no recorded answer and is shown as 0001-01-01T00:00:00Z, so
    // the time is a date-time string in either case.
    attendees.emplace_back(Object{
        {"type", a.type},
        {"status", Object{{"response", a.response},
                          {"time", a.responseTime == 0 ? "0001-01-01T00:00:00Z" : isoZ(a.responseTime)}}},
        {"emailAddress", Object{{"name", a.email.name.empty() ? a.email.address : a.email.name},
                                {"address", a.email.address}}},
    });
  }
  // location is written as an object even when its name is empty, while locations then stays an
  // empty array.
  Value location = Object{{"displayName", e.location}, {"locationType", "default"}, {"uniqueIdType", "unknown"}};
  Array locations;
  if (!e.location.empty()) locations.push_back(location);
  // The label names the same zone that utcToZone converts to below, so clock time and zone agree:
  // 17:00 UTC in January reads 09:00 in Pacific Standard Time.
  const std::string zoneShown = zoneName(*zone);
  // The last three digits of the modification time serve as the version, so 1700000123 gives 123;
  // etag and changeKey must get the same number. onlineMeetingUrl depends on the URL being set,
  // but onlineMeeting depends on the isOnlineMeeting flag. Reminders are shown as on unless the
  // event lasts all day.
  return Object{
      {"@odata.etag", etag(e.id, static_cast<int>(e.modified % 1000))},
      {"id", e.id},
      {"createdDateTime", isoZ(e.created)},
      {"lastModifiedDateTime", isoZ(e.modified)},
      {"changeKey", changeKey(e.id, static_cast<int>(e.modified % 1000))},
      {"categories", textList(e.categories)},
      {"originalStartTimeZone", e.startZone},
      {"originalEndTimeZone", e.endZone},
      {"iCalUId", "040000008200E00074C5B7101A82E008" + support::base64Std(e.id.substr(6, 12))},
      {"reminderMinutesBeforeStart", 15},
      {"isReminderOn", !e.isAllDay},
      {"hasAttachments", false},
      {"subject", e.subject},
      {"bodyPreview", previewOf(e.body, e.html)},
      {"importance", e.importance},
      {"sensitivity", e.sensitivity},
      {"isAllDay", e.isAllDay},
      {"isCancelled", e.isCancelled},
      {"isOrganizer", e.isOrganizer},
      {"responseRequested", e.responseRequested},
      {"seriesMasterId", Value()},
      {"showAs", e.showAs},
      {"type", "singleInstance"},
      {"webLink", webLinkFor(call, e.id, "ReadCalendarItem")},
      {"onlineMeetingUrl", e.onlineMeetingUrl.empty() ? Value() : Value(e.onlineMeetingUrl)},
      {"isOnlineMeeting", e.isOnlineMeeting},
      {"onlineMeetingProvider", e.isOnlineMeeting ? "teamsForBusiness" : "unknown"},
      {"allowNewTimeProposals", e.allowNewTimeProposals},
      {"isDraft", false},
      {"hideAttendees", false},
      {"responseStatus", Object{{"response", e.response},
                                {"time", e.responseTime == 0 ? "0001-01-01T00:00:00Z" : isoZ(e.responseTime)}}},
      {"body", bodyJson(call, e.body, e.html)},
      {"start", dateTimeZoneJson(utcToZone(*zone, e.start), zoneShown)},
      {"end", dateTimeZoneJson(utcToZone(*zone, e.end), zoneShown)},
      {"location", location},
      {"locations", locations},
      {"recurrence", Value()},
      {"attendees", attendees},
      {"organizer", recipientJson(e.organizer)},
      {"onlineMeeting", e.isOnlineMeeting ? Value(Object{{"joinUrl", e.onlineMeetingUrl}}) : Value()},
  };
}

// Many of these properties have no stored value, and contactJson writes them empty. They are
// listed all the same so that a $select naming them is accepted.
const std::vector<std::string>& contactProperties() {
  static const std::vector<std::string> kNames = {
      "id", "createdDateTime", "lastModifiedDateTime", "changeKey", "categories", "parentFolderId", "birthday",
      "fileAs", "displayName", "givenName", "initials", "middleName", "nickName", "surname", "title",
      "generation", "imAddresses", "jobTitle", "companyName", "department", "officeLocation", "profession",
      "businessHomePage", "assistantName", "manager", "homePhones", "mobilePhone", "businessPhones",
      "spouseName", "personalNotes", "children", "emailAddresses", "homeAddress", "businessAddress",
      "otherAddress"};
  return kNames;
}

Object contactJson(const Contact& c) {
  Array emails;
  for (const auto& a : c.emails) emails.emplace_back(Object{{"name", a.name}, {"address", a.address}});
  // An empty string in the record means that nothing is set, and this turns it into an empty Value
  // so clients do not take it for an entry.
  auto nullable = [](const std::string& s) { return s.empty() ? Value() : Value(s); };
  // fileAs joins surname and given name as "Surname, Given" and uses the display name when there
  // is no surname. Every contact reports the same fixed parentFolderId. The version is again the
  // modification time modulo 1000.
  return Object{
      {"@odata.etag", etag(c.id, static_cast<int>(c.modified % 1000))},
      {"id", c.id},
      {"createdDateTime", isoZ(c.created)},
      {"lastModifiedDateTime", isoZ(c.modified)},
      {"changeKey", changeKey(c.id, static_cast<int>(c.modified % 1000))},
      {"categories", Array{}},
      {"parentFolderId", "AAMkAGContactsFolderAAA="},
      {"birthday", Value()},
      {"fileAs", c.surname.empty() ? c.displayName : c.surname + ", " + c.givenName},
      {"displayName", c.displayName},
      {"givenName", nullable(c.givenName)},
      {"initials", Value()},
      {"middleName", Value()},
      {"nickName", Value()},
      {"surname", nullable(c.surname)},
      {"title", Value()},
      {"generation", Value()},
      {"imAddresses", Array{}},
      {"jobTitle", nullable(c.jobTitle)},
      {"companyName", nullable(c.companyName)},
      {"department", Value()},
      {"officeLocation", Value()},
      {"profession", Value()},
      {"businessHomePage", Value()},
      {"assistantName", Value()},
      {"manager", Value()},
      {"homePhones", Array{}},
      {"mobilePhone", nullable(c.mobilePhone)},
      {"businessPhones", textList(c.businessPhones)},
      {"spouseName", Value()},
      {"personalNotes", ""},
      {"children", Array{}},
      {"emailAddresses", emails},
      {"homeAddress", Object{}},
      {"businessAddress", Object{}},
      {"otherAddress", Object{}},
  };
}

const std::vector<std::string>& todoListProperties() {
  static const std::vector<std::string> kNames = {"id", "displayName", "isOwner", "isShared", "wellknownListName"};
  return kNames;
}

// The id needs at least 6 characters here as well, since the tag is cut from it starting at index
// 6.
Object todoListJson(const TodoList& l) {
  return Object{
      {"@odata.etag", "W/\"" + support::base64Std(l.id.substr(6, 9)) + "\""},
      {"displayName", l.displayName},
      {"isOwner", l.isOwner},
      {"isShared", false},
      {"wellknownListName", l.wellKnown},
      {"id", l.id},
  };
}

const std::vector<std::string>& todoTaskProperties() {
  static const std::vector<std::string> kNames = {
      "id", "importance", "isReminderOn", "status", "title", "createdDateTime", "lastModifiedDateTime",
      "hasAttachments", "categories", "body", "dueDateTime", "completedDateTime"};
  return kNames;
}

Object todoTaskJson(const TodoTask& t) {
  // isoLocal7 is also used for times in other zones, so the Z that marks these as UTC is added
  // here.
  auto stamp = [](Seconds s) { return isoLocal7(s) + "Z"; };
  Object o{
      {"@odata.etag", "W/\"" + support::base64Std(t.id.substr(6, 9) + std::to_string(t.modified % 1000)) + "\""},
      {"importance", t.importance},
      {"isReminderOn", false},
      {"status", t.status},
      {"title", t.title},
      {"createdDateTime", stamp(t.created)},
      {"lastModifiedDateTime", stamp(t.modified)},
      {"hasAttachments", false},
      {"categories", textList(t.categories)},
      {"id", t.id},
      {"body", Object{{"content", t.body}, {"contentType", t.html ? "html" : "text"}}},
  };
  // A date that is not set leaves its key out, unlike the contact fields, which are written empty.
  // due carries its own zone name beside the time, while completed is labelled UTC.
  if (t.due) o["dueDateTime"] = dateTimeZoneJson(t.due->first, t.due->second);
  if (t.completed) o["completedDateTime"] = dateTimeZoneJson(*t.completed, "UTC");
  return o;
}

// Both ends of the schedule share scheduleZone and are written whatever the status is, without
// conversion.
Object autoReplyJson(const AutoReply& a) {
  return Object{
      {"status", a.status},
      {"externalAudience", a.externalAudience},
      {"internalReplyMessage", a.internalReplyMessage},
      {"externalReplyMessage", a.externalReplyMessage},
      {"scheduledStartDateTime", dateTimeZoneJson(a.scheduledStart, a.scheduleZone)},
      {"scheduledEndDateTime", dateTimeZoneJson(a.scheduledEnd, a.scheduleZone)},
  };
}

}  // namespace velmora::sandbox
