#include "commands/mail.h"
#include "commands/results.h"

#include "graph/mail.h"
#include "support/files.h"
#include "support/path.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

struct DownloadOptions {
  std::string attachment;
  std::string dir = ".";
};

// Saves one attachment under dir and returns its download record.
json::Object save(const graph::Attachment& attachment, const std::string& dir) {
  const std::string content = attachment.DecodeContent();
  // The last element alone never holds a slash, so the file lands in dir (or,
  // for ".", ".." and "/", names a directory, which the write refuses).
  const std::string path = support::joinPath(dir, support::baseName(attachment.Name));
  try {
    support::writeWholeFile(path, content, kFileMode);
  } catch (const support::Error& e) {
    throw support::Error("writing " + support::quote(path) + ": ", e);
  }
  json::Object record;
  record["id"] = attachment.ID;
  record["name"] = attachment.Name;
  record["path"] = path;
  record["size"] = static_cast<std::int64_t>(content.size());
  return record;
}

std::unique_ptr<cmdline::Command> newMailAttachmentsListCmd(const Globals& g) {
  return graphLeaf<NoOptions>(g, {.use = "list <message-id>", .shortHelp = "List a message's attachments", .exactArgs = 1},
                              noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
                                return graph::Mail(client).ListAttachments(run.arg(0));
                              });
}

std::unique_ptr<cmdline::Command> newMailAttachmentsDownloadCmd(const Globals& g) {
  return graphLeaf<DownloadOptions>(
      g,
      {.use = "download <message-id>",
       .shortHelp = "Download attachments to a directory (all, or one via --attachment)",
       .example = "  velmora mail attachments download <id> --dir ./out\n"
                  "  velmora mail attachments download <id> --attachment <att-id> --dir ./out",
       .exactArgs = 1},
      [](cmdline::FlagSet& flags, DownloadOptions& o) {
        flags.addString(&o.attachment, "attachment", "", "", "Download only this attachment ID (default: all)");
        flags.addString(&o.dir, "dir", "", ".", "Directory to write attachment files into");
      },
      [](const graph::Client& client, const DownloadOptions& o, const Run& run) {
        const std::string& messageID = run.arg(0);
        const std::string dir = o.dir.empty() ? "." : o.dir;
        try {
          support::makeDirectories(dir, kDirectoryMode);
        } catch (const support::Error& e) {
          throw support::Error("creating --dir: ", e);
        }
        std::vector<std::string> ids;
        if (!o.attachment.empty()) {
          ids.push_back(o.attachment);
        } else {
          for (const graph::Attachment& a : graph::Mail(client).ListAttachments(messageID)) ids.push_back(a.ID);
        }
        output::Progress progress = run.progress();
        // Appended rather than "/" + text: GCC 12 warns falsely (-Wrestrict) on that form at -O3.
        const std::string all = std::string("/").append(std::to_string(ids.size())).append(" files written");
        json::Array records;
        for (const std::string& id : ids) {
          // On an agent's behalf, a cancelled run writes no further file and says it stopped.
          if (run.stopping()) break;
          records.emplace_back();
          records.back().storage() = save(graph::Mail(client).GetAttachment(messageID, id), dir);
          progress.show(std::to_string(records.size()) + all);
        }
        const auto count = static_cast<std::int64_t>(records.size());
        const bool stopped = records.size() < ids.size();
        return downloadResult{std::move(records), count, stopped ? "cancelled" : "downloaded"};
      });
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailAttachmentsCmd(const Globals& g) {
  auto cmd = group("attachments", "List and download message attachments");
  cmd->addCommand(newMailAttachmentsListCmd(g));
  cmd->addCommand(newMailAttachmentsDownloadCmd(g));
  return cmd;
}

}  // namespace velmora::commands
