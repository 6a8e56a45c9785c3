#include <map>

#include "graph/paging.h"
#include "graph/people.h"
#include "graph/request.h"
#include "graph/url.h"
#include "graph/walk.h"

namespace velmora::graph {
namespace {

// The largest page a listing asks for; larger limits are met by following next links.
constexpr std::int64_t kPageSize = 100;

std::string contactPath(const std::string& id) { return "/me/contacts/" + pathSegment(id, "contact ID"); }

// "Ann Lee", or whichever of the two names is given.
std::string entryName(const ContactInput& input) {
  if (input.GivenName.empty()) return input.Surname;
  if (input.Surname.empty()) return input.GivenName;
  return input.GivenName + " " + input.Surname;
}

}  // namespace

void People::ListContacts(std::int64_t limit, const PageConsumer<Contact>& consume) const {
  const std::map<std::string, std::string> query{
      {"$orderby", "displayName"},
      {"$top", std::to_string(limit >= 1 && limit < kPageSize ? limit : kPageSize)},
  };
  client_.Walk<Contact>(withQuery("/me/contacts", query), limit, consume);
}

json::List<Contact> People::ListContacts(std::int64_t limit) const {
  json::List<Contact> contacts;
  ListContacts(limit, collectInto(contacts));
  return contacts;
}

Contact People::GetContact(const std::string& id) const {
  Contact contact;
  client_.Do("GET", contactPath(id), kNoBody, contact);
  return contact;
}

Contact People::CreateContact(const ContactInput& input) const {
  if (input.GivenName.empty() && input.Surname.empty()) throw support::Error("a contact needs a given name or a surname");
  Contact request;
  request.GivenName = input.GivenName;
  request.Surname = input.Surname;
  request.MobilePhone = input.MobilePhone;
  request.CompanyName = input.CompanyName;
  if (!input.Email.empty()) request.EmailAddresses = {EmailAddress{entryName(input), input.Email}};
  Contact created;
  client_.Do("POST", "/me/contacts", request, created);
  return created;
}

Contact People::UpdateContact(const std::string& id, const ContactInput& input) const {
  // Every field of a contact is left out when empty, so the record carries just the changes.
  Contact changes;
  changes.GivenName = input.GivenName;
  changes.Surname = input.Surname;
  changes.MobilePhone = input.MobilePhone;
  changes.CompanyName = input.CompanyName;
  // The one address replaces the contact's whole list, without a name of its own.
  if (!input.Email.empty()) changes.EmailAddresses = {EmailAddress{"", input.Email}};
  if (json::allEmpty(changes)) throw support::Error("no fields to update");
  Contact updated;
  client_.Do("PATCH", contactPath(id), changes, updated);
  return updated;
}

void People::DeleteContact(const std::string& id) const { client_.Delete(contactPath(id)); }

}  // namespace velmora::graph
