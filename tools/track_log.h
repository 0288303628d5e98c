// What a replay reports: the rows of tracks.csv, per-track and timing
// statistics for summary.json, and an optional score against ground truth.
#ifndef TK_TOOLS_TRACK_LOG_H
#define TK_TOOLS_TRACK_LOG_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "multitracking/tk_records.h"
#include "tools/csv_input.h"

namespace tktools {

// Header line of tracks.csv.
extern const char* const TRACKS_HEADER;

// One tracks.csv line (with its newline) for entry `entry` of a frame.
std::string TrackRow(int32_t frame, const TKTrackRslt& entry);

// Parses one tracks.csv line back; false when it is not one.
bool ParseTrackRow(const std::string& line, int32_t* frame, TKTrackRslt* entry);

struct TrackSpan {
    uint32_t trackId = 0;
    int32_t label = 0;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    int32_t frames = 0;  // frames in which the id was reported
    int32_t gaps = 0;    // times the id came back after frames without it
};

// Nearest-rank percentile (0 < p <= 1) of the values; 0 for none.
double Percentile(std::vector<double> values, double p);

class TrackLog {
public:
    void Add(int32_t frame, const TKTrackInfo& info);
    int64_t Rows() const { return mRows; }
    const std::map<uint32_t, TrackSpan>& Spans() const { return mSpans; }
    int32_t FramesWithOutput() const { return mFramesWithOutput; }

private:
    std::map<uint32_t, TrackSpan> mSpans;
    int64_t mRows = 0;
    int32_t mFramesWithOutput = 0;
};

// Matches, frame by frame, reported boxes to truth boxes of the same kind
// (head or body) greedily by IoU of at least 0.5. A truth object is an id
// and a kind: a pet's head and body that share one id are two objects.
class TruthScore {
public:
    explicit TruthScore(const std::vector<GroundTruthBox>& truth);
    void Add(int32_t frame, const TKTrackInfo& info);
    // The JSON object of the score.
    std::string Json() const;

    struct Object {
        int32_t label = 0;
        int32_t frames = 0;   // frames in which it is in the truth
        int32_t covered = 0;  // of those, frames with a matching track
        double iouSum = 0;    // over covered frames
        int32_t idSwitches = 0;
        uint32_t lastId = 0;
        std::map<uint32_t, int32_t> ids;  // frames covered by each id
    };
    // (object id, is head) -> its score.
    using ObjectKey = std::pair<int32_t, bool>;
    const std::map<ObjectKey, Object>& Objects() const { return mObjects; }
    int64_t UnmatchedRows() const { return mUnmatchedRows; }
    // Rows that repeat the (frame, object id, head or body) of an earlier
    // row, and the first of them: each is scored as an object of its own in
    // that frame, which is likely a slip in the file.
    int64_t RepeatedRows() const { return mRepeatedRows; }
    const GroundTruthBox& FirstRepeat() const { return mFirstRepeat; }

private:
    std::map<int32_t, std::vector<GroundTruthBox>> mByFrame;
    std::map<ObjectKey, Object> mObjects;
    int64_t mUnmatchedRows = 0;
    int64_t mRepeatedRows = 0;
    GroundTruthBox mFirstRepeat;
};

double Iou(const TKRect& a, const TKRect& b);

// JSON string literal of `text`.
std::string JsonString(const std::string& text);

}  // namespace tktools

#endif  // TK_TOOLS_TRACK_LOG_H
