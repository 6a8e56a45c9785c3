#pragma once
// Routing of Graph requests below the service root ("/v1.0") to handlers by
// method and path pattern; literal segments match without regard to case.

#include <functional>
#include <string>
#include <vector>

#include "sandbox/http.h"
#include "sandbox/store.h"
#include "sandbox/times.h"

namespace velmora::sandbox {

class Router;

// What one handler works with.
struct Call {
  const Request& request;
  Mailbox& box;
  const std::string& base;  // "http://127.0.0.1:PORT"
  Seconds now;
  const Router& router;
  std::vector<std::string> args;  // the segments that the pattern's "{}" captured

  const std::string& arg(size_t i) const { return args.at(i); }
  // base + "/v1.0"
  std::string root() const { return base + "/v1.0"; }
  // The "@odata.context" of a response, e.g. context("messages").
  std::string context(const std::string& fragment) const;
};

class Router {
 public:
  using Handler = std::function<Response(Call&)>;

  // pattern: segments separated by "/", "{}" capturing one segment.
  void add(const std::string& method, const std::string& pattern, Handler handler);
  // Answers a request whose segments are below the service root. Failures
  // thrown by handlers become Graph's error object.
  Response dispatch(const Request& request, Mailbox& box, const std::string& base, Seconds now) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// Each adds the routes of one resource family.
void addMailRoutes(Router& router);
void addFolderRoutes(Router& router);
void addDeltaRoutes(Router& router);
void addCalendarRoutes(Router& router);
void addScheduleRoutes(Router& router);
void addPeopleRoutes(Router& router);
void addSettingsRoutes(Router& router);
void addBatchRoutes(Router& router);
void addUploadRoutes(Router& router);  // uploads.h serves the upload origin itself

// The router with every route of the sandbox.
Router graphRouter();

}  // namespace velmora::sandbox
