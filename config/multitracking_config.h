// The control switches, read once from the XML control file when the
// pipeline is created, read-only afterwards.
#ifndef TK_CONFIG_MULTITRACKING_CONFIG_H
#define TK_CONFIG_MULTITRACKING_CONFIG_H

#include <cstdint>

namespace Tracking {

// Labels 0 .. 25 have an entry in the per-label table.
constexpr int32_t LABEL_TABLE_SIZE = 26;

// The optional hold settings of the control file and their accepted ranges;
// a value outside its range is refused and the default kept.
constexpr int32_t DEFAULT_OD_KEEP_FRAMES = 10;
constexpr int32_t DEFAULT_OD_KEEP_FRAMES_HIGH_CONFIDENCE = 15;
constexpr int32_t MAX_OD_KEEP_FRAMES = 1000;
constexpr int32_t MAX_LOW_CONFIDENCE_HOLD = 100;  // hundredths of a confidence
// The optional box settings; all off by default.
constexpr int32_t MAX_REACQUIRE_FRAMES = 1000;
constexpr int32_t MAX_CANDIDATE_GATE = 1000;  // hundredths of the candidate's larger side

// The control file path compiled into this copy of the library
// (config/control_path.cpp, built once per path: the build tree's libraries
// read the build's file, the installed ones the path the installer chose,
// the device's by default).
const char* CompiledControlPath();

// The largest control file read, in bytes. The file holds a handful of
// items (well under 1 KiB); parsing a large one would cost many times its
// size in memory, which the device may not have. A larger file is refused
// whole ("control file PATH larger than 65536 bytes: not read") and
// tracking stays off, as for a file that cannot be read.
constexpr int32_t MAX_CONTROL_FILE_BYTES = 65536;

class MultiTrackingConfig {
public:
    MultiTrackingConfig() = default;
    ~MultiTrackingConfig();
    MultiTrackingConfig(const MultiTrackingConfig&) = delete;
    MultiTrackingConfig& operator=(const MultiTrackingConfig&) = delete;

    // Reads the control file compiled into the library, then sets the label table.
    void LoadConfigParameters();
    // The same with another file; for the library's own tests and tools.
    void LoadConfigParameters(const char* path);
    // 0 when the file was read, -1 otherwise (with its error line).
    int32_t LoadXmlConfig(const char* path);
    void SetXmlCtrlConfig(const char* name, const char* value);

    int32_t GetTrackingAlgoEnable() const { return mAlgoEnable; }
    // Tracker-only frames a running target is carried before it is given up,
    // at ordinary and at high confidence.
    int32_t GetOdKeepFrames() const { return mOdKeepFrames; }
    int32_t GetOdKeepFramesHighConfidence() const { return mOdKeepFramesHighConfidence; }
    // Confidence below which a tracker-only frame holds the box still; 0 is off.
    float GetLowConfidenceHold() const { return static_cast<float>(mLowConfidenceHold) / 100.0f; }
    // A constant-velocity estimate per target centres the search window,
    // fuses the tracker's peaks with the detections and coasts through weak frames.
    bool GetMotionModel() const { return mMotionModel != 0; }
    // Frames a given-up target is remembered for, to take its id back; 0 is off.
    int32_t GetReacquireFrames() const { return mReacquireFrames; }
    // Centre distance, in fractions of the candidate's larger side, within
    // which a next detection confirms it where the overlap does not; 0 is off.
    float GetCandidateGate() const { return static_cast<float>(mCandidateGate) / 100.0f; }
    // A detection near no target is confirmed in its first frame.
    bool GetConfirmOnFirstDetection() const { return mConfirmOnFirstDetection != 0; }
    // May a detection of this label be taken now.
    bool GetNormalOdEnable(int32_t label, float zoomRatio, bool isZoomIn) const;

    // The compiled-in control file path.
    static const char* DefaultPath();
    // A host linked with the library's static copy (the Python module) may
    // name another control file for the instances it creates; null or ""
    // goes back to the compiled-in one. Nothing exported sets it, so the
    // shared library always reads its compiled-in file. False, with nothing
    // changed, for a path too long to keep.
    static bool SetHostPath(const char* path);
    // The file LoadConfigParameters() reads.
    static const char* ActivePath();

private:
    void SetDefaultLabels();
    // The table's entry of a label inside it; false with an error line for
    // any other.
    bool LabelEntry(int32_t label) const;

    int32_t mAlgoEnable = 0;
    int32_t mMultiScale = 0;
    int32_t mOdKeepFrames = DEFAULT_OD_KEEP_FRAMES;
    int32_t mOdKeepFramesHighConfidence = DEFAULT_OD_KEEP_FRAMES_HIGH_CONFIDENCE;
    int32_t mLowConfidenceHold = 0;
    int32_t mMotionModel = 0;
    int32_t mReacquireFrames = 0;
    int32_t mCandidateGate = 0;
    int32_t mConfirmOnFirstDetection = 0;
    bool mNormalOdEnable[LABEL_TABLE_SIZE] = {};
};

}  // namespace Tracking

#endif  // TK_CONFIG_MULTITRACKING_CONFIG_H
