/*
 * Builds a leaf that wraps the version text from the run's settings in a one-field record and
 * prints it.
 */
#include "commands/version_cmd.h"

namespace velmora::commands {
namespace {

struct VersionResult {
  std::string version;
};

}  // namespace
}  // namespace velmora::commands

// Sits between two blocks of the commands namespace because the specialisation must be declared
// before NewVersionCmd uses VersionResult as a record.
template <>
struct velmora::json::Record<velmora::commands::VersionResult> {
  using V = velmora::commands::VersionResult;
  static constexpr auto fields = std::make_tuple(field("version", "version", &V::version));
};

namespace velmora::commands {

std::unique_ptr<cmdline::Command> NewVersionCmd(const Globals& g) {
  return customLeaf<NoOptions, VersionResult>(g, {.use = "version", .shortHelp = "Print the velmora CLI version"},
                                              noFlags<NoOptions>, [](const Run& run, const NoOptions&) {
                                                output::Print(run.out(), VersionResult{run.settings().version}, "json");
                                              });
}

}  // namespace velmora::commands
