#pragma once
// Helpers for tests that run the binary: the message of the error object, and
// runs started without waiting, for concurrent runs and runs killed part-way.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "json/reader.h"
#include "support/error.h"
#include "support/process.h"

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
  std::vector<std::string> argv{sandbox.binary};
  argv.insert(argv.end(), args.begin(), args.end());
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto closeAll = [&] {
    for (const int fd : {in, out, err}) {
      if (fd >= 0) close(fd);
    }
  };
  if (in < 0 || out < 0 || err < 0) {
    closeAll();
    throw std::runtime_error("opening the streams of a background run failed");
  }
  try {
    const pid_t pid =
        support::spawn({.argv = argv, .environment = &envText, .input = in, .output = out, .error = err});
    closeAll();
    return pid;
  } catch (const support::Error& e) {
    closeAll();
    throw std::runtime_error(std::string("spawn failed: ") + e.what());
  }
}

// Waits for pid; its exit status, or 128 + the signal that ended it.
inline int waitForExit(pid_t pid) { return support::waitFor(pid).shellStatus(); }

}  // namespace velmora::e2e
