// Drives the installed library through its six functions.
#include <multitracking/multitracking.h>

#include <cstdio>
#include <vector>

// Runs create, start, process, clear up, stop and destroy in that order. A uniform 64 x 48 frame
// must return 0 and a null frame pointer -1; both results are judged after the teardown, so it
// runs even when they are wrong.
int main()
{
    if (CreateMultiTrackingAlgo() != 0 || StartMultiTrackingAlgo() != 0) {
        return 1;
    }
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 128);
    TKParamIn in{};
    TKParamOut out{};
    in.width = 64;
    in.height = 48;
    in.frameData = frame.data();
    int32_t processed = ProcessMultiTrackingAlgo(&in, &out);
    in.frameData = nullptr;
    int32_t refused = ProcessMultiTrackingAlgo(&in, &out);
    ClearUpMultiTrackingAlgo();
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    if (processed != 0 || refused != -1) {
        fprintf(stderr, "processed %d refused %d\n", processed, refused);
        return 1;
    }
    return 0;
}
