// The multitrack command line: `replay`, `sample`, and with no arguments the
// demonstration (make ./sample/ if needed, replay it into ./out/).
#ifndef TK_TOOLS_MULTITRACK_CLI_H
#define TK_TOOLS_MULTITRACK_CLI_H

#include <functional>

#include <CLI/CLI.hpp>

#include "tools/replay.h"

namespace tktools {

// Adds further subcommands that run from their own CLI11 callbacks.
using ExtraCommands = std::function<void(CLI::App& app)>;

// Returns the process exit code (EXIT_OK, EXIT_FAILED, EXIT_USAGE, or
// 128 + the signal that stopped it).
int RunMultitrack(int argc, const char* const* argv, const ReplayEnvironment& environment,
                  const ExtraCommands& extra = ExtraCommands());

}  // namespace tktools

#endif  // TK_TOOLS_MULTITRACK_CLI_H
