// Box overlap and point distance, including host boxes whose 32-bit sums or
// areas would overflow.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "common/tk_utils.h"

namespace {

// Checks the box overlap, squared distance and box centre helpers of TkUtils against values worked
// out by hand. Overlap cases are rows of a parameterised suite, and each row is run in both
// argument orders. Distance cases are a local table walked by one test, and the centre test is two
// direct calls. A box is left, top, width and height, so its right edge is a sum that can pass
// INT32_MAX.
struct IouCase {
    const char* name;
    TKRect a;
    TKRect b;
    float expected;
};

class RectIou : public testing::TestWithParam<IouCase> {};

TEST_P(RectIou, MatchesIntersectionOverUnion)
{
    const IouCase& c = GetParam();
    // The comparison is exact, so an expected value is written as the quotient itself: two 10x10
    // boxes shifted by 5 share 50 of 100 + 100 - 50 = 150, hence 50.0f / 150.0f and no rounded
    // decimal.
    EXPECT_EQ(TkUtils::GetRectIou(c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(TkUtils::GetRectIou(c.b, c.a), c.expected) << c.name << " (swapped)";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectIou,
    testing::Values(IouCase{"identical", {3, 4, 20, 10}, {3, 4, 20, 10}, 1.0f},
                    IouCase{"half shifted", {0, 0, 10, 10}, {5, 0, 10, 10}, 50.0f / 150.0f},
                    IouCase{"contained quarter", {0, 0, 10, 10}, {0, 0, 5, 5}, 0.25f},
                    IouCase{"disjoint", {0, 0, 10, 10}, {50, 50, 10, 10}, 0.0f},
                    IouCase{"touching right edge", {0, 0, 10, 10}, {10, 0, 10, 10}, 0.0f},
                    IouCase{"touching bottom edge", {0, 0, 10, 10}, {0, 10, 10, 10}, 0.0f},
                    // Overlapping on one axis and apart on the other: the negative
                    // overlap is no area (unclamped, -10 x 10 gives -1/3).
                    IouCase{"apart in x, overlapping in y", {0, 0, 10, 10}, {20, 0, 10, 10}, 0.0f},
                    IouCase{"apart in y, overlapping in x", {0, 0, 10, 10}, {0, 20, 10, 10}, 0.0f},
                    IouCase{"two zero areas", {5, 5, 0, 0}, {5, 5, 0, 0}, 0.0f},
                    IouCase{"zero area against a box", {5, 5, 0, 3}, {0, 0, 10, 10}, 0.0f},
                    // Right edges beyond INT32_MAX: a 32-bit sum would wrap.
                    IouCase{"right edge past int32",
                            {INT32_MAX - 10, 0, 100, 10},
                            {INT32_MAX - 10, 0, 50, 10},
                            0.5f},
                    // Areas of 10^10 do not fit 32 bits.
                    IouCase{
                        "areas past int32", {0, 0, 100000, 100000}, {0, 0, 50000, 100000}, 0.5f},
                    // Most negative sizes: no overlap, a union of 2^63.
                    IouCase{"most negative sizes",
                            {0, 0, INT32_MIN, INT32_MIN},
                            {0, 0, INT32_MIN, INT32_MIN},
                            0.0f}),
    [](const testing::TestParamInfo<IouCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // gtest accepts only letters, digits and underscores in a test name, so "half shifted"
            // becomes "half_shifted". Two rows must not end up with the same name. The cast
            // matters because isalnum is undefined for a negative char.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

struct DistanceCase {
    TKPoint p;
    TKPoint q;
    int32_t expected;
};

TEST(Distance, SquaredAndSaturatedAtInt32Max)
{
    // 46340 is the last whole number whose square fits: 46340^2 is 2147395600, while 46341^2 is
    // 2147488281.
    const DistanceCase cases[] = {
        {{0, 0}, {3, 4}, 25},
        {{7, -2}, {7, -2}, 0},
        {{-3, 0}, {0, -4}, 25},
        {{0, 0}, {46340, 0}, 46340 * 46340},
        {{0, 0}, {46341, 0}, INT32_MAX},                              // 46341^2 is above INT32_MAX
        {{0, 0}, {32768, 32768}, INT32_MAX},                          // 2^31
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, INT32_MAX},  // differences near 2^32
    };
    for (const DistanceCase& c : cases) {
        EXPECT_EQ(TkUtils::GetDistance(c.p, c.q), c.expected)
            << "(" << c.p.x << "," << c.p.y << ") (" << c.q.x << "," << c.q.y << ")";
    }
}

TEST(Centre, HalvesTruncateTowardZeroAndClamp)
{
    // 5 / 2 is 2, giving 10 + 2 = 12, and -5 / 2 is -2, giving 20 - 2 = 18. Rounding down would
    // make the second half -3 and the result 17.
    TKPoint odd = TkUtils::Centre({10, 20, 5, -5});
    EXPECT_EQ(odd.x, 12);
    EXPECT_EQ(odd.y, 18);
    // Half of each size pushes the sum out of the int32 range on its own side, so x stops at the
    // maximum and y at the minimum.
    TKPoint far = TkUtils::Centre({INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN});
    EXPECT_EQ(far.x, INT32_MAX);
    EXPECT_EQ(far.y, INT32_MIN);
}

}  // namespace
