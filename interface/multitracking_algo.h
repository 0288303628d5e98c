// The process-wide algorithm object behind the six exported functions.
#ifndef TK_INTERFACE_MULTITRACKING_ALGO_H
#define TK_INTERFACE_MULTITRACKING_ALGO_H

#include <cstdint>

namespace Tracking {

class MultiTrackingProcess;

class MultiTrackingAlgo {
public:
    MultiTrackingAlgo() = default;
    ~MultiTrackingAlgo();
    MultiTrackingAlgo(const MultiTrackingAlgo&) = delete;
    MultiTrackingAlgo& operator=(const MultiTrackingAlgo&) = delete;

    // Builds the pipeline; 0 on success, -1 on failure.
    int32_t OnCreate();
    // Destroys a pipeline that is still held.
    void DestroyProcess();

    MultiTrackingProcess* mProcess = nullptr;
};

}  // namespace Tracking

#endif  // TK_INTERFACE_MULTITRACKING_ALGO_H
