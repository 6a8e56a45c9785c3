/*
 * Describes calendar data as plain structs, each paired below with a json::Record specialisation
 * whose tuple ties a member to its JSON key. Events arrive in pages through eventsResponse, while
 * schedules and meeting suggestions come in envelopes of their own, scheduleResponse and
 * MeetingTimes. A new member needs both halves, the struct field and a tuple entry, since nothing
 * else here links it to JSON.
 */
#pragma once
// The calendar resources: events, free/busy schedules and meeting-time suggestions.

#include <optional>
#include <string>
#include <tuple>

#include "graph/records_common.h"
#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

// The optional parts can be told apart as absent or present but blank; Start and End are plain
// members, so an event holds both even if their texts are empty.
struct Event {
  std::string ID;
  std::string Subject;
  std::string BodyPreview;
  std::optional<ItemBody> Body;
  DateTimeTimeZone Start;
  DateTimeTimeZone End;
  // Qualified because the member takes the type's own name, which would otherwise change meaning
  // inside the struct.
  std::optional<graph::Location> Location;
  json::List<Attendee> Attendees;
  std::optional<Recipient> Organizer;
  bool IsAllDay = false;
  bool IsCancelled = false;
  std::string WebLink;
  std::string OnlineMeetingURL;
};

struct ScheduleItem {
  std::string Status;
  DateTimeTimeZone Start;
  DateTimeTimeZone End;
};

// Why Graph could not read one attendee's calendar (unknown address, no permission, ...).
struct FreeBusyError {
  std::string Message;
  std::string ResponseCode;
};

// One attendee's availability; Error is present when Graph could not read it, and
// then the availability view and items say nothing about the attendee.
struct ScheduleInfo {
  std::string ScheduleID;
  std::string AvailabilityView;
  json::List<ScheduleItem> ScheduleItems;
  std::optional<FreeBusyError> Error;
};

// Holds no next link, so unlike pageResponse it cannot be walked by walkCursor.
struct scheduleResponse {
  json::List<ScheduleInfo> Value;
};

struct MeetingTimeSuggestion {
  double Confidence = 0;
  std::string OrganizerAvail;
  TimeSlot MeetingTimeSlot;
  std::string SuggestionReason;
};

struct MeetingTimes {
  std::string EmptySuggestionsReason;
  json::List<MeetingTimeSuggestion> MeetingTimeSuggestions;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::Event> {
  using E = graph::Event;
  // Entries follow the struct's member order, which written JSON keeps. Subject, Start and End
  // alone lack kOmitEmpty. The last key is spelled onlineMeetingUrl, unlike the URL of the
  // member's name.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &E::ID, kOmitEmpty), field("Subject", "subject", &E::Subject),
      field("BodyPreview", "bodyPreview", &E::BodyPreview, kOmitEmpty), field("Body", "body", &E::Body, kOmitEmpty),
      field("Start", "start", &E::Start), field("End", "end", &E::End),
      field("Location", "location", &E::Location, kOmitEmpty),
      field("Attendees", "attendees", &E::Attendees, kOmitEmpty),
      field("Organizer", "organizer", &E::Organizer, kOmitEmpty),
      field("IsAllDay", "isAllDay", &E::IsAllDay, kOmitEmpty),
      field("IsCancelled", "isCancelled", &E::IsCancelled, kOmitEmpty),
      field("WebLink", "webLink", &E::WebLink, kOmitEmpty),
      field("OnlineMeetingURL", "onlineMeetingUrl", &E::OnlineMeetingURL, kOmitEmpty));
};

template <>
struct Record<graph::ScheduleItem> {
  static constexpr auto fields = std::make_tuple(field("Status", "status", &graph::ScheduleItem::Status),
                                                 field("Start", "start", &graph::ScheduleItem::Start),
                                                 field("End", "end", &graph::ScheduleItem::End));
};

template <>
struct Record<graph::FreeBusyError> {
  static constexpr auto fields = std::make_tuple(field("Message", "message", &graph::FreeBusyError::Message),
                                                 field("ResponseCode", "responseCode", &graph::FreeBusyError::ResponseCode));
};

template <>
struct Record<graph::ScheduleInfo> {
  // Error is optional and carries kOmitEmpty, so the entry of an attendee whose calendar was read
  // has no error to show.
  static constexpr auto fields = std::make_tuple(
      field("ScheduleID", "scheduleId", &graph::ScheduleInfo::ScheduleID),
      field("AvailabilityView", "availabilityView", &graph::ScheduleInfo::AvailabilityView),
      field("ScheduleItems", "scheduleItems", &graph::ScheduleInfo::ScheduleItems, kOmitEmpty),
      field("Error", "error", &graph::ScheduleInfo::Error, kOmitEmpty));
};

template <>
struct Record<graph::scheduleResponse> {
  static constexpr auto fields = std::make_tuple(field("Value", "value", &graph::scheduleResponse::Value));
};

template <>
struct Record<graph::MeetingTimeSuggestion> {
  using S = graph::MeetingTimeSuggestion;
  // Keys are spelled out rather than derived from member names: OrganizerAvail stands for
  // organizerAvailability.
  static constexpr auto fields = std::make_tuple(
      field("Confidence", "confidence", &S::Confidence),
      field("OrganizerAvail", "organizerAvailability", &S::OrganizerAvail, kOmitEmpty),
      field("MeetingTimeSlot", "meetingTimeSlot", &S::MeetingTimeSlot),
      field("SuggestionReason", "suggestionReason", &S::SuggestionReason, kOmitEmpty));
};

template <>
struct Record<graph::MeetingTimes> {
  // Only the reason carries kOmitEmpty; the suggestion list does not, so an empty list is not
  // marked for omission.
  static constexpr auto fields = std::make_tuple(
      field("EmptySuggestionsReason", "emptySuggestionsReason", &graph::MeetingTimes::EmptySuggestionsReason, kOmitEmpty),
      field("MeetingTimeSuggestions", "meetingTimeSuggestions", &graph::MeetingTimes::MeetingTimeSuggestions));
};

}  // namespace velmora::json
