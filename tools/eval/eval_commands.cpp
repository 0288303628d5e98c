/*
 * Builds the score and report subcommands on a CLI11 application. Registering only declares
 * options bound to the fields of a shared struct; the work starts in the command's callback, once
 * the command line is parsed, and a nonzero result leaves it as CLI::RuntimeError carrying the
 * exit code. Scoring reads truth and tracks from either of two file layouts into the same entry
 * types, drops truth past the clip's end, scores the rest and prints to stdout, with warnings and
 * errors on stderr. A stop request is looked at after reading and again after scoring.
 */
#include "tools/eval/eval_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/eval/eval_clips.h"
#include "tools/eval/eval_csv.h"
#include "tools/eval/eval_report.h"
#include "tools/eval/scorer.h"
#include "tools/mot_format.h"
#include "tools/stop_signal.h"

namespace tkeval {
namespace {

// Each side comes from one of two paths while the other stays empty, and the code below tells from
// the empty path which layout to read. The parser refuses both paths of one side together.
struct ScoreArgs {
    std::string truth;
    std::string tracks;
    std::string motTruth;
    std::string motTracks;
    int32_t motLabel = 0;
    std::string box = "smooth";
    bool anyLabel = false;
    int32_t frames = 0;  // frames of the clip; 0: from the replay's summary.json, if any
};

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

Box MotBox(const tktools::MotRow& row)
{
    return Box{row.left, row.top, row.width, row.height};
}

// Ground truth and tracks from MOTChallenge files; their boxes all take
// `label`, since the layout has no pet classes.
bool ReadMotTruth(const std::string& path, int32_t label, std::vector<GtEntry>* truth,
                  std::string* error)
{
    // Rows go into a local list first, so `truth` is untouched when the file cannot be read. The
    // loop then appends without clearing, unlike the CSV readers; RunScore passes in an empty
    // list.
    std::vector<tktools::MotRow> rows;
    if (!tktools::ReadMotFile(path, tktools::MotFile::GROUND_TRUTH, &rows, error)) {
        return false;
    }
    for (const tktools::MotRow& row : rows) {
        truth->push_back(GtEntry{row.frame, row.id, label, MotBox(row)});
    }
    return true;
}

bool ReadMotTracks(const std::string& path, int32_t label, std::vector<TrackEntry>* tracks,
                   std::string* error)
{
    std::vector<tktools::MotRow> rows;
    if (!tktools::ReadMotFile(path, tktools::MotFile::RESULT, &rows, error)) {
        return false;
    }
    for (const tktools::MotRow& row : rows) {
        TrackEntry entry;
        entry.frame = row.frame;
        entry.trackId = row.id;
        entry.label = label;
        entry.rect = MotBox(row);
        // The layout holds one box per row, so both fields get it and --box makes no difference to
        // tracks read here.
        entry.smooth = MotBox(row);
        entry.confidence = static_cast<float>(row.conf);
        tracks->push_back(entry);
    }
    return true;
}

// The two sides choose their layout separately, so MOTChallenge truth can be scored against a
// tracks.csv and the other way round. Tracks are read only after the truth was, which leaves
// `error` with the first failure.
bool ReadScoreInputs(const ScoreArgs& args, std::vector<GtEntry>* truth,
                     std::vector<TrackEntry>* tracks, std::string* error)
{
    bool truthRead = args.motTruth.empty()
                         ? ReadGroundTruthCsv(args.truth, truth, error)
                         : ReadMotTruth(args.motTruth, args.motLabel, truth, error);
    return truthRead &&
           (args.motTracks.empty() ? ReadTracksCsv(args.tracks, tracks, error)
                                   : ReadMotTracks(args.motTracks, args.motLabel, tracks, error));
}

// The frame count of the replay that wrote `tracksPath`, from the
// summary.json beside it when that summary lists the file; 0 when unknown.
int32_t ReplayFrames(const std::string& tracksPath)
{
    // "runs/a/tracks.csv" splits into the folder "runs/a" and the name "tracks.csv"; a path
    // without a slash is looked up in ".".
    const size_t slash = tracksPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : tracksPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? tracksPath : tracksPath.substr(slash + 1);
    // A missing summary needs no branch of its own: the text stays empty, the key is not found and
    // the result is 0.
    std::ifstream in(folder + "/summary.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string summary = text.str();
    // The line break and exactly two spaces pin the key to the outer level of an indented JSON
    // file; a "frames" nested deeper has more spaces before it and does not match.
    const std::string key = "\n  \"frames\": ";
    const size_t at = summary.find(key);
    // The quotes around the name keep "tracks.csv" from matching inside "old_tracks.csv".
    if (at == std::string::npos || summary.find("\"" + name + "\"") == std::string::npos) {
        return 0;
    }
    // strtol stops at the first character after the digits and gives 0 for text without a number,
    // which the range check also turns into unknown.
    const long frames = std::strtol(summary.c_str() + at + key.size(), nullptr, 10);
    return frames > 0 && frames <= INT32_MAX ? static_cast<int32_t>(frames) : 0;
}

// Truth past the end of the clip is left out (with a warning); none left,
// or none to begin with, is an error.
bool CheckTruth(const ScoreArgs& args, std::vector<GtEntry>* truth, std::string* error)
{
    const std::string truthPath = args.truth.empty() ? args.motTruth : args.truth;
    // Tested before any trimming, so that a file without rows and a file whose rows all lie too
    // late get different messages.
    if (truth->empty()) {
        *error = truthPath + ": no ground-truth rows, so there is nothing to score against";
        return false;
    }
    const int32_t frames = args.frames > 0
                               ? args.frames
                               : ReplayFrames(args.tracks.empty() ? args.motTracks : args.tracks);
    // Without a known length there is nothing to trim against, so the whole truth counts.
    if (frames <= 0) {
        return true;
    }
    const size_t dropped = DropTruthPastClip(frames, truth);
    // Frames count from 0: a clip of 120 frames ends with frame 119, hence frames - 1 in both
    // messages.
    if (dropped > 0) {
        std::fprintf(stderr,
                     "score: warning: %s: %zu ground-truth rows name frames after the clip's "
                     "last frame (%d) and are left out\n",
                     truthPath.c_str(), dropped, frames - 1);
    }
    if (truth->empty()) {
        *error = truthPath + ": every ground-truth row lies after the clip's last frame (" +
                 std::to_string(frames - 1) + ")";
        return false;
    }
    return true;
}

// Nothing of the score is printed once a stop was asked for.
int Interrupted()
{
    std::fprintf(stderr, "score: %s; no score was written\n", tktools::StopReason());
    return tktools::StopExitCode();
}

int RunScore(const ScoreArgs& args)
{
    const bool mot = !args.motTruth.empty() || !args.motTracks.empty();
    // The label is needed as soon as one side is a MOTChallenge file, since it is given to the
    // boxes read from it; with two CSV files --mot-label is ignored.
    if (mot && !TkIsPetLabel(args.motLabel)) {
        std::fprintf(stderr, "score: MOTChallenge files have no pet classes: give --mot-label %s\n",
                     tktools::PetLabelList(" or ").c_str());
        return EXIT_USAGE;
    }
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
    std::string error;
    // The && keeps CheckTruth away from input that failed to load, where an empty truth list would
    // replace the reader's message with its own.
    const bool read =
        ReadScoreInputs(args, &truth, &tracks, &error) && CheckTruth(args, &truth, &error);
    // Asked before `read`, so a stop during reading ends in the stop's message and exit code, not
    // in an error about the file.
    if (tktools::StopRequested()) {
        return Interrupted();
    }
    if (!read) {
        std::fprintf(stderr, "score: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    for (const std::string& warning : ScoreInputWarnings(truth, tracks)) {
        std::fprintf(stderr, "score: warning: %s\n", warning.c_str());
    }
    ScoreOptions options;
    // The parser admits only "smooth" and "rect", so whatever is not "rect" is the smoothed box.
    options.box = args.box == "rect" ? BoxChoice::TRACKER : BoxChoice::SMOOTHED;
    options.matchLabelGroups = !args.anyLabel;
    // Handed over as a function so that scoring can ask while it runs; the check after the call
    // then discards the result.
    options.stopRequested = tktools::StopRequested;
    SequenceScore score = ScoreSequence(truth, tracks, options);
    if (tktools::StopRequested()) {
        return Interrupted();
    }
    std::fputs(
        FormatSequenceScore(args.tracks.empty() ? args.motTracks : args.tracks, score).c_str(),
        stdout);
    return 0;
}

}  // namespace

void RegisterScoreCommand(CLI::App& app)
{
    // The options write into the struct by reference and the callback runs after this function has
    // returned, so the callback's copy of the shared pointer is what keeps the fields alive until
    // then.
    auto args = std::make_shared<ScoreArgs>();
    CLI::App* command =
        app.add_subcommand("score",
                           "Score a tracks.csv against a groundtruth.csv: success AUC, "
                           "precision at 20 px, MOTA, ID switches, IDF1");
    CLI::Option* truth =
        command->add_option("--truth,-g", args->truth, "groundtruth.csv")->check(CLI::ExistingFile);
    CLI::Option* motTruth =
        command->add_option("--mot-truth", args->motTruth, "or ground truth in MOTChallenge gt.txt")
            ->check(CLI::ExistingFile);
    CLI::Option* tracks =
        command->add_option("--tracks,-t", args->tracks, "tracks.csv")->check(CLI::ExistingFile);
    CLI::Option* motTracks =
        command
            ->add_option("--mot-tracks", args->motTracks,
                         "or tracks in a MOTChallenge result file (the replay's tracks_mot.txt)")
            ->check(CLI::ExistingFile);
    // CLI11 makes an exclusion mutual, so naming it on one option of each pair is enough.
    truth->excludes(motTruth);
    tracks->excludes(motTracks);
    command->add_option(
        "--mot-label", args->motLabel,
        "label of the MOTChallenge boxes: " + tktools::PetLabelList(TkLabelKind::BODY, ", ") +
            " (bodies), " + tktools::PetLabelList(TkLabelKind::HEAD, ", ") + " (heads)");
    // Neither option of a pair can be marked as required, since the other may stand in for it, so
    // the counts are checked here. With --truth alone the sums are 1 and 0, and the command line
    // is refused.
    command->callback([args, truth, motTruth, tracks, motTracks]() {
        if (truth->count() + motTruth->count() == 0 || tracks->count() + motTracks->count() == 0) {
            throw CLI::RequiredError(
                "score needs --truth or --mot-truth, and --tracks or "
                "--mot-tracks");
        }
        int code = RunScore(*args);
        if (code != 0) {
            throw CLI::RuntimeError(code);
        }
    });
    // Declared after the callback yet filled before it runs, since the callback is only called
    // during parsing.
    command->add_option("--box", args->box, "box scored: smooth (the reported box) or rect")
        ->check(CLI::IsMember({"smooth", "rect"}));
    // The lower bound of 1 leaves 0 free to mean that the option was not given.
    command
        ->add_option("--frames", args->frames,
                     "frames of the clip: truth rows after it are left out, with a warning "
                     "(default: the frame count in the replay's summary.json beside the tracks)")
        ->check(CLI::Range(1, INT32_MAX));
    command->add_flag("--any-label", args->anyLabel,
                      "match tracks with objects of any label (default: heads with heads, "
                      "bodies with bodies)");
}

void RegisterReportCommand(CLI::App& app)
{
    auto options = std::make_shared<ReportOptions>();
    CLI::App* command = app.add_subcommand(
        "report",
        "Run the library and its peers (OpenCV KCF and CSRT, a detector-only baseline) on the "
        "generated clips and the real footage; write report.md and PNG plots");
    // capture_default_str copies the field's present value into the help text, so the default is
    // set in ReportOptions alone.
    command->add_option("--out,-o", options->outFolder, "folder of report.md and the plots")
        ->capture_default_str();
    command
        ->add_option("--work,-w", options->workFolder,
                     "folder of the per-sequence truth, detections, tracks and timings")
        ->capture_default_str();
    // The accepted names come from the clip list itself, so a clip added to StandardClips can be
    // chosen here without another change.
    std::vector<std::string> clipNames;
    for (const ClipScript& clip : StandardClips()) {
        clipNames.push_back(clip.name);
    }
    command->add_option("--clips", options->clips, "generated clips to run (default: all)")
        ->delimiter(',')
        ->check(CLI::IsMember(clipNames));
    // The delimiter lets one argument hold several values, each checked by itself: "every,gaps"
    // gives two entries.
    command->add_option("--schedules", options->schedules, "detector schedules (default: all)")
        ->delimiter(',')
        ->check(CLI::IsMember({"every", "third", "gaps"}));
    command->add_option("--trackers", options->trackers, "trackers to run (default: all)")
        ->delimiter(',')
        ->check(CLI::IsMember({"ours", "kcf-first", "kcf-restart", "csrt-first", "csrt-restart",
                               "sort", "detector-hold"}));
    command->add_option("--frames", options->frames, "cut every generated clip to N frames")
        ->check(CLI::PositiveNumber);
    // The leading ! makes this a negative flag: --no-footage stores false in `footage`, and
    // without it the field keeps its default. --no-ablation and --no-timing work the same way.
    command->add_flag("!--no-footage", options->footage,
                      "leave the real footage out (without it, a report that cannot have the "
                      "footage fails)");
    command->add_option("--footage-video", options->footageVideo,
                        "the real clip (default: forensics-samples-files' dog clip)");
    command->add_option("--footage-detections", options->footageDetections,
                        "detections of every frame of the real clip, at --footage-width "
                        "(default: made with the node script)");
    command->add_option("--node-script", options->nodeScript,
                        "the body detector (default: scripts/bodies/detect_bodies.js)");
    command
        ->add_option("--footage-width", options->footageWidth, "width the real clip is scaled to")
        ->check(CLI::Range(64, 4096))
        ->capture_default_str();
    command->add_flag("!--no-ablation", options->ablation,
                      "with a control file given, do not also run the library with each of its "
                      "changed items alone on the defaults");
    command->add_flag("!--no-timing", options->timingSweep,
                      "leave out the clips made for the cost curves");
    command->add_option("--revision", options->revision,
                        "source revision to name in the report (default: asks git)");
    command->add_flag("--write-clips", options->writeClips,
                      "also write every generated clip as clip.avi into the work folder");
    command->add_flag("--quiet,-q", options->quiet, "no progress lines");
    tktools::AddControlOptions(command, &options->control);
    command->callback([options]() {
        int code = RunReport(*options);
        if (code != 0) {
            throw CLI::RuntimeError(code);
        }
    });
}

void RegisterEvalCommands(CLI::App& app)
{
    RegisterScoreCommand(app);
    RegisterReportCommand(app);
}

}  // namespace tkeval
