// The evaluation's commands on their own, without the replay tool.
#include <CLI/CLI.hpp>

#include "tools/eval/eval_commands.h"

int main(int argc, char** argv)
{
    CLI::App app("Scores trackers and compares the library with its peers");
    app.require_subcommand(1);
    tkeval::RegisterEvalCommands(app);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
