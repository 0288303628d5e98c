// multitrack: replays recorded clips and detector output through
// libmultitracking.so. See tools/README.md.
#include <cstdio>

#include "multitracking/multitracking.h"
#include "tools/conformance/check_executor.h"
#include "tools/host_accelerator.h"
#include "tools/multitrack_cli.h"
#include "tools/stop_signal.h"
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_commands.h"
#endif

int main(int argc, char** argv)
{
    tktools::ReplayEnvironment environment;
    environment.api = tktools::LinkedApi();
    environment.accelerator = tktools::HostAccelerator;
    // Installed before any command runs, because the sample command asks StopRequested after a
    // failed write to choose its exit code.
    tktools::InstallStopHandlers();
    // Captures `environment` by reference, which holds because RunMultitrack calls the function
    // before it returns, while main's local is still alive.
    tktools::ExtraCommands extra = [&environment](CLI::App& app) {
        tkconformance::RegisterCheckExecutorCommand(app, environment.api);
#if defined(MULTITRACK_HAVE_EVAL)
        tkeval::RegisterEvalCommands(app);
#endif
    };
    return tktools::RunMultitrack(argc, argv, environment, extra);
}
