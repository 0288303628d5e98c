// An executor that runs the tracker's pixel work on an OpenCL 1.2 device:
// its own kernels (kel_kernels.cl) for the crop and resize, the features,
// the Gaussian kernel correlation and the 2-D DFT, its own device memory.
//
// It takes the first device of the first platform that has one, or the
// first whose name contains $MULTITRACK_OPENCL_DEVICE. Programs are built
// once, at creation; device buffers are kept across calls and grown when a
// block needs more. Per call it uploads the rows of the frame the patches
// read, the models of the detected positions and the sample tables, and
// reads back only the entries the positions' modes write.
#ifndef TK_OPENCL_OPENCL_KEL_EXECUTOR_H
#define TK_OPENCL_OPENCL_KEL_EXECUTOR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/kel_executor.h"

namespace tkopencl {

// The environment variable that picks a device by (part of) its name.
constexpr const char* DEVICE_ENVIRONMENT = "MULTITRACK_OPENCL_DEVICE";

struct ExecutorOptions {
    // Replaces the built-in kernels (tests: a program that does not build).
    std::string programSource;
    // Part of the device's name; empty: $MULTITRACK_OPENCL_DEVICE, then any.
    std::string deviceName;
    // Smallest frame buffer the device holds (tests: one beyond what the
    // device can allocate).
    uint64_t frameBufferFloor = 0;
};

// What the executor sent to and got from the device, summed over its calls.
struct TransferCounts {
    uint64_t calls = 0;
    uint64_t launches = 0;
    uint64_t bytesToDevice = 0;
    uint64_t bytesFromDevice = 0;
};

class OpenClKelExecutor : public KelExecutor {
public:
    ~OpenClKelExecutor() override;

    // Null, with a log line, when there is no OpenCL platform or device,
    // the programs do not build or the buffers cannot be made.
    static std::unique_ptr<OpenClKelExecutor> Create(const ExecutorOptions& options = {});

    // True when some OpenCL platform offers a device (no log line).
    static bool PlatformAvailable();

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

    uint64_t MaxAllocationBytes() const;
    TransferCounts Counts() const;

    struct Device;

private:
    explicit OpenClKelExecutor(std::unique_ptr<Device> device);
    std::unique_ptr<Device> mDevice;
};

}  // namespace tkopencl

#endif  // TK_OPENCL_OPENCL_KEL_EXECUTOR_H
