#pragma once
// While alive, SIGINT and SIGTERM do not end the process: the first one cancels
// the context, later ones are absorbed.

#include <signal.h>

#include <thread>

#include "support/cancel.h"

namespace velmora::cli {

class SignalCancellation {
 public:
  // Must be created before any other thread starts, so that every thread
  // inherits the blocked signals.
  explicit SignalCancellation(support::Context& context);
  ~SignalCancellation();
  SignalCancellation(const SignalCancellation&) = delete;
  SignalCancellation& operator=(const SignalCancellation&) = delete;

 private:
  sigset_t previousMask_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread watcher_;
};

}  // namespace velmora::cli
