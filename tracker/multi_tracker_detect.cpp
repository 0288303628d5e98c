// Detection: response maps from the executor's kernel spectra, peak and
// APCE, the three-scale search, confidence history and the box update.
#include <cmath>

#include "fft/fft2d.h"
#include "platform/tk_log.h"
#include "tracker/multi_tracker.h"
#include "tracker/tracker_math.h"

namespace Tracking {
namespace {

// Below this peak the target is not searched at other scales and a running
// target's search window stays where it was.
constexpr float PEAK_TH = 0.12f;
// A detection whose APCE and peak fall below these fractions of their
// history averages is a quality drop.
constexpr float QUALITY_APCE_TH = 0.45f;
constexpr float QUALITY_PEAK_TH = 0.7f;

// The two scale codes serve as crop slot in InitUpdateDetect, as offset from KEL_ENTRY_SPECTRUM
// and as index into SCALE_FACTORS, so all three must agree; slot 0 is the unscaled window.
constexpr int32_t SCALE_SMALLER = 1;
constexpr int32_t SCALE_LARGER = 2;

// A weak peak in a frame without a detection for the target more often
// follows clutter sweeping past than the target itself.
bool HoldsAtLowConfidence(const TrackerInput& input, const TrackedTarget& target)
{
    return input.lowConfidenceHold > 0.0f && target.TrackerState() == TRACKER_UPDATE &&
           target.OdTrackingKeepCount() >= 1 && target.Confidence() < input.lowConfidenceHold;
}

// Where the true peak lies between the cells on either side: a Gaussian
// through the three values (a parabola through their logarithms), which the
// response of a Gaussian label follows; a parabola through the values
// themselves pulls the estimate toward the cell and lags a moving target.
float SubCellOffset(float before, float peak, float after)
{
    if (before > 0.0f && after > 0.0f && peak > 0.0f) {
        const double lb = std::log(static_cast<double>(before));
        const double lp = std::log(static_cast<double>(peak));
        const double la = std::log(static_cast<double>(after));
        const double d = 2.0 * lp - la - lb;
        if (d > static_cast<double>(TRACKER_EPS)) {
            return static_cast<float>((la - lb) * 0.5 / d);
        }
    }
    const float d = 2.0f * peak - after - before;
    if (!(std::fabs(d) > TRACKER_EPS)) {
        return 0.0f;
    }
    return static_cast<float>((static_cast<double>(after - before) * 0.5) / static_cast<double>(d));
}

// Scales the box by `factor` unless the result would not fit int32
// pixels; returns whether it did.
bool ScaleBox(float& w, float& h, float factor)
{
    const float newW = w * factor;
    const float newH = h * factor;
    // Both sides are tested before either is written, so a refused factor leaves the box unchanged
    // and not half scaled.
    if (!FitsInt32(newW) || !FitsInt32(newH)) {
        return false;
    }
    w = newW;
    h = newH;
    return true;
}

}  // namespace

void MultiTracker::InitUpdateDetect(TrackerInput& input, std::vector<TrackedTarget*>& targets)
{
    mTargetCount = 0;
    for (TrackedTarget* target : targets) {
        if (target->TrackerState() == TRACKER_UPDATE) {
            target->CountTrackedFrame();
        }
        if (!IsDetectTarget(*target) || !HasRoom()) {
            continue;
        }
        const TrackerModel* model = mModels.Of(*target);
        if (model == nullptr) {
            TK_LOGE("target without a tracker model: target given up");
            target->GiveUp();
            continue;
        }
        StoreOrLog(input, KEL_ENTRY_MODEL, mTargetCount, model->feature, FEATURE_BYTES);
        StoreOrLog(input, KEL_ENTRY_MODEL_ENERGY, mTargetCount, &model->energy, sizeof(float));
        PrepareCrop(input, *target, 0);
        const bool running = target->TrackerState() == TRACKER_UPDATE;
        if (running) {
            PrepareCrop(input, *target, SCALE_SMALLER);
            PrepareCrop(input, *target, SCALE_LARGER);
        }
        PutMode(input, running ? KEL_MODE_DETECT_MULTISCALE : KEL_MODE_DETECT);
        ++mTargetCount;
    }
    if (mTargetCount == 0) {
        return;
    }
    CopyFrameRows(input, input.frameData);
    const ExecResult result = RunExecutor(input);
    if (result == ExecResult::BLOCK_CHANGED) {
        return;
    }
    if (result == ExecResult::OK) {
        TK_LOGI("kel multitrack process init_detect & update_detect succ");
    } else {
        TK_LOGE("kel multitrack process init_detect & update_detect failed");
        LogDetectDescriptors(input);
    }
    // Read after a failure too: see RunExecutor.
    DetectPostProcess(input, targets);
}

void MultiTracker::DetectPostProcess(TrackerInput& input, std::vector<TrackedTarget*>& targets)
{
    mTargetCount = 0;
    for (size_t j = 0; j < targets.size(); ++j) {
        TrackedTarget* target = targets[j];
        if (!IsDetectTarget(*target) || !HasRoom()) {
            continue;
        }
        TrackerModel& model = *mModels.Of(*target);
        const TrackingRoi box = target->SearchSquare();
        float w = box.width;
        float h = box.height;
        LoadOrLog(input, KEL_ENTRY_SPECTRUM, mTargetCount, mWorkSpectrum, PLANE_BYTES);
        const float scaleBefore = model.scale;
        TrackingResult trackingRes = {};
        trackingRes.peakvalue =
            DetectKel(mWorkSpectrum, model.alphaSpectrum, trackingRes.apce, trackingRes.point);
        if (trackingRes.peakvalue > PEAK_TH && target->TrackerState() == TRACKER_UPDATE &&
            std::fabs(mScaleStep - 1.0f) > TRACKER_EPS) {
            MultiscaleDetectKel(input, mTargetCount, trackingRes, w, h, model);
        }
        const float peak = trackingRes.peakvalue;
        const float apce = trackingRes.apce;
        target->RecordConfidence(peak);
        UpdateHistory(*target, model, peak, apce);
        TK_LOGD(
            "mFrameCnt = %d, mConfidence =%f, mHistoryAverageConfidence = %f, mAPCE=%f, "
            "mHistoryAverageAPCE = %f",
            target->FrameCount(), static_cast<double>(peak),
            static_cast<double>(model.historyAverageConfidence), static_cast<double>(apce),
            static_cast<double>(model.historyAverageAPCE));
        TK_LOGI("rois[%d] mConfidence = %f, trackingRes.peakvalue = %f, trackingRes.apce = %f",
                static_cast<int32_t>(j), static_cast<double>(target->Confidence()),
                static_cast<double>(trackingRes.peakvalue), static_cast<double>(trackingRes.apce));
        if (HoldsAtLowConfidence(input, *target)) {
            // Nothing confirms where the peak went: keep the box and its scale,
            // or let it coast on the motion estimate.
            model.scale = scaleBefore;
            if (target->MotionOn()) {
                const TrackingRoi coasted = target->CoastMotion();
                target->SetTrackerBox(coasted);
                target->PlaceSearchSquare(coasted);
            }
            TK_LOGD("rois[%d] held at low confidence", static_cast<int32_t>(j));
        } else {
            MoveRect(input, *target, FoundCentre(model, mTargetCount, trackingRes), w, h);
        }
        ++mTargetCount;
    }
}

void MultiTracker::UpdateHistory(const TrackedTarget& target, TrackerModel& model, float peak,
                                 float apce) const
{
    if (target.FrameCount() == 1) {
        model.apceSum = 0.0f;
        model.confidenceSum = 0.0f;
    }
    model.apceSum += apce;
    model.confidenceSum += peak;
    const float count = static_cast<float>(target.FrameCount());
    model.historyAverageAPCE = model.apceSum / count;
    model.historyAverageConfidence = model.confidenceSum / count;
    model.qualityDrop = apce < model.historyAverageAPCE * QUALITY_APCE_TH &&
                        peak < model.historyAverageConfidence * QUALITY_PEAK_TH;
}

TrackingPoint MultiTracker::FoundCentre(const TrackerModel& model, int32_t position,
                                        const TrackingResult& result) const
{
    // The response is measured in the window the executor cut, whose corner
    // lies on whole pixels, and the model sees the target where its own
    // windows put it: both are corrected here instead of being carried into
    // the next window as an offset.
    const TrackingRoi& window = mWindows[position][result.scale];
    const float cell = window.width / static_cast<float>(mFeatureInfo.width);
    return {window.x + window.width * 0.5f + (result.point.x + model.offsetX) * cell,
            window.y + window.height * 0.5f + (result.point.y + model.offsetY) * cell};
}

void MultiTracker::MoveRect(const TrackerInput& input, TrackedTarget& target, TrackingPoint centre,
                            float w, float h) const
{
    float x = centre.x - w * 0.5f;
    float y = centre.y - h * 0.5f;
    // A rectangle that int32 pixels cannot hold keeps its previous value,
    // and so does the search window.
    if (!FitsInt32(x) || !FitsInt32(y) || !FitsInt32(w) || !FitsInt32(h)) {
        return;
    }
    const float frameW = static_cast<float>(input.width);
    const float frameH = static_cast<float>(input.height);
    // Keep at least one pixel of the rectangle inside the frame.
    if (x + w <= 0.0f) {
        x = 1.0f - w;
    }
    if (y + h <= 0.0f) {
        y = 1.0f - h;
    }
    if (x >= frameW - 1.0f) {
        x = frameW - 2.0f;
    }
    if (y >= frameH - 1.0f) {
        y = frameH - 2.0f;
    }
    TrackingRoi box = {x, y, w, h};
    if (target.TrackerState() == TRACKER_UPDATE) {
        box = target.FuseTrackerPeak(box, target.Confidence());
    }
    target.SetTrackerBox(box);
    if (target.TrackerState() == TRACKER_INIT ||
        (target.TrackerState() == TRACKER_UPDATE && target.Confidence() > PEAK_TH)) {
        target.SearchOnTrackerBox();
    }
}

float MultiTracker::DetectKel(Complex* spectrum, const Complex* alpha, float& apce,
                              TrackingPoint& point)
{
    const int32_t fw = mFeatureInfo.width;
    const int32_t fh = mFeatureInfo.height;
    const int32_t n = fw * fh;
    for (int32_t i = 0; i < n; ++i) {
        const float ar = alpha[i].re;
        const float ai = alpha[i].im;
        const float kr = spectrum[i].re;
        const float ki = spectrum[i].im;
        spectrum[i].re = ar * kr - ai * ki;
        spectrum[i].im = ar * ki + kr * ai;
    }
    float* product = reinterpret_cast<float*>(spectrum);
    float* response = reinterpret_cast<float*>(mResponseSpectrum);
    FFTApply2d(product + 1, product, response + 1, response, mFftSize, 1);
    for (int32_t i = 0; i < n; ++i) {
        mResponse[i] = mResponseSpectrum[i].re / static_cast<float>(n);
    }

    float maxValue = 0.0f;
    float minValue = 1.0f;
    int32_t px = 0;
    int32_t py = 0;
    for (int32_t r = 0; r < fh; ++r) {
        for (int32_t c = 0; c < fw; ++c) {
            const float v = mResponse[r * fw + c];
            if (v > maxValue) {
                maxValue = v;
                px = c;
                py = r;
            }
            if (v < minValue) {
                minValue = v;
            }
        }
    }
    // Average peak-to-correlation energy: how far the peak stands out of the map.
    float spread = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float d = mResponse[i] - minValue;
        spread += d * d;
    }
    float apceValue = 0.0f;
    if (n != 0) {
        spread = spread / static_cast<float>(n);
        const float range = maxValue - minValue;
        apceValue = spread > TRACKER_EPS ? range * range / spread : 0.0f;
    }

