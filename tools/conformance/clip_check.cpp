/*
 * Runs the tracking library over a rendered sample clip with a given executor and measures how far
 * the tracks of two such runs differ. LoadClip prepares the frames, detections and stream types,
 * RunClip feeds them in order through one host loop and gathers one result per frame, and
 * WriteTracks and ReadTracks carry those results between processes. CompareTracks then pairs boxes
 * by track id. RunSensitivity reuses the same path with the CPU executor wrapped in a
 * NoisyExecutor, which shows how output errors of a known size move the tracks.
 */
#include "tools/conformance/clip_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#include "tools/csv_input.h"
#include "tools/frame_convert.h"
#include "tools/host_loop.h"
#include "tools/sample_clip.h"
#include "tools/stop_signal.h"

namespace tkconformance {
namespace {

// One-step measurements start on every n-th frame.
constexpr size_t ONE_STEP_EVERY = 5;

// Adds uniform noise of `level` times each position's largest magnitude to
// the chosen output entries after the inner executor has run.
class NoisyExecutor : public KelExecutor {
public:
    // Both ends of the entry range are included, so one entry is chosen by passing it twice.
    NoisyExecutor(std::shared_ptr<KelExecutor> inner, int32_t firstEntry, int32_t lastEntry,
                  double level)
        : mInner(std::move(inner)), mFirst(firstEntry), mLast(lastEntry), mLevel(level)
    {
    }

    // Off: the inner executor's outputs pass untouched.
    void SetActive(bool active) { mActive = active; }

    // Lets the inner executor fill the outputs and then changes them in place in the buffers the
    // block points at, so the library goes on with the disturbed values. A refused or failed call
    // is passed on untouched.
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        int32_t result = mInner->Execute(op, params);
        if (result != 0 || !mActive) {
            return result;
        }
        const std::vector<KelParam>& p = *params;
        int32_t count = 0;
        memcpy(&count, reinterpret_cast<void*>(static_cast<uintptr_t>(p[KEL_ENTRY_COUNT].addr)),
               sizeof(count));
        const int32_t* modes =
            reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_MODE].addr));
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t e = mFirst; e <= mLast; ++e) {
                // Noise goes only where the mode gives the output a use: the first spectrum entry
                // at every position, the other spectra for multi-scale detection, and the entries
                // after them for training. With the spectra group, a KEL_MODE_TRAIN position is
                // disturbed in KEL_ENTRY_SPECTRUM alone.
                const bool used =
                    e == KEL_ENTRY_SPECTRUM || (e <= KelSpectrumEntry(KEL_SCALE_NUM - 1)
                                                    ? modes[k] == KEL_MODE_DETECT_MULTISCALE
                                                    : modes[k] == KEL_MODE_TRAIN);
                if (used) {
                    Disturb(p[e], e, k);
                }
            }
        }
        return 0;
    }

private:
    void Disturb(const KelParam& param, int32_t entry, int32_t k)
    {
        // An entry holds its positions one after another, each of this many floats, so position k
        // starts k times that far into the buffer.
        const size_t floats = KelPositionBytes(entry) / sizeof(float);
        float* v = reinterpret_cast<float*>(static_cast<uintptr_t>(param.addr)) + k * floats;
        // The largest magnitude in this position sets the size of the noise: at level 1e-3 and a
        // peak of 200, no value moves by more than about 0.2. A position that is all zeros stays
        // so.
        float scale = 0.0f;
        for (size_t i = 0; i < floats; ++i) {
            scale = std::max(scale, std::fabs(v[i]));
        }
        for (size_t i = 0; i < floats; ++i) {
            // One step of a linear congruential generator; the unsigned product wraps modulo 2^64,
            // as the method needs.
            mState = mState * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits divided by 2^53 give a value in [0, 1), which is stretched to [-1,
            // 1). Shifted bits equal to 2^52 give 0.5 and so u = 0.
            const double u = static_cast<double>(mState >> 11) / 9007199254740992.0 * 2.0 - 1.0;
            v[i] = static_cast<float>(v[i] + mLevel * scale * u);
        }
    }

    std::shared_ptr<KelExecutor> mInner;
    int32_t mFirst;
    int32_t mLast;
    double mLevel;
    bool mActive = true;
    // The fixed start makes the noise repeatable for the same sequence of calls. It is not reset
    // between clip runs, so an executor used for several runs draws new noise in each.
    uint64_t mState = 0x9E3779B97F4A7C15ull;
};

