/*
 * Defines the small records that the mail, calendar and people headers build on, with their JSON
 * tables. They nest: a Recipient or Attendee wraps an EmailAddress, and a TimeSlot holds two
 * DateTimeTimeZone values. A key changed here therefore changes in each resource that embeds the
 * record.
 */
#pragma once
// The building blocks that several Graph resources share: addresses, bodies,
// date-times with their zone, places and time slots.

#include <string>
#include <tuple>

#include "json/fields.h"

namespace velmora::graph {

struct EmailAddress {
  std::string Name;
  std::string Address;
};

struct Recipient {
  // The wrapper mirrors the JSON, where the address sits one level down under emailAddress; the
  // type is qualified because the member reuses its name.
  graph::EmailAddress EmailAddress;
};

// A message or event body; ContentType is "Text" or "HTML".
struct ItemBody {
  std::string ContentType;
  std::string Content;
};

// A local date-time text paired with a time-zone name, both as Graph writes them.
struct DateTimeTimeZone {
  // Kept as text, so it fixes no instant until read together with TimeZone.
  std::string DateTime;
  std::string TimeZone;
};

struct Location {
  std::string DisplayName;
};

struct Attendee {
  graph::EmailAddress EmailAddress;
  std::string Type;
};

struct TimeSlot {
  DateTimeTimeZone Start;
  DateTimeTimeZone End;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::EmailAddress> {
  // Name may be left out when there is only a bare address; Address has no kOmitEmpty.
  static constexpr auto fields =
      std::make_tuple(field("Name", "name", &graph::EmailAddress::Name, kOmitEmpty),
                      field("Address", "address", &graph::EmailAddress::Address));
};

template <>
struct Record<graph::Recipient> {
  static constexpr auto fields = std::make_tuple(field("EmailAddress", "emailAddress", &graph::Recipient::EmailAddress));
};

template <>
struct Record<graph::ItemBody> {
  static constexpr auto fields = std::make_tuple(field("ContentType", "contentType", &graph::ItemBody::ContentType),
                                                 field("Content", "content", &graph::ItemBody::Content));
};

template <>
struct Record<graph::DateTimeTimeZone> {
  static constexpr auto fields = std::make_tuple(field("DateTime", "dateTime", &graph::DateTimeTimeZone::DateTime),
                                                 field("TimeZone", "timeZone", &graph::DateTimeTimeZone::TimeZone));
};

template <>
struct Record<graph::Location> {
  static constexpr auto fields =
      std::make_tuple(field("DisplayName", "displayName", &graph::Location::DisplayName, kOmitEmpty));
};

template <>
struct Record<graph::Attendee> {
  // Matches Recipient's table plus a type, which carries kOmitEmpty and so may be missing.
  static constexpr auto fields = std::make_tuple(field("EmailAddress", "emailAddress", &graph::Attendee::EmailAddress),
                                                 field("Type", "type", &graph::Attendee::Type, kOmitEmpty));
};

template <>
struct Record<graph::TimeSlot> {
  static constexpr auto fields = std::make_tuple(field("Start", "start", &graph::TimeSlot::Start),
                                                 field("End", "end", &graph::TimeSlot::End));
};

}  // namespace velmora::json
