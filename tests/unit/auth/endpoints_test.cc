/*
 * Compares the sign-in URLs and the browser launch command with their exact expected values. The
 * URL functions take a Settings object and are pure string building here, so nothing is contacted;
 * browserCommand receives the operating system as an argument, which lets one machine check every
 * row.
 */
#include "auth/endpoints.h"

#include <gtest/gtest.h>

#include "auth/browser.h"
#include "auth/settings.h"

namespace velmora::auth {
namespace {

TEST(Endpoints, BuiltFromSettings) {
  Settings s;
  // The trailing slash must not be doubled when the tenant is appended.
  s.authorityURL = "https://login.example/";
  s.tenant = "common";
  s.graphURL = "https://graph.example/v1.0";
  // The whole string is compared, so parameter order and encoding count: scopes are joined by plus
  // signs and the redirect address is percent-encoded.
  EXPECT_EQ(authorizeURL(s, "cid", "chal-lenge_", "st"),
            "https://login.example/common/oauth2/v2.0/authorize?client_id=cid&code_challenge=chal-lenge_"
            "&code_challenge_method=S256&prompt=select_account"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A8765%2Fcallback&response_type=code"
            "&scope=openid+profile+offline_access+User.Read+Mail.ReadWrite+Mail.Send+Calendars.ReadWrite"
            "+Contacts.ReadWrite+Tasks.ReadWrite+MailboxSettings.ReadWrite&state=st");
  EXPECT_EQ(tokenURL(s), "https://login.example/common/oauth2/v2.0/token");
  EXPECT_EQ(profileURL(s), "https://graph.example/v1.0/me");
  s.tenant = "contoso";
  EXPECT_EQ(tokenURL(s), "https://login.example/contoso/oauth2/v2.0/token");
}

TEST(BrowserCommand, PerOperatingSystem) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* os;
    Args want;
  };
  // The URL stays one argument, ampersand included, without added quoting.
  const Case cases[] = {
      {"darwin", {"open", "https://x/?a=1&b=2"}},
      {"windows", {"rundll32", "url.dll,FileProtocolHandler", "https://x/?a=1&b=2"}},
      {"linux", {"xdg-open", "https://x/?a=1&b=2"}},
      {"freebsd", {"xdg-open", "https://x/?a=1&b=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    EXPECT_EQ(browserCommand("https://x/?a=1&b=2", c.os), c.want);
  }
}

}  // namespace
}  // namespace velmora::auth
