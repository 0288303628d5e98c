/*
 * Turns a video clip into test sequences for the trackers. LoadFootage picks the clip, decodes and
 * scales its frames and reads a list of boxes for them; where no CSV is given and none in the work
 * folder fits, it runs a node script as a child process to make one. BuildFootage has
 * LinkDetections chain those boxes into objects by their overlap from frame to frame, keeps the
 * result as the truth and hands on a part of it as detections. It needs the frames that a
 * successful LoadFootage leaves behind.
 */
#include "tools/eval/report_footage.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tools/child_process.h"
#include "tools/data_files.h"
#include "tools/eval/eval_csv.h"
#include "tools/eval/report_machine.h"
#include "tools/output_files.h"

#ifndef MULTITRACK_SOURCE_DIR
#define MULTITRACK_SOURCE_DIR "."
#endif

namespace tkeval {
namespace {

// Least IoU at which a box takes over an object's id. Two 100 x 100 boxes shifted sideways by 53
// pixels still link (47 / 153 = 0.307); at 54 pixels they do not (46 / 154 = 0.299).
constexpr double LINK_IOU = 0.3;
const char* const FOOTAGE_PACKAGE = "forensics-samples-files";
const char* const FOOTAGE_SUFFIX = "/movie1/VID_20191220_170832.mp4";
const char* const FOOTAGE_PATH =
    "/usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4";
// The body detector takes about a minute on the real clip.
constexpr double DETECTOR_SECONDS = 3600.0;

// The child's output, without its closing line ends.
std::string ReadLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A log that cannot be opened adds nothing here, so the caller gets an empty string and no
    // error.
    text << in.rdbuf();
    std::string output = text.str();
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// Numbers the files from 0 in the order of `frames`, e.g. frame_00012.ppm for frames[12]. The
// first failure stops the loop and leaves the files written so far.
bool WritePpmFrames(const std::vector<cv::Mat>& frames, const std::string& folder,
                    std::string* error)
{
    if (!tktools::MakeFolders(folder, error)) {
        return false;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/frame_%05zu.ppm", i);
        if (!cv::imwrite(folder + name, frames[i])) {
            *error = folder + name + ": cannot write the frame";
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadFootage(const ReportOptions& options, Footage* footage, std::string* error)
{
    footage->video = options.footageVideo.empty()
                         ? tktools::FindPackageFile(FOOTAGE_PACKAGE, FOOTAGE_SUFFIX, {FOOTAGE_PATH})
                         : options.footageVideo;
    // Catches only a failed package lookup. A wrong path from the options is not empty; it shows
    // up below as a clip without frames.
    if (footage->video.empty()) {
        *error = std::string("the real clip is missing; install the package ") + FOOTAGE_PACKAGE;
        return false;
    }
    cv::VideoCapture capture(footage->video);
    cv::Mat frame;
    while (capture.read(frame)) {
        // NV21 keeps one pair of chroma samples for 2 x 2 pixels, so clearing the lowest bit makes
        // both sides even. A 1920 x 1080 clip at width 500 gives a height of 281.25, rounded to
        // 281 and cut to 280.
        int width = options.footageWidth & ~1;
        int height =
            static_cast<int>(std::lround(frame.rows * static_cast<double>(width) / frame.cols)) &
            ~1;
        // Must be a new Mat on each turn: copying a Mat shares its pixels, so with one Mat outside
        // the loop resize would overwrite the frames already stored.
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        footage->frames.push_back(scaled);
    }
    // read() returns false at the end of the clip as well as on an error, so only a clip without a
    // single frame counts as a failure.
    if (footage->frames.empty()) {
        *error = footage->video + ": cannot decode the clip";
        return false;
    }
    // A CSV from the options is taken as it is, without the width check and without the node
    // script.
    std::string csv = options.footageDetections;
    if (csv.empty()) {
        std::string folder = options.workFolder + "/footage";
        csv = folder + "/detections_all_frames.csv";
        std::string width = std::to_string(footage->frames[0].cols);
        // The boxes are in pixels of the scaled frames, so a cached CSV fits one width only. The
        // stamp records it: boxes made at 640 are detected anew when the frames are 960 wide.
        std::string stamp = folder + "/detections_all_frames.width";
        std::ifstream stampFile(stamp);
        std::string stampText;
        // Without a stamp file the text stays empty, which equals no width, so the detector runs.
        std::getline(stampFile, stampText);
        if (!tktools::FileExists(csv) || stampText != width) {
            std::string script = options.nodeScript.empty() ? std::string(MULTITRACK_SOURCE_DIR) +
                                                                  "/scripts/bodies/detect_bodies.js"
                                                            : options.nodeScript;
            if (!tktools::FileExists(script)) {
                *error = script + ": the body detector script is missing";
                return false;
            }
            if (!WritePpmFrames(footage->frames, folder + "/frames", error)) {
                return false;
            }
            // A child of the report's own, so that a stop ends it as well.
            const std::string log = folder + "/detector.log";
            const tktools::ChildOutcome run =
                tktools::RunChild({"node", script, "--frames", folder + "/frames", "--out", csv,
                                   "--min-score", FOOTAGE_MIN_SCORE},
                                  log, DETECTOR_SECONDS);
            std::string output = ReadLog(log);
            if (run.kind != tktools::ChildOutcome::Kind::EXITED || run.code != 0) {
                *error = "the body detector failed (" + run.Describe(DETECTOR_SECONDS) +
                         "; run npm ci --ignore-scripts in scripts/bodies): " + output;
                return false;
            }
            // Comes after the check of the exit code, so a failed run does not mark its CSV as
            // fitting this width. The getline above drops the line end again.
            std::ofstream(stamp) << width << "\n";
            // Set only when the detector ran in this call; with a given or cached CSV the note is
            // left as it was.
            footage->note = output;
        }
    }
    if (!ReadDetectionCsv(csv, &footage->allDetections, error)) {
        return false;
    }
    return true;
}

bool BuildFootage(const Footage& footage, int32_t every, Sequence* sequence)
{
    // Links the boxes of all frames before thinning them out, so the ids do not depend on `every`,
    // which must not be 0.
    std::vector<GtEntry> truth = LinkDetections(footage.allDetections);
    sequence->name = "footage-" + std::to_string(every);
    sequence->set = "footage";
    sequence->what = "white dog on a tiled floor (real clip), detector on every " +
                     std::to_string(every) + (every == 3 ? "rd" : "th") + " frame";
    sequence->width = footage.frames[0].cols;
    sequence->height = footage.frames[0].rows;
    // Copies the Mat headers only: the sequences share their pixels with `footage`, so drawing
    // into a frame would change it for all of them.
    sequence->frames = footage.frames;
    size_t n = footage.frames.size();
    sequence->truth.assign(n, {});
    sequence->detections.assign(n, {});
    for (const GtEntry& row : truth) {
        // Drops rows beyond the decoded frames, and negative ones before the cast would turn them
        // into huge indices.
        if (row.frame >= 0 && static_cast<size_t>(row.frame) < n) {
            sequence->truth[static_cast<size_t>(row.frame)].push_back(row);
            // With `every` = 3 the boxes of frames 0, 3, 6 and so on are handed out; the truth
            // rows of the frames between are still kept.
            if (row.frame % every == 0) {
                DetEntry d;
                d.frame = row.frame;
                d.label = row.label;
                d.box = row.box;
                d.objectId = row.objectId;
                sequence->detections[static_cast<size_t>(row.frame)].push_back(d);
            }
        }
    }
    return true;
}

// Both lists must belong to one moment, as frame numbers are not compared.
void AttachObjectIds(const std::vector<GtEntry>& truth, std::vector<DetEntry>* detections)
{
    std::vector<Box> boxes;
    std::vector<int32_t> labels;
    for (const GtEntry& gt : truth) {
        boxes.push_back(gt.box);
        labels.push_back(gt.label);
    }
    std::vector<int> pair = AssociateByIou(boxes, labels, *detections, LINK_IOU);
    // Clears old ids first, so a detection that no truth box claims ends with -1, which
    // LinkDetections reads as a new object.
    for (DetEntry& d : *detections) {
        d.objectId = -1;
    }
    for (size_t i = 0; i < truth.size(); ++i) {
        if (pair[i] >= 0) {
            (*detections)[static_cast<size_t>(pair[i])].objectId = truth[i].objectId;
        }
    }
}

// A box in frames 0, 1 and 3 that hardly moves gets id 1 in frames 0 and 1, but id 2 in frame 3,
// because frame 2 is missing.
std::vector<GtEntry> LinkDetections(const std::vector<DetEntry>& detections)
{
    // The map sorts by frame, so the input rows may come in any order; linking relies on ascending
    // frames.
    std::map<int32_t, std::vector<DetEntry>> byFrame;
    for (const DetEntry& d : detections) {
        byFrame[d.frame].push_back(d);
    }
    std::vector<GtEntry> truth;
    std::vector<GtEntry> previous;
    int32_t previousFrame = 0;
    int32_t nextId = 1;
    for (auto& [frame, dets] : byFrame) {
        // Only consecutive frames link; a frame without boxes breaks the chain.
        if (frame != previousFrame + 1) {
            previous.clear();
        }
        std::vector<DetEntry> linked = dets;
        AttachObjectIds(previous, &linked);
        std::vector<GtEntry> current;
        for (const DetEntry& d : linked) {
            GtEntry row;
            row.frame = frame;
            // Ids start at 1 and are not reused: an object that is lost and found again counts as
            // a new one.
            row.objectId = d.objectId >= 0 ? d.objectId : nextId++;
            row.label = d.label;
            row.box = d.box;
            current.push_back(row);
            truth.push_back(row);
        }
        previous = current;
        previousFrame = frame;
    }
    return truth;
}

std::string FootageName(const ReportOptions& options, const Footage& footage)
{
    if (!options.footageVideo.empty()) {
        return "`" + ReportPath(footage.video, MULTITRACK_SOURCE_DIR) + "`";
    }
    return "`" + std::filesystem::path(footage.video).filename().string() + "` (package " +
           FOOTAGE_PACKAGE + ")";
}

}  // namespace tkeval
