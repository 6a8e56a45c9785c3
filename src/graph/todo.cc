#include "graph/todo.h"

#include "graph/bodies.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"
#include "graph/walk.h"

namespace velmora::graph {
namespace {

std::string listPath(const std::string& listID) { return "/me/todo/lists/" + pathSegment(listID, "list ID"); }

std::string taskPath(const std::string& listID, const std::string& taskID) {
  if (listID.empty() || taskID.empty()) throw support::Error("list ID and task ID are required");
  return listPath(listID) + "/tasks/" + pathSegment(taskID, "task ID");
}

void requireList(const std::string& listID) {
  if (listID.empty()) throw support::Error("list ID is required");
}

}  // namespace

// The first path of each walk carries its query literally.
void Todo::ListTodoLists(const PageConsumer<TodoList>& consume) const {
  client_.Walk<TodoList>("/me/todo/lists?$top=100", 0, consume);
}

void Todo::ListTasks(const std::string& listID, const PageConsumer<TodoTask>& consume) const {
  requireList(listID);
  client_.Walk<TodoTask>(listPath(listID) + "/tasks?$top=100", 0, consume);
}

TodoTask Todo::CreateTask(const std::string& listID, const TaskInput& input) const {
  requireList(listID);
  if (input.Title.empty()) throw support::Error("a task needs a title");
  TodoTask request;
  request.Title = input.Title;
  if (!input.Body.empty()) request.Body = ItemBody{input.ContentType.empty() ? "Text" : input.ContentType, input.Body};
  if (!input.DueDateTime.empty()) {
    request.DueDateTime = DateTimeTimeZone{input.DueDateTime, input.TimeZone.empty() ? "UTC" : input.TimeZone};
  }
  TodoTask created;
  client_.Do("POST", listPath(listID) + "/tasks", request, created);
  return created;
}

TodoTask Todo::CompleteTask(const std::string& listID, const std::string& taskID) const {
  const std::string path = taskPath(listID, taskID);
  TodoTask updated;
  client_.Do("PATCH", path, taskStatusPatch{"completed"}, updated);
  return updated;
}

void Todo::DeleteTask(const std::string& listID, const std::string& taskID) const {
  client_.Delete(taskPath(listID, taskID));
}

}  // namespace velmora::graph