// The largest distance between matching edges, in pixels. It compares edges, not sizes: left 10,
// width 20 against left 8, width 24 gives 2 on the left and 2 on the right (30 against 32), so 2
// although the widths differ by 4.
int32_t EdgeDifference(const TKRect& a, const TKRect& b)
{
    int32_t d = std::abs(a.left - b.left);
    d = std::max(d, std::abs(a.top - b.top));
    d = std::max(d, std::abs((a.left + a.width) - (b.left + b.width)));
    return std::max(d, std::abs((a.top + a.height) - (b.top + b.height)));
}

}  // namespace

// Fills one entry per frame in each of the clip's three vectors, which RunClip reads with a common
// index. The entries are appended, so the caller passes a fresh Clip.
bool LoadClip(int32_t frames, Clip* clip, std::string* error)
{
    tktools::SamplePhotos photos;
    if (!tktools::FindSamplePhotos(&photos, error)) {
        return false;
    }
    tktools::SampleOptions options;
    if (frames > 0) {
        options.frames = frames;
    }
    tktools::SampleRenderer renderer;
    if (!renderer.Load(photos, options, error)) {
        return false;
    }
    clip->width = options.width;
    clip->height = options.height;
    for (int32_t i = 0; i < options.frames; ++i) {
        cv::Mat bgr;
        std::vector<tktools::GroundTruthBox> truth;
        renderer.Render(i, &bgr, &truth);
        // A table holding just this frame is enough, because the lookup below asks for frame i
        // only.
        tktools::DetectionTable table;
        table.byFrame[i] = renderer.Detect(i, truth);
        int32_t dropped = 0;
        clip->detections.push_back(tktools::OdInfoForFrame(table, i, &dropped));
        // The stream type changes at the middle and decides the pixel layout, so one clip covers
        // both. With 7 frames the half is 3: frames 0 to 2 get type 0, frames 3 to 6 the other.
        const int32_t stream = i >= options.frames / 2 ? TK_STREAM_TYPE_SVEY : 0;
        clip->streamType.push_back(stream);
        std::vector<uint8_t> yuv;
        tktools::BgrToYuv420(bgr, tktools::UsesNv12(stream), &yuv);
        clip->yuv.push_back(std::move(yuv));
    }
    return true;
}

bool RunClip(const tktools::TrackingApi& api, const Clip& clip,
             std::shared_ptr<KelExecutor> executor, const std::string& logPath,
             std::vector<TKTrackInfo>* tracks, std::string* error,
             const std::function<void(size_t)>& beforeFrame)
{
    std::shared_ptr<tkhost::KelBufferPool> pool(
        tkhost::KelBufferPool::Create(clip.width, clip.height));
    if (!pool) {
        *error = "cannot allocate the accelerator buffers";
        return false;
    }
    tktools::StderrRedirect redirect;
    if (!redirect.Open(logPath, error)) {
        return false;
    }
    tktools::HostLoop loop(api, &redirect);
    // The callback holds a plain pointer. That works because the pool is declared before the loop
    // and is therefore destroyed after it.
    tkhost::KelBufferPool* raw = pool.get();
    loop.SetAccelerator([raw](TKParamIn& in) { raw->Attach(&in); }, std::move(executor));
    if (!loop.Open(error)) {
        return false;
    }
    tracks->clear();
    for (size_t i = 0; i < clip.yuv.size(); ++i) {
        // A stop is honoured between frames, never inside one, and the loop is closed before
        // leaving.
        if (tktools::StopRequested()) {
            loop.Close();
            *error = std::string(tktools::StopReason()) + " at frame " + std::to_string(i);
            return false;
        }
        // The optional hook runs just before its frame, which lets RunSensitivity switch the noise
        // on for one chosen frame.
        if (beforeFrame) {
            beforeFrame(i);
        }
        tktools::HostState state;
        state.streamType = clip.streamType[i];
        TKTrackInfo result{};
        tktools::FrameCost cost;
        loop.RunFrame(clip.yuv[i].data(), clip.width, clip.height, clip.detections[i], state,
                      &result, &cost);
        tracks->push_back(result);
    }
    // The loop is closed while stderr still goes to the log, so anything written during closing
    // lands there too.
    loop.Close();
    redirect.Close();
    return true;
}

