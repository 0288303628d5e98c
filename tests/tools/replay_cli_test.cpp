// The multitrack binary end to end, run as a user runs it: a generated clip
// through libmultitracking.so into tracks.csv, the annotated video and
// summary.json; and every bad input refused with a message and an exit code,
// leaving no half-written output behind.
#if defined(MULTITRACK_HAVE_TOOLS) && defined(MULTITRACK_TOOLS_HAVE_HOST)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "support/tool_run.h"
#include "test_support/capture_sink.h"
#include "tools/csv_input.h"
#include "tools/frame_convert.h"
#include "tools/host_accelerator.h"
#include "tools/host_loop.h"
#include "tools/mot_format.h"
#include "tools/output_files.h"
#include "tools/sample_clip.h"
#if defined(MULTITRACK_TOOLS_HAVE_OPENCL)
#include "host/opencl/opencl_kel_executor.h"
#endif
#include "tools/track_log.h"

namespace {

using tktest::Quote;
using tktest::ReadAll;
using tktest::Tool;
using tktest::ToolRun;

// True for folders as well as files. Any failure of stat, not just an absent path, reads as false.
bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Returns an empty list both for an empty folder and for one that cannot be opened, so the checks
// for leftover output accept either. Names starting with a dot are included, which matters because
// the temporary files are called .partial-something. The order is whatever readdir gives.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

// Returns an empty folder at a fixed temporary path. Removing it first keeps results of an earlier
// run from satisfying a check in this one. The path goes through a shell command, hence the
// quoting.
std::string Fresh(const std::string& name)
{
    std::string path = tktest::TempPath(name);
    std::string ignored;
    std::system(("rm -rf " + Quote(path)).c_str());
    tktools::MakeFolders(path, &ignored);
    return path;
}

// One line of tracks.csv: the frame number, which TKTrackRslt does not carry, and the entry parsed
// from the remaining columns.
struct Row {
    int32_t frame;
    TKTrackRslt entry;
};

// Returns the header without its newline, so callers add one before comparing it with
// TRACKS_HEADER. A line that does not parse is recorded as a failure but still added, which keeps
// the row indexes in step with the lines of the file.
std::vector<Row> ReadTracks(const std::string& path, std::string* header)
{
    std::ifstream in(path);
    std::vector<Row> rows;
    std::string line;
    std::getline(in, *header);
    while (std::getline(in, line)) {
        Row row{};
        EXPECT_TRUE(tktools::ParseTrackRow(line, &row.frame, &row.entry)) << line;
        rows.push_back(row);
    }
    return rows;
}

// Prepares what the end-to-end tests share: a generated sample clip with its CSV files, and for
// each test a control file that enables the library. SetUpTestSuite records the outcome of making
// the sample in sMade, and SetUp turns that into a skip, a failure or a go.
class ReplayCli : public ::testing::Test {
protected:
    // Frames count from 0, so the last one is 35, the number the tests look for in the tool's
    // messages.
    static constexpr int32_t FRAMES = 36;
    static constexpr int32_t WIDTH = 320;
    static constexpr int32_t HEIGHT = 240;

    // Every test runs in a process of its own; they share one sample, made
    // once per build of the tool. The control-file lock runs them one at a
    // time, so the shared folder sees one writer.
    static void SetUpTestSuite()
    {
        sSample = tktest::TempPath("tools_e2e_sample");
        const std::vector<std::string> args = {"sample",
                                               "--out",
                                               sSample,
                                               "--frames",
                                               std::to_string(FRAMES),
                                               "--width",
                                               std::to_string(WIDTH),
                                               "--height",
                                               std::to_string(HEIGHT),
                                               "--detect-every",
                                               "2",
                                               "-q"};
        // The stamp joins the tool's size and time with every argument, so changing FRAMES or the
        // picture size here also leads to a new sample.
        std::string stamp = ToolStamp();
        for (const std::string& arg : args) {
            stamp += " " + arg;
        }
        const std::string stampPath = sSample + "/made-by.txt";
        // Both conditions are needed: the stamp says which tool and arguments made the sample,
        // SampleComplete that it is complete. A reused sample sets code 0, so SetUp treats it like
        // one just made.
        if (tktools::SampleComplete(sSample) && ReadAll(stampPath) == stamp) {
            sMade = ToolRun{0, "", ""};
            return;
        }
        // Empties the folder, stamp included, before the tool runs, so a failed attempt cannot
        // pass as finished under the stamp of an earlier one.
        Fresh("tools_e2e_sample");
        sMade = Tool(args);
        if (sMade.code == 0) {
            // Written last and only on success. A run that stops earlier leaves no stamp, and the
            // next one makes the sample again.
            tktest::WriteFile(stampPath, stamp);
        }
    }

    // The tool's size and modification time: a rebuilt tool makes a new sample.
    static std::string ToolStamp()
    {
        struct stat info {};
        if (stat(MULTITRACK_TOOL_BINARY, &info) != 0) {
            return std::string();
        }
        // The nanoseconds tell apart two builds that finished within the same second.
        return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    }

    void SetUp() override
    {
        if (!tktest::ScopedControlFile::Writable()) {
            GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
        }
        // A tool that reports something it cannot find skips the test, since the machine lacks an
        // ingredient of the sample. Any other non-zero code is a failure, caught by the assertion
        // that follows.
        if (sMade.code != 0 && sMade.err.find("cannot find") != std::string::npos) {
            GTEST_SKIP() << sMade.err;
        }
        ASSERT_EQ(sMade.code, 0) << sMade.err;
        // Created after the skip checks, so a skipped test does not touch the control file. The
        // fixture owns it, and it lasts until the test body and TearDown are done.
        mControl = std::make_unique<tktest::ScopedControlFile>(tktest::ENABLING_CONFIG);
    }

    static std::string Clip() { return sSample + "/clip.avi"; }
    static std::string Detections() { return sSample + "/detections.csv"; }
    static std::string HostStateFile() { return sSample + "/hoststate.csv"; }

