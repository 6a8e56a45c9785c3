#pragma once
// The inputs of the contact and To Do operations.

#include <string>

namespace velmora::graph {

// A contact to create or the changes to one; an empty text means "not given".
struct ContactInput {
  std::string GivenName;
  std::string Surname;
  std::string Email;  // one e-mail address
  std::string MobilePhone;
  std::string CompanyName;
};

// A new task; an empty text means "not given". DueDateTime is a local date-time
// in TimeZone ("UTC" when empty), passed to Graph unparsed.
struct TaskInput {
  std::string Title;
  std::string Body;
  std::string ContentType;  // "Text" or "HTML"; "Text" when empty
  std::string DueDateTime;
  std::string TimeZone;
};

}  // namespace velmora::graph