// Writes the structs as raw bytes with no header, so the reader must have the same struct layout;
// the child is this same program, which meets that.
bool WriteTracks(const std::string& path, const std::vector<TKTrackInfo>& tracks)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = tracks.empty() ||
              std::fwrite(tracks.data(), sizeof(TKTrackInfo), tracks.size(), f) == tracks.size();
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool ReadTracks(const std::string& path, std::vector<TKTrackInfo>* tracks)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    tracks->clear();
    TKTrackInfo info;
    // Reads whole records only. An incomplete last one is dropped, and the shorter list then shows
    // up in CompareTracks as missing frames.
    while (std::fread(&info, sizeof(info), 1, f) == 1) {
        tracks->push_back(info);
    }
    std::fclose(f);
    return true;
}

TrackComparison CompareTracks(const std::vector<TKTrackInfo>& reference,
                              const std::vector<TKTrackInfo>& plugin)
{
    TrackComparison c;
    c.frames = static_cast<int32_t>(reference.size());
    // Each frame that only one side has counts as a mismatch: 60 reference frames against 58 give
    // 2 mismatches, the first at frame 58.
    if (plugin.size() != reference.size()) {
        c.idMismatches = std::abs(static_cast<int32_t>(plugin.size() - reference.size()));
        c.firstMismatch = static_cast<int32_t>(std::min(plugin.size(), reference.size()));
    }
    double sum = 0.0;
    for (size_t f = 0; f < std::min(reference.size(), plugin.size()); ++f) {
        const TKTrackInfo& r = reference[f];
        const TKTrackInfo& p = plugin[f];
        // The counts are held within 0 to TK_MAX_OD_NUM before they bound the loops over rslt.
        const int32_t rn = std::clamp(r.num, 0, TK_MAX_OD_NUM);
        const int32_t pn = std::clamp(p.num, 0, TK_MAX_OD_NUM);
        std::map<uint32_t, const TKTrackRslt*> byId;
        for (int32_t i = 0; i < pn; ++i) {
            // Pairing by id makes the order of boxes irrelevant. If an id occurs twice, the later
            // box is kept.
            byId[p.rslt[i].trackId] = &p.rslt[i];
        }
        // Equal counts and every reference id found together mean the same ids, provided none
        // repeats within a frame.
        bool same = rn == pn;
        for (int32_t i = 0; i < rn; ++i) {
            auto it = byId.find(r.rslt[i].trackId);
            if (it == byId.end()) {
                // A box without a partner marks the frame as different but adds nothing to the box
                // or confidence figures.
                same = false;
                continue;
            }
            const TKTrackRslt& a = r.rslt[i];
            const TKTrackRslt& b = *it->second;
            const int32_t d = std::max(EdgeDifference(a.rect, b.rect),
                                       EdgeDifference(a.smoothRect, b.smoothRect));
            ++c.boxes;
            sum += d;
            // Strictly greater, so the first frame with the worst difference is the one reported;
            // if no box moved, the frame keeps its initial value.
            if (d > c.maxBoxPx) {
                c.maxBoxPx = d;
                c.maxBoxFrame = static_cast<int32_t>(f);
                c.maxBoxId = a.trackId;
            }
            c.maxConfidence = std::max(c.maxConfidence,
                                       std::fabs(static_cast<double>(a.confidence) - b.confidence));
        }
        if (!same) {
            // A mismatch found here replaces one set by the length check only if it comes earlier.
            // In the 60 against 58 case, differences at frames 10 and 20 leave the first at 10 and
            // the total at 4.
            if (c.idMismatches == 0 || c.firstMismatch > static_cast<int32_t>(f)) {
                c.firstMismatch = static_cast<int32_t>(f);
            }
            ++c.idMismatches;
        }
    }
    c.meanBoxPx = c.boxes > 0 ? sum / c.boxes : 0.0;
    return c;
}

void PrintComparison(FILE* out, const TrackComparison& c)
{
    std::fprintf(out, "  frames %d, boxes compared %d\n", c.frames, c.boxes);
    std::fprintf(out, "  frames whose track ids differ: %d", c.idMismatches);
    if (c.idMismatches > 0) {
        std::fprintf(out, " (first: frame %d)", c.firstMismatch);
    }
    std::fprintf(out, "\n  largest box edge difference: %d px (tolerance %d px)", c.maxBoxPx,
                 CLIP_BOX_TOLERANCE_PX);
    if (c.maxBoxFrame >= 0) {
        std::fprintf(out, ", frame %d, track %u", c.maxBoxFrame, c.maxBoxId);
    }
    std::fprintf(out, "; mean %.3f px\n  largest confidence difference: %.4f\n", c.meanBoxPx,
                 c.maxConfidence);
}

