#include "graph/mail.h"
#include "graph/request.h"

namespace velmora::graph {
namespace {

constexpr const char* kSettingsPath = "/me/mailboxSettings";

}  // namespace

AutomaticRepliesSetting Mail::GetAutoReply() const {
  AutomaticRepliesSetting setting;
  client_.Do("GET", std::string(kSettingsPath) + "/automaticRepliesSetting", kNoBody, setting);
  return setting;
}

AutomaticRepliesSetting Mail::SetAutoReply(const std::string& internal, const std::string& external,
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

AutomaticRepliesSetting Mail::DisableAutoReply() const {
  AutomaticRepliesSetting setting;
  setting.Status = "disabled";
  return patchAutoReply(setting);
}

AutomaticRepliesSetting Mail::patchAutoReply(const AutomaticRepliesSetting& setting) const {
  mailboxSettings answer;
  client_.Do("PATCH", kSettingsPath, mailboxSettings{setting}, answer);
  return answer.AutomaticRepliesSetting;
}

}  // namespace velmora::graph
