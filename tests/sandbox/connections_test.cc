// Clients that hold connections open without asking anything, or that send
// their request a byte at a time, cost the sandbox nothing that other clients
// wait for; an idle connection is closed after a bounded time.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "doubles/loopback_socket.h"
#include "sandbox/client.h"

namespace velmora::sandbox::testing {
namespace {

using namespace std::chrono_literals;

// Opens count connections to port; a test failure for each that cannot be made.
std::vector<int> connections(int port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = doubles::connectLoopback(AF_INET, port, std::chrono::seconds(30));
    EXPECT_GE(fd, 0) << "connection " << i;
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

TEST(SandboxConnections, IdleAndSlowClientsHoldUpNoOtherRequest) {
  Fixture f;
  const std::vector<int> idle = connections(f.port(), 60);
  const std::vector<int> slow = connections(f.port(), 20);
  // The slow clients send one byte of their request head each in turn, until told to stop.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "GET /v1.0/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer x\r\n";
    for (std::size_t i = 0; i < head.size() && !done; ++i) {
      for (const int fd : slow) send(fd, &head[i], 1, MSG_NOSIGNAL);
      for (int step = 0; step < 10 && !done; ++step) std::this_thread::sleep_for(100ms);
    }
  });

  // The client gives up on an answer after 20 seconds: far longer than one
  // takes, and shorter than the trickle, which would hold every worker.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    try {
      const Reply me = f.client().get("/me");
      EXPECT_EQ(me.status, 200) << me.body;
      EXPECT_EQ(me.text({"mail"}), "dana.whitfield@larkspur.example");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      break;
    }
  }
  done = true;
  trickle.join();
  for (const int fd : slow) close(fd);

  // A connection that never asks anything is closed by the sandbox in time.
  for (const int fd : idle) {
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "still open after the receive time-out of 30 seconds";
    close(fd);
  }
}

}  // namespace
}  // namespace velmora::sandbox::testing
