/*
 * Builds the command tree for To Do lists and tasks. Each leaf pairs a function that declares its
 * flags with a handler, and the kit's templates call the handler with a Graph client, the filled
 * options and the run. The two listing handlers pass their rows to a page consumer, while create,
 * complete and delete return one result. Handlers share no state: what they need comes from the
 * flags, the positional argument and the client.
 */
#include "commands/tasks.h"

#include <string>

#include "commands/results.h"
#include "graph/todo.h"

namespace velmora::commands {
namespace {

// Commands on one list take its ID in --list, which the framework requires.
struct ListFlag {
  std::string list;
};

// Binds the flag to the field by address, so the options object has to stay in place until parsing
// is done. The list, complete and delete leaves pass this function directly; create reaches it
// through declareCreateFlags.
void declareListFlag(cmdline::FlagSet& flags, ListFlag& o) {
  flags.addString(&o.list, "list", "", "", "To Do list ID (required)").markRequired();
}

// Holds ListFlag as a member so that declareListFlag serves create too, which is why the handler
// reads the ID as o.list.list.
struct CreateOptions {
  ListFlag list;
  std::string title;
  std::string body;
  std::string contentType = "text";
  std::string due;
};

void declareCreateFlags(cmdline::FlagSet& flags, CreateOptions& o) {
  declareListFlag(flags, o.list);
  flags.addString(&o.title, "title", "", "", "Task title (required)").markRequired();
  // The framework refuses missing flags; these refuse empty ones, the list first.
  flags.require({"list"}, "list ID is required");
  flags.require({"title"}, "--title is required");
  flags.addString(&o.body, "body", "", "", "Task notes/body");
  addContentTypeFlag(flags, o.contentType);
  flags.addString(&o.due, "due", "", "", "Due date-time (ISO 8601 local)");
}

std::unique_ptr<cmdline::Command> newTasksListsCmd(const Globals& g) {
  return listLeaf<graph::TodoList, NoOptions>(
      g, {.use = "lists", .shortHelp = "List your To Do task lists"}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run&, const graph::PageConsumer<graph::TodoList>& pages) {
        graph::Todo(client).ListTodoLists(pages);
      });
}

}  // namespace

std::unique_ptr<cmdline::Command> newTasksListCmd(const Globals& g) {
  return listLeaf<graph::TodoTask, ListFlag>(
      g, {.use = "list", .shortHelp = "List tasks in a To Do list"}, declareListFlag,
      [](const graph::Client& client, const ListFlag& o, const Run&, const graph::PageConsumer<graph::TodoTask>& pages) {
        graph::Todo(client).ListTasks(o.list, pages);
      });
}

std::unique_ptr<cmdline::Command> newTasksCreateCmd(const Globals& g) {
  return graphLeaf<CreateOptions>(
      g,
      {.use = "create",
       .shortHelp = "Create a task in a To Do list",
       .example = "  velmora tasks create --list <list-id> --title \"Buy milk\" --due 2024-06-10T17:00:00"},
      declareCreateFlags, [](const graph::Client& client, const CreateOptions& o, const Run&) {
        // No flag names a time zone, so a due date-time always travels in UTC.
        const graph::TaskInput input{o.title, o.body, graphContentType(o.contentType), o.due, ""};
        return graph::Todo(client).CreateTask(o.list.list, input);
      });
}

std::unique_ptr<cmdline::Command> newTasksCompleteCmd(const Globals& g) {
  return graphLeaf<ListFlag>(g, {.use = "complete <task-id>", .shortHelp = "Mark a task as completed", .exactArgs = 1},
                             declareListFlag, [](const graph::Client& client, const ListFlag& o, const Run& run) {
                               // exactArgs = 1 above is what makes arg(0) present here; loosening
                               // it would need a check first.
                               return graph::Todo(client).CompleteTask(o.list, run.arg(0));
                             });
}

std::unique_ptr<cmdline::Command> newTasksDeleteCmd(const Globals& g) {
  return graphLeaf<ListFlag>(
      g, {.use = "delete <task-id>", .shortHelp = "Delete a task", .exactArgs = 1}, declareListFlag,
      [](const graph::Client& client, const ListFlag& o, const Run& run) {
        // The deletion comes before the result is built, so a call that throws never reports
        // "deleted".
        graph::Todo(client).DeleteTask(o.list, run.arg(0));
        return taskResult{"deleted", run.arg(0)};
      });
}

std::unique_ptr<cmdline::Command> NewTasksCmd(const Globals& g) {
  auto cmd = group("tasks", "List and manage Microsoft To Do tasks", {"todo"});
  // The lists builder is private to this file; the other four are declared in the header and can
  // be called from elsewhere.
  cmd->addCommand(newTasksListsCmd(g));
  cmd->addCommand(newTasksListCmd(g));
  cmd->addCommand(newTasksCreateCmd(g));
  cmd->addCommand(newTasksCompleteCmd(g));
  cmd->addCommand(newTasksDeleteCmd(g));
  return cmd;
}

}  // namespace velmora::commands