    point.x = static_cast<float>(px);
    point.y = static_cast<float>(py);
    if (px > 0 && px < fw - 1) {
        point.x +=
            SubCellOffset(mResponse[py * fw + px - 1], maxValue, mResponse[py * fw + px + 1]);
    }
    if (py > 0 && py < fh - 1) {
        point.y +=
            SubCellOffset(mResponse[(py - 1) * fw + px], maxValue, mResponse[(py + 1) * fw + px]);
    }
    point.x -= static_cast<float>(fw) * 0.5f;
    point.y -= static_cast<float>(fh) * 0.5f;
    apce = apceValue;
    return maxValue;
}

void MultiTracker::MultiscaleDetectKel(TrackerInput& input, int32_t position,
                                       TrackingResult& result, float& w, float& h,
                                       TrackerModel& model)
{
    // The smaller scale is tried first; a scale must beat the scale-1 peak
    // by the weight, so an equal weighted peak keeps scale 1.
    for (int32_t scale : {SCALE_SMALLER, SCALE_LARGER}) {
        LoadOrLog(input, KelSpectrumEntry(scale), position, mWorkSpectrum, PLANE_BYTES);
        float apce = 0.0f;
        TrackingPoint point = {0.0f, 0.0f};
        const float peak = DetectKel(mWorkSpectrum, model.alphaSpectrum, apce, point);
        if (peak * mScaleWeight > result.peakvalue) {
            result.point = point;
            result.apce = apce;
            result.peakvalue = peak;
            result.scale = scale;
            const float factor = SCALE_FACTORS[scale];
            if (ScaleBox(w, h, factor)) {
                model.scale *= factor;
            }
            return;
        }
    }
}

}  // namespace Tracking
