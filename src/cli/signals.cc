#include "cli/signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velmora::cli {

SignalCancellation::SignalCancellation(support::Context& context) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  // Blocked signals queue on the signal descriptor instead of ending the process;
  // child processes get a clean mask from the process helper.
  pthread_sigmask(SIG_BLOCK, &mask, &previousMask_);
  signalFd_ = support::Fd(signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
  stopFd_ = support::Fd(eventfd(0, EFD_CLOEXEC));
  context.watchWhenAsked([this, &context] { watch(context); });
}

void SignalCancellation::watch(support::Context& context) {
  watcher_ = std::thread([this, &context] {
    pollfd fds[2] = {{signalFd_.get(), POLLIN, 0}, {stopFd_.get(), POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        signalfd_siginfo info;
        if (read(signalFd_.get(), &info, sizeof info) == sizeof info) context.cancel();
      }
    }
  });
}

SignalCancellation::~SignalCancellation() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    if (write(stopFd_.get(), &one, sizeof one) < 0) {
      // The watcher cannot be woken; leaving it is harmless as the process ends next.
      watcher_.detach();
    } else {
      watcher_.join();
    }
  }
  // Signals nobody asked about are dropped, so that unblocking them below does
  // not end the process after all.
  signalfd_siginfo info;
  while (read(signalFd_.get(), &info, sizeof info) == sizeof info) {
  }
  signalFd_.reset();
  stopFd_.reset();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace velmora::cli
