/*
 * Holds the in-memory side of the configuration: finding, changing and displaying accounts,
 * settings and aliases. Nothing here reads or writes the file, so a change lasts only once Save
 * runs, as Update does after its callback. Lookups of the active account all go through
 * findActive, and its callers decide whether a missing one is an error. Redacted and
 * RedactedSchema walk the same field declarations and have to change together.
 */
#include "config/config.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "json/writer.h"
#include "support/error.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace velmora::config {
namespace {

bool isClientIDKey(const std::string& key) { return key == "client_id" || key == "client-id"; }
bool isActiveAccountKey(const std::string& key) { return key == "active_account" || key == "active-account"; }

support::Error unknownKey(const std::string& key) { return support::Error("unknown config key: " + key); }

// A template so that const and mutable lists share one search, the pointer's constness following
// the list's. The result points into the list, so don't keep it across UpsertAccount or
// RemoveAccount.
template <class Accounts>
auto* accountWithID(Accounts& accounts, const std::string& id) {
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.ID == id; });
  return it == accounts.end() ? nullptr : &*it;
}

// The ID only selects the message: an empty one means no account was chosen, while "u1" without a
// matching account means the choice is stale.
template <class Found>
Found& activeOrThrow(Found* found, const std::string& activeID) {
  if (found != nullptr) return *found;
  if (activeID.empty()) throw support::Error("no active account \u2014 run: velmora auth login");
  throw support::Error("active account not found \u2014 run: velmora auth login");
}

// Masking follows the secret mark in the field's declaration, so a new token field is masked here
// only if it is declared with kSecret.
template <class Field>
std::string shownText(const Field& f, const std::string& value) {
  return f.secret ? maskToken(value) : value;
}

// An account as `config show` shows it: every declared field, whether empty or not.
json::Object shownAccount(const Account& account, bool active) {
  json::Object shown;
  json::forEachField<Account>([&](const auto& f) {
    const auto& value = f.of(account);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
      shown[f.key] = shownText(f, value);
    } else {
      shown[f.key] = value;
    }
  });
  shown["active"] = active;
  return shown;
}

}  // namespace

std::string maskToken(const std::string& token) { return json::masked(token); }

// Without the check for an empty ID, an account whose own ID is empty would count as active.
Account* Config::findActive() { return ActiveAccountID.empty() ? nullptr : accountWithID(Accounts, ActiveAccountID); }

const Account* Config::findActive() const {
  return ActiveAccountID.empty() ? nullptr : accountWithID(Accounts, ActiveAccountID);
}

Account& Config::ActiveAccount() { return activeOrThrow(findActive(), ActiveAccountID); }

const Account& Config::ActiveAccount() const { return activeOrThrow(findActive(), ActiveAccountID); }

Account& Config::ResolveAccount(const std::string& text) {
  if (text.empty()) return ActiveAccount();
  const std::string fragment = support::toLower(text);
  for (Account& account : Accounts) {
    // IDs must match in full and in case, usernames only in part. With "joanna" listed before
    // "ann", the text "ANN" picks "joanna", because list order decides.
    if (account.ID == text || support::toLower(account.Username).find(fragment) != std::string::npos) return account;
  }
  throw support::Error("account not found: " + support::quote(text) +
                       " \u2014 run 'velmora accounts list' to see signed-in accounts");
}

void Config::UpsertAccount(const Account& account) {
  for (Account& existing : Accounts) {
    if (existing.ID == account.ID) {
      // Overwrites the whole record, so a token left empty in the new account clears the stored
      // one.
      existing = account;
      return;
    }
  }
  Accounts.push_back(account);
}

void Config::RemoveAccount(const std::string& id) {
  const auto removed = std::erase_if(Accounts, [&](const Account& a) { return a.ID == id; });
  // Leaving early keeps a list that was never filled absent, since markPresent below would turn it
  // into an empty one.
  if (removed == 0) return;
  // Removing the last account one at a time leaves an empty list, not an absent one.
  Accounts.markPresent();
  // Runs after the erasure, so front() is a survivor: removing active "b" from a, b, c activates
  // "a", while removing "c" leaves "b" active.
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
  json::Object shown;
  // Only declared fields are visited, so ClientSecret and Path never reach the output.
  json::forEachField<Config>([&](const auto& f) {
    const auto& value = f.of(*this);
    using Member = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Member, std::string>) {
      shown[f.key] = shownText(f, value);
    } else if constexpr (std::is_same_v<Member, json::List<Account>>) {
      json::Array accounts;
      accounts.reserve(value.size());
      for (const Account& account : value) {
        accounts.emplace_back(shownAccount(account, account.ID == ActiveAccountID));
      }
      shown[f.key] = std::move(accounts);
    }
    // The aliases are not shown.
  });
  return shown;
}

json::Value Config::RedactedSchema(json::SchemaSet& set) {
  // As shownAccount and Redacted build them: every text field a text, masked or
  // not; the rest as written.
  const auto object = [](json::Object properties) {
    json::Array required;
    // Collects the keys before properties is moved from below. All can be required because
    // Redacted writes each of them even when empty.
    for (const auto& [key, schema] : properties) required.emplace_back(key);
    return json::Object{{"type", "object"},
                        {"properties", std::move(properties)},
                        {"required", std::move(required)},
                        {"additionalProperties", false}};
  };
  json::Object account;
  json::forEachField<Account>([&](const auto& f) {
    using Member = std::remove_cvref_t<decltype(f.of(std::declval<const Account&>()))>;
    account[f.key] = set.of<Member>();
  });
  account["active"] = set.of<bool>();
  json::Object shown;
  json::forEachField<Config>([&](const auto& f) {
    using Member = std::remove_cvref_t<decltype(f.of(std::declval<const Config&>()))>;
    // These branches mirror those in Redacted; a member type handled in only one of them would
    // make the schema disagree with the output.
    if constexpr (std::is_same_v<Member, std::string>) {
      shown[f.key] = set.of<std::string>();
    } else if constexpr (std::is_same_v<Member, json::List<Account>>) {
      shown[f.key] = json::Object{{"type", "array"}, {"items", object(account)}};
    }
  });
  return object(std::move(shown));
}

bool Config::IsAuthenticated() const {
  const Account* active = findActive();
  // Only presence counts: TokenExpiry is not consulted, so an expired token still gives true.
  return active != nullptr && !active->AccessToken.empty();
}

void Config::SetAlias(const std::string& name, const std::string& args) { Aliases[name] = args; }

void Config::RemoveAlias(const std::string& name) { Aliases.erase(name); }

}  // namespace velmora::config
