/*
 * Plays a video through the tracking library frame by frame and leaves tables, a log, a JSON
 * summary and, on request, an annotated video and snapshots in an output folder. Run checks the
 * options, reads the inputs, opens the outputs, loops over NextFrame and Step, and then lets
 * FinishStages and Finish close everything. With overlap on, one thread decodes ahead and another
 * writes annotated frames, each joined by a bounded queue to the calling thread, which alone feeds
 * the library and prints messages. Without overlap the same functions run in turn on the calling
 * thread. Outputs are opened under temporary names and committed as the last step of Finish, so a
 * run that stops or fails before that commits nothing.
 */
#include "tools/replay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tools/annotate.h"
#include "tools/cat_face_detector.h"
#include "tools/csv_input.h"
#include "tools/data_files.h"
#include "tools/frame_convert.h"
#include "tools/mot_format.h"
#include "tools/output_files.h"
#include "tools/progress.h"
#include "tools/stage_queue.h"
#include "tools/stop_signal.h"
#include "tools/track_log.h"

namespace tktools {
namespace {

// The tracks as a MOTChallenge result file, beside tracks.csv.
const char* const MOT_TRACKS = "tracks_mot.txt";

// Warnings of one kind are printed this many times, then only counted.
constexpr int32_t WARNING_REPEATS = 3;

// Frames decoded ahead of the library, and frames waiting for the annotated
// video: enough to even out the stages' jitter, few enough to keep large
// frames' memory small.
constexpr size_t DECODE_AHEAD = 3;
constexpr size_t ENCODE_BEHIND = 3;

// Prints errors and warnings and counts the warnings by kind. It holds no lock: the decode and
// annotation threads never call it but hand their failures back to the calling thread, and new
// code on those threads must do the same.
class Messages {
public:
    explicit Messages(FILE* out) : mOut(out) {}

    // The attribute counts the hidden this pointer as argument 1, so the format is argument 2 here
    // and argument 3 in Warn.
    __attribute__((format(printf, 2, 3))) void Error(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Write("multitrack: error: ", format, args);
        va_end(args);
    }

    // Counts every call under its kind but prints only the first WARNING_REPEATS. With seven calls
    // of one kind, calls 1 to 3 are printed, a note that the rest are only counted follows the
    // third, and Warnings() reports 7.
    __attribute__((format(printf, 3, 4))) void Warn(const std::string& kind, const char* format,
                                                    ...)
    {
        // A kind not seen before starts at 0 in the map, so its first warning gives 1.
        int32_t seen = ++mWarnings[kind];
        if (seen > WARNING_REPEATS) {
            return;
        }
        va_list args;
        va_start(args, format);
        Write("multitrack: warning: ", format, args);
        va_end(args);
        if (seen == WARNING_REPEATS) {
            std::fprintf(mOut,
                         "multitrack: warning: (further warnings of this kind are only "
                         "counted in summary.json)\n");
        }
    }

    // Includes the warnings that were counted but not printed; Finish passes this map to the
    // summary.
    const std::map<std::string, int32_t>& Warnings() const { return mWarnings; }
    // Messages must not be printed into the middle of a progress bar.
    void SetProgress(Progress* progress) { mProgress = progress; }

private:
    // Forwards the format Error or Warn was given; marked as a printf format
    // so that the compiler checks it at their calls and at any other.
    __attribute__((format(printf, 3, 0))) void Write(const char* prefix, const char* format,
                                                     va_list args)
    {
        // Null until Run has created the bar, so messages about the options and inputs are printed
        // directly.
        if (mProgress != nullptr) {
            mProgress->Break();
        }
        std::fputs(prefix, mOut);
        std::vfprintf(mOut, format, args);
        std::fputc('\n', mOut);
        // The bar is drawn on a file descriptor and not through this stream, so a message left in
        // the stream's buffer could appear out of order with it.
        std::fflush(mOut);
    }

