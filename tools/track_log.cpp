/*
 * Converts the library's per-frame tracks to CSV rows and back, and sums them up per track and
 * against ground truth. TrackLog and TruthScore are both fed one frame at a time and need the
 * frames in ascending order, because gaps and id switches are judged against what came before.
 * TruthScore takes the whole truth first, and Json then reports the totals gathered so far. Its
 * objects are keyed by id and by head or not, so a body and a head with the same id are scored
 * apart.
 */
#include "tools/track_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

namespace tktools {
namespace {

bool IsHead(int32_t label)
{
    return TkIsHeadLabel(label);
}

}  // namespace

// The column order is shared with TrackRow and ParseTrackRow; a change in one has to be made in
// all three.
const char* const TRACKS_HEADER =
    "frame,track_id,label,left,top,width,height,smooth_left,smooth_top,smooth_width,"
    "smooth_height,track_type,confidence,frame_cnt,near_border,low_confidence\n";

std::string TrackRow(int32_t frame, const TKTrackRslt& e)
{
    char line[256];
    std::snprintf(line, sizeof(line), "%d,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.6f,%d,%d,%d\n", frame,
                  e.trackId, e.label, e.rect.left, e.rect.top, e.rect.width, e.rect.height,
                  e.smoothRect.left, e.smoothRect.top, e.smoothRect.width, e.smoothRect.height,
                  e.trackType, static_cast<double>(e.confidence), e.frameCnt, e.isNearBorder,
                  e.isLowConfidence);
    return line;
}

// The frame number is stored as soon as it is read, even if the row is then refused, whereas the
// track is written on success alone. The header line yields no fields and so returns false.
bool ParseTrackRow(const std::string& line, int32_t* frame, TKTrackRslt* e)
{
    TKTrackRslt r{};
    unsigned border = 0;
    unsigned low = 0;
    double confidence = 0;
    int fields =
        std::sscanf(line.c_str(), "%d,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%lf,%d,%u,%u", frame,
                    &r.trackId, &r.label, &r.rect.left, &r.rect.top, &r.rect.width, &r.rect.height,
                    &r.smoothRect.left, &r.smoothRect.top, &r.smoothRect.width,
                    &r.smoothRect.height, &r.trackType, &confidence, &r.frameCnt, &border, &low);
    if (fields != 16 || border > 1 || low > 1) {
        return false;
    }
    r.confidence = static_cast<float>(confidence);
    r.isNearBorder = static_cast<uint8_t>(border);
    r.isLowConfidence = static_cast<uint8_t>(low);
    // The row has no column for this flag, so a parsed track is marked valid here.
    r.valid = 1;
    *e = r;
    return true;
}

// Takes the nearest rank without interpolating, and sorts its own copy. For 10 values and p =
// 0.95, 9.5 rounds up to rank 10, the largest; p = 0 gives rank 0, which the clamp lifts to 1, the
// smallest.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * values.size()));
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

void TrackLog::Add(int32_t frame, const TKTrackInfo& info)
{
    // The clamp keeps the loop inside the result array whatever count arrives.
    int32_t count = std::clamp(info.num, 0, TK_MAX_OD_NUM);
    if (info.width != 0 || info.height != 0) {
        ++mFramesWithOutput;
    }
    for (int32_t i = 0; i < count; ++i) {
        const TKTrackRslt& e = info.rslt[i];
        auto found = mSpans.find(e.trackId);
        if (found == mSpans.end()) {
            TrackSpan span;
            span.trackId = e.trackId;
            span.label = e.label;
            span.firstFrame = frame;
            span.lastFrame = frame;
            span.frames = 1;
            mSpans.emplace(e.trackId, span);
        } else {
            TrackSpan& span = found->second;
            // A pause counts once, however long it is: after frame 10, frame 11 adds no gap and
            // frame 14 adds one. The span keeps the label of its first row.
            if (frame > span.lastFrame + 1) {
                ++span.gaps;
            }
            span.lastFrame = frame;
            ++span.frames;
        }
        ++mRows;
    }
}

// Edges are computed in 64 bits so that left + width cannot overflow. Two 10 x 10 boxes shifted by
// 5 share 50 of 150 pixels, giving 1/3. Touching or empty boxes give 0, which also avoids a
// division by zero.
double Iou(const TKRect& a, const TKRect& b)
{
    int64_t left = std::max<int64_t>(a.left, b.left);
    int64_t top = std::max<int64_t>(a.top, b.top);
    int64_t right = std::min<int64_t>(static_cast<int64_t>(a.left) + a.width,
                                      static_cast<int64_t>(b.left) + b.width);
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.top) + a.height,
                                       static_cast<int64_t>(b.top) + b.height);
    if (right <= left || bottom <= top || a.width <= 0 || a.height <= 0 || b.width <= 0 ||
        b.height <= 0) {
        return 0;
    }
    double inter = static_cast<double>(right - left) * static_cast<double>(bottom - top);
    double areaA = static_cast<double>(a.width) * a.height;
    double areaB = static_cast<double>(b.width) * b.height;
    return inter / (areaA + areaB - inter);
}

