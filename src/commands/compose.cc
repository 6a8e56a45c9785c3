#include "commands/compose.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>

#include "graph/compose.h"
#include "support/error.h"
#include "support/fd.h"
#include "support/files.h"
#include "support/path.h"
#include "support/process.h"
#include "support/quote.h"
#include "support/sniff.h"

namespace velmora::commands {
namespace {

std::string readBodyFile(const std::string& path) {
  // An empty optional is reported as a missing file, while an existing but empty file gives an
  // empty body.
  std::optional<std::string> content = support::readWholeFile(path);
  if (!content) throw support::systemError("open", path, ENOENT);
  return std::move(*content);
}

// The process's standard input is read through stdio: a read error on it
// (a directory given as input, a closed descriptor) looks like the end of the
// stream to std::cin, and must not pass for an empty body.
std::string readStandardInput() {
  std::string content;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, stdin);
    content.append(buf, n);
    // fread returns a short count at the end of input and on error alike, so the loop stops for
    // both and ferror tells them apart afterwards.
    if (n < sizeof buf) break;
  }
  if (std::ferror(stdin)) throw support::systemError("read", "/dev/stdin", errno != 0 ? errno : EIO);
  return content;
}

std::string readAll(std::istream& in) {
  // Compares addresses: just the real std::cin takes the stdio route, while another stream, such
  // as a string stream, is read directly below.
  if (&in == &std::cin) return readStandardInput();
  std::string content;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) content.append(buf, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets the eof and fail bits but not bad, so a normal finish does not throw.
  // For 70,000 bytes the loop appends 65,536 and then the 4,464 that gcount reports for the failed
  // last read.
  if (in.bad()) throw support::systemError("read", "standard input", EIO);
  return content;
}

// Removes the compose file when the editing ends, however it ends.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() { unlink(path_.c_str()); }
  // Copying is disabled because a copy's destructor would unlink the file while the original still
  // needs it.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

// Returns whatever the step returns, including void, and prefixes support::Error alone; other
// exceptions pass unchanged.
template <class Step>
auto wrapped(const std::string& prefix, Step step) {
  try {
    return step();
  } catch (const support::Error& e) {
    throw support::Error(prefix, e);
  }
}

}  // namespace

std::string resolveBody(const BodyFlags& flags, std::istream& in, const Settings& settings) {
  if (!flags.body.empty()) return flags.body;
  if (!flags.bodyFile.empty()) return wrapped("reading --body-file: ", [&] { return readBodyFile(flags.bodyFile); });
  if (flags.bodyStdin) return wrapped("reading body from stdin: ", [&] { return readAll(in); });
  if (flags.editor) return editorBody(settings);
  return "";
}

std::string editorBody(const Settings& settings) {
  const std::string editor = !settings.visual.empty() ? settings.visual : !settings.editor.empty() ? settings.editor : "vi";
  std::string path;
  support::Fd file(wrapped("creating temp file: ", [&] {
    return support::createTempFile(settings.tempDir, "velmora-compose-*.txt", path);
  }));
  const RemoveOnExit removal(path);
  if (file.close() != 0) throw support::Error("closing temp file: ", support::systemError("close", path, errno));
  wrapped("running editor " + support::quote(editor) + ": ", [&] {
    const support::ExitStatus status = support::spawnAndWait({editor, path}, settings.childEnvironment);
    if (!status.success()) throw support::Error(status.describe());
  });
  return wrapped("reading edited body: ", [&] { return readBodyFile(path); });
}

std::vector<graph::FileAttachment> loadFileAttachments(const std::vector<std::string>& paths) {
  std::vector<graph::FileAttachment> attachments;
  for (const std::string& path : paths) {
    support::BoundedContent content = wrapped("reading --attach " + support::quote(path) + ": ", [&] {
      return support::readUpTo(path, graph::kInlineAttachmentLimit);
    });
    graph::FileAttachment a;
    a.Name = support::baseName(path);
    a.ContentType = support::sniffContentType(content.regular && content.bytes.empty() ? content.head : content.bytes);
    if (content.size > content.bytes.size()) {
      a.Size = content.size;
      // A regular file too large to ride inline is read again range by range as
      // it is uploaded; nothing of it is held meanwhile.
      if (content.regular) a.Path = path;
    }
    a.ContentBytes = std::move(content.bytes);
    attachments.push_back(std::move(a));
  }
  return attachments;
}

}  // namespace velmora::commands
