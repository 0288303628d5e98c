// The C++ peer of the Python module's speed figure: the same clip decoded
// into memory, then the tools' host loop (BGR to YUV 4:2:0, the library with
// the CPU executor) on one thread, frames per second of the fastest of
// several passes.
//
//   host_loop_fps CLIP DETECTIONS.csv [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "tools/csv_input.h"
#include "tools/frame_convert.h"
#include "tools/host_accelerator.h"
#include "tools/host_loop.h"

namespace {

tktools::TrackingApi StaticLibrary()
{
    return tktools::LinkedApi();
}

void Quiet(xq::log::Level, const xq::log::Label&, const char*, void*) {}

// One pass over the frames; returns its seconds and adds up the tracks.
double Pass(const std::vector<cv::Mat>& frames, const tktools::DetectionTable& detections,
            int64_t* tracks)
{
    std::string error;
    tktools::Accelerator accelerator;
    if (!tktools::CpuAccelerator(frames[0].cols, frames[0].rows, &accelerator, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    tktools::HostLoop loop(StaticLibrary(), nullptr);
    loop.SetAccelerator(accelerator.attach, accelerator.executor);
    if (!loop.Open(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    std::vector<uint8_t> yuv;
    tktools::HostState state;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        int32_t dropped = 0;
        OdInfo od = tktools::OdInfoForFrame(detections, static_cast<int32_t>(i), &dropped);
        tktools::BgrToYuv420(frames[i], tktools::UsesNv12(state.streamType), &yuv);
        TKTrackInfo result{};
        tktools::FrameCost cost;
        loop.RunFrame(yuv.data(), frames[i].cols, frames[i].rows, od, state, &result, &cost);
        *tracks += result.num;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loop.Close();
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_loop_fps CLIP DETECTIONS.csv [PASSES]\n");
        return 2;
    }
    int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    tktools::DetectionTable detections;
    std::string error;
    if (!tktools::ReadDetections(argv[2], &detections, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(argv[1]);
    for (cv::Mat frame; capture.read(frame);) {
        frames.push_back(frame.clone());
    }
    if (frames.empty()) {
        std::fprintf(stderr, "%s: no frame decoded\n", argv[1]);
        return 1;
    }
    xq::log::SetSink(Quiet, nullptr);
    // One thread, as on the device: OpenCV's pool would only add noise.
    cv::setNumThreads(1);
    double best = 0.0;
    int64_t tracks = 0;
    for (int p = 0; p < passes; ++p) {
        tracks = 0;
        double seconds = Pass(frames, detections, &tracks);
        best = std::max(best, static_cast<double>(frames.size()) / seconds);
    }
    std::printf("frames %zu fps %.2f tracks_per_frame %.2f\n", frames.size(), best,
                static_cast<double>(tracks) / static_cast<double>(frames.size()));
    return 0;
}
