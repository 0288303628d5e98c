/*
 * Defines the command line with CLI11 and turns the outcome into an exit code. The option helpers
 * bind each option to structures owned by RunMultitrack, so parsing fills them directly and the
 * dispatch after it reads them. Replay and sample run after the parse, while added commands run
 * during it from their own callbacks. With no command given, Demo makes the sample clip when
 * needed and goes through the same RunReplay as the replay command. Reports and error messages go
 * to the streams of the environment.
 */
#include "tools/multitrack_cli.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "multitracking/multitracking.h"
#include "tools/csv_input.h"
#include "tools/sample_clip.h"
#include "tools/stop_signal.h"

namespace tktools {
namespace {

// Both are relative paths, so the demo reads and writes under the directory the program is started
// in.
const char* const DEMO_SAMPLE = "sample";
const char* const DEMO_OUT = "out";

// Counts such as --max-frames: a whole number of 1 or more. Text that is no
// number is left to the option's own conversion, which says so.
const CLI::Validator AT_LEAST_ONE(
    [](std::string& text) {
        // errno is cleared first because strtoll sets it on overflow but never resets it; a stale
        // value would make a valid number look out of range.
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(text.c_str(), &end, 10);
        bool number = !text.empty() && *end == '\0' && errno == 0;
        // An empty string tells CLI11 the value is fine. "0" gets the message; "abc", "2.5" and
        // numbers too large for long long count as no number here and pass on to the conversion.
        return number && value < 1 ? "must be 1 or more, found " + text : std::string();
    },
    "N >= 1");

// CLI11 keeps references to the bound variables and writes them during the parse, so `options` and
// `noVideo` must outlive the app's parse call. Defaults shown in the help are captured here, so
// the structure must already hold them.
void AddReplayOptions(CLI::App* replay, ReplayOptions* options, bool* noVideo)
{
    replay
        ->add_option("video", options->video,
                     "Clip to replay: any video OpenCV reads (mp4, avi, y4m, ...) or an image "
                     "sequence pattern such as frames/%04d.png")
        ->required();
    replay->add_option("-o,--out", options->outFolder, "Output folder (created if missing)")
        ->capture_default_str();
    replay->add_option("-d,--detections", options->detections,
                       "Detections CSV: frame,label,left,top,width,height[,score]");
    replay->add_option("--mot-detections", options->motDetections,
                       "Detections in the MOTChallenge det.txt layout (frames from 1), all "
                       "given the label of --mot-label");
    replay->add_option("--mot-groundtruth", options->motGroundTruth,
                       "Ground truth in the MOTChallenge gt.txt layout, in place of --groundtruth");
    replay->add_option("--mot-label", options->motLabel,
                       "Label of the boxes of the MOTChallenge files: " +
                           tktools::PetLabelList(TkLabelKind::BODY, ", ") + " (bodies), " +
                           tktools::PetLabelList(TkLabelKind::HEAD, ", ") + " (heads)");
    replay->add_flag("--cat-faces", options->catFaces,
                     "Detect cat faces (label " + std::to_string(TK_LABEL_CAT_HEAD) +
                         ") with OpenCV's frontal cat-face cascade instead "
                         "of reading detections");
    replay
        ->add_option("--detect-every", options->detectEvery,
                     "With --cat-faces: run the detector on every N-th frame")
        ->capture_default_str()
        ->check(AT_LEAST_ONE);
    replay->add_option("--cascade", options->cascade,
                       "With --cat-faces: cascade XML file (default: opencv-data's "
                       "haarcascade_frontalcatface_extended.xml)");
    replay->add_option("--host-state", options->hostState,
                       "Camera state CSV: frame,streamType,zoomRatio,isZoomIn,motion0,motion1; a "
                       "row holds from its frame on (default: stream 0, zoom 1, no motion)");
    replay->add_option("--groundtruth", options->groundTruth,
                       "Ground truth CSV (frame,object_id,label,left,top,width,height): drawn in "
                       "the video and scored in summary.json");
    replay
        ->add_option("--video-name", options->videoName,
                     "File name of the annotated video in the output folder (.avi: MJPG, "
                     ".mp4: MPEG-4)")
        ->capture_default_str();
    // Kept in a flag of its own and applied after the parse, so --no-video wins over --video-name
    // in whichever order they are given.
    replay->add_flag("--no-video", *noVideo, "Write no annotated video");
    replay->add_option("--snapshot", options->snapshots,
                       "Also save annotated frame N as frame-NNNNNN.png (repeatable)");
    replay->add_option("--max-frames", options->maxFrames, "Replay at most N frames")
        ->check(AT_LEAST_ONE);
    replay->add_flag("-q,--quiet", options->quiet, "No progress bar and no closing summary line");
    AddControlOptions(replay, &options->control);
    // Both ends are included: 1 and 16 pass, while 0 and 17 fail the parse and end in EXIT_USAGE.
    replay
        ->add_option("--executor-threads", options->executorThreads,
                     "Threads that share each batch of the CPU executor")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    // These names must stay in step with the ones HostAccelerator compares against; a name added
    // in one place only is either refused here or fails when the accelerator is made.
    replay
        ->add_option("--executor", options->executor,
                     "Executor of the pixel work: cpu, or opencl (the first OpenCL device, or the "
                     "first whose name contains $MULTITRACK_OPENCL_DEVICE)")
        ->check(CLI::IsMember({"cpu", "opencl"}))
        ->capture_default_str();
}

// Frame count, size and rate have no validator here; MakeSample hands them to CheckSampleOptions
// once the parse is done.
void AddSampleOptions(CLI::App* sample, SampleOptions* options)
{
    sample->add_option("-o,--out", options->folder, "Folder for the sample")->capture_default_str();
    sample->add_option("--frames", options->frames, "Number of frames")->capture_default_str();
    sample->add_option("--width", options->width, "Frame width (even)")->capture_default_str();
    sample->add_option("--height", options->height, "Frame height (even)")->capture_default_str();
    sample->add_option("--fps", options->fps, "Frame rate")->capture_default_str();
    sample
        ->add_option("--detect-every", options->detectEvery,
                     "The simulated detector reports on every N-th frame")
        ->capture_default_str()
        ->check(AT_LEAST_ONE);
    sample->add_option("--seed", options->seed, "Seed of the simulated detector")
        ->capture_default_str();
}

// Refused options return EXIT_USAGE before WriteSample is called; a failure while writing gets a
// different code, so scripts can tell the two apart.
int MakeSample(const SampleOptions& options, const ReplayEnvironment& environment, bool quiet)
{
    std::string error;
    if (!CheckSampleOptions(options, &error)) {
        std::fprintf(environment.messages, "multitrack: error: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!WriteSample(options, &error)) {
        std::fprintf(environment.messages, "multitrack: error: %s\n", error.c_str());
        // A write may also fail because the user stopped it. The exit code then names the signal,
        // for example 130 for SIGINT (128 + 2), instead of a plain failure.
        return StopRequested() ? StopExitCode() : EXIT_FAILED;
    }
    if (!quiet) {
        std::fprintf(environment.report,
                     "sample of %d frames in %s/: clip.avi, groundtruth.csv, detections.csv, "
                     "hoststate.csv\n",
                     options.frames, options.folder.c_str());
    }
    return EXIT_OK;
}

int Demo(const ReplayEnvironment& environment)
{
    SampleOptions sample;
    sample.folder = DEMO_SAMPLE;
    // A sample that already counts as complete is replayed as it stands; otherwise it is made with
    // the default options, and a failure there ends the demo with the same code.
    if (!SampleComplete(sample.folder)) {
        int code = MakeSample(sample, environment, false);
        if (code != EXIT_OK) {
            return code;
        }
    }
    // Fields not set here keep their defaults, so the demo replays as the replay command would
    // with just these paths.
    ReplayOptions replay;
    replay.video = sample.folder + "/clip.avi";
    replay.detections = sample.folder + "/detections.csv";
    replay.hostState = sample.folder + "/hoststate.csv";
    replay.groundTruth = sample.folder + "/groundtruth.csv";
    replay.outFolder = DEMO_OUT;
    return RunReplay(replay, environment);
}

}  // namespace

int RunMultitrack(int argc, const char* const* argv, const ReplayEnvironment& environment,
                  const ExtraCommands& extra)
{
    CLI::App app(
        "Replays recorded clips and detector output through the pet tracking library.\n"
        "With no arguments: makes the sample clip in ./sample/ if needed and replays "
        "it into ./out/.",
        "multitrack");
    bool version = false;
    app.add_flag("--version", version, "Print the library version");
    // Zero must be allowed for the demo and for --version alone; the upper limit refuses two
    // commands in one call.
    app.require_subcommand(0, 1);

    ReplayOptions replayOptions;
    bool noVideo = false;
    CLI::App* replay = app.add_subcommand(
        "replay",
        "Replay a clip with its detections through the library; writes tracks.csv, "
        "an annotated video, summary.json and multitracking.log");
    AddReplayOptions(replay, &replayOptions, &noVideo);

    SampleOptions sampleOptions;
    bool sampleQuiet = false;
    CLI::App* sample = app.add_subcommand(
        "sample",
        "Render the deterministic sample clip from packaged pet photographs, with "
        "ground truth and simulated detections");
    AddSampleOptions(sample, &sampleOptions);
    sample->add_flag("-q,--quiet", sampleQuiet, "No closing line");

    // An empty std::function throws when called, and empty is the default argument. The call must
    // come before the parse, or the added commands would be unknown to it.
    if (extra) {
        extra(app);
    }

    // CLI11 prints to C++ streams, while the environment holds C FILE pointers, so the text is
    // collected here and passed on with fputs.
    std::ostringstream out;
    std::ostringstream err;
    // RuntimeError derives from ParseError, so its handler must come first; otherwise a failed
    // command would be reported as a usage error and lose its own exit code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // A subcommand that runs from its callback failed; it said why.
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as an exception, with code 0 and its text in `out`. Real
        // parse errors have other codes, which all become EXIT_USAGE.
        int code = app.exit(e, out, err);
        std::fputs(out.str().c_str(), environment.report);
        std::fputs(err.str().c_str(), environment.messages);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }
    // Tested ahead of the commands, so --version together with replay or sample prints the version
    // and runs neither.
    if (version) {
        std::fprintf(environment.report, "multitrack, tracking library %d.%d.%d\n",
                     MULTITRACKING_VERSION_MAJOR, MULTITRACKING_VERSION_MINOR,
                     MULTITRACKING_VERSION_PATCH);
        return EXIT_OK;
    }
    if (replay->parsed()) {
        // RunReplay receives no separate flag: the empty file name is what asks for no annotated
        // video.
        if (noVideo) {
            replayOptions.videoName.clear();
        }
        return RunReplay(replayOptions, environment);
    }
    if (sample->parsed()) {
        return MakeSample(sampleOptions, environment, sampleQuiet);
    }
    // Replay and sample are ruled out by now, so a parsed command here is an added one that
    // already ran. Without this return the demo would start after it.
    if (!app.get_subcommands().empty()) {
        return EXIT_OK;  // an added command ran from its callback
    }
    return Demo(environment);
}

}  // namespace tktools
