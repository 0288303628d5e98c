/*
 * Puts the compared trackers behind one interface: Begin resets for a sequence, Step takes one
 * frame with its detections and appends the reported tracks, End lets go of the run's state. The
 * OpenCV peers follow boxes by image content, the detection hold repeats the latest box, and the
 * library tracker drives the real library through the replay tool's host loop. The restarting
 * peers and the hold pair tracks with detections through AssociateByIou, so both obey the same
 * matching rule. Those two number tracks from 1 in each sequence and mark an entry as type 2 when
 * a detection gave its box, otherwise as type 1.
 */
#include "tools/eval/eval_trackers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include <opencv2/tracking.hpp>

#include "multitracking/multitracking.h"
#include "tools/eval/scorer.h"
#include "tools/host_accelerator.h"
#include "tools/host_loop.h"

namespace tkeval {
namespace {

// The least overlap for a detection to belong to a track; the report's text quotes this figure.
constexpr double ASSOCIATION_IOU = 0.3;
// Compared with "greater than": a track is still reported on its 50th frame without a match and
// ends on the 51st.
constexpr int32_t RESTART_UNSEEN_LIMIT = 50;
// Frames with detections in a row on which a track found none of its own.
constexpr int32_t RESTART_MISSED_LIMIT = 3;

// Rounds the edges and not the size, so boxes that share an edge still share it afterwards. With x
// 10.4 and width 5.3 the edges 10.4 and 15.7 become 10 and 16, a width of 6. The result is clipped
// to the frame, and a box wholly outside becomes an empty rectangle.
cv::Rect ToRect(const Box& box, int32_t width, int32_t height)
{
    int left = static_cast<int>(std::lround(box.x));
    int top = static_cast<int>(std::lround(box.y));
    int right = static_cast<int>(std::lround(box.Right()));
    int bottom = static_cast<int>(std::lround(box.Bottom()));
    return cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, width, height);
}

Box ToBox(const cv::Rect& rect)
{
    return {static_cast<double>(rect.x), static_cast<double>(rect.y),
            static_cast<double>(rect.width), static_cast<double>(rect.height)};
}

// At least a third of the box lies inside the frame.
bool MostlyInside(const Box& box, int32_t width, int32_t height)
{
    double w = std::min(box.Right(), static_cast<double>(width)) - std::max(box.x, 0.0);
    double h = std::min(box.Bottom(), static_cast<double>(height)) - std::max(box.y, 0.0);
    // Both sides are tested first because two negative overlaps, from a box past a corner, would
    // multiply to a positive area. A 90 x 40 box with its left edge at -60 keeps 30 x 40 inside;
    // three times 1200 equals its area of 3600, so it just passes.
    return w > 0 && h > 0 && 3.0 * w * h >= box.Area();
}

// These trackers have no smoothing of their own, so both boxes of the entry are the same and score
// alike.
TrackEntry Entry(int32_t frame, int32_t id, int32_t label, const Box& box, int32_t trackType)
{
    TrackEntry e;
    e.frame = frame;
    e.trackId = id;
    e.label = label;
    e.rect = box;
    e.smooth = box;
    e.trackType = trackType;
    return e;
}

// One OpenCV tracker; OpenCV reports bad boxes by throwing, which ends here.
class CvTracker {
public:
    explicit CvTracker(OpencvKind kind) : mKind(kind) {}

    // Makes a new OpenCV tracker each time, so a restart keeps nothing of the earlier appearance
    // model. False means that nothing was started from this box.
    bool Init(const cv::Mat& frame, const Box& box)
    {
        cv::Rect r = ToRect(box, frame.cols, frame.rows);
        // The size is judged after clipping: a box 13 wide that starts at x -10 has 3 pixels left
        // and is refused. An earlier tracker is untouched by this refusal and goes on running.
        if (r.width < 4 || r.height < 4) {
            return false;
        }
        try {
            if (mKind == OpencvKind::KCF) {
                mTracker = cv::TrackerKCF::create();
            } else {
                mTracker = cv::TrackerCSRT::create();
            }
            mTracker->init(frame, r);
        } catch (const cv::Exception&) {
            // Drops the half-made tracker, so that the next Update returns false and does not run
            // on it.
            mTracker.release();
            return false;
        }
        return true;
    }

