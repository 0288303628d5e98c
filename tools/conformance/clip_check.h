// The kit's second mode: the whole library over the sample clip, once with
// the CPU executor and once with the plugin, and the tracks compared. Also
// the measurement behind the tolerances: the same clip with the CPU
// executor's outputs disturbed by errors of known size.
#ifndef TK_CONFORMANCE_CLIP_CHECK_H
#define TK_CONFORMANCE_CLIP_CHECK_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/kel_executor.h"
#include "multitracking/tk_records.h"
#include "tools/tracking_api.h"

namespace tkconformance {

// A conforming executor keeps every box of the clip within this many pixels
// (each edge) of the CPU executor's, with the same ids on every frame.
constexpr int32_t CLIP_BOX_TOLERANCE_PX = 8;

// The sample clip in memory: YUV frames, detections and stream types. The
// second half runs as stream 24, so frames switch from NV21 to NV12.
struct Clip {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> yuv;
    std::vector<OdInfo> detections;
    std::vector<int32_t> streamType;
};

// Renders the sample clip (frames: 0 for the standard length). False with a
// message when the photographs it is made of are missing.
bool LoadClip(int32_t frames, Clip* clip, std::string* error);

// The library over the clip with `executor`; one record per frame. The
// library's log lines go to `logPath`; `beforeFrame` (optional) is called
// with each frame's index before the frame runs.
bool RunClip(const tktools::TrackingApi& api, const Clip& clip,
             std::shared_ptr<KelExecutor> executor, const std::string& logPath,
             std::vector<TKTrackInfo>* tracks, std::string* error,
             const std::function<void(size_t)>& beforeFrame = nullptr);

bool WriteTracks(const std::string& path, const std::vector<TKTrackInfo>& tracks);
bool ReadTracks(const std::string& path, std::vector<TKTrackInfo>* tracks);

struct TrackComparison {
    int32_t frames = 0;
    int32_t boxes = 0;           // reference tracks compared
    int32_t idMismatches = 0;    // frames whose set of ids differs
    int32_t firstMismatch = -1;  // its frame
    int32_t maxBoxPx = 0;        // largest edge difference of matched boxes
    double meanBoxPx = 0.0;
    int32_t maxBoxFrame = -1;
    uint32_t maxBoxId = 0;
    double maxConfidence = 0.0;  // largest confidence difference
    bool Conforms() const { return idMismatches == 0 && maxBoxPx <= CLIP_BOX_TOLERANCE_PX; }
};

TrackComparison CompareTracks(const std::vector<TKTrackInfo>& reference,
                              const std::vector<TKTrackInfo>& plugin);
void PrintComparison(FILE* out, const TrackComparison& c);

// Runs the clip with the CPU executor's spectra, features or energies
// disturbed by uniform noise of several sizes (relative to each position's
// largest value) and prints how far the tracks move: on the frame after one
// disturbed frame (the effect of one step, averaged over the clip), and
// over the whole clip with every frame disturbed.
int RunSensitivity(const tktools::TrackingApi& api, const Clip& clip, const std::string& folder,
                   FILE* out);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_CLIP_CHECK_H