    FILE* mOut;
    // Not owned: it points to a local variable of Run, so nothing may be printed through this
    // object after Run has returned.
    Progress* mProgress = nullptr;
    std::map<std::string, int32_t> mWarnings;
};

// Returns the extension in lower case with its dot, or an empty string when there is none.
// "out/Clip.MP4" gives ".mp4", while "takes.v2/clip" gives "" because its last dot stands before
// the last slash and belongs to a folder.
std::string Extension(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string ext = name.substr(dot);
    for (char& c : ext) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast to unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

// Opens the video and decodes its first frame into `first`, which proves that the file can be
// decoded and gives the frame size before any output is created. That frame is thereby used up in
// `capture`, so ReadFrame must hand out the stored copy as frame 0.
bool OpenVideo(const std::string& path, cv::VideoCapture* capture, cv::Mat* first,
               std::string* error)
{
    // A path with a percent sign is taken as a numbered image pattern such as img_%04d.png, which
    // names no single file, so the existence check is left out for it.
    bool pattern = path.find('%') != std::string::npos;
    if (!pattern && !FileExists(path)) {
        *error = path + ": no such video file";
        return false;
    }
    bool opened = false;
    // A cv::Exception from the backend is turned into the same failure as a refused file, so that
    // the caller gets one message for both.
    try {
        opened = capture->open(path, cv::CAP_ANY) && capture->isOpened();
        opened = opened && capture->read(*first) && !first->empty();
    } catch (const cv::Exception&) {
        opened = false;
    }
    if (!opened) {
        *error = path + ": OpenCV cannot decode a frame of this video" +
                 (pattern ? " (no image matches the pattern?)" : "");
        return false;
    }
    // Grey frames are let through because ToBgr widens them to three channels later.
    if (first->depth() != CV_8U || (first->channels() != 3 && first->channels() != 1)) {
        *error = path + ": frames are not 8-bit grey or colour images";
        return false;
    }
    // Frames are cut to even sides afterwards, which would leave nothing of a side of one pixel.
    if (first->cols < 2 || first->rows < 2) {
        *error = path + ": frames are smaller than 2 x 2 pixels";
        return false;
    }
    return true;
}

// Returns a three-channel frame as it is, sharing its pixels with the argument because cv::Mat
// copies only its header. Drawing into the result would therefore change the decoded frame, which
// is why Step clones before it draws.
cv::Mat ToBgr(const cv::Mat& frame)
{
    if (frame.channels() == 3) {
        return frame;
    }
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// Counts the error and warning lines of the library's log and whether it
// says that tracking is switched off.
struct LogFacts {
    int64_t errors = 0;
    int64_t warnings = 0;
    bool disabled = false;
};

// Reads the log line by line. A log that cannot be opened gives no lines and so leaves the counts
// at zero and `disabled` false. Finish calls this after closing the redirection, so that the
// library's last lines are in the file.
LogFacts ScanLog(const std::string& path)
{
    LogFacts facts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can only match at the start of the line, so this is a prefix test
        // that does not search the rest.
        if (line.rfind("E ", 0) == 0) {
            ++facts.errors;
        } else if (line.rfind("W ", 0) == 0) {
            ++facts.warnings;
        }
        if (line.find("multitracking algo disable") != std::string::npos) {
            facts.disabled = true;
        }
    }
    return facts;
}

// Formats with six significant digits, not six decimals: 29.97002997 becomes 29.97 and 1234567
// becomes 1.23457e+06, which JSON also accepts as a number.
std::string Number(double value)
{
    std::ostringstream out;
    out.precision(6);
    out << value;
    return out.str();
}

// What the run measures and counts, gathered by OpenOutputs, Detections, Step, Run and Finish and
// written out by SummaryJson. Only the calling thread touches it, so it needs no lock.
struct RunFacts {
    int32_t width = 0;
    int32_t height = 0;
    double fps = 0;
    // Frames that Step completed, set after each success. As frames count from 0, this is also the
    // first index past the end, which Finish relies on for its range checks.
    int32_t frames = 0;
    int64_t announcedFrames = 0;  // the container's frame count, 0 when unknown
    int64_t detectionsFed = 0;
    // Detections beyond the library's limit for one frame, which were not passed on.
    int64_t detectionsDropped = 0;
    int64_t nonPetLabels = 0;
    // Detections for frames the run never reached; known only in Finish.
    int64_t detectionsPastEnd = 0;
    int32_t refusedFrames = 0;
    int64_t executorCalls = 0;
    int64_t executorFailures = 0;
    // One entry per frame, refused frames included, kept in full because the median and the 95th
    // percentile need the individual values.
    std::vector<double> libraryMs;
    double libraryTotalMs = 0;
    double executorTotalMs = 0;
};

// Builds the JSON text by hand, so each key writes its own comma and line break. Strings that can
// vary go through JsonString, which a new text field must do as well. A null `score` leaves out
// the groundtruth key altogether.
std::string SummaryJson(const ReplayOptions& options, const RunFacts& facts, const TrackLog& log,
                        const TruthScore* score, const LogFacts& logFacts,
                        const std::map<std::string, int32_t>& warnings,
                        const std::vector<std::string>& outputs)
{
    std::ostringstream out;
    out << "{\n";
    out << "  \"video\": " << JsonString(options.video) << ",\n";
    // The files of this run: an output folder may still hold others from
    // an earlier run (a video under another name, other snapshots).
    out << "  \"outputs\": [";
    for (size_t i = 0; i < outputs.size(); ++i) {
        out << (i == 0 ? "" : ", ") << JsonString(outputs[i]);
    }
    out << "],\n";
    out << "  \"width\": " << facts.width << ",\n  \"height\": " << facts.height << ",\n";
    out << "  \"fps\": " << Number(facts.fps) << ",\n";
    out << "  \"frames\": " << facts.frames << ",\n";
    out << "  \"frames_announced\": " << facts.announcedFrames << ",\n";
    out << "  \"frames_with_output\": " << log.FramesWithOutput() << ",\n";
    out << "  \"refused_frames\": " << facts.refusedFrames << ",\n";
    out << "  \"detections\": {\n    \"source\": "
        << JsonString(options.catFaces ? "cat-face cascade" : "csv") << ",\n";
    if (options.catFaces) {
        out << "    \"every\": " << options.detectEvery << ",\n";
    } else {
        // CheckReplayOptions lets at most one of the two detection files be given, so this picks
        // the one in use, or an empty string when the run had neither.
        out << "    \"file\": "
            << JsonString(options.detections.empty() ? options.motDetections : options.detections)
            << ",\n";
    }
    out << "    \"fed\": " << facts.detectionsFed
        << ",\n    \"dropped_over_10\": " << facts.detectionsDropped
        << ",\n    \"non_pet_labels\": " << facts.nonPetLabels
        << ",\n    \"past_last_frame\": " << facts.detectionsPastEnd << "\n  },\n";
    int32_t longest = 0;
    for (const auto& span : log.Spans()) {
        longest = std::max(longest, span.second.frames);
    }
    out << "  \"tracks\": {\n    \"rows\": " << log.Rows()
        << ",\n    \"ids\": " << log.Spans().size() << ",\n    \"longest_frames\": " << longest
        << ",\n    \"per_id\": [";
    // The separator is written before each entry except the first, so the list has no trailing
    // comma and an empty list stays valid JSON.
    bool first = true;
    for (const auto& item : log.Spans()) {
        const TrackSpan& s = item.second;
        out << (first ? "\n" : ",\n") << "      {\"id\": " << s.trackId
            << ", \"label\": " << s.label << ", \"first_frame\": " << s.firstFrame
            << ", \"last_frame\": " << s.lastFrame << ", \"frames\": " << s.frames
            << ", \"gaps\": " << s.gaps << "}";
        first = false;
    }
    out << "\n    ]\n  },\n";
    // Executor time as a fraction of library time: 30 ms out of 120 ms gives 0.25. The test avoids
    // dividing by zero when no library time was measured.
    double share = facts.libraryTotalMs > 0 ? facts.executorTotalMs / facts.libraryTotalMs : 0;
    out << "  \"time_ms\": {\n    \"library_median\": " << Number(Percentile(facts.libraryMs, 0.5))
        << ",\n    \"library_p95\": " << Number(Percentile(facts.libraryMs, 0.95))
        << ",\n    \"library_max\": " << Number(Percentile(facts.libraryMs, 1.0))
        << ",\n    \"library_total\": " << Number(facts.libraryTotalMs)
        << ",\n    \"executor_total\": " << Number(facts.executorTotalMs)
        << ",\n    \"executor_share\": " << Number(share)
        << ",\n    \"executor_calls\": " << facts.executorCalls
        << ",\n    \"executor_failures\": " << facts.executorFailures << "\n  },\n";
    out << "  \"library_log\": {\n    \"file\": \"multitracking.log\",\n    \"errors\": "
        << logFacts.errors << ",\n    \"warnings\": " << logFacts.warnings
        << ",\n    \"tracking_disabled\": " << (logFacts.disabled ? "true" : "false") << "\n  },\n";
    out << "  \"tool_warnings\": {";
    first = true;
    for (const auto& w : warnings) {
        out << (first ? "" : ", ") << JsonString(w.first) << ": " << w.second;
        first = false;
    }
    out << "}";
    // The comma belongs to this optional block and not to the one before it, so the object stays
    // valid with and without a score.
    if (score != nullptr) {
        out << ",\n  \"groundtruth\": " << score->Json();
    }
    out << "\n}\n";
    return out.str();
}

// Writes one row for each detection that is passed to the library, after the surplus was dropped,
// so the file shows what the library was given and not what the source held. The column order must
// match the header written in OpenOutputs.
void WriteDetectionRows(std::ostream& out, int32_t frame, const OdInfo& od)
{
    for (int32_t i = 0; i < od.num; ++i) {
        const AiOdRslt& d = od.rslt[i];
        out << frame << ',' << d.label << ',' << d.rect.left << ',' << d.rect.top << ','
            << d.rect.width << ',' << d.rect.height << '\n';
    }
}

// The whole run once the inputs are read; separate so that every early
// return leaves through the same clean-up.
}  // namespace

// Checks the options before any file is touched and reports only the first problem found. Later
// code builds on these rules: one source of detections, one of ground truth, and a detection
// interval that is never zero.
bool CheckReplayOptions(const ReplayOptions& options, std::string* error)
{
    // Either MOTChallenge input needs the pet label, as both readers are given motLabel.
    const bool mot = !options.motDetections.empty() || !options.motGroundTruth.empty();
    const std::string ext = Extension(options.videoName);
    if (!options.detections.empty() && options.catFaces) {
        *error = "give either --detections or --cat-faces, not both";
    } else if (!options.motDetections.empty() &&
               (!options.detections.empty() || options.catFaces)) {
        *error = "give --mot-detections alone, without --detections or --cat-faces";
    } else if (!options.groundTruth.empty() && !options.motGroundTruth.empty()) {
        *error = "give either --groundtruth or --mot-groundtruth, not both";
    } else if (mot && !TkIsPetLabel(options.motLabel)) {
        *error = "MOTChallenge files have no pet classes: give --mot-label " + PetLabelList(" or ");
    } else if (options.detectEvery < 1) {
        *error = "--detect-every must be 1 or more, found " + std::to_string(options.detectEvery);
    } else if (options.maxFrames == 0 || options.maxFrames < -1) {
        *error = "--max-frames must be 1 or more, found " + std::to_string(options.maxFrames);
    } else if (!options.videoName.empty() && (options.videoName.find('/') != std::string::npos ||
                                              (ext != ".avi" && ext != ".mp4"))) {
        *error = "--video-name must be a plain file name ending in .avi or .mp4, found '" +
                 options.videoName + "'";
    } else {
        return true;
    }
    return false;
}

namespace {

// One run from inputs to committed outputs; an object is meant for a single call of Run. Between
// StartStages and the joins, the decode thread owns mCapture and mFirst, the annotation thread
// owns mWriter, and the calling thread owns the rest. Only the two queues and mAnnotateError,
// under its mutex, are shared.
class Replay {
public:
    Replay(const ReplayOptions& options, const ReplayEnvironment& environment)
        : mOptions(options),
          mEnv(environment),
          mMessages(environment.messages),
          mOutputs(options.outFolder)
    {
    }
    // Destroying a std::thread that is still joinable ends the process, so both threads are joined
    // here before the members they use go away.
    ~Replay() { AbandonStages(); }
    // The threads capture this, and the object holds references and open files, so it must not be
    // copied.
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    int Run();

private:
    // A decoded frame on its way from DecodeLoop to NextFrame.
    struct Decoded {
        int32_t frame = 0;
        cv::Mat image;
    };
    // One annotated frame for the video and its snapshot.
    struct Annotation {
        cv::Mat image;
        // False when only a snapshot is wanted, as no video is open then.
        bool write = false;
        std::string snapshotPath;  // empty: no snapshot
        std::string snapshotName;
    };

