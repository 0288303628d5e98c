// The host's hot loops are compiled once per instruction set and picked at
// run time; every copy must give the baseline copy's bits, since the digests
// of x86_64 and aarch64 builds are compared. Random frames, windows at
// every fetch plan (scales from 0.3 to 20 frame pixels a patch pixel, partly
// outside the frame), their features and kernels, through both copies.
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "host/fhog_features.h"
#include "host/host_isa.h"
#include "host/kel_tables.h"
#include "host/kernel_correlation.h"
#include "host/patch_sampler.h"

namespace tkhosttest {
namespace {

using tkhost::Isa;

// One pipeline of the executor's stages built for one instruction set.
struct Stages {
    // Only the three stage objects take the instruction set. The buffers are the same in any
    // Stages, so two of them differ only in the code that fills them.
    explicit Stages(Isa isa)
        : sampler(new tkhost::PatchSampler(isa)),
          fhog(new tkhost::FhogExtractor(isa)),
          correlator(new tkhost::KernelCorrelator(isa)),
          patch(new tkhost::RgbPatch())
    {
    }
    std::unique_ptr<tkhost::PatchSampler> sampler;
    std::unique_ptr<tkhost::FhogExtractor> fhog;
    std::unique_ptr<tkhost::KernelCorrelator> correlator;
    std::unique_ptr<tkhost::RgbPatch> patch;
    std::vector<float> features = std::vector<float>(Tracking::FEATURE_SET_FLOATS);
    std::vector<Tracking::Complex> spectra =
        std::vector<Tracking::Complex>(tkhost::PACKED_PLANES * Tracking::PLANE_SIZE);
    std::vector<Tracking::Complex> kernel = std::vector<Tracking::Complex>(Tracking::PLANE_SIZE);
    float energy = 0.0f;
};

// Splits a square window into the part inside the frame (srcRoi, frame pixels) and where that part
// lies in the window (distRoi, window pixels). With width 96, side 28 and x = -10, srcRoi spans 0
// to 18 and distRoi 10 to 28.
KelCropInfo Window(int32_t width, int32_t height, int32_t x, int32_t y, int32_t side)
{
    KelCropInfo c = {};
    c.srcHeight = height;
    c.srcWidth = width;
    c.dstHeight = tkhost::PATCH_SIDE;
    c.dstWidth = tkhost::PATCH_SIDE;
    // Chroma is stored once per 2 x 2 pixels, so the source corner is rounded down to an even
    // pixel: x = 51 starts at 50.
    c.srcRoiLeft = x > 0 ? x & ~1 : 0;
    c.srcRoiTop = y > 0 ? y & ~1 : 0;
    c.srcRoiRight = std::min(x + side, width);
    c.srcRoiBottom = std::min(y + side, height);
    c.distRoiLeft = x > 0 ? 0 : -x;
    c.distRoiTop = y > 0 ? 0 : -y;
    c.distRoiRight = x + side > width ? width - x : side;
    c.distRoiBottom = y + side > height ? height - y : side;
    return c;
}

// The order is fixed, as each stage reads what the one before left in s: patch, then features and
// energy, then spectra, then kernel. Without a model the spectra are correlated with themselves.
void RunStages(Stages* s, const tkhost::YuvFrame& frame, const KelCropInfo& crop, float ratio,
               const Tracking::Complex* model)
{
    static const KelFeatureTable table = tkhost::DefaultFeatureTable();
    static const KelWindowTable window = tkhost::DefaultWindowTable();
    s->sampler->Sample(frame, crop, ratio, s->patch.get());
    s->energy =
        s->fhog->ExtractWindowed(*s->patch, table.directions, window.weight, s->features.data());
    s->correlator->Transform(s->features.data(), s->spectra.data());
    s->correlator->Correlate(model != nullptr ? model : s->spectra.data(), 7.0f, s->spectra.data(),
                             s->energy, 0.6f, s->kernel.data());
}

void CompareWithBaseline(Isa isa)
{
    Stages base(Isa::BASE);
    Stages wide(isa);
    // The fixed seed repeats the same frames and windows on every run, so a failure can be
    // reproduced.
    std::mt19937 random(11);
    // The last two frames are narrower and lower than the smallest window (28 pixels), so each
    // window there overhangs them in both directions.
    const int32_t sizes[][2] = {{640, 360}, {96, 64}, {18, 16}, {12, 10}};
    const float steps[] = {0.3f, 1.0f, 1.9f, 3.125f, 8.33f, 20.0f};
    for (const auto& size : sizes) {
        const int32_t W = size[0];
        const int32_t H = size[1];
        // Smooth noise, so that gradients take every orientation and size.
        std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 3 / 2);
        for (size_t i = 0; i < frame.size(); ++i) {
            // Half the previous byte plus at most 127 never exceeds 254, so the sum cannot wrap
            // and put a false edge into the noise.
            frame[i] = static_cast<uint8_t>((i > 0 ? frame[i - 1] / 2 : 0) +
                                            static_cast<uint8_t>(random() % 128));
        }
        for (float step : steps) {
            // Truncated to whole pixels, 0.3 gives 28 and 8.33 gives 799. The ratio below is
            // therefore taken from side, not from step.
            const int32_t side = static_cast<int32_t>(96.0f * step);
            for (int32_t k = 0; k < 4; ++k) {
                // The lowest value is -side / 2, so at the left edge up to half of the window
                // hangs outside the frame.
                const int32_t x = static_cast<int32_t>(random() % (W + side)) - side / 2;
                const int32_t y = static_cast<int32_t>(random() % (H + side)) - side / 2;
                const KelCropInfo crop = Window(W, H, x, y, side);
                const float ratio = static_cast<float>(side) / tkhost::PATCH_SIDE;
                // The low bit of k flips the chroma order and the next bit selects the model
                // argument, so the four windows cover all four combinations.
                const tkhost::YuvFrame yuv = {frame.data(), W, H, (k & 1) != 0};
                // The second round correlates against the first one's model.
                RunStages(&base, yuv, crop, ratio, k > 1 ? base.spectra.data() : nullptr);
                // Must follow the base run: for k of 2 and 3 it reads base.spectra, and the
                // kernels are comparable only if both copies correlate against the same model.
                RunStages(&wide, yuv, crop, ratio, k > 1 ? base.spectra.data() : nullptr);
                SCOPED_TRACE(testing::Message() << W << " x " << H << ", step " << step
                                                << ", window at " << x << ", " << y);
                const size_t plane = sizeof(float) * tkhost::PATCH_PIXELS;
                // Bytes are compared, not values, so even 0.0 against -0.0 fails. The checks
                // follow the order of the stages: a difference in one spreads to the later ones,
                // and the first failing assertion shows where it began.
                ASSERT_EQ(memcmp(base.patch->r, wide.patch->r, plane), 0);
                ASSERT_EQ(memcmp(base.patch->g, wide.patch->g, plane), 0);
                ASSERT_EQ(memcmp(base.patch->b, wide.patch->b, plane), 0);
                ASSERT_EQ(memcmp(base.features.data(), wide.features.data(),
                                 sizeof(float) * base.features.size()),
                          0);
                ASSERT_EQ(memcmp(&base.energy, &wide.energy, sizeof(float)), 0);
                ASSERT_EQ(memcmp(base.spectra.data(), wide.spectra.data(),
                                 sizeof(Tracking::Complex) * base.spectra.size()),
                          0);
                ASSERT_EQ(memcmp(base.kernel.data(), wide.kernel.data(),
                                 sizeof(Tracking::Complex) * base.kernel.size()),
                          0);
            }
        }
    }
}

// Each wider copy on its own, against the baseline copy.
struct HostCopy {
    Isa isa;
    const char* name;
    const char* cpuNeeds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in HostCopy's namespace.
// Otherwise the parameter would be printed as raw bytes, pointers included.
void PrintTo(const HostCopy& copy, std::ostream* os)
{
    *os << copy.name;
}

class HostIsaCopyTest : public ::testing::TestWithParam<HostCopy> {};

TEST_P(HostIsaCopyTest, GivesTheBaselineBits)
{
    const HostCopy& copy = GetParam();
#if !defined(TK_HOST_HAVE_AVX2)
    // The skip returns from the test, so the rest is still compiled but does not run in such a
    // build.
    GTEST_SKIP() << "this build has no " << copy.name << " copy (x86_64 builds only)";
#endif
    // Has to be asked before any Stages is built for this copy, as executing an instruction the
    // CPU lacks kills the whole test program.
    if (!tkhost::IsaRuns(copy.isa)) {
        GTEST_SKIP() << "this CPU lacks " << copy.cpuNeeds << " for the " << copy.name << " copy";
    }
    CompareWithBaseline(copy.isa);
}

// The names become test name suffixes, as in GivesTheBaselineBits/avx2, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Copies, HostIsaCopyTest,
    ::testing::Values(HostCopy{Isa::AVX2, "avx2", "AVX2"},
                      HostCopy{Isa::AVX512, "avx512", "AVX2 and AVX-512 F, VL, BW and DQ"}),
    [](const ::testing::TestParamInfo<HostCopy>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
