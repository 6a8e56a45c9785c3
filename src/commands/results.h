#pragma once
// The results of commands that report what they did rather than print a Graph
// record: a state word under "status" with what it concerns. Each is a record
// whose field names are its JSON keys, declared in ascending key order, so it
// prints in every form exactly as the string-keyed map it stands for; a result
// whose members depend on the outcome is one of several records (a variant),
// each with the members of one outcome.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.h"
#include "json/value.h"

namespace velmora::commands {

// auth logout ("logged_out"), auth refresh ("refreshed").
struct stateResult {
  std::string status;
};

// mail delete ("deleted"), mail send-draft and reply or forward with --send ("sent").
struct messageResult {
  std::string message_id;
  std::string status;
};

// calendar delete ("deleted"), the invitation responses (the response word).
struct eventResult {
  std::string event_id;
  std::string status;
};

// contacts delete ("deleted").
struct contactResult {
  std::string contact_id;
  std::string status;
};

// tasks delete ("deleted").
struct taskResult {
  std::string status;
  std::string task_id;
};

// accounts use ("active"), accounts remove ("removed").
struct accountResult {
  std::string id;
  std::string status;
  std::string username;
};

// alias add ("added").
struct aliasAdded {
  std::string args;
  std::string name;
  std::string status;
};

// alias remove ("removed").
struct aliasRemoved {
  std::string name;
  std::string status;
};

// config set ("ok").
struct configSet {
  std::string key;
  std::string status;
};

// mail send ("sent") with the --to addresses in order.
struct sentMessage {
  std::string status;
  std::vector<std::string> to;
};

// mail attachments download ("downloaded"): one object per file written, with
// its "id", "name", "path" and "size".
struct downloadResult {
  json::Array attachments;
  std::int64_t count = 0;
  std::string status;
};

// auth login ("authenticated") when an account is active, and when none is.
struct signedIn {
  std::int64_t accounts = 0;
  std::string active_account;
  std::string active_account_id;
  std::string status;
};
struct signedInWithoutActive {
  std::int64_t accounts = 0;
  std::string status;
};

// auth status ("authenticated" or "unauthenticated") in direct mode, and in
// proxy mode, which has no client secret to tell of.
struct authStatus {
  std::int64_t accounts = 0;
  std::string active_account;
  bool has_client_id = false;
  bool has_client_secret = false;
  std::string mode;
  std::string status;
};
struct proxyAuthStatus {
  std::int64_t accounts = 0;
  std::string active_account;
  bool has_client_id = false;
  std::string mode;
  std::string status;
};

// mail bulk: the matched IDs of a dry run, a run that matched nothing, and the
// outcome counts of a run that sent its batches.
struct bulkPreview {
  std::string action;
  bool dry_run = true;
  std::vector<std::string> ids;
  std::int64_t matched = 0;
};
struct bulkNothingMatched {
  std::string action;
  std::int64_t matched = 0;
};
struct bulkOutcome {
  std::string action;
  std::int64_t failed = 0;
  std::int64_t matched = 0;
  std::int64_t not_sent = 0;  // matched but left alone: the run was stopped between batches
  std::int64_t succeeded = 0;
};

}  // namespace velmora::commands

namespace velmora::json {

#define VELMORA_RESULT_FIELD(R, name) field(#name, #name, &commands::R::name)

template <>
struct Record<commands::stateResult> {
  static constexpr auto fields = std::make_tuple(VELMORA_RESULT_FIELD(stateResult, status));
};
template <>
struct Record<commands::messageResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(messageResult, message_id), VELMORA_RESULT_FIELD(messageResult, status));
};
template <>
struct Record<commands::eventResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(eventResult, event_id), VELMORA_RESULT_FIELD(eventResult, status));
};
template <>
struct Record<commands::contactResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(contactResult, contact_id), VELMORA_RESULT_FIELD(contactResult, status));
};
template <>
struct Record<commands::taskResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(taskResult, status), VELMORA_RESULT_FIELD(taskResult, task_id));
};
template <>
struct Record<commands::accountResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(accountResult, id), VELMORA_RESULT_FIELD(accountResult, status),
                      VELMORA_RESULT_FIELD(accountResult, username));
};
template <>
struct Record<commands::aliasAdded> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(aliasAdded, args), VELMORA_RESULT_FIELD(aliasAdded, name),
                      VELMORA_RESULT_FIELD(aliasAdded, status));
};
template <>
struct Record<commands::aliasRemoved> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(aliasRemoved, name), VELMORA_RESULT_FIELD(aliasRemoved, status));
};
template <>
struct Record<commands::configSet> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(configSet, key), VELMORA_RESULT_FIELD(configSet, status));
};
template <>
struct Record<commands::sentMessage> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(sentMessage, status), VELMORA_RESULT_FIELD(sentMessage, to));
};
template <>
struct Record<commands::downloadResult> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(downloadResult, attachments), VELMORA_RESULT_FIELD(downloadResult, count),
                      VELMORA_RESULT_FIELD(downloadResult, status));
};
template <>
struct Record<commands::signedIn> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(signedIn, accounts), VELMORA_RESULT_FIELD(signedIn, active_account),
                      VELMORA_RESULT_FIELD(signedIn, active_account_id), VELMORA_RESULT_FIELD(signedIn, status));
};
template <>
struct Record<commands::signedInWithoutActive> {
  static constexpr auto fields = std::make_tuple(VELMORA_RESULT_FIELD(signedInWithoutActive, accounts),
                                                 VELMORA_RESULT_FIELD(signedInWithoutActive, status));
};
template <>
struct Record<commands::authStatus> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(authStatus, accounts), VELMORA_RESULT_FIELD(authStatus, active_account),
                      VELMORA_RESULT_FIELD(authStatus, has_client_id), VELMORA_RESULT_FIELD(authStatus, has_client_secret),
                      VELMORA_RESULT_FIELD(authStatus, mode), VELMORA_RESULT_FIELD(authStatus, status));
};
template <>
struct Record<commands::proxyAuthStatus> {
  static constexpr auto fields = std::make_tuple(
      VELMORA_RESULT_FIELD(proxyAuthStatus, accounts), VELMORA_RESULT_FIELD(proxyAuthStatus, active_account),
      VELMORA_RESULT_FIELD(proxyAuthStatus, has_client_id), VELMORA_RESULT_FIELD(proxyAuthStatus, mode),
      VELMORA_RESULT_FIELD(proxyAuthStatus, status));
};
template <>
struct Record<commands::bulkPreview> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(bulkPreview, action), VELMORA_RESULT_FIELD(bulkPreview, dry_run),
                      VELMORA_RESULT_FIELD(bulkPreview, ids), VELMORA_RESULT_FIELD(bulkPreview, matched));
};
template <>
struct Record<commands::bulkNothingMatched> {
  static constexpr auto fields = std::make_tuple(VELMORA_RESULT_FIELD(bulkNothingMatched, action),
                                                 VELMORA_RESULT_FIELD(bulkNothingMatched, matched));
};
template <>
struct Record<commands::bulkOutcome> {
  static constexpr auto fields =
      std::make_tuple(VELMORA_RESULT_FIELD(bulkOutcome, action), VELMORA_RESULT_FIELD(bulkOutcome, failed),
                      VELMORA_RESULT_FIELD(bulkOutcome, matched),
                      field("not_sent", "not_sent", &commands::bulkOutcome::not_sent, kOmitEmpty),
                      VELMORA_RESULT_FIELD(bulkOutcome, succeeded));
};

#undef VELMORA_RESULT_FIELD

}  // namespace velmora::json