    bool ReadInputs();
    bool ReadMotInputs();
    void WarnRepeatedTruth(const std::string& path);
    bool OpenOutputs();
    // Starts the decode and the annotation threads; false (and nothing
    // started) when the system refuses a thread.
    bool StartStages();
    // Lets the annotation thread finish the queued frames; false with
    // mError when one failed.
    bool FinishStages();
    // Stops both threads at once, dropping what is queued.
    void AbandonStages();
    // Frame `index` of the clip into `frame`; false past the last one or
    // the frame limit.
    bool ReadFrame(int32_t index, cv::Mat* frame);
    bool NextFrame(int32_t index, cv::Mat* frame);
    void DecodeLoop();
    void AnnotateLoop();
    // Writes an annotated frame into the video and its snapshot.
    bool Annotate(const Annotation& job, std::string* error);
    OdInfo Detections(int32_t frame, const cv::Mat& bgr);
    bool Step(int32_t frame, const cv::Mat& bgr);
    bool Finish();

    // Both are references, so the caller's options and environment must outlive this object;
    // RunReplay's arguments do.
    const ReplayOptions& mOptions;
    const ReplayEnvironment& mEnv;
    Messages mMessages;
    // Text of the latest failure, printed by Run. Only the calling thread writes it; code on the
    // annotation thread reports through its own string.
    std::string mError;