    bool Update(const cv::Mat& frame, Box* box)
    {
        if (!mTracker) {
            return false;
        }
        cv::Rect r;
        bool ok = false;
        try {
            ok = mTracker->update(frame, r);
        } catch (const cv::Exception&) {
            ok = false;
        }
        // On failure the caller's box keeps its last value. An empty rectangle also counts as a
        // failure, even if OpenCV reports success.
        if (ok) {
            *box = ToBox(r);
        }
        return ok && r.width > 0 && r.height > 0;
    }

private:
    OpencvKind mKind;
    cv::Ptr<cv::Tracker> mTracker;
};

class OpencvPeer : public EvalTracker {
public:
    OpencvPeer(OpencvKind kind, PeerMode mode) : mKind(kind), mMode(mode) {}

    std::string Name() const override
    {
        std::string name = mKind == OpencvKind::KCF ? "kcf" : "csrt";
        return name + (mMode == PeerMode::FIRST_DETECTION ? "-first" : "-restart");
    }

    bool Begin(int32_t width, int32_t height, std::string* /*error*/) override
    {
        mWidth = width;
        mHeight = height;
        mTracks.clear();
        // Object ids may repeat from one sequence to the next; an entry left over would keep that
        // object from being started in the new one.
        mStarted.clear();
        mNextId = 1;
        return true;
    }

    void Step(const FrameInput& frame, std::vector<TrackEntry>* out) override
    {
        if (mMode == PeerMode::FIRST_DETECTION) {
            StepFirst(frame, out);
        } else {
            StepRestart(frame, out);
        }
    }

    void End() override { mTracks.clear(); }

private:
    struct Track {
        int32_t id;
        int32_t label;
        CvTracker tracker;
        Box box;
        // Whether this frame's update succeeded and left enough of the box in view.
        bool shown;
        int32_t unseen;  // frames since the last matching detection
        int32_t missed;  // frames with detections, in a row, without one for this track
    };

    // Running tracks are updated before new ones start, so a tracker is not updated on the very
    // frame it was started from. A lost track stays in the list without being reported and is
    // tried again on the next frame, so it can reappear under its old id.
    void StepFirst(const FrameInput& frame, std::vector<TrackEntry>* out)
    {
        for (Track& t : mTracks) {
            t.shown = t.tracker.Update(*frame.bgr, &t.box) && MostlyInside(t.box, mWidth, mHeight);
            if (t.shown) {
                out->push_back(Entry(frame.index, t.id, t.label, t.box, 1));
            }
        }
        for (const DetEntry& d : *frame.detections) {
            // The label group is part of the key, so the head and the body of one pet each get a
            // tracker. Detections without an object id, below 0, start nothing.
            const std::pair<int32_t, int32_t> object = {d.objectId, LabelGroup(d.label)};
            if (d.objectId < 0 || mStarted.count(object) != 0) {
                continue;
            }
            Track t{mNextId, d.label, CvTracker(mKind), d.box, true, 0, 0};
            if (t.tracker.Init(*frame.bgr, d.box)) {
                // Marked as started only after Init succeeds: if the first detection is too small,
                // the object's next one gets its chance, and no track id is used up.
                mStarted.insert(object);
                ++mNextId;
                out->push_back(Entry(frame.index, t.id, t.label, t.box, 2));
                mTracks.push_back(std::move(t));
            }
        }
    }

