#pragma once
// The `calendar` command group, which holds every calendar command.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `calendar` group (aliases "cal", "c") with its ten sub-commands in order.
std::unique_ptr<cmdline::Command> NewCalendarCmd(const Globals& g);

// `calendar list`, `get` and `delete`: events of the default calendar.
std::unique_ptr<cmdline::Command> newCalendarListCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newCalendarGetCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newCalendarDeleteCmd(const Globals& g);

// `calendar create` and `calendar update`.
std::unique_ptr<cmdline::Command> newCalendarCreateCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newCalendarUpdateCmd(const Globals& g);

// One invitation response; action is "accept", "decline" or "tentative", and
// only decline and tentative take --propose.
std::unique_ptr<cmdline::Command> newCalendarRespondCmd(const Globals& g, const std::string& action);

// `calendar freebusy` and `calendar find-times`.
std::unique_ptr<cmdline::Command> newCalendarFreeBusyCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newCalendarFindTimesCmd(const Globals& g);

}  // namespace velmora::commands