    DetectionTable mDetections;
    HostStateTable mHostState;
    std::vector<GroundTruthBox> mTruth;
    // Stays null without ground truth, which switches off scoring and the summary's groundtruth
    // block.
    std::unique_ptr<TruthScore> mScore;
    CatFaceDetector mDetector;
    cv::VideoCapture mCapture;
    // The first frame, decoded by OpenVideo and handed out again as frame 0.
    cv::Mat mFirst;
    // A set, so a frame asked for twice gives one snapshot and the warnings in Finish come in
    // frame order.
    std::set<int32_t> mSnapshots;

    // Destroyed in reverse order: the library first, then its buffers, then
    // the log redirection, then any unfinished output.
    OutputFiles mOutputs;
    StderrRedirect mRedirect;
    Accelerator mAccelerator;
    // Holds a pointer to mRedirect, so it must be declared after it and thus be destroyed before
    // it.
    std::unique_ptr<HostLoop> mLoop;

    std::ofstream mTracks;
    std::ofstream mMotTracks;
    std::ofstream mDetectionsUsed;
    cv::VideoWriter mWriter;
    bool mWriteVideo = false;  // mWriter is open (asked here, not of the writer in use)
    std::string mLogPath;
    TrackLog mLog;
    RunFacts mFacts;
    std::vector<uint8_t> mYuv;

