// `multitrack check-executor PLUGIN.so`: whether a port of the accelerator
// executor meets docs/executor-contract.md. Every case (and the clip run)
// runs in a child process with a time limit, so a crash or a hang fails
// that case only.
#ifndef TK_CONFORMANCE_CHECK_EXECUTOR_H
#define TK_CONFORMANCE_CHECK_EXECUTOR_H

#include <CLI/CLI.hpp>

#include "tools/tracking_api.h"

namespace tkconformance {

// Adds the check-executor subcommand; `api` is the library the clip mode
// drives.
void RegisterCheckExecutorCommand(CLI::App& app, const tktools::TrackingApi& api);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_CHECK_EXECUTOR_H
