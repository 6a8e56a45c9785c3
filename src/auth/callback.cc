#include "auth/callback.h"

#include <memory>
#include <utility>

#include "auth/settings.h"
#include "support/url.h"

namespace velmora::auth {
namespace {

net::ServerResponse plainText(int status, const std::string& text) {
  net::ServerResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = text + "\n";
  return r;
}

}  // namespace

bool CallbackQueues::putCode(std::string code) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (code_) return false;
    code_ = std::move(code);
    if (first_ == First::kNone) first_ = First::kCode;
  }
  arrived_.notify_all();
  return true;
}

bool CallbackQueues::putError(const support::Error& error) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (error_) return false;
    error_ = error;
    if (first_ == First::kNone) first_ = First::kError;
  }
  arrived_.notify_all();
  return true;
}

std::string CallbackQueues::take(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, wait, [this] { return first_ != First::kNone; })) {
    throw support::Error("timed out waiting for authorization");
  }
  if (first_ == First::kError) throw *error_;
  return *code_;
}

net::ServerResponse handleCallback(const net::ServerRequest& request, const std::string& expectedState,
                                   CallbackQueues& queues) {
  if (request.path != kCallbackPath) return plainText(404, "404 page not found");
  const auto query = support::parseQuery(request.rawQuery);
  const std::string state = support::firstValue(query, "state");
  if (state != expectedState) {
    queues.putError(support::Error("state mismatch — possible CSRF"));
    return plainText(400, "state mismatch");
  }
  const std::string error = support::firstValue(query, "error");
  if (!error.empty()) {
    queues.putError(
        support::Error("authorization error: " + error + " — " + support::firstValue(query, "error_description")));
    return plainText(400, error);
  }
  const std::string code = support::firstValue(query, "code");
  if (code.empty()) {
    queues.putError(support::Error("no authorization code in callback"));
    return plainText(400, "missing code");
  }
  net::ServerResponse page;
  writeCallbackPage(page);
  queues.putCode(code);
  return page;
}

CallbackServer::CallbackServer(std::string expectedState, const CallbackServerOptions& options)
    : expectedState_(std::move(expectedState)), options_(options) {
  net::LoopbackServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.headerTimeout = options.headerTimeout;
  serverOptions.requestTimeout = options.requestTimeout;
  try {
    server_ = std::make_unique<net::LoopbackServer>(serverOptions, [this](const net::ServerRequest& request) {
      return handleCallback(request, expectedState_, queues_);
    });
  } catch (const support::Error& e) {
    throw support::Error("callback server: ", e);
  }
}

CallbackServer::~CallbackServer() = default;

std::string CallbackServer::wait() {
  try {
    std::string code = queues_.take(options_.wait);
    server_->shutdown(options_.shutdownGrace);
    return code;
  } catch (const support::Error&) {
    server_->shutdown(options_.shutdownGrace);
    throw;
  }
}

CallbackServerOptions callbackServerOptions(const Settings& settings) {
  CallbackServerOptions options;
  options.wait = settings.callbackWait;
  return options;
}

std::string waitForCallback(const std::string& expectedState, const CallbackServerOptions& options) {
  CallbackServer server(expectedState, options);
  return server.wait();
}

}  // namespace velmora::auth
