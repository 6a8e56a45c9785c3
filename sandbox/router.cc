/*
 * Keeps a table of routes, each a method, a pattern split at "/" and a handler, and answers a
 * request with the first route whose path and method both fit. graphRouter fills the table family
 * by family, and that order decides between a literal segment and a "{}" in the same place.
 * dispatch turns a Failure or standard exception thrown by a handler into an error response.
 */
#include "sandbox/router.h"

#include <algorithm>

namespace velmora::sandbox {

std::string Call::context(const std::string& fragment) const {
  return root() + "/$metadata#users('" + box.userId + "')/" + fragment;
}

void Router::add(const std::string& method, const std::string& pattern, Handler handler) {
  Route route{method, {}, std::move(handler)};
  size_t start = 0;
  // With <= an empty pattern still gives one empty segment. "me/messages" is cut at 0 and 3, then
  // start becomes 12, past its length of 11, and the loop ends.
  while (start <= pattern.size()) {
    size_t end = pattern.find('/', start);
    if (end == std::string::npos) end = pattern.size();
    route.pattern.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  routes_.push_back(std::move(route));
}

Response Router::dispatch(const Request& request, Mailbox& box, const std::string& base, Seconds now) const {
  const auto& segs = request.segments;
  size_t longestPrefix = 0;  // for the message naming the first segment nothing serves
  bool pathKnown = false;
  try {
    for (const Route& route : routes_) {
      size_t matched = 0;
      std::vector<std::string> args;
      while (matched < route.pattern.size() && matched < segs.size()) {
        const std::string& p = route.pattern[matched];
        if (p == "{}") {
          args.push_back(segs[matched]);
        } else if (!equalsIgnoreCase(p, segs[matched])) {
          break;
        }
        ++matched;
      }
      longestPrefix = std::max(longestPrefix, matched);
      // Both sides must be used up: a pattern that is only a prefix of the path, or the reverse,
      // is no match.
      if (matched != route.pattern.size() || matched != segs.size()) continue;
      pathKnown = true;
      if (route.method != request.method) continue;
      Call call{request, box, base, now, *this, std::move(args)};
      return route.handler(call);
    }
    if (pathKnown) {
      fail(400, "BadRequest", "The HTTP method '" + request.method + "' is not supported by this resource.");
    }
    // For "me/foo", when no pattern gets past "me", longestPrefix is 1 and the message names
    // 'foo'. A path that merely stops too early gets the general error below.
    if (longestPrefix < segs.size()) {
      fail(400, "BadRequest", "Resource not found for the segment '" + segs[longestPrefix] + "'.");
    }
    fail(400, "BadRequest", "Invalid request.");
  } catch (const Failure& failure) {
    return errorResponse(failure);
  } catch (const std::exception& e) {
    // A fault of the sandbox itself, reported in Graph's shape rather than as a dropped connection.
    return errorResponse({500, "InternalServerError", std::string("The sandbox failed: ") + e.what()});
  }
}

Router graphRouter() {
  Router router;
  // Delta first: "messages/delta" must not be read as a message ID.
  addDeltaRoutes(router);
  // Before the attachments' "{}": "createUploadSession" is no attachment ID.
  addUploadRoutes(router);
  addMailRoutes(router);
  addFolderRoutes(router);
  addCalendarRoutes(router);
  addScheduleRoutes(router);
  addPeopleRoutes(router);
  addSettingsRoutes(router);
  addBatchRoutes(router);
  return router;
}

}  // namespace velmora::sandbox
