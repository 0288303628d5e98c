// Crop, resize and colour conversion of the executor's patches.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "host/patch_sampler.h"
#include "host_test_support.h"
#include "tracker/crop_geometry.h"

namespace tkhosttest {
namespace {

using tkhost::PATCH_SIDE;
using tkhost::PatchSampler;
using tkhost::RgbPatch;
using tkhost::YuvFrame;

// The descriptor and ratio the tracker writes for a window.
struct Window {
    KelCropInfo crop;
    float ratio;
};

Window Describe(int32_t width, int32_t height, float x, float y, float side)
{
    Tracking::CropGeometry feature;
    feature.Create(96, 4);
    Tracking::TrackerInput input;
    input.width = width;
    input.height = height;
    Tracking::TrackerFrame patch = {feature.mDstWidth, feature.mDstHeight, KEL_FORMAT_NV21};
    Window w = {};
    feature.DescribeCrop(input, Tracking::TrackingRoi{x, y, side, side}, patch,
                         reinterpret_cast<int32_t*>(&w.crop), w.ratio);
    return w;
}

// A frame whose luma is a ramp 20 + x (or 20 + y) and whose chroma is
// neutral, so that every colour of the patch is 1.164 (20 + c - 16) at the
// frame coordinate c it was sampled at: bilinear sampling of a ramp is exact.
std::vector<uint8_t> RampFrame(int32_t width, int32_t height, bool alongX)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2, 128);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(20 + (alongX ? x : y));
        }
    }
    return frame;
}

TEST(PatchSampler, PatchPixelsSitAtTheirWindowCoordinates)
{
    constexpr int32_t W = 200;
    constexpr int32_t H = 180;
    struct Case {
        const char* name;
        float x, y, side;
    };
    // Window positions by the tracker's crop rules (origin = srcRoi placed
    // at distRoi, left and top made even); the patch's border and the parts
    // outside the frame replicate the nearest readable sample.
    const Case cases[] = {
        {"inside, downscaled", 40.0f, 30.0f, 150.0f},
        {"inside, odd origin", 33.7f, 41.2f, 80.0f},
        {"inside, upscaled", 60.0f, 50.0f, 50.0f},
        {"over the top-left corner", -37.0f, -25.0f, 120.0f},
        {"over the bottom-right corner", 150.0f, 130.0f, 100.0f},
        {"wholly right of and below the frame", 230.0f, 200.0f, 60.0f},
        {"wholly left of and above the frame", -90.0f, -70.0f, 60.0f},
        {"larger than the frame", -60.0f, -80.0f, 400.0f},
        {"empty window", 70.0f, 70.0f, 0.0f},
    };
    std::unique_ptr<PatchSampler> sampler(new PatchSampler());
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    for (bool alongX : {true, false}) {
        std::vector<uint8_t> frame = RampFrame(W, H, alongX);
        const int32_t side = alongX ? W : H;
        for (const Case& c : cases) {
            Window w = Describe(W, H, c.x, c.y, c.side);
            sampler->Sample(YuvFrame{frame.data(), W, H, false}, w.crop, w.ratio, patch.get());
            const double step = static_cast<double>(w.ratio) * 104.0 / 96.0;
            const int32_t origin = alongX ? w.crop.srcRoiLeft - w.crop.distRoiLeft
                                          : w.crop.srcRoiTop - w.crop.distRoiTop;
            int32_t lo = alongX ? w.crop.srcRoiLeft : w.crop.srcRoiTop;
            int32_t hi = (alongX ? w.crop.srcRoiRight : w.crop.srcRoiBottom) - 1;
            lo = std::clamp(lo, 0, side - 1);
            hi = std::max(std::clamp(hi, 0, side - 1), lo);
            for (int32_t p = 0; p < PATCH_SIDE; ++p) {
                double at = std::clamp(origin + (p + 0.5 - 4.0) * step - 0.5,
                                       static_cast<double>(lo), static_cast<double>(hi));
                double expected = std::clamp(1.164383 * (20.0 + at - 16.0), 0.0, 255.0);
                // Along the other axis every sample of the line is the same.
                int32_t i = alongX ? 50 * PATCH_SIDE + p : p * PATCH_SIDE + 50;
                ASSERT_NEAR(patch->r[i], expected, 0.51)
                    << c.name << (alongX ? ", column " : ", row ") << p;
                ASSERT_EQ(patch->r[i], patch->g[i]) << c.name;
                ASSERT_EQ(patch->r[i], patch->b[i]) << c.name;
            }
        }
    }
}

// The sampler computed one pixel at a time in double precision: the same
// geometry, clamping, taps and conversion, none of the fast paths.
class ReferenceSampler {
public:
    ReferenceSampler(const uint8_t* frame, int32_t width, int32_t height, bool nv12,
                     const KelCropInfo& crop, float ratio)
        : mFrame(frame), mWidth(width), mHeight(height), mNv12(nv12)
    {
        mStep = static_cast<double>(ratio) * 104.0 / 96.0;
        mOriginX = static_cast<double>(crop.srcRoiLeft) - crop.distRoiLeft;
        mOriginY = static_cast<double>(crop.srcRoiTop) - crop.distRoiTop;
        Readable(crop.srcRoiLeft, crop.srcRoiRight, width, &mLoX, &mHiX);
        Readable(crop.srcRoiTop, crop.srcRoiBottom, height, &mLoY, &mHiY);
    }

