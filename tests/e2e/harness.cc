/*
 * Runs a program as a child process in a throwaway home directory, feeds it input and collects its
 * output and exit status. A run first notes the configuration text, because the child may rewrite
 * it, then builds the environment, opens the streams and spawns the child. A poll loop moves the
 * data until both outputs close or the time is up; after that the child is reaped and the outcome
 * may be recorded as a JSON file. The home directory lives as long as its Sandbox, so files
 * written by one run are there for the next.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "json/value.h"
#include "json/writer.h"
#include "support/error.h"
#include "support/process.h"

namespace velmora::e2e {

std::string defaultBinary() { return VELMORA_BINARY; }

Sandbox::Sandbox() : binary(defaultBinary()) {
  // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/velmora-e2e-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = tmpl;
  // The cfg directory is not created here, so a new sandbox has no configuration until writeConfig
  // or a run makes one.
  configPath_ = home_ + "/cfg/config.json";
}

Sandbox::~Sandbox() {
  // With an error_code, remove_all reports failure through it instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

std::unique_ptr<std::string> configBefore(const Sandbox& sandbox) {
  if (std::getenv("VELMORA_E2E_CAPTURE") == nullptr) return nullptr;
  std::string path = sandbox.configPath();
  // This must pick the same file as the child: a VELMORA_CONFIG in env overrides configPath, as it
  // does in run, and an empty value stands for the default place under the home directory.
  if (const auto set = sandbox.env.find("VELMORA_CONFIG"); set != sandbox.env.end()) {
    path = set->second.empty() ? sandbox.home() + "/.config/velmora/config.json" : set->second;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  return std::make_unique<std::string>(readFile(path));
}

void captureRun(const std::string& binary, const std::vector<std::string>& args, const std::string* configBefore,
                const RunResult& result) {
  const char* directory = std::getenv("VELMORA_E2E_CAPTURE");
  if (directory == nullptr || *directory == '\0') return;
  std::filesystem::create_directories(directory);
  const json::Object run{
      {"binary", std::filesystem::path(binary).filename().string()},
      {"args", json::Array(args.begin(), args.end())},
      {"config", configBefore != nullptr ? json::Value(*configBefore) : json::Value()},
      {"status", result.status},
      {"stdout", result.out},
      {"stderr", result.err},
  };
  // mkstemp fills in the name and creates the file in one step, so test processes running side by
  // side never share a capture file.
  std::string path = std::string(directory) + "/run-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("creating a capture file in " + std::string(directory) + " failed");
  const std::string text = json::toJson(run);
  // A short write counts as a failure, since half a JSON object would be useless; the descriptor
  // is closed before the throw.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) throw std::runtime_error("writing " + path + " failed");
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::string& input,
                       std::chrono::seconds timeout) const {
  const std::unique_ptr<std::string> config = configBefore(*this);
  std::map<std::string, std::string> vars{
      {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"},
      {"HOME", home_},
      {"VELMORA_CONFIG", configPath_},
      {"LANG", "C.UTF-8"},
  };
  // The sandbox's own variables come last so that they can replace the defaults. The rest of the
  // test process's environment is not passed on.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());

  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the parent's ends out of the child; a child holding the write end of its
  // own input would never see that input end.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // errPipe[0] is read while the run lasts (-1 for a file); errPipe[1] is the child's standard error.
  const std::string errFile = home_ + "/stderr.txt";
  switch (errorStream) {
    case ErrorStream::kPipe:
      if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      break;
    case ErrorStream::kTerminal: {
      if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
      // A terminal in its usual mode turns each "\n" into "\r\n", which would break byte
      // comparisons of standard error.
      termios raw{};
      tcgetattr(errPipe[1], &raw);
      cfmakeraw(&raw);
      tcsetattr(errPipe[1], TCSANOW, &raw);
      for (int fd : {errPipe[0], errPipe[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
      break;
    }
    case ErrorStream::kFile:
      errPipe[0] = -1;
      errPipe[1] = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (errPipe[1] < 0) throw std::runtime_error("creating " + errFile + " failed");
      break;
  }
  pid_t pid = -1;
  std::string spawnError;
  try {
    // A group of its own, so that a run past its time is killed with every process it started.
    pid = support::spawn({.argv = argv,
                          .environment = &envText,
                          .input = inPipe[0],
                          .output = outPipe[1],
                          .error = errPipe[1],
                          .ownProcessGroup = true});
  } catch (const support::Error& e) {
    spawnError = e.message();
  }
  // The parent must drop its copies of the child's ends before reading, or the outputs would never
  // reach their end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("spawn failed: " + spawnError);
  }

  // A child may exit without reading its input. With the signal ignored, write fails instead of
  // killing the test process, and the loop below then closes the pipe.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool outOpen = true, errOpen = errPipe[0] >= 0;
  // Standard output and standard error are polled together, so that a child filling one pipe is
  // not stuck while the parent waits on the other.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The negative number addresses the whole process group. The status then comes out as 128 +
      // 9 = 137.
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      // The position in fds changes as streams close, so each entry is recognised by its
      // descriptor and not by its index.
      if (fds[i].fd == inPipe[1]) {
        const ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(inPipe[1]);
          inPipe[1] = -1;
        }
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outPipe[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        // A terminal's far end reads EIO, not 0, once the run has closed its side.
        (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(outPipe[0]);
  if (errPipe[0] >= 0) close(errPipe[0]);
  result.status = support::waitFor(pid).shellStatus();
  // The file is complete only once the child has ended, so it is read after waitFor.
  if (errorStream == ErrorStream::kFile) result.err = readFile(errFile);
  captureRun(binary, args, config.get(), result);
  return result;
}

void Sandbox::writeConfig(const std::string& text) const {
  std::filesystem::create_directories(std::filesystem::path(configPath_).parent_path());
  writeFile(configPath_, text);
}

std::string Sandbox::readConfig() const { return readFile(configPath_); }

bool Sandbox::configExists() const { return std::filesystem::exists(configPath_); }

}  // namespace velmora::e2e
