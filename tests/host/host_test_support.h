// Shared pieces of the host executor's tests: photographs from Debian
// packages, YUV frames made from them, buffers against guard pages, and a
// parameter block laid out over a buffer pool the way the tracker lays it.
#ifndef TK_TESTS_HOST_HOST_TEST_SUPPORT_H
#define TK_TESTS_HOST_HOST_TEST_SUPPORT_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "host/kel_buffer_pool.h"
#include "multitracking/kel_executor.h"
#include "target/tracking_types.h"

namespace tkhosttest {

// A file that a Debian package ships (the first `dpkg -L` line ending in
// `suffix`), or "" when the package is not installed.
std::string PackageFile(const std::string& package, const std::string& suffix);

// The photographs the tests use (BGR), empty when the package is missing.
cv::Mat Kitten();   // python3-pyglet, 512 x 512
cv::Mat Chelsea();  // python3-skimage, 451 x 300
cv::Mat Coffee();   // python3-skimage, 600 x 400

// BGR (even sides) as YUV 4:2:0 bytes: the Y plane, then interleaved
// chroma, U first for NV12 and V first for NV21 (BT.601 limited range).
std::vector<uint8_t> ToYuv420(const cv::Mat& bgr, bool nv12);

// Bytes with an inaccessible page right after the last one (and one before
// the first): a read or write out of bounds faults. Zero-filled.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    uint8_t* mBase = nullptr;
    size_t mMapped = 0;
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

// A parameter block over host buffers, as the tracker builds it: entries
// 0-7 and 10-20 point at the buffers with the tracker's sizes, entries 8
// and 9 at the count and the stream flag held here.
struct ExecutorBlock {
    // Buffers of a KelBufferPool for frames of width x height; the frame
    // (entry 7) is `frame`, with its size.
    ExecutorBlock(int32_t width, int32_t height, const std::vector<uint8_t>& frame);

    // Writes one batch position: its mode and, for each scale used, the
    // descriptor and ratio of a square window of side `side` centred at
    // (cx, cy) times the scale factor (1, 0.926, 1.08), computed by the
    // library's crop preparation.
    void SetPosition(int32_t position, int32_t mode, float cx, float cy, float side);
    // Copies a feature set and its energy into the model entries 0 and 5.
    void SetModel(int32_t position, const float* features, float energy);

    template <typename T>
    T* At(int32_t entry, int32_t position) const
    {
        return reinterpret_cast<T*>(static_cast<uintptr_t>(params[entry].addr)) + position;
    }

    std::unique_ptr<tkhost::KelBufferPool> pool;
    std::vector<KelParam> params;
    int32_t count = 0;
    int32_t flag = 0;
    int32_t width;
    int32_t height;
};

// The inverse transform of a spectrum, real parts divided by 576.
std::array<float, Tracking::PLANE_SIZE> InverseReal(const Tracking::Complex* spectrum);

}  // namespace tkhosttest

#endif  // TK_TESTS_HOST_HOST_TEST_SUPPORT_H
