#pragma once
// Contacts and Microsoft To Do lists and tasks.

#include <optional>
#include <string>
#include <tuple>

#include "graph/records_common.h"
#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

struct Contact {
  std::string ID;
  std::string DisplayName;
  std::string GivenName;
  std::string Surname;
  // A list here, though ContactInput takes a single address.
  json::List<EmailAddress> EmailAddresses;
  json::List<std::string> BusinessPhones;
  std::string MobilePhone;
  std::string CompanyName;
};

struct TodoList {
  std::string ID;
  std::string DisplayName;
  bool IsOwner = false;
  std::string WellknownListNa;  // the shortened name is what output shows
};

struct TodoTask {
  std::string ID;
  std::string Title;
  std::string Status;
  std::string Importance;
  std::optional<ItemBody> Body;
  // Due and completion times pair a text with its zone and may be absent, whereas the created and
  // modified times are bare strings, empty when unset.
  std::optional<DateTimeTimeZone> DueDateTime;
  std::string CreatedDateTime;
  std::optional<DateTimeTimeZone> CompletedDateTime;
  std::string LastModifiedDateTime;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::Contact> {
  using C = graph::Contact;
  // Each entry carries kOmitEmpty, the ID included, so a contact with only GivenName set has one
  // field that is not up for omission.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &C::ID, kOmitEmpty), field("DisplayName", "displayName", &C::DisplayName, kOmitEmpty),
      field("GivenName", "givenName", &C::GivenName, kOmitEmpty), field("Surname", "surname", &C::Surname, kOmitEmpty),
      field("EmailAddresses", "emailAddresses", &C::EmailAddresses, kOmitEmpty),
      field("BusinessPhones", "businessPhones", &C::BusinessPhones, kOmitEmpty),
      field("MobilePhone", "mobilePhone", &C::MobilePhone, kOmitEmpty),
      field("CompanyName", "companyName", &C::CompanyName, kOmitEmpty));
};

template <>
struct Record<graph::TodoList> {
  using L = graph::TodoList;
  // The JSON key is the full wellknownListName; the first string repeats the shortened member
  // name, so the two must not be aligned.
  static constexpr auto fields =
      std::make_tuple(field("ID", "id", &L::ID), field("DisplayName", "displayName", &L::DisplayName),
                      field("IsOwner", "isOwner", &L::IsOwner, kOmitEmpty),
                      field("WellknownListNa", "wellknownListName", &L::WellknownListNa, kOmitEmpty));
};

template <>
struct Record<graph::TodoTask> {
  using T = graph::TodoTask;
  // Title alone lacks kOmitEmpty, so it is the one field not marked for omission when blank.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &T::ID, kOmitEmpty), field("Title", "title", &T::Title),
      field("Status", "status", &T::Status, kOmitEmpty), field("Importance", "importance", &T::Importance, kOmitEmpty),
      field("Body", "body", &T::Body, kOmitEmpty), field("DueDateTime", "dueDateTime", &T::DueDateTime, kOmitEmpty),
      field("CreatedDateTime", "createdDateTime", &T::CreatedDateTime, kOmitEmpty),
      field("CompletedDateTime", "completedDateTime", &T::CompletedDateTime, kOmitEmpty),
      field("LastModifiedDateTime", "lastModifiedDateTime", &T::LastModifiedDateTime, kOmitEmpty));
};

}  // namespace velmora::json