    static std::string sSample;
    static ToolRun sMade;
    std::unique_ptr<tktest::ScopedControlFile> mControl;
};

std::string ReplayCli::sSample;
ToolRun ReplayCli::sMade;

// What the library puts out for the clip, driven in this process through the
// same host loop: the reference the tool's tracks.csv must reproduce.
std::vector<TKTrackInfo> LibraryRecords(const std::string& clip, const std::string& detections,
                                        const std::string& hostState)
{
    std::vector<TKTrackInfo> records;
    tktools::DetectionTable table;
    tktools::HostStateTable states;
    std::string error;
    EXPECT_TRUE(tktools::ReadDetections(detections, &table, &error)) << error;
    EXPECT_TRUE(tktools::ReadHostState(hostState, &states, &error)) << error;
    cv::VideoCapture capture(clip);
    cv::Mat frame;
    // The first frame is read ahead of the loop because the accelerator needs the picture size
    // before the library is opened.
    if (!capture.read(frame)) {
        ADD_FAILURE() << "cannot read " << clip;
        return records;
    }
    xq::log::CaptureSink quiet;
    tktools::TrackingApi api = tktools::LinkedApi();
    tktools::Accelerator accelerator;
    EXPECT_TRUE(tktools::CpuAccelerator(frame.cols, frame.rows, &accelerator, &error)) << error;
    tktools::HostLoop loop(api, nullptr);
    loop.SetAccelerator(accelerator.attach, accelerator.executor);
    EXPECT_TRUE(loop.Open(&error)) << error;
    std::vector<uint8_t> yuv;
    // Frame 0 is already in hand, so each pass handles the current frame and reads the next one at
    // the end. The frame number in i is also the key into the detection and host-state tables.
    for (int32_t i = 0; !frame.empty(); ++i) {
        tktools::HostState state = states.At(i);
        // The chroma layout follows the stream type of this very frame, so the state has to be
        // looked up before the conversion.
        tktools::BgrToYuv420(frame, tktools::UsesNv12(state.streamType), &yuv);
        int32_t dropped = 0;
        OdInfo od = tktools::OdInfoForFrame(table, i, &dropped);
        TKTrackInfo result{};
        tktools::FrameCost cost;
        loop.RunFrame(yuv.data(), frame.cols, frame.rows, od, state, &result, &cost);
        // One record per decoded frame, whatever RunFrame returned, so records[i] belongs to frame
        // i and the caller can compare the size with FRAMES.
        records.push_back(result);
        if (!capture.read(frame)) {
            break;
        }
    }
    loop.Close();
    return records;
}

// Runs the tool once and checks its outputs against each other and against LibraryRecords, which
// drives the same clip in this process. The counts gathered from tracks.csv are used again for
// summary.json at the end.
TEST_F(ReplayCli, ReplaysTheClipIntoConsistentOutputs)
{
    std::string out = Fresh("tools_e2e_out");
    ToolRun run = Tool({"replay", Clip(), "-d", Detections(), "--host-state", HostStateFile(), "-o",
                        out, "--snapshot", "10", "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("DiVirededo"), std::string::npos)
        << "the library's log must not reach the terminal:\n"
        << run.err;
    // The counterpart of the check on stderr: the library's lines must have gone to the log file,
    // not just have disappeared.
    EXPECT_NE(ReadAll(out + "/multitracking.log").find("Create TKAlgo Version is: 2.0.0"),
              std::string::npos);
    // A finished run has given its outputs their final names, so a name with .partial in it means
    // one was not completed.
    for (const std::string& name : FolderEntries(out)) {
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    }

    // tracks.csv: one row per reported entry, ids stable, each id's rows in
    // consecutive frames while it is tracked.
    std::string header;
    std::vector<Row> rows = ReadTracks(out + "/tracks.csv", &header);
    EXPECT_EQ(header + "\n", tktools::TRACKS_HEADER);
    ASSERT_FALSE(rows.empty()) << "the sample must produce tracks";
    std::map<uint32_t, Row> lastOf;
    std::set<std::pair<int32_t, uint32_t>> seen;
    int32_t previousFrame = 0;
    // Needs the rows in file order, since lastOf holds the latest row of each id. An id seen in
    // frames 3, 4 and 6 fails at 6, because the frame after 4 must be 5.
    for (const Row& row : rows) {
        EXPECT_GE(row.frame, previousFrame) << "rows in frame order";
        previousFrame = row.frame;
        EXPECT_GT(row.entry.trackId, 0u);
        // insert reports false when the pair of frame and id is already in the set, which means
        // the id was written twice for one frame.
        EXPECT_TRUE(seen.insert({row.frame, row.entry.trackId}).second)
            << "id " << row.entry.trackId << " twice in frame " << row.frame;
        auto last = lastOf.find(row.entry.trackId);
        if (last != lastOf.end()) {
            EXPECT_EQ(row.frame, last->second.frame + 1)
                << "id " << row.entry.trackId << " left and came back";
            EXPECT_EQ(row.entry.label, last->second.entry.label) << "an id keeps its label";
        }
        // Overwritten on each sighting, so at the end the map has one entry per id, and its size
        // is the number summary.json must give as ids.
        lastOf[row.entry.trackId] = row;
    }

    // The same rows as the library's own records for this clip.
    std::vector<TKTrackInfo> records = LibraryRecords(Clip(), Detections(), HostStateFile());
    ASSERT_EQ(records.size(), static_cast<size_t>(FRAMES));
    size_t next = 0;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
        // next runs on across frames while i starts again in each. If frames 0, 1 and 2 report 0,
        // 2 and 3 entries, those of frame 2 are rows 2, 3 and 4. The ASSERT_LT stops the walk
        // before it reads past the rows.
        for (int32_t i = 0; i < records[frame].num; ++i, ++next) {
            ASSERT_LT(next, rows.size()) << "frame " << frame;
            const TKTrackRslt& want = records[frame].rslt[i];
            const TKTrackRslt& got = rows[next].entry;
            EXPECT_EQ(rows[next].frame, frame);
            EXPECT_EQ(got.trackId, want.trackId);
            EXPECT_EQ(got.label, want.label);
            EXPECT_EQ(std::memcmp(&got.rect, &want.rect, sizeof(TKRect)), 0) << "frame " << frame;
            EXPECT_EQ(std::memcmp(&got.smoothRect, &want.smoothRect, sizeof(TKRect)), 0);
            EXPECT_EQ(got.trackType, want.trackType);
            // The confidence has been through decimal text, so it is compared with a tolerance,
            // unlike the integers around it.
            EXPECT_NEAR(got.confidence, want.confidence, 1e-6);
            EXPECT_EQ(got.frameCnt, want.frameCnt);
            EXPECT_EQ(got.isNearBorder, want.isNearBorder);
            EXPECT_EQ(got.isLowConfidence, want.isLowConfidence);
        }
    }
    // The walk above notices rows that are lacking; this check notices rows the library did not
    // report.
    EXPECT_EQ(next, rows.size());

    // A playable video with every frame, and the snapshot.
    cv::VideoCapture video(out + "/annotated.avi");
    ASSERT_TRUE(video.isOpened());
    int32_t decoded = 0;
    cv::Mat frame;
    // Counts the frames by decoding them, which proves that each can be played, and does not rely
    // on the number in the container's header.
    while (video.read(frame)) {
        EXPECT_EQ(frame.cols, WIDTH);
        EXPECT_EQ(frame.rows, HEIGHT);
        ++decoded;
    }
    EXPECT_EQ(decoded, FRAMES);
    // imread returns an empty image when it cannot read the file, so the size checks also fail for
    // an absent or damaged snapshot.
    cv::Mat snapshot = cv::imread(out + "/frame-000010.png");
    EXPECT_EQ(snapshot.cols, WIDTH);
    EXPECT_EQ(snapshot.rows, HEIGHT);

    std::string summary = ReadAll(out + "/summary.json");
    // The comma is part of the text searched for, so 36 does not match a longer number such as
    // 360.
    EXPECT_NE(summary.find("\"frames\": " + std::to_string(FRAMES) + ","), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"ids\": " + std::to_string(lastOf.size()) + ","), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"rows\": " + std::to_string(rows.size()) + ","), std::string::npos);
    EXPECT_NE(summary.find("\"executor_share\": "), std::string::npos);
    EXPECT_NE(summary.find("\"outputs\": [\"tracks.csv\", \"tracks_mot.txt\", \"detections.csv\", "
                           "\"annotated.avi\", "
                           "\"multitracking.log\", \"frame-000010.png\", \"summary.json\"]"),
              std::string::npos)
        << summary;
}

