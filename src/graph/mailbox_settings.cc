#include "graph/request.h"

namespace velmora::graph {
namespace {

constexpr const char* kSettingsPath = "/me/mailboxSettings";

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
  AutomaticRepliesSetting setting;
  setting.Status = "alwaysEnabled";
  setting.ExternalAudience = audience.empty() ? std::string("all") : audience;
  setting.InternalReplyMessage = internal;
  setting.ExternalReplyMessage = external.empty() ? internal : external;
  // A schedule needs both ends; one end alone is dropped and the replies are simply on.
  if (!start.empty() && !end.empty()) {
    const std::string zone = timeZone.empty() ? std::string("UTC") : timeZone;
    setting.Status = "scheduled";
    setting.ScheduledStartDate = DateTimeTimeZone{start, zone};
    setting.ScheduledEndDate = DateTimeTimeZone{end, zone};
  }
  return patchAutoReply(setting);
}

AutomaticRepliesSetting Client::DisableAutoReply() const {
  AutomaticRepliesSetting setting;
  setting.Status = "disabled";
  return patchAutoReply(setting);
}

AutomaticRepliesSetting Client::patchAutoReply(const AutomaticRepliesSetting& setting) const {
  mailboxSettings answer;
  Do("PATCH", kSettingsPath, mailboxSettings{setting}, answer);
  return answer.AutomaticRepliesSetting;
}

}  // namespace velmora::graph
