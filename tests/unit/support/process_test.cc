#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/error.h"

namespace velmora::support {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points our standard output (descriptor 1) at a file while it lives, the way
// a command's output shares a stream with the children it starts.
class StdoutToFile {
 public:
  explicit StdoutToFile(fs::path path) : path_(std::move(path)) {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutToFile() { restore(); }
  // Restores our standard output and returns what reached the file.
  std::string finish() {
    restore();
    return readAll(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  fs::path path_;
  int saved_ = -1;
};

// The processes of a group that are still alive; zombies, dead already, are left out.
std::vector<pid_t> liveMembers(pid_t group) {
  std::vector<pid_t> alive;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readAll(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') alive.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return alive;
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmora-process-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(Process, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    const char* script;
    int code;
    int signal;
    const char* description;
    int shellStatus;
  };
  const Case cases[] = {
      {"success", "exit 0", 0, 0, "exit status 0", 0},
      {"exit status", "exit 3", 3, 0, "exit status 3", 3},
      {"terminated", "kill -TERM $$", 0, SIGTERM, "signal: terminated", 128 + SIGTERM},
      {"killed", "kill -KILL $$", 0, SIGKILL, "signal: killed", 128 + SIGKILL},
  };
  Context context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ExitStatus& status :
         {spawnAndWait({"sh", "-c", c.script}), spawnWithInput({"sh", "-c", c.script}, "", context)}) {
      EXPECT_EQ(status.code, c.code);
      EXPECT_EQ(status.signal, c.signal);
      EXPECT_EQ(status.success(), c.code == 0 && c.signal == 0);
      EXPECT_EQ(status.describe(), c.description);
      EXPECT_EQ(status.shellStatus(), c.shellStatus);
      EXPECT_FALSE(status.cancelled);
    }
  }
}

TEST_F(Process, AProgramThatCannotStartIsAnError) {
  struct Case {
    const char* name;
    std::string program;
    std::string want;
  };
  const std::string notExecutable = (dir_ / "plain.txt").string();
  std::ofstream(notExecutable) << "text";
  const Case cases[] = {
      {"not on the search path", "velmora-no-such-program",
       "exec \"velmora-no-such-program\": executable file not found in $PATH"},
      {"no such path", "/nonexistent/editor", "exec \"/nonexistent/editor\": no such file or directory"},
      {"not executable", notExecutable, "exec \"" + notExecutable + "\": permission denied"},
  };
  Context context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 2; ++run) {
      try {
        if (run == 0) {
          spawnAndWait({c.program, "x"});
        } else {
          spawnWithInput({c.program}, "input", context);
        }
        ADD_FAILURE() << "started";
      } catch (const Error& e) {
        EXPECT_EQ(e.message(), c.want);
      }
    }
  }
}

TEST_F(Process, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  StdoutToFile out(dir_ / "out");
  const ExitStatus status = spawnAndWait({"printf", "%s|", "two words", "$HOME", "*", "a;b"});
  EXPECT_EQ(out.finish(), "two words|$HOME|*|a;b|");
  EXPECT_TRUE(status.success());
}

TEST_F(Process, OurBufferedOutputComesBeforeTheChilds) {
  // No line feed: however our standard output is buffered, only a flush sends this.
  StdoutToFile out(dir_ / "out");
  std::cout << "ours:";
  spawnAndWait({"printf", "editor:"});
  std::cout << "between:";
  std::printf("stdio:");
  spawnWithInput({"cat"}, "hook-input:", Context());
  std::cout << "after";
  EXPECT_EQ(out.finish(), "ours:editor:between:stdio:hook-input:after");
}

TEST_F(Process, TheInputReachesTheChildWhole) {
  struct Case {
    const char* name;
    std::string input;
  };
  std::string large;
  for (int i = 0; large.size() < (1 << 20); ++i) large += "AAMkAD" + std::to_string(i) + "\n";
  large.pop_back();
  const Case cases[] = {
      {"message IDs without a final line feed", "id-1\nid-2\nid-3"},
      {"empty", ""},
      {"a megabyte, many times what a pipe holds", large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "received";
    const ExitStatus status = spawnWithInput({"sh", "-c", "cat > \"$0\"", file.string()}, c.input, Context());
    EXPECT_TRUE(status.success()) << status.describe();
    EXPECT_EQ(readAll(file), c.input);
  }
}

TEST_F(Process, AChildThatNeverReadsItsInputEndsTheInput) {
  const std::string input(1 << 20, 'x');
  // The child exits at once: writing to the pipe nobody reads fails with EPIPE,
  // which is no failure (and, in this process where SIGPIPE is not ignored, ends nothing).
  ExitStatus status = spawnWithInput({"sh", "-c", "exit 0"}, input, Context());
  EXPECT_TRUE(status.success()) << status.describe();

  // The child exits without reading while a process of its group keeps the
  // input open and never reads either: the pipe fills and stays full. The wait
  // ends with the child all the same.
  const fs::path groupFile = dir_ / "group";
  // (A background job's own standard input is /dev/null, so the input travels on descriptor 3.)
  status = spawnWithInput({"sh", "-c", "exec 3<&0; sleep 100 & echo $$ > \"$0\"", groupFile.string()}, input,
                          Context());
  EXPECT_TRUE(status.success()) << status.describe();
  const pid_t group = static_cast<pid_t>(std::stoi(readAll(groupFile)));
  EXPECT_FALSE(liveMembers(group).empty()) << "the reader-less holder of the input was meant to outlive the child";
  kill(-group, SIGKILL);
}

TEST_F(Process, CancellationKillsTheChildsWholeGroup) {
  // The child writes its process ID (its group's ID) on a pipe that every
  // process of the group inherits, so the pipe reads its end only when all are gone.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_LT(ready[1], 10) << "the shell names single-digit descriptors only";
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  Context context;
  pid_t group = 0;
  std::thread canceller([&] {
    std::string line;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') line += c;
    if (!line.empty()) group = static_cast<pid_t>(std::stoi(line));
    context.cancel();
  });
  StdoutToFile out(dir_ / "out");
  const std::string script = "echo $$ >&" + std::to_string(ready[1]) + "; sleep 100; echo x";
  const ExitStatus status = spawnWithInput({"sh", "-c", script}, "", context);
  close(ready[1]);
  canceller.join();

  EXPECT_TRUE(status.cancelled);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_EQ(status.describe(), "signal: killed");
  pollfd end{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&end, 1, 30'000), 1) << "a process of the child's group still runs";
  char c;
  EXPECT_EQ(read(ready[0], &c, 1), 0);
  close(ready[0]);
  ASSERT_NE(group, 0);
  EXPECT_TRUE(liveMembers(group).empty());
  EXPECT_EQ(out.finish(), "");
}

TEST_F(Process, NothingStartsOnceCancelled) {
  Context context;
  context.cancel();
  const fs::path marker = dir_ / "started";
  try {
    spawnWithInput({"sh", "-c", "touch \"$0\"", marker.string()}, "", context);
    ADD_FAILURE() << "started";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "exec \"sh\": cancelled before the start");
  }
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace velmora::support