// `score` refuses what replay --groundtruth refuses, and warns about what
// still scores but is likely a mistake.
TEST_F(ReplayCli, ScoreRefusesBoxesOfNoSizeAndWarnsAboutDoubtfulTruth)
{
    std::string out = Fresh("tools_score");
    ToolRun replay = Tool({"replay", Clip(), "-d", Detections(), "-o", out, "--no-video", "-q"});
    ASSERT_EQ(replay.code, 0) << replay.err;
    const std::string tracks = out + "/tracks.csv";
    const std::string header = "frame,object_id,label,left,top,width,height\n";
    struct Case {
        const char* name;
        std::string truth;
        int code;
        const char* message;
    } const cases[] = {
        {"zero_width", header + "0,1,22,10,10,0,10\n", 1,
         "truth_zero_width.csv:2: width and height must be above 0"},
        {"empty", header + "# nothing labelled\n", 1, "no ground-truth rows"},
        {"all_past_the_clip", header + "36,1,22,10,10,20,20\n", 1,
         "every ground-truth row lies after the clip's last frame (35)"},
        {"doubtful",
         header + "0,1,22,10,10,20,20\n0,1,23,12,10,20,20\n5,2,7,1,1,5,5\n" +
             "40,1,22,10,10,20,20\n",
         0, "score: warning: "},
    };
    for (const Case& c : cases) {
        std::string truth =
            tktest::WriteFile(tktest::TempPath(std::string("truth_") + c.name + ".csv"), c.truth);
        ToolRun run = Tool({"score", "-g", truth, "-t", tracks});
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // Uses the file the loop above wrote for its last case, so this part has to stay after the
    // loop.
    std::string doubtful = tktest::TempPath("truth_doubtful.csv");
    // The table checks only that some warning appears. This run looks for each of the three
    // warnings by its own text.
    ToolRun run = Tool({"score", "-g", doubtful, "-t", tracks});
    EXPECT_NE(run.err.find("1 ground-truth rows repeat"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("labels other than 2, 3, 22 and 23 (7; first in frame 5)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 ground-truth rows name frames after the clip's last frame (35)"),
              std::string::npos)
        << run.err;
    // Without summary.json beside the tracks, --frames gives the clip's length.
    std::string alone = tktest::WriteFile(tktest::TempPath("tracks_alone.csv"), ReadAll(tracks));
    // With the length of the clip unknown, the row for frame 40 cannot be called late, so that
    // warning has to be absent.
    run = Tool({"score", "-g", doubtful, "-t", alone});
    EXPECT_EQ(run.err.find("after the clip"), std::string::npos) << run.err;
    // Five frames make 4 the last one, so the rows for frames 5 and 40 both lie after it and the
    // count rises from 1 to 2.
    run = Tool({"score", "-g", doubtful, "-t", alone, "--frames", "5"});
    EXPECT_NE(run.err.find("2 ground-truth rows name frames after the clip's last frame (4)"),
              std::string::npos)
        << run.err;
    std::string flat = tktest::WriteFile(tktest::TempPath("tracks_flat.csv"),
                                         "frame,track_id,label,left,top,width,height\n"
                                         "0,1,22,10,10,20,0\n");
    run = Tool({"score", "-g", doubtful, "-t", flat});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("tracks_flat.csv:2: width and height must be above 0"),
              std::string::npos)
        << run.err;
}

// One detections file triggers three warnings, and none of them may fail the run: 12 boxes on
// frame 0 where 10 are taken, a label 7 that is no pet label, and a row for frame 900 of a clip
// that ends at 35.
TEST_F(ReplayCli, ExtraAndForeignDetectionsAreWarnedAboutAndCounted)
{
    std::string dets = "frame,label,left,top,width,height\n";
    // Two more than the library takes, so the expected number of dropped boxes is 12 - 10 = 2. The
    // label is a valid one, which keeps this warning apart from the one about label 7.
    for (int i = 0; i < 12; ++i) {
        dets += "0,22," + std::to_string(10 * i) + ",10,20,20\n";
    }
    dets += "2,7,5,5,30,30\n";
    dets += "900,22,5,5,30,30\n";
    std::string file = tktest::WriteFile(tktest::TempPath("tools_many.csv"), dets);
    std::string out = Fresh("tools_e2e_many");
    ToolRun run = Tool({"replay", Clip(), "-d", file, "-o", out, "--no-video", "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("frame 0 has 12 detections; the library takes 10, the last 2 were "
                           "dropped"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("label 7 is not a pet label"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 detections name frames after the last frame (35)"), std::string::npos)
        << run.err;
    std::string summary = ReadAll(out + "/summary.json");
    EXPECT_NE(summary.find("\"dropped_over_10\": 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"non_pet_labels\": 1"), std::string::npos) << summary;
    EXPECT_FALSE(Exists(out + "/annotated.avi"));
    // The detections handed over, for a later comparison: ten on frame 0.
    std::string used = ReadAll(out + "/detections.csv");
    size_t frameZero = 0;
    // Each match is a line that starts with frame 0. The header comes first, so even the first
    // data row has a newline before it, and a row of frame 10 does not match because its line
    // starts with 1.
    for (size_t pos = used.find("\n0,"); pos != std::string::npos;
         pos = used.find("\n0,", pos + 1)) {
        ++frameZero;
    }
    EXPECT_EQ(frameZero, 10u);
}

TEST_F(ReplayCli, CatFaceDetectorFeedsTheLibrary)
{
    std::string out = Fresh("tools_e2e_cats");
    ToolRun run = Tool(
        {"replay", Clip(), "--cat-faces", "--detect-every", "4", "-o", out, "--no-video", "-q"});
    // Both words have to appear for a skip, so only a cascade file that is not found excuses the
    // test; other errors reach the assertion below.
    if (run.code != 0 && run.err.find("cascade") != std::string::npos &&
        run.err.find("not found") != std::string::npos) {
        GTEST_SKIP() << run.err;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    std::ifstream used(out + "/detections.csv");
    std::string line;
    std::getline(used, line);
    int32_t rows = 0;
    while (std::getline(used, line)) {
        int32_t frame = -1;
        int32_t label = -1;
        // Only the first two columns matter here; sscanf stops after them and must report both as
        // read.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d", &frame, &label), 2) << line;
        EXPECT_EQ(frame % 4, 0) << "the detector runs on every fourth frame";
        EXPECT_EQ(label, 22);
        ++rows;
    }
    EXPECT_GT(rows, 0) << "the cascade finds the kitten's frontal face";
}

// Runs the replay in this process (the library linked in, not the shared
// one), its messages collected.
int ReplayHere(const tktools::ReplayOptions& options, std::string* messages)
{
    tktools::ReplayEnvironment environment;
    environment.api = tktools::LinkedApi();
    environment.accelerator = tktools::HostAccelerator;
    FILE* sink = std::tmpfile();
    if (sink == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return -1;
    }
    // Messages and report share one file, so the caller gets them in the order in which they were
    // written.
    environment.messages = sink;
    environment.report = sink;
    int code = tktools::RunReplay(options, environment);
    // The position is at the end after writing, and C requires a repositioning call between
    // writing to a stream and reading from it.
    std::rewind(sink);
    messages->clear();
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
        messages->push_back(static_cast<char>(c));
    }
    std::fclose(sink);
    return code;
}

// summary.json without the lines that hold measured times.
std::string SummaryWithoutTimes(const std::string& path)
{
    std::istringstream in(ReadAll(path));
    std::string kept;
    std::string line;
    while (std::getline(in, line)) {
        bool timed = false;
        // Keys are matched as text and the whole line is dropped. The first entry has no closing
        // quote on purpose of matching: it covers every key that begins with library_.
        for (const char* key : {"\"library_", "\"executor_total\"", "\"executor_share\""}) {
            timed = timed || line.find(key) != std::string::npos;
        }
        if (!timed) {
            kept += line + "\n";
        }
    }
    return kept;
}

// The tool overlaps decoding, the library and the annotated video, and may
// share the executor's batches out over threads: every output must still be
// what one thread doing one thing after another writes, byte for byte.
TEST_F(ReplayCli, OverlappedStagesAndExecutorThreadsWriteTheSameBytes)
{
    // Compares two replays with the same inputs: the tool binary with three executor threads, and
    // RunReplay in this process with overlap turned off. The second serves as the reference.
    const std::string truth = sSample + "/groundtruth.csv";
    std::string overlapped = Fresh("tools_e2e_overlapped");
    ToolRun run = Tool({"replay", Clip(), "-d", Detections(), "--host-state", HostStateFile(),
                        "--groundtruth", truth, "-o", overlapped, "--snapshot", "10", "--snapshot",
                        "35", "--executor-threads", "3", "-q"});
    ASSERT_EQ(run.code, 0) << run.err;

    tktools::ReplayOptions options;
    options.video = Clip();
    options.detections = Detections();
    options.hostState = HostStateFile();
    options.groundTruth = truth;
    options.outFolder = Fresh("tools_e2e_sequential");
    // Frame 35 is the last of the clip, so the end of the run is covered as well as its middle.
    // The list must match the --snapshot arguments above, since both folders are compared name by
    // name.
    options.snapshots = {10, 35};
    options.quiet = true;
    options.overlap = false;
    std::string messages;
    ASSERT_EQ(ReplayHere(options, &messages), 0) << messages;

    for (const char* name : {"tracks.csv", "detections.csv", "annotated.avi", "multitracking.log",
                             "frame-000010.png", "frame-000035.png"}) {
        const std::string one = ReadAll(options.outFolder + "/" + name);
        // Two empty files would compare equal, so the reference must have content before the
        // comparison means anything.
        EXPECT_FALSE(one.empty()) << name;
        // Compares inside EXPECT_TRUE, so a difference prints the file's name and not the contents
        // of a video or picture.
        EXPECT_TRUE(ReadAll(overlapped + "/" + name) == one) << name << " differs";
    }
    // The summary holds measured times, which differ between any two runs, so only its other lines
    // are compared.
    EXPECT_EQ(SummaryWithoutTimes(overlapped + "/summary.json"),
              SummaryWithoutTimes(options.outFolder + "/summary.json"));
}

#if defined(MULTITRACK_TOOLS_HAVE_OPENCL)
// The rows of a tracks.csv as numbers, the header left out.
std::vector<std::vector<double>> TrackRows(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::istringstream lines(ReadAll(path));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            // Every field becomes a double, so whole-number columns can be compared exactly and
            // box columns with a tolerance.
            row.push_back(std::atof(field.c_str()));
        }
        rows.push_back(row);
    }
    return rows;
}
#endif

// With --executor opencl the tool tracks the clip as with the CPU executor
// (the conformance kit's limits: the same ids, box edges within 8 pixels),
// or, when it cannot, says why and exits 1: a build without OpenCL, a
// machine without an OpenCL platform.
TEST_F(ReplayCli, TheOpenClExecutorTracksTheClipOrSaysWhyNot)
{
    // The executor and the output folder are the only things that vary between the runs. The
    // lambda needs no capture because the path helpers are static members of the fixture.
    auto replay = [](const std::string& out, const char* executor) {
        return Tool({"replay", Clip(), "-d", Detections(), "--host-state", HostStateFile(), "-o",
                     out, "--no-video", "-q", "--executor", executor});
    };
    const std::string withOpenCl = Fresh("tools_e2e_opencl");
#if !defined(MULTITRACK_TOOLS_HAVE_OPENCL)
    const ToolRun none = replay(withOpenCl, "opencl");
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("this build has no OpenCL executor"), std::string::npos) << none.err;
#else
    // No platform: an empty folder of ICD files for the loader.
    const std::string noVendors = Fresh("tools_e2e_no_opencl_vendors");
    const char* previous = std::getenv("OCL_ICD_VENDORS");
    // Copies the value at once, because the following setenv may invalidate the pointer that
    // getenv returned. After that, previous only tells whether the variable was set.
    const std::string kept = previous != nullptr ? previous : "";
    setenv("OCL_ICD_VENDORS", noVendors.c_str(), 1);
    const ToolRun none = replay(Fresh("tools_e2e_no_opencl"), "opencl");
    // Put back before the platform check below, which has to see the machine's own drivers and not
    // the empty folder. A variable that was not set is removed again, since an empty value is not
    // the same as none.
    if (previous != nullptr) {
        setenv("OCL_ICD_VENDORS", kept.c_str(), 1);
    } else {
        unsetenv("OCL_ICD_VENDORS");
    }
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no OpenCL platform"), std::string::npos) << none.err;

    // The run without a platform has been checked by now, so a machine without OpenCL skips only
    // the comparison with the CPU.
    if (!tkopencl::OpenClKelExecutor::PlatformAvailable()) {
        GTEST_SKIP() << "no OpenCL platform";
    }
    const ToolRun run = replay(withOpenCl, "opencl");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string withCpu = Fresh("tools_e2e_cpu");
    const ToolRun cpu = replay(withCpu, "cpu");
    ASSERT_EQ(cpu.code, 0) << cpu.err;
    const std::vector<std::vector<double>> a = TrackRows(withCpu + "/tracks.csv");
    const std::vector<std::vector<double>> b = TrackRows(withOpenCl + "/tracks.csv");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // The loop below reads up to index 10, so a row needs at least 11 fields. Both rows must
        // also have the same number of them.
        ASSERT_GE(a[i].size(), 11u);
        ASSERT_EQ(a[i].size(), b[i].size());
        EXPECT_EQ(a[i][0], b[i][0]) << "row " << i << ": frame";
        EXPECT_EQ(a[i][1], b[i][1]) << "row " << i << ": track id";
        // These columns may each differ by up to 8: 100 against 108 passes, 100 against 109 fails.
        // Frame and track id must be equal, so the rows also have to come in the same order.
        for (size_t edge = 3; edge <= 10; ++edge) {
            EXPECT_LE(std::fabs(a[i][edge] - b[i][edge]), 8.0)
                << "row " << i << ", column " << edge;
        }
    }
#endif
}

