/*
 * Follows boxes through a clip from detections alone, with one Kalman filter per track. Step
 * advances the filters by one frame, pairs the predicted boxes with the frame's detections,
 * corrects the paired filters, drops ended tracks, reports confirmed ones and last starts tracks
 * from unpaired detections. A filter is predicted once per frame before any correction, because
 * its velocities are per frame. Begin clears the tracks and restarts the ids, so one object can
 * run several clips in turn.
 */
#include "tools/eval/sort_tracker.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tkeval {
namespace {

using Vec4 = cv::Matx<double, 4, 1>;
using Mat4 = cv::Matx<double, 4, 4>;
using Mat7 = cv::Matx<double, 7, 7>;
using Mat47 = cv::Matx<double, 4, 7>;

constexpr double SORT_IOU = 0.3;

// A 20 by 10 box measures as area 200 and aspect 2. The height divides, so it must not be 0.
Vec4 Measure(const Box& box)
{
    return Vec4(box.CentreX(), box.CentreY(), box.w * box.h, box.w / box.h);
}

Mat7 Transition()
{
    Mat7 f = Mat7::eye();
    for (int i = 0; i < 3; ++i) {
        // Centre x, centre y and area each gain their velocity; the aspect ratio at index 3 has
        // none and carries over.
        f(i, i + 4) = 1.0;
    }
    return f;
}

Mat47 Observation()
{
    // Matx starts zeroed, so only the diagonal needs setting; the velocity columns stay 0.
    Mat47 h;
    for (int i = 0; i < 4; ++i) {
        h(i, i) = 1.0;
    }
    return h;
}

Mat7 ProcessNoise()
{
    return Mat7::diag(cv::Matx<double, 7, 1>(1, 1, 1, 1, 0.01, 0.01, 1e-4));
}

Mat4 MeasurementNoise()
{
    return Mat4::diag(Vec4(1, 1, 10, 10));
}

// At least a third of the box lies inside the frame.
bool MostlyInside(const Box& box, int32_t width, int32_t height)
{
    double w = std::min(box.Right(), static_cast<double>(width)) - std::max(box.x, 0.0);
    double h = std::min(box.Bottom(), static_cast<double>(height)) - std::max(box.y, 0.0);
    // A 30 by 10 box at x = -20 keeps 10 by 10 in view, and 3 * 100 >= 300 passes just at the
    // limit. The signs are tested first, since two negative sides would multiply to a positive
    // area.
    return w > 0 && h > 0 && 3.0 * w * h >= box.Area();
}

bool Usable(const Box& box)
{
    return std::isfinite(box.x) && std::isfinite(box.y) && box.w > 0.0 && box.h > 0.0;
}

class SortPeer : public EvalTracker {
public:
    std::string Name() const override { return "sort"; }

    bool Begin(int32_t width, int32_t height, std::string* /*error*/) override
    {
        mWidth = width;
        mHeight = height;
        mTracks.clear();
        mNextId = 1;
        return true;
    }

    void Step(const FrameInput& frame, std::vector<TrackEntry>* out) override
    {
        std::vector<Box> predicted;
        std::vector<int32_t> labels;
        for (Track& t : mTracks) {
            predicted.push_back(t.filter.Predict());
            labels.push_back(t.label);
            // Counted up before the pairing, which sets it back to 0, so after the pairing 0 means
            // detected in this frame.
            ++t.unseen;
        }
        const std::vector<DetEntry>& dets = *frame.detections;
        std::vector<int> pair = AssociateByIou(predicted, labels, dets, SORT_IOU);
        std::vector<bool> used(dets.size(), false);
        for (size_t i = 0; i < mTracks.size(); ++i) {
            if (pair[i] >= 0) {
                const DetEntry& d = dets[static_cast<size_t>(pair[i])];
                used[static_cast<size_t>(pair[i])] = true;
                mTracks[i].filter.Update(d.box);
                mTracks[i].label = d.label;
                mTracks[i].unseen = 0;
                ++mTracks[i].hits;
            }
        }
        // Erasing waits until the pairs are used, because pair[i] refers to positions in mTracks.
        mTracks.erase(std::remove_if(mTracks.begin(), mTracks.end(),
                                     [&](const Track& t) { return Ended(t); }),
                      mTracks.end());
        for (const Track& t : mTracks) {
            if (t.hits >= SORT_MIN_HITS) {
                out->push_back(Report(frame.index, t));
            }
        }
        for (size_t j = 0; j < dets.size(); ++j) {
            if (!used[j] && Usable(dets[j].box)) {
                // Starts with 0 unseen frames and 1 hit, so it needs a further paired detection
                // before it is reported.
                mTracks.push_back({mNextId++, dets[j].label, BoxKalman(dets[j].box), 0, 1});
            }
        }
    }

