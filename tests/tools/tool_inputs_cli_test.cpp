// Inputs at the edges of what the tools take, from the command line: each is
// read, warned about or refused with a line that says why, never turned into
// a silent wrong number.
#if defined(MULTITRACK_HAVE_TOOLS) && defined(MULTITRACK_HAVE_EVAL)

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_config.h"
#include "support/tool_run.h"

namespace {

// Runs the command line tools once per table row on an input at the edge of what they take, then
// checks the exit code and a piece of the text they print. A row brings its own files and
// arguments: the test writes the files, swaps the "@" arguments for paths, runs the tool and
// searches the one stream that the row names. The replay rows share a sample clip, which the tool
// itself makes on first use. Input that is read gives code 0, if need be with a warning on the
// error stream; a refused file gives 1 and a refused option value 2.
enum class Stream { OUT, ERR };

struct InputCase {
    // Doubles as the gtest case name, so it must be unique and hold only letters, digits and
    // underscores, and as the name behind "@out".
    const char* name;
    std::map<std::string, std::string> files;  // written into the test folder
    std::vector<std::string> args;  // "@NAME" is the path of a file above or of the sample
    int code;
    Stream stream;
    const char* text;  // must appear in that stream
};

// The byte order mark in UTF-8, which some editors put at the start of a text file. A reader that
// did not skip it would find it glued to the first number, the frame.
const char* const BOM = "\xEF\xBB\xBF";
// Track 7 in frame 1, with the same box as the object in TRUTH_MOT, so that scoring one against
// the other gives exactly one match.
const char* const TRACKS_MOT = "1,7,10,10,50,50,0.9,-1,-1,-1\n";
const char* const TRUTH_MOT = "1,1,10,10,50,50,1,1,1\n";

// A short sample clip, made once for the replay cases.
std::string SampleClip()
{
    // The initializer of a static local runs on the first call only, so later calls in the same
    // process get the folder without running the tool again.
    static const std::string folder = [] {
        const std::string path = tktest::TempPath("tool_inputs_sample");
        tktest::Tool(
            {"sample", "-q", "--frames", "8", "--width", "160", "--height", "120", "--out", path});
        return path;
    }();
    return folder + "/clip.avi";
}

class ToolInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(ToolInputs, AreReadWarnedAboutOrRefusedWithTheirReason)
{
    const InputCase& c = GetParam();
    // SampleClip() is called for every row, also for those that never name "@clip". "@out" follows
    // the case name, which keeps the replay rows from sharing an output path.
    std::map<std::string, std::string> paths = {{"@clip", SampleClip()},
                                                {"@out", tktest::TempPath(c.name)}};
    for (const auto& [name, contents] : c.files) {
        paths["@" + name] = tktest::WriteFile(tktest::TempPath(name), contents);
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        // Only an argument that equals a whole key is replaced: "@tracks.txt" becomes a path,
        // while "--mot-label" and "22" pass unchanged. An "@" name that the row does not list
        // under files would reach the tool as it stands.
        args.push_back(paths.count(arg) != 0 ? paths[arg] : arg);
    }
    tktest::ToolRun run = tktest::Tool(args);
    // Both streams go into the failure message, because the reason for a wrong code may be on the
    // one that the row does not check.
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    const std::string& stream = c.stream == Stream::OUT ? run.out : run.err;
    // A substring is enough, so a row can leave out what varies, such as the folder in front of
    // "huge_tracks.txt:1:".
    EXPECT_NE(stream.find(c.text), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeInputs, ToolInputs,
    ::testing::Values(
        InputCase{"mot_truth_with_byte_order_mark",
                  {{"bom_gt.txt", std::string(BOM) + TRUTH_MOT}, {"tracks.txt", TRACKS_MOT}},
                  {"score", "--mot-truth", "@bom_gt.txt", "--mot-tracks", "@tracks.txt",
                   "--mot-label", "22"},
                  0,
                  Stream::OUT,
                  "GT 1  tracks 1  matches 1"},
        InputCase{
            "mot_id_of_the_lowest_int32",
            {{"lowest_gt.txt", "1,-2147483648,10,10,50,50,1,1,1\n"}, {"tracks.txt", TRACKS_MOT}},
            {"score", "--mot-truth", "@lowest_gt.txt", "--mot-tracks", "@tracks.txt", "--mot-label",
             "22"},
            0,
            Stream::OUT,
            "-2147483648     22"},
        InputCase{"truth_id_twice_in_a_frame_scored",
                  {{"twice_gt.txt", "1,5,10,10,50,50,1,1,1\n1,5,200,10,50,50,1,1,1\n"},
                   {"tracks.txt", TRACKS_MOT}},
                  {"score", "--mot-truth", "@twice_gt.txt", "--mot-tracks", "@tracks.txt",
                   "--mot-label", "22"},
                  0,
                  Stream::ERR,
                  "1 ground-truth rows repeat a (frame, object_id, head or body)"},
        InputCase{
            "track_id_twice_in_a_frame_scored",
            {{"truth.txt", TRUTH_MOT},
             {"twice_tracks.txt", "1,7,10,10,50,50,0.9,-1,-1,-1\n1,7,90,10,50,50,0.8,-1,-1,-1\n"}},
            {"score", "--mot-truth", "@truth.txt", "--mot-tracks", "@twice_tracks.txt",
             "--mot-label", "22"},
            0,
            Stream::ERR,
            "1 track rows repeat a (frame, track_id, head or body)"},
        InputCase{"truth_id_twice_in_a_frame_replayed",
                  {{"twice_gt.txt", "1,5,10,10,50,50,1,1,1\n1,5,90,10,50,50,1,1,1\n"}},
                  {"replay", "@clip", "-o", "@out", "--no-video", "-q", "--mot-groundtruth",
                   "@twice_gt.txt", "--mot-label", "22"},
                  0,
                  Stream::ERR,
                  "1 ground-truth rows repeat the (frame, object id, head or body)"},
        InputCase{
            "mot_confidence_past_the_float_range",
            {{"truth.txt", TRUTH_MOT}, {"huge_tracks.txt", "1,7,10,10,50,50,1e308,-1,-1,-1\n"}},
            {"score", "--mot-truth", "@truth.txt", "--mot-tracks", "@huge_tracks.txt",
             "--mot-label", "22"},
            1,
            Stream::ERR,
            "huge_tracks.txt:1: conf must lie within the float range"},
        InputCase{"mot_detection_score_past_the_float_range",
                  {{"huge_det.txt", "1,-1,10,10,50,50,-1e300,-1,-1,-1\n"}},
                  {"replay", "@clip", "-o", "@out", "--no-video", "-q", "--mot-detections",
                   "@huge_det.txt", "--mot-label", "22"},
                  1,
                  Stream::ERR,
                  "huge_det.txt:1: conf must lie within the float range"},
        InputCase{
            "csv_confidence_past_the_float_range",
            {{"truth.csv", "frame,object_id,label,left,top,width,height\n0,1,22,10,10,50,50\n"},
             {"huge_tracks.csv",
              "frame,track_id,label,left,top,width,height,confidence\n"
              "0,1,22,10,10,50,50,1e308\n"}},
            {"score", "--truth", "@truth.csv", "--tracks", "@huge_tracks.csv"},
            1,
            Stream::ERR,
            "huge_tracks.csv:2: 'confidence' must be a number within the range"},
        InputCase{"empty_control_file",
                  {{"empty.xml", ""}},
                  {"replay", "@clip", "-o", "@out", "--no-video", "-q", "--control", "@empty.xml"},
                  1,
                  Stream::ERR,
                  "empty.xml is empty"},
        InputCase{"blank_control_file",
                  {{"blank.xml", " \n\t\n"}},
                  {"replay", "@clip", "-o", "@out", "--no-video", "-q", "--control", "@blank.xml"},
                  1,
                  Stream::ERR,
                  "blank.xml is empty"},
        InputCase{"check_executor_timeout_nan",
                  {},
                  {"check-executor", "no-plugin.so", "--timeout", "nan"},
                  2,
                  Stream::ERR,
                  "--timeout: must be a number of seconds above 0 and at most 86400, found nan"},
        InputCase{"check_executor_timeout_past_a_day",
                  {},
                  {"check-executor", "no-plugin.so", "--timeout", "1e300"},
                  2,
                  Stream::ERR,
                  "--timeout: must be a number of seconds above 0 and at most 86400, found 1e300"},
        InputCase{"check_executor_clip_timeout_infinite",
                  {},
                  {"check-executor", "no-plugin.so", "--clip", "--clip-timeout", "inf"},
                  2,
                  Stream::ERR,
                  "--clip-timeout: must be a number of seconds above 0"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

}  // namespace

#endif
