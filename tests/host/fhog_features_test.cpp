// Our FHOG planes against dlib's extract_fhog_features on the same patches.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <dlib/image_transforms/fhog.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "host/fhog_features.h"
#include "host/kel_tables.h"
#include "host/patch_sampler.h"
#include "host_test_support.h"

namespace tkhosttest {
namespace {

using tkhost::PATCH_PIXELS;
using tkhost::PATCH_SIDE;
using tkhost::RgbPatch;

constexpr int32_t PLANE = Tracking::PLANE_SIZE;

// Plane k of ours is plane DLIB_PLANE[k] of dlib's 31.
int32_t DlibPlane(int32_t k)
{
    return k < tkhost::FHOG_BINS ? k : k + 9;
}

std::vector<float> Ours(const RgbPatch& patch)
{
    static tkhost::FhogExtractor extractor;
    std::vector<float> features(Tracking::FEATURE_SET_FLOATS);
    KelFeatureTable table = tkhost::DefaultFeatureTable();
    extractor.Extract(patch, table.directions, features.data());
    return features;
}

std::vector<float> Dlib(const RgbPatch& patch)
{
    dlib::array2d<dlib::rgb_pixel> image(PATCH_SIDE, PATCH_SIDE);
    for (int32_t r = 0; r < PATCH_SIDE; ++r) {
        for (int32_t c = 0; c < PATCH_SIDE; ++c) {
            int32_t i = r * PATCH_SIDE + c;
            image[r][c] = dlib::rgb_pixel(static_cast<unsigned char>(patch.r[i]),
                                          static_cast<unsigned char>(patch.g[i]),
                                          static_cast<unsigned char>(patch.b[i]));
        }
    }
    dlib::array<dlib::array2d<float>> hog;
    dlib::extract_fhog_features(image, hog, tkhost::FHOG_CELL);
    std::vector<float> features(Tracking::FEATURE_SET_FLOATS);
    if (hog.size() != 31 || hog[0].nr() != 24 || hog[0].nc() != 24) {
        return {};
    }
    for (int32_t k = 0; k < Tracking::FEATURE_CHANNELS; ++k) {
        for (int32_t r = 0; r < 24; ++r) {
            for (int32_t c = 0; c < 24; ++c) {
                features[k * PLANE + r * 24 + c] = hog[DlibPlane(k)][r][c];
            }
        }
    }
    return features;
}

std::unique_ptr<RgbPatch> NoisePatch(uint32_t seed)
{
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < PATCH_PIXELS; ++i) {
        patch->r[i] = static_cast<float>(rng() & 255);
        patch->g[i] = static_cast<float>(rng() & 255);
        patch->b[i] = static_cast<float>(rng() & 255);
    }
    return patch;
}

// A window of a photograph sampled as the executor samples it.
std::unique_ptr<RgbPatch> PhotoPatch(const cv::Mat& photo, float cx, float cy, float side)
{
    cv::Mat even = photo(cv::Rect(0, 0, photo.cols & ~1, photo.rows & ~1)).clone();
    std::vector<uint8_t> yuv = ToYuv420(even, false);
    tkhost::YuvFrame frame = {yuv.data(), even.cols, even.rows, false};
    int32_t x = static_cast<int32_t>(cx - side / 2);
    int32_t y = static_cast<int32_t>(cy - side / 2);
    int32_t w = static_cast<int32_t>(side);
    KelCropInfo crop = {even.rows, even.cols, 104, 104, x & ~1, y & ~1, x + w, y + w, 0, 0, w, w};
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    static tkhost::PatchSampler sampler;
    sampler.Sample(frame, crop, static_cast<float>(w) / 104.0f, patch.get());
    return patch;
}

// The values follow dlib's single-precision arithmetic step by step, its
// orientation bins and its colour tie-breaking. Two things differ: the order
// in which the up to 64 bilinear votes of a cell are added (here the votes
// of the pixel rows above and below the cell's centre are summed apart), and
// a vote is magnitude x (horizontal x vertical weight), the weights'
// product exact, where dlib rounds magnitude x horizontal weight first.
// Both are worth a unit or two in the last place of features of at most 0.4
// (measured on these patches: at most 1.2e-7, and 1e-7 of a plane's norm).
// The bounds leave room for other compilers, and are far below any real
// disagreement: one pixel voting in another bin or for another colour moves
// a feature by 1e-3 or more.
constexpr float TOLERANCE = 1e-6f;
// Per plane: the norm of the difference relative to the norm of dlib's.
constexpr double PLANE_TOLERANCE = 1e-6;

struct Agreement {
    float worst = 0.0f;       // largest absolute difference
    int32_t at = 0;           // and where
    double planeWorst = 0.0;  // largest relative difference of a plane
    int32_t plane = 0;
    float largest = 0.0f;  // largest of dlib's features
};

Agreement Compare(const std::vector<float>& ours, const std::vector<float>& reference)
{
    Agreement a;
    for (int32_t k = 0; k < Tracking::FEATURE_CHANNELS; ++k) {
        double difference = 0.0;
        double norm = 0.0;
        for (int32_t i = k * PLANE; i < (k + 1) * PLANE; ++i) {
            float d = std::fabs(ours[i] - reference[i]);
            if (d > a.worst) {
                a.worst = d;
                a.at = i;
            }
            a.largest = std::max(a.largest, reference[i]);
            difference += static_cast<double>(d) * d;
            norm += static_cast<double>(reference[i]) * reference[i];
        }
        double relative = norm > 0.0 ? std::sqrt(difference / norm) : std::sqrt(difference);
        if (relative > a.planeWorst) {
            a.planeWorst = relative;
            a.plane = k;
        }
    }
    return a;
}

Agreement ExpectAgreement(const RgbPatch& patch, const char* what)
{
    std::vector<float> ours = Ours(patch);
    std::vector<float> reference = Dlib(patch);
    EXPECT_EQ(reference.size(), ours.size()) << what;
    if (reference.size() != ours.size()) {
        return Agreement();
    }
    Agreement a = Compare(ours, reference);
    EXPECT_LE(a.worst, TOLERANCE) << what << ": plane " << a.at / PLANE << " cell " << a.at % PLANE
                                  << " ours " << ours[a.at] << " dlib " << reference[a.at];
    EXPECT_LE(a.planeWorst, PLANE_TOLERANCE) << what << ": plane " << a.plane;
    return a;
}

TEST(FhogFeatures, AgreesWithDlibOnNoise)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        EXPECT_GT(ExpectAgreement(*NoisePatch(seed), "noise").largest, 0.05f);
    }
}