    void End() override { mTracks.clear(); }

private:
    struct Track {
        int32_t id;
        int32_t label;
        BoxKalman filter;
        int32_t unseen;  // frames since the last detection
        int32_t hits;    // detections it was paired with, the first one included
    };

    bool Ended(const Track& t) const
    {
        const Box box = t.filter.Current();
        // A track unseen for 30 frames stays and the 31st ends it. The box test also removes
        // filters whose area or aspect fell to 0, for which Current gives an empty box.
        return t.unseen > SORT_MAX_UNSEEN || !Usable(box) || !MostlyInside(box, mWidth, mHeight);
    }

    static TrackEntry Report(int32_t frame, const Track& t)
    {
        TrackEntry e;
        e.frame = frame;
        e.trackId = t.id;
        e.label = t.label;
        e.rect = t.filter.Current();
        // There is no separate smoothing here, but DiagnoseTracks reads this field, so it must be
        // filled.
        e.smooth = e.rect;
        e.trackType = t.unseen == 0 ? 2 : 1;
        return e;
    }

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<Track> mTracks;
    int32_t mNextId = 1;
};

}  // namespace

BoxKalman::BoxKalman(const Box& box)
{
    const Vec4 z = Measure(box);
    for (int i = 0; i < 4; ++i) {
        mState(i) = z(i);
    }
    mCovariance = Mat7::diag(cv::Matx<double, 7, 1>(10, 10, 10, 10, 1e4, 1e4, 1e4));
}

Box BoxKalman::Predict()
{
    // Tested before the transition adds the velocity: area 50 with velocity -60 would become -10,
    // so the velocity is zeroed and the area stays 50.
    if (mState(2) + mState(6) <= 0.0) {
        mState(6) = 0.0;
    }
    const Mat7 f = Transition();
    mState = f * mState;
    mCovariance = f * mCovariance * f.t() + ProcessNoise();
    return Current();
}

void BoxKalman::Update(const Box& box)
{
    const Mat47 h = Observation();
    const Vec4 innovation = Measure(box) - h * mState;
    const Mat4 s = h * mCovariance * h.t() + MeasurementNoise();
    // The added measurement noise keeps s positive definite, as Cholesky needs. The large start
    // variance makes the first correction set the velocity almost outright: one frame after the
    // start the gain of vx is 10000 / 10012, so a 12 pixel move gives about 11.99.
    const cv::Matx<double, 7, 4> gain = mCovariance * h.t() * s.inv(cv::DECOMP_CHOLESKY);
    mState = mState + gain * innovation;
    mCovariance = (Mat7::eye() - gain * h) * mCovariance;
}

Box BoxKalman::Current() const
{
    const double area = std::max(mState(2), 0.0);
    const double aspect = std::max(mState(3), 0.0);
    // Inverts Measure: area times aspect is the width squared, so area 200 and aspect 2 give width
    // 20 and height 10.
    const double w = std::sqrt(area * aspect);
    const double h = w > 0.0 ? area / w : 0.0;
    return {mState(0) - 0.5 * w, mState(1) - 0.5 * h, w, h};
}

std::unique_ptr<EvalTracker> MakeSortPeer()
{
    return std::make_unique<SortPeer>();
}

}  // namespace tkeval
