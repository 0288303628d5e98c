// Known answers for the shared vector helpers (common/simd_vec.h) that the
// FFT's and the host's vectors are built from, in the baseline copy.
// The 8-lane helpers take and return 32-byte vectors, which the baseline
// x86_64 ABI passes differently; they are inlined, as in the host's kernel
// files (built with -Wno-psabi for the same note).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "common/simd_vec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

namespace simd = Tracking::simd;

template <int N>
std::array<float, N> Floats(simd::FloatN<N> v)
{
    std::array<float, N> out;
    simd::Store(out.data(), v);
    return out;
}

uint32_t Bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

// A splat of -0.0f must keep the sign: the FFT splats table entries and
// signed constants, and +0.0f would change the sign of zero products.
TEST(SimdVec, SplatPutsTheValueInEveryLaneSignedZeroToo)
{
    for (float x : {-0.0f, 0.0f, -3.5f, 1e-40f}) {
        for (float lane : Floats<8>(simd::Splat<simd::F8>(x))) {
            EXPECT_EQ(Bits(x), Bits(lane)) << "splat of " << x;
        }
    }
    const simd::I4 ints = simd::Splat<simd::I4>(-7);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(-7, ints[k]);
    }
}

TEST(SimdVec, ConcatAndHalvesMoveWholeHalves)
{
    const float a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float b[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    const simd::F8 joined = simd::Concat<4>(simd::Load<simd::F4>(a), simd::Load<simd::F4>(b));
    EXPECT_EQ((std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}), Floats<8>(joined));
    EXPECT_EQ((std::array<float, 4>{1, 2, 3, 4}), (Floats<4>(simd::HalfOf<0, 8>(joined))));
    EXPECT_EQ((std::array<float, 4>{5, 6, 7, 8}), (Floats<4>(simd::HalfOf<1, 8>(joined))));
}

// Lane i of b is numbered after a's lanes.
struct Reversed {
    static constexpr int At(int i) { return 7 - i; }
};

TEST(SimdVec, ShufflePicksLanesOfBothOperands)
{
    const float a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float b[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    const simd::F8 picked =
        simd::Shuffle<Reversed, 8>(simd::Load<simd::F4>(a), simd::Load<simd::F4>(b));
    EXPECT_EQ((std::array<float, 8>{8, 7, 6, 5, 4, 3, 2, 1}), Floats<8>(picked));
}

TEST(SimdVec, MinMaxAndAbsActLaneByLane)
{
    const float a[8] = {-1.0f, 2.0f, -3.0f, 4.0f, 0.5f, -0.5f, 9.0f, -9.0f};
    const float b[8] = {1.0f, -2.0f, 3.0f, -4.0f, 0.25f, -0.25f, -9.0f, 9.0f};
    const simd::F8 x = simd::Load<simd::F8>(a);
    const simd::F8 y = simd::Load<simd::F8>(b);
    EXPECT_EQ((std::array<float, 8>{-1, -2, -3, -4, 0.25f, -0.5f, -9, -9}),
              Floats<8>(simd::Min(x, y)));
    EXPECT_EQ((std::array<float, 8>{1, 2, 3, 4, 0.5f, -0.25f, 9, 9}), Floats<8>(simd::Max(x, y)));
    EXPECT_EQ((std::array<float, 8>{1, 2, 3, 4, 0.5f, 0.5f, 9, 9}), Floats<8>(simd::Abs(x)));
}

}  // namespace