    // Colour k (R, G, B) of patch pixel (x, y).
    double Colour(int32_t x, int32_t y, int32_t k) const
    {
        const double luma = Bilinear(mFrame, mWidth, 1, 0, LumaTap(mOriginX, x, mLoX, mHiX, mWidth),
                                     LumaTap(mOriginY, y, mLoY, mHiY, mHeight));
        const uint8_t* plane = mFrame + static_cast<size_t>(mWidth) * mHeight;
        const Tap cx = ChromaTap(mOriginX, x / 2, mLoX, mHiX, mWidth);
        const Tap cy = ChromaTap(mOriginY, y / 2, mLoY, mHiY, mHeight);
        const double first = Bilinear(plane, mWidth, 2, 0, cx, cy) - 128.0;
        const double second = Bilinear(plane, mWidth, 2, 1, cx, cy) - 128.0;
        const double u = mNv12 ? first : second;
        const double v = mNv12 ? second : first;
        const double yy = 1.164383 * (luma - 16.0);
        const double rgb[3] = {yy + 1.596027 * v, yy - 0.391762 * u - 0.812968 * v,
                               yy + 2.017232 * u};
        return std::clamp(std::floor(rgb[k] + 0.5), 0.0, 255.0);
    }

private:
    struct Tap {
        int32_t first;
        double weight;
    };

    static void Readable(int32_t begin, int32_t end, int32_t side, int32_t* lo, int32_t* hi)
    {
        *lo = static_cast<int32_t>(std::clamp<int64_t>(begin, 0, side - 1));
        *hi = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(end) - 1, 0, side - 1));
        *hi = std::max(*hi, *lo);
    }
    static Tap MakeTap(double c, int32_t lo, int32_t hi, int32_t last)
    {
        c = std::clamp(c, static_cast<double>(lo), static_cast<double>(hi));
        const int32_t i = std::min(static_cast<int32_t>(c), last);
        return {i, c - i};
    }
    Tap LumaTap(double origin, int32_t p, int32_t lo, int32_t hi, int32_t side) const
    {
        return MakeTap(origin + (p + 0.5 - 4.0) * mStep - 0.5, lo, hi, side - 2);
    }
    // Chroma sample q covers patch pixels 2q and 2q + 1; frame chroma sample
    // j covers luma samples 2j and 2j + 1.
    Tap ChromaTap(double origin, int32_t q, int32_t lo, int32_t hi, int32_t side) const
    {
        return MakeTap(origin * 0.5 + (2 * q + 1 - 4.0) * mStep * 0.5 - 0.5, lo / 2, hi / 2,
                       side / 2 - 2);
    }
    // Samples `size` bytes apart, channel `channel` of each.
    static double Bilinear(const uint8_t* plane, int32_t stride, int32_t size, int32_t channel,
                           Tap x, Tap y)
    {
        auto at = [&](int32_t dx, int32_t dy) {
            return static_cast<double>(plane[static_cast<size_t>(y.first + dy) * stride +
                                             size * (x.first + dx) + channel]);
        };
        const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * x.weight;
        const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * x.weight;
        return top + (bottom - top) * y.weight;
    }

    const uint8_t* mFrame;
    int32_t mWidth;
    int32_t mHeight;
    bool mNv12;
    double mStep;
    double mOriginX;
    double mOriginY;
    int32_t mLoX, mHiX, mLoY, mHiY;
};

// Random frames and windows at steps that take every way of fetching taps
// (one 16-byte load per 8, 4 or 2 patch pixels, pair by pair, frames
// narrower than 16 bytes), partly or wholly outside the frame, in frames
// bordered by guard pages. Single-precision weights may move a value that
// lies within a rounding error of a half by one, nothing more.
TEST(PatchSampler, MatchesAScalarReference)
{
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{640, 360}, {96, 64}, {18, 16}, {12, 10}, {4, 4}};
    const float steps[] = {0.3f, 1.0f, 1.04f, 1.9f, 3.125f, 5.0f, 8.33f, 12.5f, 20.0f};
    std::mt19937 random(7);
    std::unique_ptr<PatchSampler> sampler(new PatchSampler());
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    for (const Size& size : sizes) {
        const int32_t W = size.width;
        const int32_t H = size.height;
        GuardedBuffer frame(static_cast<size_t>(W) * H * 3 / 2);
        ASSERT_NE(frame.data(), nullptr);
        for (size_t i = 0; i < frame.size(); ++i) {
            frame.data()[i] = static_cast<uint8_t>(random());
        }
        for (float step : steps) {
            const float side = 96.0f * step;
            std::uniform_real_distribution<float> x(-side, static_cast<float>(W));
            std::uniform_real_distribution<float> y(-side, static_cast<float>(H));
            for (int32_t k = 0; k < 4; ++k) {
                const bool nv12 = (k & 1) != 0;
                Window w = Describe(W, H, x(random), y(random), side);
                sampler->Sample(YuvFrame{frame.data(), W, H, nv12}, w.crop, w.ratio, patch.get());
                ReferenceSampler reference(frame.data(), W, H, nv12, w.crop, w.ratio);
                int32_t moved = 0;
                for (int32_t p = 0; p < PATCH_SIDE * PATCH_SIDE; ++p) {
                    const float* planes[3] = {patch->r, patch->g, patch->b};
                    for (int32_t c = 0; c < 3; ++c) {
                        const double expected = reference.Colour(p % PATCH_SIDE, p / PATCH_SIDE, c);
                        const double error = std::fabs(planes[c][p] - expected);
                        ASSERT_LE(error, 1.0) << W << " x " << H << ", step " << step << ", pixel "
                                              << p << ", colour " << c;
                        moved += error > 0.0 ? 1 : 0;
                    }
                }
                EXPECT_LE(moved, 30) << W << " x " << H << ", step " << step;
            }
        }
    }
}