// A frame of the annotated video that cannot be written fails the run with
// the file's name and leaves no output, whether it is written on the video
// thread or on the library's.
TEST_F(ReplayCli, AFailedSnapshotFailsTheRunOnEitherPath)
{
    for (bool overlap : {true, false}) {
        tktools::ReplayOptions options;
        options.video = Clip();
        options.detections = Detections();
        options.outFolder = Fresh(overlap ? "tools_e2e_snap_overlap" : "tools_e2e_snap_sequential");
        options.snapshots = {5};
        options.quiet = true;
        options.overlap = overlap;
        // The snapshot's temporary name is taken by a folder.
        const std::string blocker =
            options.outFolder + "/.partial-" + std::to_string(getpid()) + "-frame-000005.png";
        // A folder at this path keeps a file of that name from being written. The name contains
        // this process's own id, which fits because ReplayHere runs the replay in this process and
        // not in a child.
        ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
        std::string messages;
        EXPECT_EQ(ReplayHere(options, &messages), 1) << messages;
        EXPECT_NE(messages.find("frame-000005.png"), std::string::npos) << messages;
        // Removes the test's own blocker first, so whatever is still in the folder was left by the
        // run.
        rmdir(blocker.c_str());
        EXPECT_TRUE(FolderEntries(options.outFolder).empty())
            << "output left behind in " << options.outFolder;
    }
}