    // The steps depend on each other: move every track, drop the failed ones, pair the rest with
    // the detections, restart the paired ones, report and end tracks, and last start new ones from
    // detections left over.
    void StepRestart(const FrameInput& frame, std::vector<TrackEntry>* out)
    {
        for (Track& t : mTracks) {
            t.shown = t.tracker.Update(*frame.bgr, &t.box) && MostlyInside(t.box, mWidth, mHeight);
            // Counted up before pairing; a successful restart further down sets it back to 0.
            ++t.unseen;
        }
        // A failed tracker ends its track before association.
        mTracks.erase(
            std::remove_if(mTracks.begin(), mTracks.end(), [](const Track& t) { return !t.shown; }),
            mTracks.end());
        const std::vector<DetEntry>& dets = *frame.detections;
        std::vector<Box> boxes;
        std::vector<int32_t> labels;
        for (const Track& t : mTracks) {
            boxes.push_back(t.box);
            labels.push_back(t.label);
        }
        // Holds, for each track, the index of its detection or a negative number. It runs parallel
        // to mTracks, as does `types`, so no track may be added or removed until the reporting
        // loop is done.
        std::vector<int> pair = AssociateByIou(boxes, labels, dets, ASSOCIATION_IOU);
        std::vector<bool> used(dets.size(), false);
        std::vector<int32_t> types(mTracks.size(), 1);
        for (size_t i = 0; i < mTracks.size(); ++i) {
            if (pair[i] < 0) {
                // Frames without detections neither add to the count nor clear it. With a detector
                // on every third frame, misses on frames 3, 6 and 9 end the track on frame 9.
                mTracks[i].missed += dets.empty() ? 0 : 1;
                continue;
            }
            const DetEntry& d = dets[static_cast<size_t>(pair[i])];
            // Set even if the restart below fails, so that the same detection does not also open a
            // second track.
            used[static_cast<size_t>(pair[i])] = true;
            Track& t = mTracks[i];
            t.missed = 0;
            // If the box is refused, the track keeps its own box and type 1, and its unseen count
            // runs on, although its missed count is already cleared.
            if (t.tracker.Init(*frame.bgr, d.box)) {
                t.box = d.box;
                t.unseen = 0;
                types[i] = 2;
            }
        }
        auto ended = [](const Track& t) {
            return t.unseen > RESTART_UNSEEN_LIMIT || t.missed >= RESTART_MISSED_LIMIT;
        };
        // A track that ends on this frame is not reported on it.
        for (size_t i = 0; i < mTracks.size(); ++i) {
            if (!ended(mTracks[i])) {
                out->push_back(
                    Entry(frame.index, mTracks[i].id, mTracks[i].label, mTracks[i].box, types[i]));
            }
        }
        mTracks.erase(std::remove_if(mTracks.begin(), mTracks.end(), ended), mTracks.end());
        for (size_t j = 0; j < dets.size(); ++j) {
            if (used[j]) {
                continue;
            }
            Track t{mNextId, dets[j].label, CvTracker(mKind), dets[j].box, true, 0, 0};
            if (t.tracker.Init(*frame.bgr, dets[j].box)) {
                ++mNextId;
                out->push_back(Entry(frame.index, t.id, t.label, t.box, 2));
                mTracks.push_back(std::move(t));
            }
        }
    }

    OpencvKind mKind;
    PeerMode mMode;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<Track> mTracks;
    std::set<std::pair<int32_t, int32_t>> mStarted;  // (object id, head or body) started
    int32_t mNextId = 1;
};

// The baseline without any image work: detections are paired with the held boxes where they were
// last seen, so a pet that moves too far between detections gets a new id.
class DetectionHold : public EvalTracker {
public:
    explicit DetectionHold(int32_t holdFrames) : mHold(holdFrames) {}

    std::string Name() const override { return "detector-hold"; }

    bool Begin(int32_t /*width*/, int32_t /*height*/, std::string* /*error*/) override
    {
        mTracks.clear();
        mNextId = 1;
        return true;
    }

