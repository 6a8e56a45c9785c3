/*
 * Turns one command line into true or false: the alias is expanded, the command tree runs under
 * the context given to the signal handling, and an exception is printed and becomes false.
 */
#include "cli/execute.h"

#include <optional>

#include "cli/alias.h"
#include "cli/root.h"
#include "cli/signals.h"
#include "config/config.h"
#include "output/print.h"
#include "support/error.h"

namespace velmora::cli {

bool Execute(const commands::Settings& settings, const std::vector<std::string>& args) {
  support::Context context;
  SignalCancellation signals(context);
  std::optional<config::LockWait> lockWait;
  // Held to the end of the function, so it spans alias expansion as well as the command.
  if (settings.configLockWait) lockWait.emplace(*settings.configLockWait);
  GlobalOptions options;
  auto root = newRootCmd(settings, options);
  try {
    root->execute(expandAlias(args, settings.configPath), context);
    return true;
  } catch (const support::Error& e) {
    output::PrintError(e.message());
  } catch (const std::exception& e) {
    // Anything else is a fault of ours; it still ends as the error object.
    output::PrintError(e.what());
  }
  return false;
}

}  // namespace velmora::cli
