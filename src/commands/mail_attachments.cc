#include <optional>

#include "commands/mail.h"
#include "commands/results.h"

#include "graph/mail.h"
#include "support/files.h"
#include "support/path.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

// Both modes grant access to the owner alone, with nothing for group or others.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

struct DownloadOptions {
  std::string attachment;
  std::string dir = ".";
};

json::Object downloadRecord(const std::string& id, const std::string& name, const std::string& path,
                            std::uint64_t size) {
  json::Object record;
  record["id"] = id;
  record["name"] = name;
  record["path"] = path;
  record["size"] = static_cast<std::int64_t>(size);
  return record;
}

// The path an attachment named name is written to: the last element alone never
// holds a slash, so the file lands in dir (or, for ".", ".." and "/", names a
// directory, which the write refuses).
std::string pathFor(const std::string& dir, const std::string& name) {
  return support::joinPath(dir, support::baseName(name));
}

// Saves one attachment read whole under dir and returns its download record.
json::Object save(const graph::Attachment& attachment, const std::string& dir) {
  const std::string content = attachment.DecodeContent();
  const std::string path = pathFor(dir, attachment.Name);
  try {
    support::writeWholeFile(path, content, kFileMode);
  } catch (const support::Error& e) {
    throw support::Error("writing " + support::quote(path) + ": ", e);
  }
  return downloadRecord(attachment.ID, attachment.Name, path, content.size());
}

// Thrown through a streamed download to end it when the run is asked to stop.
struct Stopped {};

// Writes a streamed attachment's pieces to its staged file, showing how far it
// has come; on an agent's behalf, a cancelled run ends it at the next piece.
class FileSink : public graph::ContentSink {
 public:
  FileSink(support::StagedFile& file, const std::string& path, output::TransferProgress& shown, std::uint64_t total,
           const Run& run)
      : file_(file), path_(path), shown_(shown), total_(total), run_(run) {}

  void write(std::string_view piece) override {
    if (run_.stopping()) throw Stopped{};
    try {
      file_.write(piece);
    } catch (const support::Error& e) {
      throw support::Error("writing " + support::quote(path_) + ": ", e);
    }
    written_ += piece.size();
    shown_.show(written_, total_);
  }

 private:
  support::StagedFile& file_;
  const std::string& path_;
  output::TransferProgress& shown_;
  const std::uint64_t total_;
  const Run& run_;
  std::uint64_t written_ = 0;
};

// Streams one large attachment (as listed: info has no content) to its file
// under dir, which holds nothing under the final name until the whole content
// is in: it is written beside it under a temporary name and renamed at the end.
// nullopt when the run was stopped midway: then nothing is left of the file.
std::optional<json::Object> saveStreamed(const graph::Mail& mail, const std::string& messageID,
                                         const graph::Attachment& info, const std::string& dir,
                                         output::Progress& progress, const Run& run) {
  const std::string path = pathFor(dir, info.Name);
  const auto writing = [&path](const auto& step) {
    try {
      return step();
    } catch (const support::Error& e) {
      throw support::Error("writing " + support::quote(path) + ": ", e);
    }
  };
  support::StagedFile file = writing([&] { return support::StagedFile(path, kFileMode); });
  const auto declared = static_cast<std::uint64_t>(info.Size);
  output::TransferProgress shown(progress, support::baseName(info.Name) + ": ");
  FileSink sink(file, path, shown, declared, run);
  std::uint64_t written = 0;
  try {
    written = mail.StreamAttachment(messageID, info.ID, declared, sink);
  } catch (const Stopped&) {
    return std::nullopt;
  }
  // The declared size counts more than the content (Graph's own overhead): the end is the whole.
  shown.show(written, written);
  writing([&] {
    file.commit();
    return 0;
  });
  return downloadRecord(info.ID, info.Name, path, written);
}

// Saves the attachment id: streamed when its declared size (from the listing,
// when there was one, else asked for) reaches the line, else read whole.
// nullopt when the run was stopped midway.
std::optional<json::Object> saveAttachment(const graph::Mail& mail, const std::string& messageID,
                                           const std::string& id, const graph::Attachment* listed,
                                           const std::string& dir, output::Progress& progress, const Run& run) {
  const graph::Attachment info = listed != nullptr ? *listed : mail.GetAttachmentInfo(messageID, id);
  if (info.Size >= graph::kStreamedAttachmentSize && !info.ID.empty()) {
    return saveStreamed(mail, messageID, info, dir, progress, run);
  }
  return save(mail.GetAttachment(messageID, id), dir);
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
        const graph::Mail mail(client);
        json::List<graph::Attachment> listed;
        std::vector<std::string> ids;
        if (!o.attachment.empty()) {
          ids.push_back(o.attachment);
        } else {
          listed = mail.ListAttachments(messageID);
          for (const graph::Attachment& a : listed) ids.push_back(a.ID);
        }
        output::Progress progress = run.progress();
        // Appended rather than "/" + text: GCC 12 warns falsely (-Wrestrict) on that form at -O3.
        const std::string all = std::string("/").append(std::to_string(ids.size())).append(" files written");
        json::Array records;
        for (std::size_t i = 0; i < ids.size(); ++i) {
          // On an agent's behalf, a cancelled run writes no further file and says it stopped.
          if (run.stopping()) break;
          // A large file is also left at its next piece, and nothing of it kept.
          std::optional<json::Object> saved =
              saveAttachment(mail, messageID, ids[i], listed.empty() ? nullptr : &listed[i], dir, progress, run);
          if (!saved) break;
          records.emplace_back();
          records.back().storage() = std::move(*saved);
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