// At one frame pixel per patch pixel the patch is the frame's pixels, and
// the colours are what libyuv makes of them (BT.601 limited range; libyuv's
// 6-bit fixed-point coefficients round a little differently).
TEST(PatchSampler, ColoursMatchLibyuv)
{
    cv::Mat photo = Chelsea();
    if (photo.empty()) {
        GTEST_SKIP() << "python3-skimage is not installed";
    }
    cv::Mat bgr = photo(cv::Rect(0, 0, photo.cols & ~1, photo.rows & ~1)).clone();
    const int32_t W = bgr.cols;
    const int32_t H = bgr.rows;
    std::unique_ptr<PatchSampler> sampler(new PatchSampler());
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    for (bool nv12 : {false, true}) {
        std::vector<uint8_t> frame = ToYuv420(bgr, nv12);
        // A 96-pixel window at (120, 60): patch pixel p is frame pixel 116 + p.
        KelCropInfo crop = {H, W, 104, 104, 120, 60, 216, 156, 0, 0, 96, 96};
        sampler->Sample(YuvFrame{frame.data(), W, H, nv12}, crop, 96.0f / 104.0f, patch.get());
        std::vector<uint8_t> raw(104 * 104 * 3);
        const uint8_t* y = frame.data() + 56 * W + 116;
        const uint8_t* uv = frame.data() + W * H + 28 * W + 116;
        if (nv12) {
            libyuv::NV12ToRAW(y, W, uv, W, raw.data(), 104 * 3, 104, 104);
        } else {
            libyuv::NV21ToRAW(y, W, uv, W, raw.data(), 104 * 3, 104, 104);
        }
        int32_t worst = 0;
        // The window itself: its border replicates the window's edge.
        for (int32_t r = 4; r < 100; ++r) {
            for (int32_t c = 4; c < 100; ++c) {
                const int32_t i = r * 104 + c;
                const float ours[3] = {patch->r[i], patch->g[i], patch->b[i]};
                for (int32_t k = 0; k < 3; ++k) {
                    worst =
                        std::max(worst, std::abs(static_cast<int32_t>(ours[k]) - raw[3 * i + k]));
                }
            }
        }
        EXPECT_LE(worst, 2) << (nv12 ? "NV12" : "NV21");
    }
}

// Windows against and beyond every edge of a frame that ends (and starts)
// at an inaccessible page: any read outside the frame faults.
TEST(PatchSampler, ReadsNothingOutsideTheFrame)
{
    constexpr int32_t W = 64;
    constexpr int32_t H = 48;
    GuardedBuffer frame(W * H * 3 / 2);
    ASSERT_NE(frame.data(), nullptr);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame.data()[i] = static_cast<uint8_t>(i * 13);
    }
    std::unique_ptr<PatchSampler> sampler(new PatchSampler());
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    const float positions[] = {-500.0f, -40.0f, -1.0f, 0.0f, 17.0f, 40.0f, 63.0f, 64.0f, 900.0f};
    const float sides[] = {0.0f, 1.0f, 7.0f, 48.0f, 130.0f, 5000.0f};
    for (float x : positions) {
        for (float y : positions) {
            for (float side : sides) {
                Window w = Describe(W, H, x, y, side);
                sampler->Sample(YuvFrame{frame.data(), W, H, true}, w.crop, w.ratio, patch.get());
                ASSERT_GE(patch->r[5000], 0.0f);
            }
        }
    }
    // Descriptors the tracker would never write, empty and inverted.
    const KelCropInfo odd[] = {
        {H, W, 104, 104, 50, 30, 20, 10, 0, 0, 40, 40},
        {H, W, 104, 104, W, H, W, H, 0, 0, 0, 0},
        {H, W, 104, 104, -100, -100, -200, -200, 300, 300, 1, 1},
        {H, W, 104, 104, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0},
    };
    for (const KelCropInfo& crop : odd) {
        for (float ratio : {0.0f, 0.5f, 3e38f}) {
            sampler->Sample(YuvFrame{frame.data(), W, H, false}, crop, ratio, patch.get());
            ASSERT_GE(patch->g[104 * 104 - 1], 0.0f);
        }
    }
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
