#include "graph/request.h"

namespace velmora::graph {
namespace {

constexpr const char* kSettingsPath = "/me/mailboxSettings";

json::Object dateTimeTimeZone(const std::string& dateTime, const std::string& zone) {
  return json::Object{{"dateTime", dateTime}, {"timeZone", zone}};
}

}  // namespace

AutomaticRepliesSetting Client::GetAutoReply() const {
  AutomaticRepliesSetting setting;
  Do("GET", std::string(kSettingsPath) + "/automaticRepliesSetting", kNoBody, setting);
  return setting;
}

AutomaticRepliesSetting Client::SetAutoReply(const std::string& internal, const std::string& external,
                                             const std::string& audience, const std::string& start,
                                             const std::string& end, const std::string& timeZone) const {
  if (internal.empty()) throw support::Error("automatic replies need a reply message");
  json::Object setting{
      {"status", "alwaysEnabled"},
      {"externalAudience", audience.empty() ? std::string("all") : audience},
      {"internalReplyMessage", internal},
      {"externalReplyMessage", external.empty() ? internal : external},
  };
  // A schedule needs both ends; one end alone is dropped and the replies are simply on.
  if (!start.empty() && !end.empty()) {
    const std::string zone = timeZone.empty() ? std::string("UTC") : timeZone;
    setting["status"] = "scheduled";
    setting["scheduledStartDateTime"] = dateTimeTimeZone(start, zone);
    setting["scheduledEndDateTime"] = dateTimeTimeZone(end, zone);
  }
  return patchAutoReply(setting);
}

AutomaticRepliesSetting Client::DisableAutoReply() const {
  return patchAutoReply(json::Object{{"status", "disabled"}});
}

AutomaticRepliesSetting Client::patchAutoReply(const json::Object& setting) const {
  const json::Object body{{"automaticRepliesSetting", setting}};
  mailboxSettings answer;
  Do("PATCH", kSettingsPath, body, answer);
  return answer.AutomaticRepliesSetting;
}

}  // namespace velmora::graph