    void Step(const FrameInput& frame, std::vector<TrackEntry>* out) override
    {
        const std::vector<DetEntry>& dets = *frame.detections;
        std::vector<Box> boxes;
        std::vector<int32_t> labels;
        for (const Held& t : mTracks) {
            boxes.push_back(t.box);
            labels.push_back(t.label);
        }
        std::vector<int> pair = AssociateByIou(boxes, labels, dets, ASSOCIATION_IOU);
        std::vector<bool> used(dets.size(), false);
        for (size_t i = 0; i < mTracks.size(); ++i) {
            if (pair[i] >= 0) {
                used[static_cast<size_t>(pair[i])] = true;
                mTracks[i].box = dets[static_cast<size_t>(pair[i])].box;
                mTracks[i].seen = frame.index;
            }
        }
        for (size_t j = 0; j < dets.size(); ++j) {
            if (!used[j]) {
                mTracks.push_back({mNextId++, dets[j].label, dets[j].box, frame.index});
            }
        }
        // With a hold of 10 and a last detection on frame 20, the box is reported up to frame 30
        // and dropped on 31. Pairing comes first, so a detection on frame 31 itself still saves
        // the track.
        mTracks.erase(std::remove_if(mTracks.begin(), mTracks.end(),
                                     [&](const Held& t) { return frame.index - t.seen > mHold; }),
                      mTracks.end());
        for (const Held& t : mTracks) {
            out->push_back(Entry(frame.index, t.id, t.label, t.box, t.seen == frame.index ? 2 : 1));
        }
    }

private:
    struct Held {
        int32_t id;
        int32_t label;
        Box box;
        int32_t seen;  // frame of the last detection
    };
    int32_t mHold;
    std::vector<Held> mTracks;
    int32_t mNextId = 1;
};

// Runs the library itself. The log redirect lasts as long as the object, while the accelerator and
// the host loop are renewed for each sequence.
class LibraryTracker : public EvalTracker {
public:
    LibraryTracker(std::string name, std::string logPath, std::string controlXml)
        : mName(std::move(name)),
          mLogPath(std::move(logPath)),
          mApi(tktools::LinkedApi()),
          mControlXml(std::move(controlXml))
    {
    }
    ~LibraryTracker() override
    {
        // The loop holds a pointer to the redirect, so it must be closed first.
        End();
        mRedirect.Close();
    }

    std::string Name() const override { return mName; }

    double LastAcceleratorMs() const override { return mAcceleratorMs; }

    bool Begin(int32_t width, int32_t height, std::string* error) override
    {
        // Begin may follow another Begin without an End between them; the earlier loop is closed
        // before its accelerator is replaced.
        End();
        // Opened once per object, so later sequences go on using the same log.
        if (!mRedirectOpen) {
            if (!mRedirect.Open(mLogPath, error)) {
                return false;
            }
            mRedirectOpen = true;
        }
        if (!tktools::CpuAccelerator(width, height, &mAccelerator, error)) {
            return false;
        }
        mLoop = std::make_unique<tktools::HostLoop>(mApi, &mRedirect);
        mLoop->SetControl(mControlXml);
        if (!mLoop->Open(error)) {
            // Without this, End would call Close on a loop that did not open.
            mLoop.reset();
            return false;
        }
        mLoop->SetAccelerator(mAccelerator.attach, mAccelerator.executor);
        mWidth = width;
        mHeight = height;
        return true;
    }

