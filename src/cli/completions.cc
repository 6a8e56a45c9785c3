#include "cli/completions.h"

namespace velmora::cli {

// Account and folder name completion arrive with the shell-completion work.
void registerCompletions(cmdline::Command&) {}

}  // namespace velmora::cli
