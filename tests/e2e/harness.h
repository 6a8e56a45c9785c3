#pragma once
// Runs the built velmora binary as a user would: in a temporary HOME with its
// own VELMORA_CONFIG, capturing standard output, standard error and the exit status.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doubles/test_files.h"

namespace velmora::e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Where a run's standard error goes; whichever it is, RunResult::err holds what was written.
enum class ErrorStream {
  kPipe,
  // The far end of a pseudo-terminal, in raw mode so that the bytes arrive as written.
  kTerminal,
  // A regular file, read once the run has ended.
  kFile,
};

// The path of the velmora binary built with the default build values.
std::string defaultBinary();

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& home() const { return home_; }
  // The configuration file path handed over in VELMORA_CONFIG.
  const std::string& configPath() const { return configPath_; }

  // Environment variables added to (or, with an empty value, kept empty in)
  // every run; PATH, HOME and VELMORA_CONFIG are set already.
  std::map<std::string, std::string> env;
  // The binary run by run(); defaultBinary() unless changed.
  std::string binary;
  // Where run() sends standard error; standard output is always a pipe.
  ErrorStream errorStream = ErrorStream::kPipe;

  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                std::chrono::seconds timeout = std::chrono::seconds(60)) const;

  void writeConfig(const std::string& text) const;
  std::string readConfig() const;
  bool configExists() const;

 private:
  std::string home_;
  std::string configPath_;
};

// When VELMORA_E2E_CAPTURE names a directory, records one run there as a JSON
// file: the binary, its arguments, the configuration text it started with (or
// null), its exit status, standard output and standard error. The captured
// outputs of the whole suite are checked against the commands' schemas.
void captureRun(const std::string& binary, const std::vector<std::string>& args, const std::string* configBefore,
                const RunResult& result);

// The configuration text a run of sandbox would start with, or nullptr when there is none.
std::unique_ptr<std::string> configBefore(const Sandbox& sandbox);

using doubles::readFile;
using doubles::writeFile;

}  // namespace velmora::e2e
