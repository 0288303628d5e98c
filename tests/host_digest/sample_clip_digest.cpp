// The library over the sample clip (150 frames of 640 x 480 rendered from
// the packaged pet photographs, detections every third frame, NV21 then
// NV12) with the CPU executor, as the conformance kit's clip mode runs it,
// and the digest of every result record. With --expect FILE the digest must
// be the value committed in FILE; it is also printed as an
// "expect sample-clip-records VALUE" line for re-making it.
//
// Exits 77 (skipped) when the photographs are not installed.
//
// Usage: sample_clip_digest [--expect FILE]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "tests/host_digest/record_digest.h"
#include "tools/conformance/clip_check.h"
#include "tools/tracking_api.h"

namespace {

constexpr int EXIT_SKIPPED = 77;

int Run(const char* expected, const char* logPath)
{
    tkconformance::Clip clip;
    std::string error;
    if (!tkconformance::LoadClip(0, &clip, &error)) {
        fprintf(stderr, "skipped: %s\n", error.c_str());
        return EXIT_SKIPPED;
    }
    std::vector<TKTrackInfo> tracks;
    if (!tkconformance::RunClip(tktools::LinkedApi(), clip, tkhost::CpuKelExecutor::Create(),
                                logPath, &tracks, &error)) {
        fprintf(stderr, "FAILED: %s\n", error.c_str());
        return 1;
    }
    tkdigest::Fnv records;
    int32_t boxes = 0;
    for (const TKTrackInfo& info : tracks) {
        tkdigest::AddRecords(info, &records);
        boxes += info.num;
    }
    printf("%zu frames of %d x %d, %d boxes reported\n", tracks.size(), clip.width, clip.height,
           boxes);
    if (boxes == 0) {
        fprintf(stderr, "FAILED: no box on the whole clip (is tracking switched on?)\n");
        return 1;
    }
    return tkdigest::ReportDigest(expected, "sample-clip-records", records.Value()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* expected = nullptr;
    const char* logPath = "/dev/null";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
            expected = argv[++i];
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--expect FILE] [--log FILE]\n", argv[0]);
            return 2;
        }
    }
    return Run(expected, logPath);
}
