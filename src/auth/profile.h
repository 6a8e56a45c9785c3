#pragma once
// The signed-in user's profile as Microsoft Graph gives it.

#include <string>
#include <tuple>

#include "auth/settings.h"
#include "json/fields.h"

namespace velmora::auth {

struct profile {
  std::string ID;
  std::string UserPrincipalName;
  std::string Mail;
  std::string DisplayName;
};

// GETs the profile URL with the bearer token: status 200 gives the decoded
// profile. A redirect to another origin is not followed (the token would go
// there). Throws the transport or decoding error unchanged, else "profile
// endpoint %d: %s" with the body cut after 200 bytes.
profile fetchProfile(const Settings& settings, const std::string& accessToken);

}  // namespace velmora::auth

namespace velmora::json {

template <>
struct Record<auth::profile> {
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &auth::profile::ID),
      field("UserPrincipalName", "userPrincipalName", &auth::profile::UserPrincipalName),
      field("Mail", "mail", &auth::profile::Mail), field("DisplayName", "displayName", &auth::profile::DisplayName));
};

}  // namespace velmora::json
