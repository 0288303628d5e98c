// The evaluation's commands on their own, without the replay tool.
#include <CLI/CLI.hpp>

#include "tools/eval/eval_commands.h"
#include "tools/stop_signal.h"

int main(int argc, char** argv)
{
    CLI::App app("Scores trackers and compares the library with its peers");
    app.require_subcommand(1);
    tkeval::RegisterEvalCommands(app);
    tktools::InstallStopHandlers();
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();  // the command said why
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return 0;
}
