#pragma once
// Helpers for tests that run the binary: the message of the error object, and
// runs started without waiting, for concurrent runs and runs killed part-way.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "json/reader.h"

namespace velmora::e2e {

// The "error" member of the error object on standard error, or a note saying
// what was there instead.
inline std::string errorMessage(const RunResult& result) {
  std::map<std::string, std::string> object;
  try {
    json::decode(result.err, object);
  } catch (const std::exception&) {
    return "(no error object: " + result.err + ")";
  }
  return object["error"];
}

// Starts sandbox.binary with args and the sandbox's environment, standard
// input on /dev/null and standard output and error into the files named (by
// default /dev/null too); returns the process ID.
inline pid_t startInBackground(const Sandbox& sandbox, const std::vector<std::string>& args,
                               const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null") {
  std::vector<std::string> envText{
      std::string("PATH=") + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"),
      "HOME=" + sandbox.home(), "VELMORA_CONFIG=" + sandbox.configPath(), "LANG=C.UTF-8"};
  for (const auto& [k, v] : sandbox.env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{sandbox.binary};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("spawn failed");
  return pid;
}

// Waits for pid; its exit status, or 128 + the signal that ended it.
inline int waitForExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace velmora::e2e
