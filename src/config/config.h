#pragma once
// The configuration store: the client ID, the signed-in accounts with their
// tokens, the active account and the aliases, kept in one JSON file.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

  // Writes the whole record to the file at Path atomically, under the configuration
  // lock, with mode 0600 even when the file had a looser one, and removes the
  // temporary files of earlier saves that were killed part-way. Throws "creating
  // config dir: ...", "encoding config: ...", the lock's error or the write's own.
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

// How long a run waits for the configuration lock at most: twice the token
// request's time-out, the longest a run holds it (while it renews tokens).
inline constexpr std::chrono::milliseconds kLockWait{30000};

// Puts in force, for its lifetime, another bound on the wait for the
// configuration lock than kLockWait (test builds shorten it).
class LockWait {
 public:
  explicit LockWait(std::chrono::milliseconds bound);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// The configuration lock ("<config path>.lock", beside the file, whose directory
// it creates): held by every change from reading to writing so that changes of
// concurrent processes are applied one after the other. Waits for it at most the
// bound in force (kLockWait unless a LockWait says otherwise) and, with a deadline,
// at most until it falls, then throws "configuration is locked by another velmora
// process (waited <d> for <lock path>)"; re-entrant on one thread. Throws
// "creating config dir: ..." or "locking config: ...".
class Lock {
 public:
  explicit Lock(const std::string& configPath, support::Deadline deadline = {});

 private:
  support::FileLock lock_;
};

// A save made ready before the change it will store is made: under the
// configuration lock (held for its lifetime), the temporary file is made with
// room for the file as it is plus extra bytes set aside, so that storing tokens
// renewed meanwhile cannot fail for want of space (nor spend a refresh token
// whose successor could not be kept). Throws as Save does ("reserve room for
// <path>: no space left on device" when there is no room); nothing is changed then.
class ReservedSave {
 public:
  ReservedSave(const std::string& path, std::uint64_t extra);
  ReservedSave(const ReservedSave&) = delete;
  ReservedSave& operator=(const ReservedSave&) = delete;

  // Writes config into the room set aside, as Save writes it; once.
  void Save(const Config& config);

 private:
  Lock lock_;
  std::optional<support::Replacement> replacement_;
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