TruthScore::TruthScore(const std::vector<GroundTruthBox>& truth)
{
    std::set<std::pair<int32_t, ObjectKey>> seen;
    for (const GroundTruthBox& box : truth) {
        mByFrame[box.frame].push_back(box);
        const ObjectKey key = {box.objectId, IsHead(box.label)};
        mObjects[key].label = box.label;
        // The counter is reached just for a repeated frame and object, and its old value is 0 the
        // first time, so mFirstRepeat keeps the earliest one. Repeated rows still take part in the
        // scoring.
        if (!seen.insert({box.frame, key}).second && mRepeatedRows++ == 0) {
            mFirstRepeat = box;
        }
    }
}

void TruthScore::Add(int32_t frame, const TKTrackInfo& info)
{
    static const std::vector<GroundTruthBox> NONE;
    auto found = mByFrame.find(frame);
    const std::vector<GroundTruthBox>& truth = found == mByFrame.end() ? NONE : found->second;
    int32_t count = std::clamp(info.num, 0, TK_MAX_OD_NUM);
    struct Pair {
        double iou;
        size_t truth;
        int32_t entry;
    };
    std::vector<Pair> pairs;
    for (size_t t = 0; t < truth.size(); ++t) {
        // Counted whether or not a track matches, as this is the denominator of the coverage.
        ++mObjects[{truth[t].objectId, IsHead(truth[t].label)}].frames;
        for (int32_t e = 0; e < count; ++e) {
            if (IsHead(truth[t].label) != IsHead(info.rslt[e].label)) {
                continue;
            }
            double iou = Iou(truth[t].rect, info.rslt[e].rect);
            if (iou >= 0.5) {
                pairs.push_back({iou, t, e});
            }
        }
    }
    // Pairs are taken greedily from the best overlap down, each box and each track once. With
    // overlaps T0-E1 0.8, T0-E0 0.6 and T1-E0 0.55, T0 takes E1, the second pair is skipped and T1
    // takes E0. The stable sort keeps ties in truth and track order, so results are repeatable.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.iou > b.iou; });
    std::vector<bool> truthUsed(truth.size(), false);
    std::vector<bool> entryUsed(static_cast<size_t>(count), false);
    for (const Pair& pair : pairs) {
        if (truthUsed[pair.truth] || entryUsed[static_cast<size_t>(pair.entry)]) {
            continue;
        }
        truthUsed[pair.truth] = true;
        entryUsed[static_cast<size_t>(pair.entry)] = true;
        const GroundTruthBox& box = truth[pair.truth];
        Object& object = mObjects[{box.objectId, IsHead(box.label)}];
        uint32_t id = info.rslt[pair.entry].trackId;
        ++object.covered;
        object.iouSum += pair.iou;
        // An id of 0 means not matched yet. The last id survives frames without a match, so an
        // object that is lost and returns under a new id counts as a switch.
        if (object.lastId != 0 && object.lastId != id) {
            ++object.idSwitches;
        }
        object.lastId = id;
        ++object.ids[id];
    }
    for (int32_t e = 0; e < count; ++e) {
        if (!entryUsed[static_cast<size_t>(e)]) {
            ++mUnmatchedRows;
        }
    }
}

// The total coverage weights objects by their frames: 90 of 100 and 5 of 10 give 95 / 110, about
// 0.86, not the mean of 0.9 and 0.5. The indentation assumes the text is nested one level deep in
// another object.
std::string TruthScore::Json() const
{
    std::ostringstream out;
    int64_t frames = 0;
    int64_t covered = 0;
    int32_t switches = 0;
    out << "{\n    \"objects\": [";
    bool first = true;
    for (const auto& item : mObjects) {
        const Object& o = item.second;
        frames += o.frames;
        covered += o.covered;
        switches += o.idSwitches;
        out << (first ? "\n" : ",\n") << "      {\"object_id\": " << item.first.first
            << ", \"label\": " << o.label << ", \"frames\": " << o.frames
            << ", \"covered\": " << o.covered << ", \"coverage\": "
            << (o.frames > 0 ? static_cast<double>(o.covered) / o.frames : 0.0)
            << ", \"mean_iou\": " << (o.covered > 0 ? o.iouSum / o.covered : 0.0)
            << ", \"id_switches\": " << o.idSwitches << ", \"track_ids\": [";
        bool firstId = true;
        for (const auto& id : o.ids) {
            out << (firstId ? "" : ", ") << id.first;
            firstId = false;
        }
        out << "]}";
        first = false;
    }
    out << "\n    ],\n    \"coverage\": "
        << (frames > 0 ? static_cast<double>(covered) / frames : 0.0)
        << ",\n    \"id_switches\": " << switches
        << ",\n    \"rows_without_truth\": " << mUnmatchedRows << "\n  }";
    return out.str();
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // Reading bytes as unsigned keeps those from 0x80 up out of the control-character case, so
    // UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace tktools
