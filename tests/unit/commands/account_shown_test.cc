// An account, the one record that holds tokens, printed in any form shows them
// only masked.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

TEST(AccountShown, NoFormPrintsATokenWhole) {
  config::Account account;
  account.ID = "id-1";
  account.Username = "ann@example.com";
  account.AccessToken = "access-token-0123456789";
  account.RefreshToken = "refresh-token-0123456789";
  account.InstanceToken = "instance-token-0123456789";
  // The same account is also printed as part of a list, so masking must hold for a single record
  // and for a collection.
  const std::vector<config::Account> accounts{account};
  for (const char* format : {"json", "text", "table"}) {
    SCOPED_TRACE(format);
    std::ostringstream one, many;
    output::Print(one, account, format);
    output::Print(many, accounts, format);
    for (const std::string& shown : {one.str(), many.str()}) {
      EXPECT_NE(shown.find("ann@example.com"), std::string::npos) << shown;
      for (const std::string& token : {account.AccessToken, account.RefreshToken, account.InstanceToken}) {
        // The middle part, without the first and last four characters, must not appear anywhere.
        // For the access token that is "ss-token-012345".
        EXPECT_EQ(shown.find(token.substr(4, token.size() - 8)), std::string::npos) << shown;
        // Asking for the masked form as well keeps the test from passing just because a format
        // leaves the token out. The access token has to read "acce****6789"; the different
        // beginnings tell the three tokens apart.
        EXPECT_NE(shown.find(token.substr(0, 4) + "****" + token.substr(token.size() - 4)), std::string::npos)
            << shown;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::commands
