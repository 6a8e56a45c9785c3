// The user's profile and mailbox settings, automatic replies among them.

#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"

namespace velmora::sandbox {
namespace {

// The name is split at its first blank: "Dana Whitfield" has it at 4, giving "Dana" and
// "Whitfield", while "Ana de Souza" gives the surname "de Souza". Without a blank, find returns
// npos, so the whole name becomes the given name and the surname is empty.
Object profile(const Call& c) {
  const Person& u = c.box.user;
  const size_t space = u.name.find(' ');
  return Object{
      {"@odata.context", c.root() + "/$metadata#users/$entity"},
      {"businessPhones", Array{u.phone}},
      {"displayName", u.name},
      {"givenName", u.name.substr(0, space)},
      {"jobTitle", u.jobTitle},
      {"mail", u.address},
      {"mobilePhone", Value()},
      {"officeLocation", "Harbour Office, 3rd floor"},
      {"preferredLanguage", "en-US"},
      {"surname", space == std::string::npos ? "" : u.name.substr(space + 1)},
      {"userPrincipalName", u.address},
      {"id", c.box.userId},
  };
}

// Only the archive folder, time zone and automatic replies come from the mailbox; the rest is
// fixed. The mailbox must have a folder with the well-known name "archive", or the lookup ends in
// a 404.
Object settings(const Call& c) {
  return Object{
      {"@odata.context", c.context("mailboxSettings")},
      {"archiveFolder", c.box.folder("archive").id},
      {"timeZone", c.box.timeZone},
      {"delegateMeetingMessageDeliveryOptions", "sendToDelegateOnly"},
      {"dateFormat", "yyyy-MM-dd"},
      {"timeFormat", "HH:mm"},
      {"userPurpose", "user"},
      {"automaticRepliesSetting", autoReplyJson(c.box.autoReply)},
      {"language", Object{{"locale", "en-US"}, {"displayName", "English (United States)"}}},
      {"workingHours", Object{{"daysOfWeek", Array{"monday", "tuesday", "wednesday", "thursday", "friday"}},
                              {"startTime", "08:00:00.0000000"},
                              {"endTime", "17:00:00.0000000"},
                              {"timeZone", Object{{"name", c.box.timeZone}}}}},
  };
}

// Marked noreturn because fail() leaves by throwing; the callers rely on this and store the value
// straight after their check.
[[noreturn]] void badEnum(const std::string& value, const char* type) {
  fail(400, "RequestBodyRead",
       "Cannot convert the literal '" + value + "' to the expected type 'microsoft.graph." + type + "'.");
}

// Merges a PATCH of automaticRepliesSetting into the current setting.
AutoReply patchedAutoReply(const AutoReply& current, const Object& raw) {
  // Properties outside this list are refused before any value is read.
  const Body body(raw, "microsoft.graph.automaticRepliesSetting");
  body.allowOnly({"status", "externalAudience", "internalReplyMessage", "externalReplyMessage",
                  "scheduledStartDateTime", "scheduledEndDateTime"});
  // Changes go into a copy, so a failure at any later check leaves the current setting as it was.
  // A property missing from the request keeps its current value.
  AutoReply next = current;
  if (const auto v = body.string("status")) {
    if (*v != "disabled" && *v != "alwaysEnabled" && *v != "scheduled") badEnum(*v, "automaticRepliesStatus");
    next.status = *v;
  }
  if (const auto v = body.string("externalAudience")) {
    if (*v != "none" && *v != "contactsOnly" && *v != "all") badEnum(*v, "externalAudienceScope");
    next.externalAudience = *v;
  }
  if (const auto v = body.string("internalReplyMessage")) next.internalReplyMessage = *v;
  if (const auto v = body.string("externalReplyMessage")) next.externalReplyMessage = *v;
  for (const char* key : {"scheduledStartDateTime", "scheduledEndDateTime"}) {
    const Value* v = body.get(key);
    if (v == nullptr) continue;
    const DateTimeZone dtz = readDateTimeZone(*v, key);
    const ZonedResult z = readZoned(dtz.dateTime, dtz.timeZone);
    // The instant is dereferenced further down, so both error flags must be ruled out first. The
    // zone comes first because a date-time cannot be placed without it.
    if (z.badZone) {
      fail(400, "TimeZoneNotSupportedException",
           "A valid TimeZone value must be specified. The following TimeZone value is not supported: '" +
               dtz.timeZone + "'.");
    }
    if (z.badDateTime) {
      fail(400, "ErrorInvalidDatetimeFormat", std::string("The value of '") + key + "' is not a valid date-time.");
    }
    // Stored in UTC, as Exchange keeps the schedule.
    (std::string(key) == "scheduledStartDateTime" ? next.scheduledStart : next.scheduledEnd) = *z.instant;
    // The instant no longer carries the zone it was sent in: 09:00 in a zone two hours ahead of
    // UTC is kept as 07:00, so the zone name has to be UTC too.
    next.scheduleZone = "UTC";
  }
  // Tests the merged result, not just the properties sent. Switching only the status to
  // "scheduled" while both times are still at their default 0 is refused, since 0 <= 0; so are
  // equal times. Under the other statuses the order of the times is not checked.
  if (next.status == "scheduled" && next.scheduledEnd <= next.scheduledStart) {
    fail(400, "ErrorOofScheduledEndTimeBeforeStartTime",
         "The scheduled end time of automatic replies must come after the start time.");
  }
  return next;
}

// The answer holds only the settings that were in the request, as they now stand, not the full
// mailbox settings that GET returns.
Response patchSettings(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.mailboxSettings");
  body.allowOnly({"automaticRepliesSetting", "timeZone"});
  Object answer{{"@odata.context", c.context("mailboxSettings")}};
  if (const Object* setting = body.object("automaticRepliesSetting")) {
    // The assignment happens only after patchedAutoReply has accepted the whole object.
    c.box.autoReply = patchedAutoReply(c.box.autoReply, *setting);
    answer["automaticRepliesSetting"] = autoReplyJson(c.box.autoReply);
  }
  if (const auto zone = body.string("timeZone")) {
    // Only names that findZone knows may be stored, because the zone is later reported by name in
    // the settings.
    if (findZone(*zone) == nullptr) {
      fail(400, "ErrorInvalidTimeZone", "The time zone '" + *zone + "' is not supported.");
    }
    c.box.timeZone = *zone;
    answer["timeZone"] = *zone;
  }
  return jsonResponse(200, answer);
}

}  // namespace

// Registers the paths without "v1.0", which the service has already removed. The handlers run
// under the service's lock, so they use the mailbox directly.
void addSettingsRoutes(Router& router) {
  router.add("GET", "me", [](Call& c) {
    allowOptions(c.request, {"$select"});
    return jsonResponse(200, profile(c));
  });
  router.add("GET", "me/mailboxSettings", [](Call& c) { return jsonResponse(200, settings(c)); });
  router.add("GET", "me/mailboxSettings/automaticRepliesSetting", [](Call& c) {
    Object body = autoReplyJson(c.box.autoReply);
    // The context is added here because autoReplyJson also fills the nested object in the full
    // settings, where the context belongs to the outer object.
    body["@odata.context"] = c.context("mailboxSettings/automaticRepliesSetting");
    return jsonResponse(200, body);
  });
  // A bare string cannot carry a context, so it is wrapped in an object under "value".
  router.add("GET", "me/mailboxSettings/timeZone", [](Call& c) {
    return jsonResponse(200, Object{{"@odata.context", c.context("mailboxSettings/timeZone")},
                                    {"value", c.box.timeZone}});
  });
  router.add("PATCH", "me/mailboxSettings", patchSettings);
}

}  // namespace velmora::sandbox