// One refused command line with the exit code and message it must give. The name becomes part of
// the test's name and of its output folder, so it has to be unique and made of letters, digits and
// underscores.
struct BadRun {
    const char* name;
    std::vector<std::string> args;  // "@clip", "@out" and "@tmp/" are replaced
    // In the table below, 2 stands for a command line that is refused and 1 for an input file that
    // turns out to be unusable.
    int code;
    const char* message;
};

// Derives from ReplayCli to get the sample clip, the control file and the skip rules, and adds the
// table row as a parameter.
class ReplayCliErrors : public ReplayCli, public ::testing::WithParamInterface<BadRun> {};

TEST_P(ReplayCliErrors, RefusedWithMessageAndNoOutput)
{
    tktest::WriteFile(tktest::TempPath("tools_bad.avi"), "this is not a video\n");
    tktest::WriteFile(tktest::TempPath("tools_bad_det.csv"),
                      "frame,label,left,top,width,height\n0,22,1,1,10,10\n1,22,1,1,0,10\n");
    tktest::WriteFile(tktest::TempPath("tools_bad_host.csv"),
                      "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n0,0,1.0,3,0,0\n");
    std::string out = Fresh(std::string("tools_e2e_bad_") + GetParam().name);
    std::vector<std::string> args;
    // The table is built without knowing the paths, so it holds placeholders that are filled in
    // here. Each argument is copied, which leaves the parameter itself unchanged.
    // "@tmp/nosuch.csv" becomes the temporary path of nosuch.csv, a file this test does not
    // create.
    for (std::string arg : GetParam().args) {
        if (arg == "@clip") {
            arg = Clip();
        } else if (arg == "@out") {
            arg = out;
        } else if (arg.rfind("@tmp/", 0) == 0) {
            arg = tktest::TempPath(arg.substr(5));
        }
        args.push_back(arg);
    }
    ToolRun run = Tool(args);
    EXPECT_EQ(run.code, GetParam().code) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // The folder was emptied just before the run, so any entry comes from the refused run.
    EXPECT_TRUE(FolderEntries(out).empty()) << "output left behind in " << out;
}

