#pragma once
// While alive, SIGINT and SIGTERM do not end the process: the first one cancels
// the context, later ones are absorbed. The thread that watches for them starts
// only when the running command first asks the context; until then they wait,
// blocked, and whatever arrived unasked is dropped at the end.

#include <signal.h>

#include <thread>

#include "support/cancel.h"
#include "support/fd.h"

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
  void watch(support::Context& context);

  sigset_t previousMask_;
  support::Fd signalFd_;
  support::Fd stopFd_;
  std::thread watcher_;
};

}  // namespace velmora::cli