int RunSensitivity(const tktools::TrackingApi& api, const Clip& clip, const std::string& folder,
                   FILE* out)
{
    std::string error;
    std::vector<TKTrackInfo> reference;
    if (!RunClip(api, clip, tkhost::CpuKelExecutor::Create(), folder + "/library.log", &reference,
                 &error)) {
        std::fprintf(out, "check-executor: %s\n", error.c_str());
        // RunClip also fails on a stop, which has its own exit code.
        return tktools::StopRequested() ? tktools::StopExitCode() : 1;
    }
    struct Group {
        const char* name;
        int32_t first;
        int32_t last;
    };
    const Group groups[] = {
        {"spectra (16-18)", KEL_ENTRY_SPECTRUM, KelSpectrumEntry(KEL_SCALE_NUM - 1)},
        {"features (19)", KEL_ENTRY_FEATURES, KEL_ENTRY_FEATURES},
        {"energy (20)", KEL_ENTRY_FEATURE_ENERGY, KEL_ENTRY_FEATURE_ENERGY}};
    const double levels[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
    std::fprintf(out,
                 "sensitivity: the sample clip (%zu frames) with uniform noise of the given size "
                 "(relative to each position's largest value) on the CPU executor's outputs\n"
                 "one step: the outputs of one frame disturbed, the boxes and confidences of that "
                 "frame and the next compared (mean and largest over %d such frames)\n"
                 "whole clip: the outputs of every frame disturbed\n",
                 clip.yuv.size(), static_cast<int32_t>(clip.yuv.size() / ONE_STEP_EVERY));
    std::fprintf(out, "%-16s %7s | %9s %9s %9s %9s | %8s %8s %9s\n", "outputs", "noise",
                 "step mean", "step max", "conf mean", "conf max", "clip max", "clip mean",
                 "id frames");
    for (const Group& g : groups) {
        for (double level : levels) {
            // A new executor for each row restarts the noise from the same state, so a row does
            // not depend on those before it.
            auto noisy = std::make_shared<NoisyExecutor>(tkhost::CpuKelExecutor::Create(), g.first,
                                                         g.last, level);
            double boxSum = 0.0;
            double confSum = 0.0;
            int32_t boxMax = 0;
            double confMax = 0.0;
            int32_t steps = 0;
            std::vector<TKTrackInfo> tracks;
            // Frame f + 1 must exist for the comparison below. A clip of 12 frames gives f = 1 and
            // 6; one with fewer than three frames gives no steps.
            for (size_t f = 1; f + 1 < clip.yuv.size(); f += ONE_STEP_EVERY) {
                // Every step replays the whole clip with the noise on at frame f alone, so the
                // tracker reaches that frame with undisturbed state.
                auto only = [&noisy, f](size_t frame) { noisy->SetActive(frame == f); };
                if (!RunClip(api, clip, noisy, folder + "/library.log", &tracks, &error, only)) {
                    std::fprintf(out, "check-executor: %s\n", error.c_str());
                    return tktools::StopRequested() ? tktools::StopExitCode() : 1;
                }
                // Takes frames f and f + 1, since an error in one frame's outputs can carry over
                // into the next frame's boxes.
                const std::vector<TKTrackInfo> refStep(reference.begin() + f,
                                                       reference.begin() + f + 2);
                const std::vector<TKTrackInfo> gotStep(tracks.begin() + f, tracks.begin() + f + 2);
                TrackComparison c = CompareTracks(refStep, gotStep);
                boxSum += c.meanBoxPx;
                // Adds each step's largest confidence difference, so the printed "conf mean" is a
                // mean of maxima.
                confSum += c.maxConfidence;
                boxMax = std::max(boxMax, c.maxBoxPx);
                confMax = std::max(confMax, c.maxConfidence);
                ++steps;
            }
            // The last frame of the step runs above switched the noise off; without this call the
            // whole-clip run would be undisturbed.
            noisy->SetActive(true);
            if (!RunClip(api, clip, noisy, folder + "/library.log", &tracks, &error)) {
                std::fprintf(out, "check-executor: %s\n", error.c_str());
                return tktools::StopRequested() ? tktools::StopExitCode() : 1;
            }
            TrackComparison whole = CompareTracks(reference, tracks);
            // The divisor is at least 1, so a clip too short for any step prints zeros.
            std::fprintf(out, "%-16s %7.0e | %9.3f %9d %9.4f %9.4f | %8d %8.3f %9d\n", g.name,
                         level, boxSum / std::max(steps, 1), boxMax, confSum / std::max(steps, 1),
                         confMax, whole.maxBoxPx, whole.meanBoxPx, whole.idMismatches);
        }
    }
    return 0;
}

}  // namespace tkconformance
