#include "tools/eval/eval_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/eval/eval_csv.h"
#include "tools/eval/scorer.h"

namespace tkeval {
namespace {

struct ScoreArgs {
    std::string truth;
    std::string tracks;
    std::string box = "smooth";
    bool anyLabel = false;
};

int RunScore(const ScoreArgs& args)
{
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
    std::string error;
    if (!ReadGroundTruthCsv(args.truth, &truth, &error) ||
        !ReadTracksCsv(args.tracks, &tracks, &error)) {
        std::fprintf(stderr, "score: %s\n", error.c_str());
        return 1;
    }
    ScoreOptions options;
    options.box = args.box == "rect" ? BoxChoice::TRACKER : BoxChoice::SMOOTHED;
    options.matchLabelGroups = !args.anyLabel;
    SequenceScore score = ScoreSequence(truth, tracks, options);
    std::fputs(FormatSequenceScore(args.tracks, score).c_str(), stdout);
    return 0;
}

}  // namespace

void RegisterScoreCommand(CLI::App& app)
{
    auto args = std::make_shared<ScoreArgs>();
    CLI::App* command =
        app.add_subcommand("score",
                           "Score a tracks.csv against a groundtruth.csv: success AUC, "
                           "precision at 20 px, MOTA, ID switches, IDF1");
    command->add_option("--truth,-g", args->truth, "groundtruth.csv")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("--tracks,-t", args->tracks, "tracks.csv")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("--box", args->box, "box scored: smooth (the reported box) or rect")
        ->check(CLI::IsMember({"smooth", "rect"}));
    command->add_flag("--any-label", args->anyLabel,
                      "match tracks with objects of any label (default: heads with heads, "
                      "bodies with bodies)");
    command->callback([args]() {
        int code = RunScore(*args);
        if (code != 0) {
            throw CLI::RuntimeError(code);
        }
    });
}

void RegisterEvalCommands(CLI::App& app)
{
    RegisterScoreCommand(app);
}

}  // namespace tkeval
