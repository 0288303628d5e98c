// The evaluation's subcommands, for any CLI11 application:
//   score   scores a tracks.csv against a groundtruth.csv
//   report  runs the library and its peers on the evaluation clips and
//           writes the Markdown report with its plots
#ifndef TK_EVAL_EVAL_COMMANDS_H
#define TK_EVAL_EVAL_COMMANDS_H

#include <CLI/CLI.hpp>

namespace tkeval {

void RegisterScoreCommand(CLI::App& app);
void RegisterReportCommand(CLI::App& app);

// Both of the above.
void RegisterEvalCommands(CLI::App& app);

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_COMMANDS_H
