// The build-time generator of the documentation that installs with velmora: a
// manual page for the program and for each top-level command, and the shell
// completion scripts, all written from the same command tree the program builds.
//
//   velmora-docs OUTDIR VERSION
//
// writes OUTDIR/man1/*.1 (any older page there is removed first) and
// OUTDIR/completions/{velmora,_velmora,velmora.fish}.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "docs/manpage.h"
#include "support/cancel.h"
#include "support/error.h"

namespace {

namespace fs = std::filesystem;
using velmora::cmdline::Command;

void write(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw std::runtime_error("writing " + path.string() + " failed");
}

// What `velmora completion SHELL` prints, from the same tree.
std::string completionScript(Command& root, const std::string& shell) {
  std::ostringstream out;
  root.setOut(out);
  velmora::support::Context context;
  root.execute({"completion", shell}, context);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora-docs OUTDIR VERSION\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string version = argv[2];
  try {
    const velmora::commands::Settings settings;
    velmora::cli::GlobalOptions options;
    auto root = velmora::cli::newRootCmd(settings, options);

    fs::create_directories(dir / "completions");
    // The completion scripts first: running a command line also installs the
    // built-in commands and flags that the pages describe.
    write(dir / "completions" / "velmora", completionScript(*root, "bash"));
    write(dir / "completions" / "_velmora", completionScript(*root, "zsh"));
    write(dir / "completions" / "velmora.fish", completionScript(*root, "fish"));

    const fs::path man = dir / "man1";
    fs::remove_all(man);
    fs::create_directories(man);
    write(man / (velmora::docs::pageName(*root) + ".1"), velmora::docs::programPage(*root, version));
    for (const Command* command : root->commands()) {
      if (command->hidden() || command->name() == "help") continue;
      write(man / (velmora::docs::pageName(*command) + ".1"), velmora::docs::commandPage(*command, version));
    }
  } catch (const velmora::support::Error& e) {
    std::cerr << "velmora-docs: " << e.message() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "velmora-docs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
