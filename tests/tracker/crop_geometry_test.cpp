// Crop descriptors and the patch size.
#include <gtest/gtest.h>

#include <limits>

#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::CropGeometry;
using Tracking::TrackerFrame;
using Tracking::TrackingRoi;

// Checks the crop descriptor that CropGeometry writes for a window on a 640 x 480 frame, and the
// patch side that it derives from template and cell size. Each row pairs a float window, given as
// left, top, width and height, with the two integer rectangles and the ratio expected for it.
// srcRoi is the part of the frame to read and distRoi is where that part lies within the window,
// before any scaling to the patch. The ratio is the window's side divided by the patch side of
// 104.
struct CropCase {
    const char* name;
    TrackingRoi window;
    // Both rectangles are left, top, right, bottom, with the far edges exclusive.
    int32_t srcRoi[4];
    int32_t distRoi[4];
    float ratio;
};

class CropDescriptorTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropDescriptorTest, DescribesTheWindow)
{
    const CropCase& c = GetParam();
    CropGeometry feature;
    ASSERT_EQ(feature.Create(96, 4), 0);
    Tracking::TrackerInput input;
    input.width = 640;
    input.height = 480;
    const TrackerFrame patch = {feature.mDstWidth, feature.mDstHeight, KEL_FORMAT_NV21};
    KelCropInfo info;
    // The pattern is not zero, so a field that DescribeCrop leaves unwritten cannot pass for an
    // expected 0; the ratio of -1 serves the same end.
    memset(&info, 0x5a, sizeof(info));
    float ratio = -1.0f;
    feature.DescribeCrop(input, c.window, patch, reinterpret_cast<int32_t*>(&info), ratio);
    EXPECT_EQ(info.srcHeight, 480);
    EXPECT_EQ(info.srcWidth, 640);
    EXPECT_EQ(info.dstHeight, 104);
    EXPECT_EQ(info.dstWidth, 104);
    EXPECT_EQ(info.srcRoiLeft, c.srcRoi[0]);
    EXPECT_EQ(info.srcRoiTop, c.srcRoi[1]);
    EXPECT_EQ(info.srcRoiRight, c.srcRoi[2]);
    EXPECT_EQ(info.srcRoiBottom, c.srcRoi[3]);
    EXPECT_EQ(info.distRoiLeft, c.distRoi[0]);
    EXPECT_EQ(info.distRoiTop, c.distRoi[1]);
    EXPECT_EQ(info.distRoiRight, c.distRoi[2]);
    EXPECT_EQ(info.distRoiBottom, c.distRoi[3]);
    EXPECT_FLOAT_EQ(ratio, c.ratio);
}

constexpr float INF = std::numeric_limits<float>::infinity();

// The corner is cut towards zero, and only srcRoi's start then drops to an even pixel, as NV21
// chroma covers 2 x 2 pixels. PastBottomRight: top 451 is read from 450, but distRoi ends at 480 -
// 451 = 29. LeftOfFrame: -10.6 becomes -10, so 10 columns are missing and srcRoi ends at -10 + 100
// = 90.
INSTANTIATE_TEST_SUITE_P(
    Windows, CropDescriptorTest,
    ::testing::Values(
        CropCase{"LeftOfFrame",
                 {-10.6f, 20.0f, 100.0f, 100.0f},
                 {0, 20, 90, 120},
                 {10, 0, 100, 100},
                 100.0f / 104.0f},
        CropCase{"PastBottomRight",
                 {600.9f, 451.0f, 100.0f, 100.0f},
                 {600, 450, 640, 480},
                 {0, 0, 40, 29},
                 100.0f / 104.0f},
        CropCase{"InsideOddCorner",
                 {5.7f, 7.2f, 50.0f, 50.0f},
                 {4, 6, 55, 57},
                 {0, 0, 50, 50},
                 50.0f / 104.0f},
        CropCase{
            "ZeroWidth", {100.0f, 100.0f, 0.0f, 0.0f}, {100, 100, 100, 100}, {0, 0, 0, 0}, 0.0f},
        // Wholly outside: written as computed, srcRoi empty or inverted.
        CropCase{"WhollyLeftAbove",
                 {-300.0f, -200.0f, 100.0f, 100.0f},
                 {0, 0, -200, -100},
                 {300, 200, 100, 100},
                 100.0f / 104.0f},
        CropCase{"WhollyRight",
                 {700.0f, 10.0f, 100.0f, 100.0f},
                 {700, 10, 640, 110},
                 {0, 0, -60, 100},
                 100.0f / 104.0f},
        // Beyond int32: the conversions saturate and the sums do not wrap.
        CropCase{"Huge",
                 {-3.0e9f, -INF, 6.0e9f, INF},
                 {0, 0, -1, -1},
                 {2147483647, 2147483647, 2147483647, 2147483647},
                 2147483647.0f / 104.0f},
        CropCase{"NotANumber", {NAN, NAN, NAN, NAN}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST(CropGeometry, PatchSizeFromTemplateAndCell)
{
    struct Case {
        int32_t templateSize;
        int32_t cellSize;
        int32_t side;
    };
    // The sides follow (templateSize / cellSize + 2) * cellSize in whole numbers: 97 / 4 is 24,
    // and 26 * 4 = 104. A cell size of 0 gives side 0 instead of a division by zero.
    const Case cases[] = {{96, 4, 104}, {64, 4, 72}, {97, 4, 104}, {96, 0, 0}, {0, 4, 8}};
    for (const Case& c : cases) {
        CropGeometry feature;
        EXPECT_EQ(feature.Create(c.templateSize, c.cellSize), 0);
        EXPECT_EQ(feature.mDstWidth, c.side) << c.templateSize << " / " << c.cellSize;
        EXPECT_EQ(feature.mDstHeight, c.side);
    }
}

}  // namespace
}  // namespace tktest