TEST(FhogFeatures, AgreesWithDlibOnPhotographs)
{
    struct Case {
        const char* name;
        cv::Mat photo;
        float cx, cy, side;
    };
    const Case cases[] = {
        {"kitten face, downscaled", Kitten(), 256.0f, 240.0f, 300.0f},
        {"kitten eye, upscaled", Kitten(), 180.0f, 200.0f, 60.0f},
        {"chelsea", Chelsea(), 220.0f, 120.0f, 160.0f},
        {"coffee", Coffee(), 300.0f, 200.0f, 200.0f},
    };
    for (const Case& c : cases) {
        if (c.photo.empty()) {
            GTEST_SKIP() << "photograph missing for " << c.name
                         << " (python3-pyglet, python3-skimage)";
        }
        EXPECT_GT(ExpectAgreement(*PhotoPatch(c.photo, c.cx, c.cy, c.side), c.name).largest, 0.05f)
            << c.name << ": a textured patch has features";
    }
}

// Grey patches in which every 8-bit gradient (gx, gy), -255 .. 255 each, is
// some pixel's: the pixels (2 + 3a, 2 + 3b) get their own neighbours, so
// orientation bins and magnitudes are checked for every gradient the patch
// can hold, the ties between neighbouring directions included.
TEST(FhogFeatures, AgreesWithDlibOnEveryGradient)
{
    constexpr int32_t RANGE = 511;
    constexpr int32_t LATTICE = 33;  // pixels 2, 5, .., 98 of each axis
    const int32_t total = RANGE * RANGE;
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    int32_t next = 0;
    while (next < total) {
        std::fill(patch->g, patch->g + PATCH_PIXELS, 128.0f);
        for (int32_t a = 0; a < LATTICE; ++a) {
            for (int32_t b = 0; b < LATTICE && next < total; ++b, ++next) {
                const int32_t gx = next % RANGE - 255;
                const int32_t gy = next / RANGE - 255;
                const int32_t at = (2 + 3 * a) * PATCH_SIDE + 2 + 3 * b;
                patch->g[at - 1] = static_cast<float>((255 - gx) / 2);
                patch->g[at + 1] = static_cast<float>((255 - gx) / 2 + gx);
                patch->g[at - PATCH_SIDE] = static_cast<float>((255 - gy) / 2);
                patch->g[at + PATCH_SIDE] = static_cast<float>((255 - gy) / 2 + gy);
            }
        }
        std::copy(patch->g, patch->g + PATCH_PIXELS, patch->r);
        std::copy(patch->g, patch->g + PATCH_PIXELS, patch->b);
        Agreement a = ExpectAgreement(*patch, "gradient lattice");
        if (a.worst > TOLERANCE) {
            break;  // one report is enough
        }
    }
}

// The executor's one-pass form: the same planes times the cosine window,
// and their sum of squares.
TEST(FhogFeatures, WindowedPlanesAndTheirEnergy)
{
    const KelFeatureTable table = tkhost::DefaultFeatureTable();
    const KelWindowTable window = tkhost::DefaultWindowTable();
    std::unique_ptr<tkhost::FhogExtractor> extractor(new tkhost::FhogExtractor());
    std::vector<float> windowed(Tracking::FEATURE_SET_FLOATS);
    for (uint32_t seed : {4u, 5u}) {
        std::unique_ptr<RgbPatch> patch = NoisePatch(seed);
        const std::vector<float> plain = Ours(*patch);
        const float energy =
            extractor->ExtractWindowed(*patch, table.directions, window.weight, windowed.data());
        double expected = 0.0;
        for (int32_t i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
            const float w = plain[i] * window.weight[i % PLANE];
            ASSERT_EQ(windowed[i], w) << "value " << i;
            expected += static_cast<double>(w) * w;
        }
        EXPECT_GT(expected, 1.0);
        EXPECT_NEAR(energy, expected, 1e-6 * expected);
    }
}

TEST(FhogFeatures, FlatPatchHasNoFeatures)
{
    std::unique_ptr<RgbPatch> patch(new RgbPatch());
    std::fill(patch->r, patch->r + PATCH_PIXELS, 90.0f);
    std::fill(patch->g, patch->g + PATCH_PIXELS, 120.0f);
    std::fill(patch->b, patch->b + PATCH_PIXELS, 200.0f);
    std::vector<float> ours = Ours(*patch);
    EXPECT_EQ(*std::max_element(ours.begin(), ours.end()), 0.0f);
    EXPECT_EQ(*std::min_element(ours.begin(), ours.end()), 0.0f);
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
