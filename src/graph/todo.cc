#include "graph/client.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

std::string listPath(const std::string& listID) { return "/me/todo/lists/" + pathSegment(listID); }

std::string taskPath(const std::string& listID, const std::string& taskID) {
  if (listID.empty() || taskID.empty()) throw support::Error("list ID and task ID are required");
  return listPath(listID) + "/tasks/" + pathSegment(taskID);
}

void requireList(const std::string& listID) {
  if (listID.empty()) throw support::Error("list ID is required");
}

// Walks every page of a To Do collection; the first path carries its query literally.
template <class T>
json::List<T> everyPage(const Client& client, const std::string& path) {
  return paginateCursor<T>(path, 0, [&client](const std::string& url) {
    pageResponse<T> page;
    client.Do("GET", url, kNoBody, page);
    return page;
  });
}

}  // namespace

json::List<TodoList> Client::ListTodoLists() const { return everyPage<TodoList>(*this, "/me/todo/lists?$top=100"); }

json::List<TodoTask> Client::ListTasks(const std::string& listID) const {
  requireList(listID);
  return everyPage<TodoTask>(*this, listPath(listID) + "/tasks?$top=100");
}

TodoTask Client::CreateTask(const std::string& listID, const TaskInput& input) const {
  requireList(listID);
  if (input.Title.empty()) throw support::Error("--title is required");
  TodoTask request;
  request.Title = input.Title;
  if (!input.Body.empty()) request.Body = ItemBody{input.ContentType.empty() ? "Text" : input.ContentType, input.Body};
  if (!input.DueDateTime.empty()) {
    request.DueDateTime = DateTimeTimeZone{input.DueDateTime, input.TimeZone.empty() ? "UTC" : input.TimeZone};
  }
  TodoTask created;
  Do("POST", listPath(listID) + "/tasks", request, created);
  return created;
}

TodoTask Client::CompleteTask(const std::string& listID, const std::string& taskID) const {
  const std::string path = taskPath(listID, taskID);
  TodoTask updated;
  Do("PATCH", path, json::Value(json::Object{{"status", "completed"}}), updated);
  return updated;
}

void Client::DeleteTask(const std::string& listID, const std::string& taskID) const {
  Delete(taskPath(listID, taskID));
}

}  // namespace velmora::graph