// The two_detectors row names a malformed detections file, yet expects code 2 and the message
// about the options: the conflict has to be reported before the file's contents are.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ReplayCliErrors,
    ::testing::Values(
        BadRun{"missing_video",
               {"replay", "@tmp/nosuch.avi", "-o", "@out"},
               1,
               "nosuch.avi: no such video file"},
        BadRun{"unreadable_video",
               {"replay", "@tmp/tools_bad.avi", "-o", "@out"},
               1,
               "tools_bad.avi: OpenCV cannot decode a frame of this video"},
        BadRun{"empty_pattern",
               {"replay", "@tmp/nothing_%04d.png", "-o", "@out"},
               1,
               "OpenCV cannot decode"},
        BadRun{"missing_detections",
               {"replay", "@clip", "-d", "@tmp/nosuch.csv", "-o", "@out"},
               1,
               "nosuch.csv: cannot open the file"},
        BadRun{"malformed_detections",
               {"replay", "@clip", "-d", "@tmp/tools_bad_det.csv", "-o", "@out"},
               1,
               "tools_bad_det.csv:3: width and height must be above 0"},
        BadRun{"malformed_host_state",
               {"replay", "@clip", "--host-state", "@tmp/tools_bad_host.csv", "-o", "@out"},
               1,
               "tools_bad_host.csv:2: isZoomIn must be 0 or 1"},
        BadRun{"two_detectors",
               {"replay", "@clip", "-d", "@tmp/tools_bad_det.csv", "--cat-faces", "-o", "@out"},
               2,
               "either --detections or --cat-faces"},
        BadRun{"video_extension",
               {"replay", "@clip", "--video-name", "a.mkv", "-o", "@out"},
               2,
               "--video-name must be a plain file name ending in .avi or .mp4"},
        BadRun{"detect_every_zero",
               {"replay", "@clip", "--cat-faces", "--detect-every", "0", "-o", "@out"},
               2,
               "--detect-every: must be 1 or more, found 0"},
        BadRun{"max_frames_zero",
               {"replay", "@clip", "--max-frames", "0", "-o", "@out"},
               2,
               "--max-frames: must be 1 or more, found 0"},
        BadRun{"max_frames_negative",
               {"replay", "@clip", "--max-frames", "-1", "-o", "@out"},
               2,
               "--max-frames: must be 1 or more, found -1"},
        BadRun{"sample_detect_every_zero",
               {"sample", "--out", "@out", "--detect-every", "0"},
               2,
               "--detect-every: must be 1 or more, found 0"},
        BadRun{
            "unknown_option", {"replay", "@clip", "--frobnicate", "-o", "@out"}, 2, "--frobnicate"},
        BadRun{"no_video", {"replay", "-o", "@out"}, 2, "video is required"},
        BadRun{"odd_sample",
               {"sample", "--out", "@out", "--width", "321"},
               2,
               "must be even and at least 160 x 120"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

TEST_F(ReplayCli, ATruncatedRecordingIsReplayedAsFarAsItDecodes)
{
    std::string clip = ReadAll(Clip());
    // The first half of the file keeps the header at its start, so the video still announces 36
    // frames although fewer can be decoded.
    std::string cut =
        tktest::WriteFile(tktest::TempPath("tools_truncated.avi"), clip.substr(0, clip.size() / 2));
    std::string out = Fresh("tools_e2e_truncated");
    ToolRun run = Tool({"replay", cut, "-o", out, "--no-video", "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The text stops before the number of frames read, since that depends on where the cut falls.
    EXPECT_NE(run.err.find("the video announces 36 frames, only "), std::string::npos) << run.err;
    std::string summary = ReadAll(out + "/summary.json");
    // The summary keeps the announced length as a value of its own, so a short replay can be
    // recognised from it later.
    EXPECT_NE(summary.find("\"frames_announced\": 36,"), std::string::npos) << summary;
}

TEST_F(ReplayCli, ImageSequencesReplay)
{
    std::string frames = Fresh("tools_e2e_seq");
    for (int i = 0; i < 3; ++i) {
        // Mat takes rows before columns, so this is a picture 160 wide and 120 high, as the
        // summary check expects. The first colour channel steps through 0, 40 and 80, which makes
        // the three pictures differ.
        cv::Mat image(120, 160, CV_8UC3, cv::Scalar(40 * i, 90, 160));
        char name[32];
        std::snprintf(name, sizeof(name), "/f%03d.png", i);
        ASSERT_TRUE(cv::imwrite(frames + name, image));
    }
    std::string out = Fresh("tools_e2e_seq_out");
    // The argument is a pattern, not a file: the %03d matches the names f000.png to f002.png
    // written above. No detections are given, and the replay must still succeed.
    ToolRun run = Tool({"replay", frames + "/f%03d.png", "-o", out, "-q"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string summary = ReadAll(out + "/summary.json");
    EXPECT_NE(summary.find("\"frames\": 3,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"width\": 160,"), std::string::npos) << summary;
}

TEST_F(ReplayCli, AnInterruptedRunLeavesNoOutput)
{
    std::string sample = Fresh("tools_e2e_long");
    // Far longer than the shared sample, so that the replay is still at work when the signal
    // reaches it.
    ToolRun made = Tool(
        {"sample", "--out", sample, "--frames", "150", "--width", "320", "--height", "240", "-q"});
    ASSERT_EQ(made.code, 0) << made.err;
    std::string out = Fresh("tools_e2e_interrupted");
    std::string errPath = tktest::TempPath("tools_interrupted.err");
    // Forks by hand because the test needs the process id while the tool is running, in order to
    // send it a signal.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The tool's error output goes to a file, which the parent reads once the child has ended.
        // Input and normal output are tied to /dev/null.
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::string clip = sample + "/clip.avi";
        std::string dets = sample + "/detections.csv";
        // The tool replaces the child itself, without a shell in between, so the signal and the
        // exit status both belong to the tool. The cast gives the variadic call a real null
        // pointer to end its list.
        execl(MULTITRACK_TOOL_BINARY, MULTITRACK_TOOL_BINARY, "replay", clip.c_str(), "-d",
              dets.c_str(), "-o", out.c_str(), "-q", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves without the exit handlers and buffered output
        // that the child inherited from the test process.
        _exit(127);
    }
    // Wait until the run is under way (its temporary files exist), then stop it.
    bool started = false;
    // Looks up to 20000 times with a pause of 500 microseconds, so it gives up after roughly ten
    // seconds or a little more. Stopping at the first temporary file means the signal arrives when
    // there is something to clean up.
    for (int i = 0; i < 20000 && !started; ++i) {
        for (const std::string& name : FolderEntries(out)) {
            started = started || name.find(".partial") != std::string::npos;
        }
        if (!started) {
            usleep(500);
        }
    }
    // Sent even if no temporary file was seen, so that the wait below can end. The child is
    // collected before started is asserted, and a failing test therefore leaves no process
    // running.
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << ReadAll(errPath);
    // The tool has to catch the signal, clean up and exit by itself; a process killed by SIGINT
    // would fail here. The 130 is the usual 128 plus the signal's number 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadAll(errPath);
    EXPECT_NE(ReadAll(errPath).find("interrupted (SIGINT) at frame"), std::string::npos)
        << ReadAll(errPath);
    EXPECT_TRUE(FolderEntries(out).empty()) << "an interrupted run must leave nothing";
}

TEST_F(ReplayCli, EveryCommandHasHelp)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"replay", "--help"}, {"sample", "--help"}}) {
        // Asking for help is not an error, so the text is expected on standard output with exit
        // code 0.
        ToolRun run = Tool(args);
        EXPECT_EQ(run.code, 0) << args[0];
        EXPECT_NE(run.out.find("Usage: multitrack"), std::string::npos) << run.out;
    }
}

// Makes the same small sample in two folders and compares the files byte for byte. The tests that
// hold fixed expectations about the sample depend on this. 160 x 120 is the smallest size the tool
// accepts.
TEST_F(ReplayCli, SampleIsDeterministic)
{
    std::string a = Fresh("tools_e2e_det_a");
    std::string b = Fresh("tools_e2e_det_b");
    for (const std::string& folder : {a, b}) {
        ToolRun run = Tool({"sample", "--out", folder, "--frames", "8", "--width", "160",
                            "--height", "120", "-q"});
        ASSERT_EQ(run.code, 0) << run.err;
    }
    for (const char* name : {"clip.avi", "groundtruth.csv", "detections.csv", "hoststate.csv"}) {
        std::string first = ReadAll(a + "/" + name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, ReadAll(b + "/" + name)) << name;
    }
    // Truth of all four objects on the first frame, all inside the frame.
    std::vector<tktools::GroundTruthBox> truth;
    std::string error;
    ASSERT_TRUE(tktools::ReadGroundTruth(a + "/groundtruth.csv", &truth, &error)) << error;
    std::set<int32_t> objects;
    for (const auto& box : truth) {
        EXPECT_GE(box.rect.left, 0);
        EXPECT_GE(box.rect.top, 0);
        // The right and bottom edges are exclusive, so they may equal the frame size: a box at
        // left 140 with width 20 ends at 160 and passes.
        EXPECT_LE(box.rect.left + box.rect.width, 160);
        EXPECT_LE(box.rect.top + box.rect.height, 120);
        // Only the first frame has to show every object; the bounds above apply to the boxes of
        // all frames.
        if (box.frame == 0) {
            objects.insert(box.objectId);
        }
    }
    EXPECT_EQ(objects, (std::set<int32_t>{1, 2, 3, 4}));
}

// Runs the tool in an empty working folder, since without arguments it puts sample and out under
// the current one. The same folder serves the second run, which must reuse the sample.
TEST_F(ReplayCli, NoArgumentsMakesTheSampleAndReplaysIt)
{
    std::string cwd = Fresh("tools_e2e_demo");
    ToolRun run = Tool({}, cwd);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Exists(cwd + "/sample/clip.avi"));
    EXPECT_TRUE(Exists(cwd + "/out/tracks.csv"));
    EXPECT_TRUE(Exists(cwd + "/out/annotated.avi"));
    // Shows that the replay without arguments also used the sample's ground truth.
    EXPECT_NE(ReadAll(cwd + "/out/summary.json").find("\"groundtruth\""), std::string::npos);
    // A second run finds the sample complete and replays it as it is.
    struct stat before {};
    ASSERT_EQ(stat((cwd + "/sample/clip.avi").c_str(), &before), 0);
    run = Tool({}, cwd);
    ASSERT_EQ(run.code, 0) << run.err;
    struct stat after {};
    ASSERT_EQ(stat((cwd + "/sample/clip.avi").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // A file written anew and renamed into place could carry the same time, so the inode number is
    // compared as well.
    EXPECT_EQ(before.st_ino, after.st_ino);

    run = Tool({"--version"}, cwd);
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("2.0.0"), std::string::npos);
}

// Returns everything the command writes to standard output and ignores its exit status. A command
// that cannot be started gives an empty string, just like one that prints nothing.
std::string CommandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        // Appends by length, because fread does not terminate the buffer and the last block is
        // usually shorter than the others.
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

#if defined(MULTITRACK_HAVE_EVAL)
// The score table without the label column, which a MOTChallenge file
// cannot carry.
std::string WithoutLabels(const std::string& table)
{
    std::istringstream in(table);
    std::string line;
    std::string kept;
    std::getline(in, line);  // the sequence's name
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        std::string second;
        std::string rest;
        // Takes off the first two columns and keeps the rest of the line as it is, so "3 22 0.91"
        // becomes "3 0.91".
        fields >> first >> second;
        std::getline(fields, rest);
        // Only rows that begin with a number are object rows; headings and totals stay whole. The
        // emptiness test comes before first[0], and the cast is needed because isdigit is
        // undefined for negative char values.
        bool objectRow = !first.empty() && std::isdigit(static_cast<unsigned char>(first[0]));
        kept += objectRow ? first + rest + "\n" : line + "\n";
    }
    return kept;
}

// The same clip, detections and truth in both layouts: replaying det.txt
// gives the tracks of the CSV file, and the scorer gives the same figures on
// the CSV files as on the MOTChallenge truth and result files.
TEST_F(ReplayCli, MotChallengeFilesRoundTrip)
{
    std::string folder = Fresh("tools_mot");
    tktools::DetectionTable table;
    std::vector<tktools::GroundTruthBox> truth;
    std::string error;
    ASSERT_TRUE(tktools::ReadDetections(Detections(), &table, &error)) << error;
    ASSERT_TRUE(tktools::ReadGroundTruth(sSample + "/groundtruth.csv", &truth, &error)) << error;
    // det.txt has no classes: the heads alone replay the same in both layouts.
    std::ofstream headsCsv(folder + "/heads.csv");
    std::ofstream detTxt(folder + "/det.txt");
    headsCsv << "frame,label,left,top,width,height,score\n";
    for (const auto& frame : table.byFrame) {
        for (const tktools::Detection& d : frame.second) {
            // The replay of det.txt is told one label for all its rows. Another label written
            // there would come back as 22 and the two runs would no longer have the same input.
            if (d.label == 22) {
                headsCsv << d.frame << ",22," << d.rect.left << ',' << d.rect.top << ','
                         << d.rect.width << ',' << d.rect.height << ',' << d.score << '\n';
                detTxt << tktools::MotDetectionRow(d);
            }
        }
    }
    // Closing writes out the buffered rows. The tool reads these files in a process of its own and
    // would otherwise see them cut short.
    headsCsv.close();
    detTxt.close();
    std::ofstream gtTxt(folder + "/gt.txt");
    for (const tktools::GroundTruthBox& box : truth) {
        gtTxt << tktools::MotGroundTruthRow(box);
    }
    gtTxt.close();

    ToolRun csv = Tool({"replay", Clip(), "-d", folder + "/heads.csv", "--groundtruth",
                        sSample + "/groundtruth.csv", "-o", folder + "/csv", "--no-video", "-q"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    ToolRun mot =
        Tool({"replay", Clip(), "--mot-detections", folder + "/det.txt", "--mot-label", "22",
              "--mot-groundtruth", folder + "/gt.txt", "-o", folder + "/mot", "--no-video", "-q"});
    ASSERT_EQ(mot.code, 0) << mot.err;
    std::string tracks = ReadAll(folder + "/csv/tracks.csv");
    // Counts lines, header included. Without this check, two runs that tracked nothing would pass
    // the comparison that follows.
    ASSERT_GT(std::count(tracks.begin(), tracks.end(), '\n'), 10) << "the heads must be tracked";
    EXPECT_EQ(tracks, ReadAll(folder + "/mot/tracks.csv"));
    EXPECT_EQ(ReadAll(folder + "/csv/tracks_mot.txt"), ReadAll(folder + "/mot/tracks_mot.txt"));

    // Every tracks.csv row has its result line: 1-based frame, id, the
    // reported box and the confidence.
    std::string header;
    std::vector<Row> rows = ReadTracks(folder + "/csv/tracks.csv", &header);
    std::vector<tktools::MotRow> results;
    ASSERT_TRUE(tktools::ReadMotFile(folder + "/csv/tracks_mot.txt", tktools::MotFile::RESULT,
                                     &results, &error))
        << error;
    // One result line per track row, in the same order, is what allows the loop below to pair them
    // by index.
    ASSERT_EQ(results.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The result file carries the smoothed box and not rect, so that is the one to compare.
        const TKRect& box = rows[i].entry.smoothRect;
        // The file counts frames from 1, but both sides are equal here because ReadMotFile gives
        // them back counted from 0.
        EXPECT_EQ(results[i].frame, rows[i].frame);
        EXPECT_EQ(results[i].id, static_cast<int32_t>(rows[i].entry.trackId));
        EXPECT_EQ(tktools::MotRect(results[i]).left, box.left);
        EXPECT_EQ(results[i].top, box.top);
        EXPECT_EQ(results[i].width, box.width);
        EXPECT_EQ(results[i].height, box.height);
        EXPECT_NEAR(results[i].conf, rows[i].entry.confidence, 1e-6);
    }

    // Labels are ignored on this side because the other one has none of its own. With labels in
    // play, the two tables could differ for a reason that is not the file layout.
    ToolRun csvScore = Tool({"score", "-g", sSample + "/groundtruth.csv", "-t",
                             folder + "/csv/tracks.csv", "--any-label"});
    ToolRun motScore = Tool({"score", "--mot-truth", folder + "/gt.txt", "--mot-tracks",
                             folder + "/csv/tracks_mot.txt", "--mot-label", "22"});
    ASSERT_EQ(csvScore.code, 0) << csvScore.err;
    ASSERT_EQ(motScore.code, 0) << motScore.err;
    EXPECT_NE(csvScore.out.find("MOTA"), std::string::npos) << csvScore.out;
    EXPECT_EQ(WithoutLabels(csvScore.out), WithoutLabels(motScore.out));
    // The calls from here on are refused as wrong command lines, with code 2: scoring without a
    // truth, MOTChallenge files without a label, and two sources of detections at once.
    ToolRun noTruth = Tool({"score", "--mot-tracks", folder + "/csv/tracks_mot.txt"});
    EXPECT_EQ(noTruth.code, 2);
    EXPECT_NE(noTruth.err.find("--truth or --mot-truth"), std::string::npos) << noTruth.err;
    ToolRun noLabel = Tool({"score", "--mot-truth", folder + "/gt.txt", "--mot-tracks",
                            folder + "/csv/tracks_mot.txt"});
    EXPECT_EQ(noLabel.code, 2);
    EXPECT_NE(noLabel.err.find("--mot-label"), std::string::npos) << noLabel.err;

    ToolRun unlabelled = Tool(
        {"replay", Clip(), "--mot-detections", folder + "/det.txt", "-o", folder + "/none", "-q"});
    EXPECT_EQ(unlabelled.code, 2);
    EXPECT_NE(unlabelled.err.find("--mot-label"), std::string::npos) << unlabelled.err;
    ToolRun both = Tool({"replay", Clip(), "-d", Detections(), "--mot-detections",
                         folder + "/det.txt", "--mot-label", "22", "-o", folder + "/none", "-q"});
    EXPECT_EQ(both.code, 2);
    // Covers both refused replays, since they name the same output folder.
    EXPECT_FALSE(Exists(folder + "/none/tracks.csv"));
}
#endif

// True when an nm listing has a line ending in `name` (or in `name@version`).
bool ListsSymbol(const std::string& listing, const std::string& name)
{
    // The space in front makes the match begin at the start of a symbol, so a longer name that
    // merely ends in this one is passed over. The search goes on after a rejected match, because
    // the right line may come later.
    for (size_t at = listing.find(" " + name); at != std::string::npos;
         at = listing.find(" " + name, at + 1)) {
        // Points just past the name. With the space at 18 and the 23 letters of
        // CreateMultiTrackingAlgo, end is 42. What stands there decides: a newline, an @ or the
        // end of the listing closes the name, anything else means a longer symbol.
        size_t end = at + 1 + name.size();
        if (end == listing.size() || listing[end] == '\n' || listing[end] == '@') {
            return true;
        }
    }
    return false;
}

// The tool is a camera host: the six entry points must come from
// libmultitracking.so, not from a static copy linked into the binary.
TEST(MultitrackBinary, TakesTheSixFunctionsFromTheSharedLibrary)
{
    std::string binary = Quote(MULTITRACK_TOOL_BINARY);
    // The error stream is discarded, so a machine without readelf yields no text at all, and that
    // is what the skip relies on.
    std::string needed = CommandOutput("readelf -d " + binary + " 2>/dev/null");
    if (needed.empty()) {
        GTEST_SKIP() << "readelf (binutils) is not installed";
    }
    // Asks for the library by its versioned name in the binary's list of needed libraries, so a
    // change of the major version shows up here.
    EXPECT_NE(needed.find("[libmultitracking.so.2]"), std::string::npos) << needed;
    std::string undefined = CommandOutput("nm -D --undefined-only " + binary);
    std::string defined = CommandOutput("nm --defined-only " + binary + " 2>/dev/null");
    for (const char* name :
         {"CreateMultiTrackingAlgo", "StartMultiTrackingAlgo", "ProcessMultiTrackingAlgo",
          "ClearUpMultiTrackingAlgo", "StopMultiTrackingAlgo", "DestroyMultiTrackingAlgo"}) {
        // Two checks are needed. An undefined dynamic symbol shows that the function is resolved
        // at load time, and its absence from the defined symbols shows that the binary carries no
        // copy of its own.
        EXPECT_TRUE(ListsSymbol(undefined, name)) << name;
        EXPECT_FALSE(ListsSymbol(defined, name)) << name << " is linked into the binary";
    }
}

}  // namespace

#endif
