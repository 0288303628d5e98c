/*
 * Supplies the host tests with input data and with a parameter block laid out for the executor.
 * Photographs are looked up among the files of installed packages and come back empty when absent,
 * so that a test can skip. ExecutorBlock first points its parameters at the pool's buffers and
 * copies the frame in; SetPosition and SetModel then fill the entries of one batch position.
 * GuardedBuffer makes an overrun fault at once, and InverseReal brings a spectrum back to the
 * spatial domain.
 */
#include "host_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fft/fft2d.h"
#include "tracker/crop_geometry.h"

namespace tkhosttest {
namespace {

// The first factor is 1, so a single-scale mode uses the side unchanged. A side of 200 gives
// windows of 200, 185.2 and 216.
constexpr float SCALE_FACTORS[3] = {1.0f, 0.926f, 1.08f};

cv::Mat Photo(const std::string& package, const std::string& suffix)
{
    std::string path = PackageFile(package, suffix);
    return path.empty() ? cv::Mat() : cv::imread(path, cv::IMREAD_COLOR);
}

}  // namespace

// Returns the first readable file of the package whose path ends in suffix. Error output is
// dropped, so an unknown package just lists nothing and yields an empty string.
std::string PackageFile(const std::string& package, const std::string& suffix)
{
    std::string command = "dpkg -L " + package + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string found;
    char line[4096];
    while (found.empty() && fgets(line, sizeof(line), pipe) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
            path.pop_back();
        }
        // The length test comes first because the unsigned subtraction would wrap for a path
        // shorter than the suffix.
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            access(path.c_str(), R_OK) == 0) {
            found = path;
        }
    }
    pclose(pipe);
    return found;
}

cv::Mat Kitten()
{
    return Photo("python3-pyglet", "/kitten.jpg");
}

cv::Mat Chelsea()
{
    return Photo("python3-skimage", "/data/chelsea.png");
}

cv::Mat Coffee()
{
    return Photo("python3-skimage", "/data/coffee.png");
}

// Keeps the luma plane and interleaves the two quarter-size chroma planes, U first for nv12 and V
// first otherwise. Width and height must be even. A 4 x 2 image gives 8 luma bytes, then V U V U
// when nv12 is false.
std::vector<uint8_t> ToYuv420(const cv::Mat& bgr, bool nv12)
{
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const size_t w = static_cast<size_t>(bgr.cols);
    const size_t h = static_cast<size_t>(bgr.rows);
    std::vector<uint8_t> out(w * h * 3 / 2);
    const uint8_t* src = i420.ptr<uint8_t>();
    memcpy(out.data(), src, w * h);
    const uint8_t* u = src + w * h;
    const uint8_t* v = u + w * h / 4;
    uint8_t* chroma = out.data() + w * h;
    for (size_t i = 0; i < w * h / 4; ++i) {
        chroma[2 * i] = nv12 ? u[i] : v[i];
        chroma[2 * i + 1] = nv12 ? v[i] : u[i];
    }
    return out;
}

GuardedBuffer::GuardedBuffer(size_t size) : mSize(size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    mMapped = body + 2 * page;
    void* base = mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        mMapped = 0;
        return;
    }
    mBase = static_cast<uint8_t*>(base);
    mprotect(mBase, page, PROT_NONE);
    mprotect(mBase + page + body, page, PROT_NONE);
    // The data ends exactly at the rear guard page, so reading one byte too far faults. With
    // 4096-byte pages and size 5000, body is 8192 and the data starts 7288 bytes into the mapping;
    // its alignment thus depends on size.
    mData = mBase + page + body - size;
}

GuardedBuffer::~GuardedBuffer()
{
    if (mBase != nullptr) {
        munmap(mBase, mMapped);
    }
}

ExecutorBlock::ExecutorBlock(int32_t w, int32_t h, const std::vector<uint8_t>& frame)
    : pool(tkhost::KelBufferPool::Create(w, h)), params(21), width(w), height(h)
{
    if (!pool) {
        return;
    }
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        KelParam& p = params[tkhost::KelBufferPool::EntryOfSlot(slot)];
        p.addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pool->Buffer(slot)));
        p.handle = pool->Handle(slot);
        p.size = static_cast<int32_t>(pool->Size(slot));
        int32_t entry = tkhost::KelBufferPool::EntryOfSlot(slot);
        p.kind = entry >= 16 ? KEL_KIND_OUTPUT : KEL_KIND_INPUT;
        p.refresh = entry >= 16 ? 0 : 1;
    }
    memcpy(pool->Buffer(7), frame.data(), std::min(frame.size(), pool->Size(7)));
    // Replaces the buffer's capacity, set in the loop above, with the byte count of the frame.
    params[7].size = static_cast<int32_t>(frame.size());
    // This entry and the next point at members of this object, so the block must stay at its
    // address while params is in use.
    params[8] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&count)), 0, 4, KEL_KIND_SCALAR,
                 0};
    params[9] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&flag)), 0, 4, KEL_KIND_SCALAR,
                 0};
}

// Reads flag for the patch format, so flag has to be set beforehand. Scale s uses entries 10 + 2s
// for the crop and 11 + 2s for its ratio; a single-scale mode leaves 12 to 15 as they were.
void ExecutorBlock::SetPosition(int32_t position, int32_t mode, float cx, float cy, float side)
{
    Tracking::CropGeometry feature;
    feature.Create(96, 4);
    Tracking::TrackerInput input;
    input.width = width;
    input.height = height;
    Tracking::TrackerFrame patch = {feature.mDstWidth, feature.mDstHeight,
                                    flag == 1 ? KEL_FORMAT_NV12 : KEL_FORMAT_NV21};
    *At<int32_t>(6, position) = mode;
    const int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
    for (int32_t s = 0; s < scales; ++s) {
        float w = side * SCALE_FACTORS[s];
        Tracking::TrackingRoi window = {cx - w * 0.5f, cy - w * 0.5f, w, w};
        float ratio = 0.0f;
        feature.DescribeCrop(input, window, patch,
                             reinterpret_cast<int32_t*>(At<KelCropInfo>(10 + 2 * s, position)),
                             ratio);
        *At<float>(11 + 2 * s, position) = ratio;
    }
}

// Entry 0 holds the feature sets of all positions back to back, entry 5 one energy per position.
void ExecutorBlock::SetModel(int32_t position, const float* features, float energy)
{
    memcpy(At<float>(0, position * Tracking::FEATURE_SET_FLOATS), features,
           sizeof(float) * Tracking::FEATURE_SET_FLOATS);
    *At<float>(5, position) = energy;
}

std::array<float, Tracking::PLANE_SIZE> InverseReal(const Tracking::Complex* spectrum)
{
    std::vector<Tracking::Complex> in(spectrum, spectrum + Tracking::PLANE_SIZE);
    std::vector<Tracking::Complex> out(Tracking::PLANE_SIZE);
    float* i = &in[0].re;
    float* o = &out[0].re;
    // Passing the imaginary part ahead of the real one, on input and output, turns the forward
    // transform into an inverse without its scale factor. The division by PLANE_SIZE below
    // supplies that.
    Tracking::FFTApply2d(i + 1, i, o + 1, o, Tracking::FEATURE_CELLS, 1);
    std::array<float, Tracking::PLANE_SIZE> real;
    for (int32_t k = 0; k < Tracking::PLANE_SIZE; ++k) {
        real[k] = out[k].re / static_cast<float>(Tracking::PLANE_SIZE);
    }
    return real;
}

}  // namespace tkhosttest
