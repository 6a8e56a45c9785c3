#pragma once
// The contact operations of a Graph client and their input.

#include <cstdint>
#include <string>

#include "graph/client.h"
#include "graph/records_people.h"
#include "json/value.h"

namespace velmora::graph {

// A contact to create or the changes to one; an empty text means "not given".
struct ContactInput {
  std::string GivenName;
  std::string Surname;
  std::string Email;  // one e-mail address
  std::string MobilePhone;
  std::string CompanyName;
};

// The contact operations, each a request of client.
class People {
 public:
  explicit People(const Client& client) : client_(client) {}
  // The face keeps a reference: it cannot be made from a client about to go.
  explicit People(const Client&& client) = delete;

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

 private:
  const Client& client_;
};

}  // namespace velmora::graph