    void Step(const FrameInput& frame, std::vector<TrackEntry>* out) override
    {
        OdInfo od{};
        for (const DetEntry& d : *frame.detections) {
            // The library's input array is fixed in size; detections past the limit are dropped in
            // list order, whatever their score.
            if (od.num >= TK_MAX_OD_NUM) {
                break;
            }
            AiOdRslt& r = od.rslt[od.num++];
            // Position and size are rounded separately here, unlike in ToRect: x 10.4 with width
            // 5.3 gives left 10 and width 5.
            r.rect = {static_cast<int32_t>(std::lround(d.box.x)),
                      static_cast<int32_t>(std::lround(d.box.y)),
                      static_cast<int32_t>(std::lround(d.box.w)),
                      static_cast<int32_t>(std::lround(d.box.h))};
            r.label = d.label;
        }
        TKTrackInfo result{};
        tktools::FrameCost cost;
        mLoop->RunFrame(frame.yuv->data(), mWidth, mHeight, od, tktools::HostState(), &result,
                        &cost);
        // Nanoseconds to milliseconds: 2500000 becomes 2.5.
        mAcceleratorMs = static_cast<double>(cost.executorNs) * 1e-6;
        // The second limit keeps the loop within the result array whatever count comes back.
        for (int32_t i = 0; i < result.num && i < TK_MAX_OD_NUM; ++i) {
            const TKTrackRslt& r = result.rslt[i];
            TrackEntry e;
            e.frame = frame.index;
            e.trackId = static_cast<int32_t>(r.trackId);
            e.label = r.label;
            e.rect = {static_cast<double>(r.rect.left), static_cast<double>(r.rect.top),
                      static_cast<double>(r.rect.width), static_cast<double>(r.rect.height)};
            e.smooth = {
                static_cast<double>(r.smoothRect.left), static_cast<double>(r.smoothRect.top),
                static_cast<double>(r.smoothRect.width), static_cast<double>(r.smoothRect.height)};
            e.trackType = r.trackType;
            e.confidence = r.confidence;
            e.frameCnt = r.frameCnt;
            e.flags = (r.isNearBorder ? TRACK_FLAG_NEAR_BORDER : 0) |
                      (r.isLowConfidence ? TRACK_FLAG_LOW_CONFIDENCE : 0);
            out->push_back(e);
        }
    }

    void End() override
    {
        // The loop was given the accelerator's attach and executor, so it is closed before the
        // accelerator is cleared. The test lets End run again with nothing open, as Begin and the
        // destructor do.
        if (mLoop) {
            mLoop->Close();
            mLoop.reset();
        }
        mAccelerator = tktools::Accelerator();
    }

private:
    std::string mName;
    std::string mLogPath;
    tktools::TrackingApi mApi;
    tktools::StderrRedirect mRedirect;
    bool mRedirectOpen = false;
    tktools::Accelerator mAccelerator;
    std::unique_ptr<tktools::HostLoop> mLoop;
    std::string mControlXml;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    double mAcceleratorMs = 0.0;
};

}  // namespace

// Returns one entry per track. The best total decides, not the best single pair: if A overlaps
// detections 1 and 2 by 0.6 and 0.5, and B overlaps 1 by 0.5 and 2 not at all, A takes 2 and B
// takes 1, for 1.0 in total.
std::vector<int> AssociateByIou(const std::vector<Box>& tracks,
                                const std::vector<int32_t>& trackLabels,
                                const std::vector<DetEntry>& detections, double minIou)
{
    std::vector<std::vector<int64_t>> weights(tracks.size(),
                                              std::vector<int64_t>(detections.size(), 0));
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (size_t d = 0; d < detections.size(); ++d) {
            if (LabelGroup(trackLabels[t]) != LabelGroup(detections[d].label)) {
                continue;
            }
            double iou = Iou(tracks[t], detections[d].box);
            if (iou >= minIou) {
                // Weights are whole numbers in millionths, so an IoU of 0.73 becomes 730000. A
                // weight of 0 marks a pair that is not allowed, so an allowed pair gets at least 1
                // even when its IoU rounds to 0.
                weights[t][d] = std::max<int64_t>(1, std::llround(iou * 1e6));
            }
        }
    }
    // The number of detections is passed separately because without tracks the table has no rows
    // to read it from.
    return MaxWeightAssignment(weights, detections.size());
}

std::unique_ptr<EvalTracker> MakeOpencvPeer(OpencvKind kind, PeerMode mode)
{
    return std::make_unique<OpencvPeer>(kind, mode);
}

// A hold of 0 reports a box only on the frames that detect it.
std::unique_ptr<EvalTracker> MakeDetectionHold(int32_t holdFrames)
{
    return std::make_unique<DetectionHold>(holdFrames);
}

std::unique_ptr<EvalTracker> MakeLibraryTracker(const std::string& logPath,
                                                const std::string& controlXml,
                                                const std::string& name)
{
    // The constructor takes the name first, unlike this function. All three are strings, so a
    // swapped order would still compile.
    return std::make_unique<LibraryTracker>(name, logPath, controlXml);
}

}  // namespace tkeval
