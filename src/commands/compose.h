#pragma once
// What the composing commands gather before they send or store mail: the body
// from one of its four sources, and the files to attach.

#include <istream>
#include <string>
#include <vector>

#include "commands/kit.h"
#include "commands/settings.h"
#include "graph/records_mail.h"

namespace velmora::commands {

// The body from the first source that applies: --body when not empty, else the
// whole --body-file when named, else all of in with --body-stdin, else the
// editor with --editor, else "". Bytes are kept as they are. Throws "reading
// --body-file: ...", "reading body from stdin: ..." or the error of editorBody.
std::string resolveBody(const BodyFlags& flags, std::istream& in, const Settings& settings);

// The text the user writes in an editor: VISUAL when set, else EDITOR, else
// "vi", started without a shell (the whole value is one program name looked up
// on PATH) on a new empty file "velmora-compose-<digits>.txt" in the temporary
// directory, created exclusively with mode 0600 and removed on every path.
// Throws "creating temp file: ...", "closing temp file: ...", "running editor
// %q: ..." or "reading edited body: ...".
std::string editorBody(const Settings& settings);

// The files as attachments, in order: the base name, the type sniffed from the
// content, the content. A file of the inline bound or more is not read past the
// bound (buildAttachments refuses it by its Size). Throws "reading --attach %q:
// ..." naming the path as typed.
std::vector<graph::FileAttachment> loadFileAttachments(const std::vector<std::string>& paths);

}  // namespace velmora::commands
