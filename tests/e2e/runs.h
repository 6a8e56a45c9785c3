#pragma once
// Helpers for tests that run the binary: the message of the error object, and
// runs started without waiting, for concurrent runs and runs killed part-way.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// Runs sandbox.binary through sh so that the limits and ignored signals that
// setup sets apply to it ("trap '' XFSZ; ulimit -f 0").
inline RunResult runLimited(Sandbox& sandbox, const std::string& setup, const std::vector<std::string>& args) {
  const std::string binary = sandbox.binary;
  sandbox.binary = "/bin/sh";
  std::vector<std::string> shArgs{"-c", setup + "; exec \"$0\" \"$@\"", binary};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  const RunResult r = sandbox.run(shArgs);
  sandbox.binary = binary;
  return r;
}

// The names of the configuration's temporary files in its directory, blank-separated.
inline std::string temporariesBeside(const std::string& configPath) {
  const std::filesystem::path path(configPath);
  std::string names;
  if (!std::filesystem::exists(path.parent_path())) return names;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("." + path.filename().string() + ".tmp")) names += name + " ";
  }
  return names;
}

}  // namespace velmora::e2e
