// One frame of detection handling for a full list: 3 head and 3 body targets
// against 5 head and 5 body detections, each target with its detection at an
// IoU of about 0.9 and two of each kind left over. The tracker stages are left
// out: the pipeline's stages up to the tracker run (ScreenFrame and Prepare), as
// the exported call runs them. Log lines are formatted as usual and dropped by
// the sink.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "config/multitracking_config.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"

namespace {

constexpr int32_t WIDTH = 1920;
constexpr int32_t HEIGHT = 1080;

void DropRecord(xq::log::Level, const xq::log::Label&, const char*, void*) {}

AiOdRslt Detection(int32_t left, int32_t top, int32_t label)
{
    AiOdRslt od{};
    od.rect = {left, top, 100, 100};
    od.label = label;
    return od;
}

// Frame input with the 10 detections; entry k of a kind lies at x = 250 k.
std::unique_ptr<TKParamIn> MakeFrame(const std::vector<uint8_t>& pixels)
{
    auto in = std::make_unique<TKParamIn>();
    in->width = WIDTH;
    in->height = HEIGHT;
    in->frameData = pixels.data();
    in->zoomRatio = 1.0f;
    for (int32_t k = 0; k < 5; ++k) {
        in->odInfo.rslt[in->odInfo.num++] = Detection(100 + 250 * k, 200, k % 2 == 0 ? 22 : 23);
        in->odInfo.rslt[in->odInfo.num++] = Detection(100 + 250 * k, 600, k % 2 == 0 ? 2 : 3);
    }
    return in;
}

// Moves the detections a little, so each target meets its own at IoU ~0.9.
void Jitter(TKParamIn& in, int32_t frame)
{
    for (int32_t i = 0; i < in.odInfo.num; ++i) {
        in.odInfo.rslt[i].rect.left += (frame % 2 == 0) ? 5 : -5;
    }
}

void BM_AssociationStages(benchmark::State& state)
{
    xq::log::SetSink(DropRecord, nullptr);
    std::vector<uint8_t> pixels(WIDTH * HEIGHT * 3 / 2, 0);
    std::unique_ptr<TKParamIn> in = MakeFrame(pixels);
    Tracking::MultiTrackingProcess process;
    if (process.Create() != 0) {
        state.SkipWithError("pipeline creation failed");
        return;
    }
    // Candidates, then confirmation: the list is full from here on.
    process.ScreenFrame(*in);
    process.ScreenFrame(*in);
    process.Prepare(*in);
    int32_t frame = 0;
    for (auto _ : state) {
        Jitter(*in, frame++);
        bool run = process.ScreenFrame(*in);
        process.Prepare(*in);
        benchmark::DoNotOptimize(run);
    }
    if (process.Targets().size() != 6) {
        state.SkipWithError("the list did not stay full");
    }
    process.Destroy();
    xq::log::SetSink(nullptr, nullptr);
}
BENCHMARK(BM_AssociationStages);

}  // namespace
