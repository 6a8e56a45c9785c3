#pragma once
// The `tasks` command group: Microsoft To Do lists and their tasks.

#include <memory>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `tasks` group (alias "todo") with lists, list, create, complete and
// delete.
std::unique_ptr<cmdline::Command> NewTasksCmd(const Globals& g);

// `tasks list --list <id>`: every task of one list.
std::unique_ptr<cmdline::Command> newTasksListCmd(const Globals& g);
// `tasks create --list <id> --title <text>`: a task with optional notes and due
// date-time (UTC).
std::unique_ptr<cmdline::Command> newTasksCreateCmd(const Globals& g);
// `tasks complete <task-id> --list <id>`: marks the task completed.
std::unique_ptr<cmdline::Command> newTasksCompleteCmd(const Globals& g);
// `tasks delete <task-id> --list <id>`: no confirmation; prints the status and
// the ID given.
std::unique_ptr<cmdline::Command> newTasksDeleteCmd(const Globals& g);

}  // namespace velmora::commands
