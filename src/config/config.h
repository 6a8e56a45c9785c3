#pragma once
// The configuration store: the client ID, the signed-in accounts with their
// tokens, the active account and the aliases, kept in one JSON file.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "json/fields.h"
#include "json/schema.h"
#include "json/value.h"
#include "support/files.h"

namespace velmora::config {

// One signed-in account and its tokens.
struct Account {
  std::string ID;        // the user's Graph object ID
  std::string Username;  // principal name, or mail address without one
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t TokenExpiry = 0;  // seconds since 1970-01-01 UTC
  std::string InstanceToken;     // issued by the token broker at sign-in
};

struct Config {
  std::string ClientID;          // empty: the build's default client ID applies
  std::string ClientSecret;      // held in memory only, never read from or written to the file
  json::List<Account> Accounts;  // null until filled; [] once emptied one by one
  std::string ActiveAccountID;
  std::map<std::string, std::string> Aliases;
  std::string Path;  // the file this configuration was loaded from and saves to; never written into it

  // Writes the whole record to the file at Path atomically, under the configuration lock.
  // Throws "creating config dir: ...", "encoding config: ..." or the write's own error.
  void Save() const;

  // The account whose ID is ActiveAccountID, or nullptr when there is none: no
  // active account is an answer, not a failure.
  Account* findActive();
  const Account* findActive() const;

  // The account whose ID is ActiveAccountID; throws "no active account — run:
  // velmora auth login" or "active account not found — run: velmora auth login".
  Account& ActiveAccount();
  const Account& ActiveAccount() const;

  // The active account for empty text; otherwise the first account whose ID equals
  // text exactly or whose lower-cased Username contains the lower-cased text.
  // Throws "account not found: %q — run 'velmora accounts list' to see signed-in accounts".
  Account& ResolveAccount(const std::string& text);

  // Replaces the account with the same ID in place, or appends it; the active
  // account stays as it was.
  void UpsertAccount(const Account& account);

  // Removes every account with this ID; an active one hands over to the first
  // remaining account, or to none. An emptied list is then written as [].
  void RemoveAccount(const std::string& id);

  // The value of "client_id"/"client-id" or "active_account"/"active-account";
  // throws "unknown config key: <key>" for any other key.
  std::string Get(const std::string& key) const;
  // Sets "client_id"/"client-id" to any text; throws "unknown config key: <key>"
  // for any other key, "active_account" included.
  void Set(const std::string& key, const std::string& value);

  // What `config show` prints, from the record declarations: the text fields
  // (client_id, active_account) and the accounts, each with every field of its
  // declaration (secrets masked, even when empty) and "active"; no aliases.
  json::Object Redacted() const;
  // The schema of what Redacted gives, from the same declarations.
  static json::Value RedactedSchema(json::SchemaSet& set);

  // True when ActiveAccount succeeds and its access token is not empty.
  bool IsAuthenticated() const;

  // Creates or replaces the alias name.
  void SetAlias(const std::string& name, const std::string& args);
  // Deletes the alias name; a missing name is no error.
  void RemoveAlias(const std::string& name);
};

// "****" for a token of 8 bytes or fewer, else its first 4 bytes, "****" and its last 4.
std::string maskToken(const std::string& token);

// Reads and decodes the file at path; a missing file gives an empty Config. The
// result keeps path for saving. Throws "reading config: ..." or "parsing
// config: ..." and never touches the file.
Config Load(const std::string& path);

// The configuration lock ("<config path>.lock", beside the file, whose directory
// it creates): held by every change from reading to writing so that changes of
// concurrent processes are applied one after the other. Blocks until acquired;
// re-entrant on one thread. Throws "creating config dir: ..." or "locking config: ...".
class Lock {
 public:
  explicit Lock(const std::string& configPath);

 private:
  support::FileLock lock_;
};

// Loads the newest file at path under the lock, applies change, saves and
// returns the saved Config. An exception from change (or from loading) saves nothing.
Config Update(const std::string& path, const std::function<void(Config&)>& change);

}  // namespace velmora::config

namespace velmora::json {

template <>
struct Record<config::Account> {
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &config::Account::ID), field("Username", "username", &config::Account::Username),
      field("AccessToken", "access_token", &config::Account::AccessToken, kSecret),
      field("RefreshToken", "refresh_token", &config::Account::RefreshToken, kSecret),
      field("TokenExpiry", "token_expiry", &config::Account::TokenExpiry),
      field("InstanceToken", "instance_token", &config::Account::InstanceToken, kOmitEmpty | kSecret));
};

// ClientSecret is left out on purpose: it never travels to or from the file.
template <>
struct Record<config::Config> {
  static constexpr auto fields =
      std::make_tuple(field("ClientID", "client_id", &config::Config::ClientID),
                      field("Accounts", "accounts", &config::Config::Accounts),
                      field("ActiveAccountID", "active_account", &config::Config::ActiveAccountID),
                      field("Aliases", "aliases", &config::Config::Aliases, kOmitEmpty));
};

}  // namespace velmora::json
