#pragma once
// The Microsoft To Do operations of a Graph client and their input.

#include <string>

#include "graph/client.h"
#include "graph/records_people.h"

namespace velmora::graph {

// A new task; an empty text means "not given". DueDateTime is a local date-time
// in TimeZone ("UTC" when empty), passed to Graph unparsed.
struct TaskInput {
  std::string Title;
  std::string Body;
  std::string ContentType;  // "Text" or "HTML"; "Text" when empty
  std::string DueDateTime;
  std::string TimeZone;
};

// The To Do operations, each a request of client.
class Todo {
 public:
  explicit Todo(const Client& client) : client_(client) {}
  // The face keeps a reference: it cannot be made from a client about to go.
  explicit Todo(const Client&& client) = delete;

  // Microsoft To Do (todo.cc). A task is addressed by its list's ID and its own.

  // Every task list, in Graph's order, page by page.
  void ListTodoLists(const PageConsumer<TodoList>& consume) const;
  // Every task of the list, in Graph's order, page by page. Throws "list ID is
  // required" before any request.
  void ListTasks(const std::string& listID, const PageConsumer<TodoTask>& consume) const;
  // Posts the task and returns it as Graph made it. Throws "list ID is required",
  // then "a task needs a title", before any request.
  TodoTask CreateTask(const std::string& listID, const TaskInput& input) const;
  // Marks the task completed and returns it as Graph left it. Throws "list ID
  // and task ID are required" before any request when either is empty.
  TodoTask CompleteTask(const std::string& listID, const std::string& taskID) const;
  // Throws "list ID and task ID are required" before any request when either is empty.
  void DeleteTask(const std::string& listID, const std::string& taskID) const;

 private:
  const Client& client_;
};

}  // namespace velmora::graph
