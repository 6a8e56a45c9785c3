#include "config/config.h"

#include <algorithm>

#include "support/error.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace velmora::config {
namespace {

bool isClientIDKey(const std::string& key) { return key == "client_id" || key == "client-id"; }
bool isActiveAccountKey(const std::string& key) { return key == "active_account" || key == "active-account"; }

support::Error unknownKey(const std::string& key) { return support::Error("unknown config key: " + key); }

template <class Accounts>
auto* findActive(Accounts& accounts, const std::string& activeID) {
  if (activeID.empty()) throw support::Error("no active account \u2014 run: velmora auth login");
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.ID == activeID; });
  if (it == accounts.end()) throw support::Error("active account not found \u2014 run: velmora auth login");
  return &*it;
}

}  // namespace

std::string maskToken(const std::string& token) {
  if (token.size() <= 8) return "****";
  return token.substr(0, 4) + "****" + token.substr(token.size() - 4);
}

Account& Config::ActiveAccount() { return *findActive(Accounts, ActiveAccountID); }

const Account& Config::ActiveAccount() const { return *findActive(Accounts, ActiveAccountID); }

Account& Config::ResolveAccount(const std::string& text) {
  if (text.empty()) return ActiveAccount();
  const std::string fragment = support::toLower(text);
  for (Account& account : Accounts) {
    if (account.ID == text || support::toLower(account.Username).find(fragment) != std::string::npos) return account;
  }
  throw support::Error("account not found: " + support::quote(text) +
                       " \u2014 run 'velmora accounts list' to see signed-in accounts");
}

void Config::UpsertAccount(const Account& account) {
  for (Account& existing : Accounts) {
    if (existing.ID == account.ID) {
      existing = account;
      return;
    }
  }
  Accounts.push_back(account);
}

void Config::RemoveAccount(const std::string& id) {
  const auto removed = std::erase_if(Accounts, [&](const Account& a) { return a.ID == id; });
  if (removed == 0) return;
  // Removing the last account one at a time leaves an empty list, not an absent one.
  Accounts.markPresent();
  if (ActiveAccountID == id) ActiveAccountID = Accounts.empty() ? std::string() : Accounts.front().ID;
}

std::string Config::Get(const std::string& key) const {
  if (isClientIDKey(key)) return ClientID;
  if (isActiveAccountKey(key)) return ActiveAccountID;
  throw unknownKey(key);
}

void Config::Set(const std::string& key, const std::string& value) {
  if (!isClientIDKey(key)) throw unknownKey(key);
  ClientID = value;
}

json::Object Config::Redacted() const {
  json::Array accounts;
  for (const Account& a : Accounts) {
    accounts.push_back(json::Object{
        {"id", a.ID},
        {"username", a.Username},
        {"access_token", maskToken(a.AccessToken)},
        {"refresh_token", maskToken(a.RefreshToken)},
        {"instance_token", maskToken(a.InstanceToken)},
        {"token_expiry", static_cast<long long>(a.TokenExpiry)},
        {"active", a.ID == ActiveAccountID},
    });
  }
  return json::Object{
      {"client_id", ClientID},
      {"active_account", ActiveAccountID},
      {"accounts", std::move(accounts)},
  };
}

bool Config::IsAuthenticated() const {
  try {
    return !ActiveAccount().AccessToken.empty();
  } catch (const support::Error&) {
    return false;
  }
}

void Config::SetAlias(const std::string& name, const std::string& args) { Aliases[name] = args; }

void Config::RemoveAlias(const std::string& name) { Aliases.erase(name); }

}  // namespace velmora::config