    bool mOverlap = false;  // the two threads below run
    StageQueue<Decoded> mDecoded{DECODE_AHEAD};
    StageQueue<Annotation> mAnnotations{ENCODE_BEHIND};
    std::thread mDecoder;
    std::thread mAnnotator;
    std::mutex mAnnotateMutex;
    std::string mAnnotateError;  // the annotation thread's first failure
};

// Needs mScore to be set, so both readers call it right after creating the score. Repeated rows
// are reported but kept.
void Replay::WarnRepeatedTruth(const std::string& path)
{
    if (mScore->RepeatedRows() > 0) {
        const GroundTruthBox& first = mScore->FirstRepeat();
        mMessages.Warn("repeated-truth",
                       "%s: %lld ground-truth rows repeat the (frame, object id, head or body) "
                       "of an earlier row, first frame %d object %d label %d; each is scored as "
                       "an object of its own in that frame",
                       path.c_str(), static_cast<long long>(mScore->RepeatedRows()), first.frame,
                       first.objectId, first.label);
    }
}

// The MOTChallenge inputs stand in for the CSV ones; only one source of
// detections and of truth may be given.
bool Replay::ReadMotInputs()
{
    if (!mOptions.motDetections.empty() &&
        !ReadMotDetections(mOptions.motDetections, mOptions.motLabel, &mDetections, &mError)) {
        return false;
    }
    if (!mOptions.motGroundTruth.empty()) {
        if (!ReadMotGroundTruth(mOptions.motGroundTruth, mOptions.motLabel, &mTruth, &mError)) {
            return false;
        }
        mScore = std::make_unique<TruthScore>(mTruth);
        WarnRepeatedTruth(mOptions.motGroundTruth);
    }
    return true;
}

// Loads the tables, the score and the cascade, and opens the video last, so that a faulty table is
// reported before any decoding starts. CheckReplayOptions has ruled out two truth sources, so
// mScore is created at most once.
bool Replay::ReadInputs()
{
    if (!ReadMotInputs()) {
        return false;
    }
    if (!mOptions.detections.empty() &&
        !ReadDetections(mOptions.detections, &mDetections, &mError)) {
        return false;
    }
    if (!mOptions.hostState.empty() && !ReadHostState(mOptions.hostState, &mHostState, &mError)) {
        return false;
    }
    if (!mOptions.groundTruth.empty()) {
        if (!ReadGroundTruth(mOptions.groundTruth, &mTruth, &mError)) {
            return false;
        }
        mScore = std::make_unique<TruthScore>(mTruth);
        WarnRepeatedTruth(mOptions.groundTruth);
    }
    if (mOptions.catFaces) {
        // A cascade given in the options takes precedence over the one that is searched for.
        std::string cascade = mOptions.cascade.empty() ? FindCatFaceCascade() : mOptions.cascade;
        if (!mDetector.Load(cascade, &mError)) {
            return false;
        }
    }
    mSnapshots.insert(mOptions.snapshots.begin(), mOptions.snapshots.end());
    return OpenVideo(mOptions.video, &mCapture, &mFirst, &mError);
}

// Opens the outputs, then the log redirection, then the accelerator and the library. The
// redirection comes before the last two so that what they print to stderr while starting goes into
// the log.
bool Replay::OpenOutputs()
{
    // The cropped size is the size of the run: the library, the video writer and the size check in
    // Step all use it. A first frame of 641 x 480 gives 640 x 480.
    cv::Mat first = EvenCrop(mFirst);
    mFacts.width = first.cols;
    mFacts.height = first.rows;
    double fps = mCapture.get(cv::CAP_PROP_FPS);
    // Containers may give no usable rate. Zero, negative, infinite, NaN and values of 1000 or more
    // are replaced by 25, since the video writer needs a sensible rate.
    mFacts.fps = std::isfinite(fps) && fps > 0 && fps < 1000 ? fps : 25.0;
    if (first.cols != mFirst.cols || first.rows != mFirst.rows) {
        mMessages.Warn("odd-size",
                       "%s: frames are %d x %d; YUV 4:2:0 needs even sides, so the "
                       "last column or row is left out",
                       mOptions.video.c_str(), mFirst.cols, mFirst.rows);
    }
    if (!mOutputs.Prepare(&mError)) {
        return false;
    }
    mTracks.open(mOutputs.Temporary("tracks.csv"), std::ios::out | std::ios::trunc);
    mMotTracks.open(mOutputs.Temporary(MOT_TRACKS), std::ios::out | std::ios::trunc);
    mDetectionsUsed.open(mOutputs.Temporary("detections.csv"), std::ios::out | std::ios::trunc);
    // The three files are tested together; a stream that failed to open converts to false.
    if (!mTracks || !mMotTracks || !mDetectionsUsed) {
        mError = mOptions.outFolder + ": cannot write into the output folder";
        return false;
    }
    mTracks << TRACKS_HEADER;
    mDetectionsUsed << "frame,label,left,top,width,height\n";
    if (!mOptions.videoName.empty()) {
        // The extension chooses the codec: Motion JPEG for .avi and MPEG-4 for .mp4, the only two
        // that CheckReplayOptions lets through.
        bool avi = Extension(mOptions.videoName) == ".avi";
        int fourcc = avi ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                         : cv::VideoWriter::fourcc('m', 'p', '4', 'v');
        std::string path = mOutputs.Temporary(mOptions.videoName);
        mWriter.open(path, fourcc, mFacts.fps, cv::Size(first.cols, first.rows));
        if (!mWriter.isOpened()) {
            mError = mOutputs.Final(mOptions.videoName) + ": OpenCV cannot write this video";
            return false;
        }
        mWriteVideo = true;
    }
    mLogPath = mOutputs.Temporary("multitracking.log");
    if (!mRedirect.Open(mLogPath, &mError)) {
        return false;
    }
    const ExecutorChoice executor{mOptions.executor, mOptions.executorThreads};
    // The accelerator hook is optional. Without it mAccelerator keeps its default state and is
    // still handed to the loop below.
    if (mEnv.accelerator &&
        !mEnv.accelerator(first.cols, first.rows, executor, &mAccelerator, &mError)) {
        return false;
    }
    mLoop = std::make_unique<HostLoop>(mEnv.api, &mRedirect);
    mLoop->SetAccelerator(mAccelerator.attach, mAccelerator.executor);
    // Control settings are turned into XML and handed over before the library is opened; without
    // any, SetControl is not called.
    if (!mOptions.control.Empty()) {
        std::string xml;
        if (!ComposeControl(mOptions.control, &xml, &mError)) {
            return false;
        }
        mLoop->SetControl(xml);
    }
    if (!mLoop->Open(&mError)) {
        mError += "; see the log " + mOutputs.Final("multitracking.log");
        return false;
    }
    return true;
}

// Returns what the library is given for one frame, from the cascade or from the table read
// earlier, and updates the counters and warnings on the way. A frame without detections gives an
// empty list and is still fed to the library.
OdInfo Replay::Detections(int32_t frame, const cv::Mat& bgr)
{
    OdInfo od{};
    int32_t dropped = 0;
    if (mOptions.catFaces) {
        // With detectEvery at 3 the cascade runs on frames 0, 3 and 6; the frames between them
        // pass no detections.
        if (frame % mOptions.detectEvery == 0) {
            // A table for this one frame sends the cascade's results through OdInfoForFrame too,
            // so both sources share the same limit and count of dropped detections.
            DetectionTable table;
            table.byFrame[frame] = mDetector.Detect(bgr, frame);
            od = OdInfoForFrame(table, frame, &dropped);
        }
    } else {
        od = OdInfoForFrame(mDetections, frame, &dropped);
    }
    if (dropped > 0) {
        mFacts.detectionsDropped += dropped;
        // od.num holds only what was kept, so adding the dropped ones gives back the source's
        // count: 10 kept and 3 dropped are reported as 13.
        mMessages.Warn("dropped",
                       "frame %d has %d detections; the library takes %d, the last %d "
                       "were dropped",
                       frame, od.num + dropped, TK_MAX_OD_NUM, dropped);
    }
    for (int32_t i = 0; i < od.num; ++i) {
        if (!TkIsPetLabel(od.rslt[i].label)) {
            ++mFacts.nonPetLabels;
            mMessages.Warn("label",
                           "frame %d: label %d is not a pet label (%s); it is "
                           "passed on and the library refuses it",
                           frame, od.rslt[i].label, PetLabelList(", ").c_str());
        }
    }
    mFacts.detectionsFed += od.num;
    return od;
}

// Takes one frame through conversion, detection, the library, the tables, the score and, where
// needed, the annotation. False means that the run must end, with the reason in mError; a frame
// the library refuses is only counted and does not end it.
bool Replay::Step(int32_t frame, const cv::Mat& decoded)
{
    cv::Mat bgr = EvenCrop(ToBgr(decoded));
    // The library and the video writer were set up for the first frame's size, so a clip that
    // changes size midway cannot be continued.
    if (bgr.cols != mFacts.width || bgr.rows != mFacts.height) {
        mError = mOptions.video + ": frame " + std::to_string(frame) + " is " +
                 std::to_string(bgr.cols) + " x " + std::to_string(bgr.rows) +
                 ", the first frame was " + std::to_string(mFacts.width) + " x " +
                 std::to_string(mFacts.height);
        return false;
    }
    // The host state comes first because its stream type decides the layout of the YUV buffer.
    HostState state = mHostState.At(frame);
    BgrToYuv420(bgr, UsesNv12(state.streamType), &mYuv);
    OdInfo od = Detections(frame, bgr);
    WriteDetectionRows(mDetectionsUsed, frame, od);

    // Cleared for each frame, so that tracks from the frame before cannot be carried over.
    TKTrackInfo result{};
    FrameCost cost;
    int32_t code =
        mLoop->RunFrame(mYuv.data(), mFacts.width, mFacts.height, od, state, &result, &cost);
    if (code != 0) {
        ++mFacts.refusedFrames;
        mMessages.Warn("refused", "frame %d: the library refused the frame (result %d)", frame,
                       code);
    }
    // Nanoseconds to milliseconds: 2,500,000 ns becomes 2.5 ms.
    double libraryMs = static_cast<double>(cost.libraryNs) * 1e-6;
    mFacts.libraryMs.push_back(libraryMs);
    mFacts.libraryTotalMs += libraryMs;
    mFacts.executorTotalMs += static_cast<double>(cost.executorNs) * 1e-6;
    mFacts.executorCalls += cost.executorCalls;
    mFacts.executorFailures += cost.executorFailures;

    // The count comes from the library, so it is clamped before it is used as an index limit for
    // the result array.
    int32_t count = std::clamp(result.num, 0, TK_MAX_OD_NUM);
    for (int32_t i = 0; i < count; ++i) {
        mTracks << TrackRow(frame, result.rslt[i]);
        mMotTracks << MotResultRow(frame, result.rslt[i]);
    }
    mLog.Add(frame, result);
    if (mScore) {
        mScore->Add(frame, result);
    }
    bool snapshot = mSnapshots.count(frame) > 0;
    // Drawing is skipped when nobody will see it. Tables, log and score are complete by this
    // point, so the early return loses nothing.
    if (!mWriteVideo && !snapshot) {
        return true;
    }
    FrameOverlay overlay;
    overlay.frame = frame;
    overlay.detections = od;
    overlay.tracks = result;
    // Searches the whole truth list for each drawn frame, which needs no order in the input file.
    for (const GroundTruthBox& box : mTruth) {
        if (box.frame == frame) {
            overlay.groundTruth.push_back(box);
        }
    }
    // Drawn here, as the video's encoder is the slowest stage.
    Annotation job;
    // The copy gives the job pixels of its own. bgr may share memory with the decoded frame, and
    // the job can outlive this call in the queue.
    job.image = bgr.clone();
    DrawOverlay(overlay, &job.image);
    job.write = mWriteVideo;
    if (snapshot) {
        // Frame 42 becomes frame-000042.png. Even the largest frame number has ten digits, which
        // makes 21 bytes with the terminator.
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%06d.png", frame);
        job.snapshotName = name;
        job.snapshotPath = mOutputs.Temporary(name);
    }
    // Without the threads the frame is written here at once, with the same function the annotation
    // thread uses.
    if (!mOverlap) {
        return Annotate(job, &mError);
    }
    if (!mAnnotations.Push(std::move(job))) {
        // Only a failed annotation closes the queue while frames still come.
        std::lock_guard<std::mutex> lock(mAnnotateMutex);
        mError = mAnnotateError;
        return false;
    }
    return true;
}

// Runs on the annotation thread when the stages overlap and on the calling thread otherwise. It
// therefore reports through `error` and does not touch mError or mMessages.
bool Replay::Annotate(const Annotation& job, std::string* error)
{
    // Follows the output being written, so that the handler below can name the video or the
    // snapshot, whichever failed.
    const std::string* file = &mOptions.videoName;
    try {
        if (job.write) {
            mWriter.write(job.image);
        }
        file = &job.snapshotName;
        if (!job.snapshotPath.empty() &&
            !cv::imwrite(job.snapshotPath, job.image, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
            *error = mOutputs.Final(job.snapshotName) + ": cannot write the snapshot";
            return false;
        }
        return true;
    } catch (const cv::Exception& e) {
        // Caught here: on the video thread it would end the process.
        *error = mOutputs.Final(*file) + ": OpenCV cannot write it (" + e.what() + ")";
        return false;
    }
}

bool Replay::ReadFrame(int32_t index, cv::Mat* frame)
{
    // With maxFrames at 5 the indices 0 to 4 are read. Stopping at INT32_MAX keeps the index + 1
    // in Run from overflowing.
    if ((mOptions.maxFrames >= 0 && index >= mOptions.maxFrames) || index == INT32_MAX) {
        return false;
    }
    // OpenVideo has already taken this frame out of the capture; reading here would skip it and
    // shift every later frame against the tables.
    if (index == 0) {
        *frame = mFirst;
        return true;
    }
    try {
        return mCapture.read(*frame) && !frame->empty();
    } catch (const cv::Exception&) {
        return false;  // a decoder that fails mid-clip ends it, as a truncated file does
    }
}

// The main loop's source of frames in both modes. With the threads running, `index` is not used:
// DecodeLoop counts from 0 by itself and fills the queue in that order.
bool Replay::NextFrame(int32_t index, cv::Mat* frame)
{
    if (!mOverlap) {
        return ReadFrame(index, frame);
    }
    Decoded decoded;
    if (!mDecoded.Pop(&decoded)) {
        return false;
    }
    *frame = decoded.image;
    return true;
}

// Body of the decode thread. It ends when the clip or the frame limit is reached, or when Push
// fails because the queue was abandoned.
void Replay::DecodeLoop()
{
    for (int32_t index = 0;; ++index) {
        Decoded decoded;
        decoded.frame = index;
        // A fresh image each time: the ones handed on are still in use.
        if (!ReadFrame(index, &decoded.image) || !mDecoded.Push(std::move(decoded))) {
            break;
        }
    }
    // Tells the main loop that no more frames will come; without it NextFrame would wait forever
    // at the end of the clip.
    mDecoded.Close();
}

// Body of the annotation thread: writes queued frames in turn until the queue is closed and empty,
// or until the first failure.
void Replay::AnnotateLoop()
{
    Annotation job;
    while (mAnnotations.Pop(&job)) {
        std::string error;
        if (!Annotate(job, &error)) {
            // The error is stored before the queue is abandoned, so that Step finds the text there
            // as soon as its Push fails.
            std::lock_guard<std::mutex> lock(mAnnotateMutex);
            mAnnotateError = error;
            mAnnotations.Abandon();
            return;
        }
    }
}

bool Replay::StartStages()
{
    try {
        mDecoder = std::thread([this] { DecodeLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        mAnnotator = std::thread([this] { AnnotateLoop(); });
    } catch (const std::system_error&) {
        AbandonStages();
        return false;
    }
    // Set only once both threads run, as it sends NextFrame and Step to the queues. DecodeLoop
    // calls ReadFrame directly and does not depend on it.
    mOverlap = true;
    return true;
}

// The orderly end after the last frame. It must come before Finish, which releases the video
// writer that the annotation thread uses.
bool Replay::FinishStages()
{
    if (!mOverlap) {
        return true;
    }
    mDecoded.Abandon();
    mDecoder.join();
    // Closed and not abandoned, so that the frames still queued reach the video before the join
    // returns.
    mAnnotations.Close();
    mAnnotator.join();
    mOverlap = false;
    // A failure on one of the last frames shows up only here, because no later Push in Step could
    // report it.
    std::lock_guard<std::mutex> lock(mAnnotateMutex);
    if (!mAnnotateError.empty()) {
        mError = mAnnotateError;
        return false;
    }
    return true;
}

// May be called in any state, more than once, and when no thread was started, since only joinable
// threads are joined. Each queue is abandoned before its join, because a thread may be waiting on
// it and would otherwise never end.
void Replay::AbandonStages()
{
    mDecoded.Abandon();
    if (mDecoder.joinable()) {
        mDecoder.join();
    }
    mAnnotations.Abandon();
    if (mAnnotator.joinable()) {
        mAnnotator.join();
    }
    mOverlap = false;
}

// Closes the library and the outputs, raises the warnings that need the final frame count, writes
// the summary and commits. Both threads must have ended before this is called.
bool Replay::Finish()
{
    // The library is closed before the redirection, so that its closing messages still reach the
    // log, and the log is complete before ScanLog reads it.
    mLoop->Close();
    mRedirect.Close();
    // Releasing the writer completes the video file, which has to happen before the commit.
    mWriter.release();
    for (const auto& item : mDetections.byFrame) {
        // A clip of 100 frames has indices 0 to 99, so a detection for frame 100 is already past
        // the end.
        if (item.first >= mFacts.frames) {
            mFacts.detectionsPastEnd += static_cast<int64_t>(item.second.size());
        }
    }
    if (mFacts.detectionsPastEnd > 0) {
        mMessages.Warn("past-end",
                       "%s: %lld detections name frames after the last frame (%d) "
                       "and were not used",
                       (mOptions.detections + mOptions.motDetections).c_str(),
                       static_cast<long long>(mFacts.detectionsPastEnd), mFacts.frames - 1);
    }
    const int64_t truthPastEnd =
        std::count_if(mTruth.begin(), mTruth.end(),
                      [this](const GroundTruthBox& box) { return box.frame >= mFacts.frames; });
    // With a frame limit, truth beyond the last frame is to be expected, so the warning is held
    // back. The same holds for the frame count below.
    if (truthPastEnd > 0 && mOptions.maxFrames < 0) {
        mMessages.Warn("truth-past-end",
                       "%s: %lld ground-truth boxes name frames after the last frame (%d) and "
                       "were not scored",
                       (mOptions.groundTruth + mOptions.motGroundTruth).c_str(),
                       static_cast<long long>(truthPastEnd), mFacts.frames - 1);
    }
    if (mFacts.announcedFrames > mFacts.frames && mOptions.maxFrames < 0) {
        mMessages.Warn("short",
                       "%s: the video announces %lld frames, only %d could be decoded "
                       "(a truncated recording?)",
                       mOptions.video.c_str(), static_cast<long long>(mFacts.announcedFrames),
                       mFacts.frames);
    }
    for (int32_t frame : mSnapshots) {
        if (frame < 0 || frame >= mFacts.frames) {
            mMessages.Warn("snapshot", "no snapshot of frame %d: the clip has frames 0 to %d",
                           frame, mFacts.frames - 1);
        }
    }
    // Warnings are raised up to this point and before the summary is built; one raised later would
    // be missing from its tool_warnings.
    LogFacts logFacts = ScanLog(mLogPath);
    if (logFacts.disabled) {
        mMessages.Warn("disabled", "the library's control file switches tracking off; see %s",
                       mOutputs.Final("multitracking.log").c_str());
    }
    std::string summaryPath = mOutputs.Temporary("summary.json");
    std::ofstream summary(summaryPath, std::ios::out | std::ios::trunc);
    summary << SummaryJson(mOptions, mFacts, mLog, mScore.get(), logFacts, mMessages.Warnings(),
                           mOutputs.Names());
    // Closing flushes the buffers, so a write that fails only then, as on a full disk, still sets
    // the stream's error state for the test below.
    summary.close();
    mTracks.close();
    mMotTracks.close();
    mDetectionsUsed.close();
    if (!summary || !mTracks || !mMotTracks || !mDetectionsUsed) {
        mError = mOptions.outFolder + ": writing the outputs failed (disk full?)";
        return false;
    }
    // The last step, reached only when every table and the summary were written without error.
    return mOutputs.Commit(&mError);
}

// Runs the whole replay and returns the exit code. Every way out of the frame loop before its end
// calls AbandonStages before it prints, so no thread is still working when the error appears.
int Replay::Run()
{
    std::string usage;
    if (!CheckReplayOptions(mOptions, &usage)) {
        mMessages.Error("%s", usage.c_str());
        return EXIT_USAGE;
    }
    if (!ReadInputs() || !OpenOutputs()) {
        mMessages.Error("%s", mError.c_str());
        return EXIT_FAILED;
    }
    // The frame count is the container's claim and may be missing, negative or absurd. The range
    // check also keeps the conversion to an integer defined; anything outside it counts as
    // unknown, which is 0.
    double announced = mCapture.get(cv::CAP_PROP_FRAME_COUNT);
    mFacts.announcedFrames = std::isfinite(announced) && announced > 0 && announced < 1e12
                                 ? static_cast<int64_t>(announced)
                                 : 0;
    int64_t total = mFacts.announcedFrames;
    // The bar's total is the smaller of the two known values: a limit of 100 gives 100 for a clip
    // of 5000 frames or of unknown length, but 60 for a clip of 60.
    if (mOptions.maxFrames >= 0 && (total <= 0 || total > mOptions.maxFrames)) {
        total = mOptions.maxFrames;
    }
    // stderr leads into the log by now, so the bar is drawn on the terminal descriptor that the
    // redirection provides.
    Progress progress(mRedirect.TerminalFd(), !mOptions.quiet, total);
    mMessages.SetProgress(&progress);
    if (mOptions.overlap && !StartStages()) {
        mMessages.Warn("threads",
                       "cannot start the decode and video threads; running the "
                       "stages one after another");
    }
    cv::Mat frame;
    for (int32_t index = 0; NextFrame(index, &frame); ++index) {
        // Asked once per frame, before the frame is processed, so a stop request takes effect
        // between frames and skips the commit.
        if (StopRequested()) {
            AbandonStages();
            progress.Finish();
            mMessages.Error("%s at frame %d; no output was written", StopReason(), index);
            return StopExitCode();
        }
        if (!Step(index, frame)) {
            AbandonStages();
            progress.Finish();
            mMessages.Error("%s", mError.c_str());
            return EXIT_FAILED;
        }
        // Raised only after Step succeeded, so the count covers completed frames only.
        mFacts.frames = index + 1;
        progress.Update(index + 1);
    }
    bool annotated = FinishStages();
    progress.Finish();
    if (!annotated) {
        mMessages.Error("%s", mError.c_str());
        return EXIT_FAILED;
    }
    if (!Finish()) {
        mMessages.Error("%s", mError.c_str());
        return EXIT_FAILED;
    }
    if (!mOptions.quiet) {
        std::fprintf(mEnv.report,
                     "%d frames, %lld track rows, %zu ids; library %.2f ms per frame (median), "
                     "executor %.0f %% of it; outputs in %s/\n",
                     mFacts.frames, static_cast<long long>(mLog.Rows()), mLog.Spans().size(),
                     Percentile(mFacts.libraryMs, 0.5),
                     mFacts.libraryTotalMs > 0
                         ? 100.0 * mFacts.executorTotalMs / mFacts.libraryTotalMs
                         : 0.0,
                     mOptions.outFolder.c_str());
    }
    return EXIT_OK;
}

}  // namespace

// Runs one replay with an object of its own. Its destructor joins any thread left and closes the
// library before this returns, while `options` and `environment` are still valid.
int RunReplay(const ReplayOptions& options, const ReplayEnvironment& environment)
{
    Replay replay(options, environment);
    return replay.Run();
}

}  // namespace tktools
