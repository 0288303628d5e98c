// Known answers for every operation of the FFT vector vocabulary in 128
// bits, on each backend this compiler can build (the scalar one everywhere,
// the vectors of fft/fft_vec_lanes.h on x86_64 and aarch64), whichever one
// FFTApply2d uses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "fft/fft_vec_scalar.h"
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
// Gates both the lanes header here and the second entry of Backends below, so VecLanes<4> is named
// exactly where its header is included.
#define TK_TEST_HAVE_VEC_LANES 1
#include "fft/fft_vec_lanes.h"
#endif

namespace {

using Lanes = std::array<float, 4>;

// Spills a vector through B::Store, so every expectation built on Get relies on Store as well. B
// cannot be deduced from typename B::V, which is why callers spell out Get<B>.
template <class B>
Lanes Get(typename B::V v)
{
    Lanes out;
    B::Store(out.data(), v);
    return out;
}

// Holds no state; it is a template so that gtest can instantiate the suite once per backend type.
template <class B>
class FftVecTest : public ::testing::Test {
};

using Backends = ::testing::Types<Tracking::fft_detail::VecScalar
#if defined(TK_TEST_HAVE_VEC_LANES)
                                  ,
                                  Tracking::fft_detail::VecLanes<4>
#endif
                                  >;

// gtest asks GetName for the suffix of each typed suite; returning the backend's NAME makes a
// failure show the backend instead of its index.
class BackendNames {
public:
    template <class B>
    static std::string GetName(int)
    {
        return B::NAME;
    }
};

TYPED_TEST_SUITE(FftVecTest, Backends, BackendNames);

TYPED_TEST(FftVecTest, LoadsAndStoresMoveTheRightFloats)
{
    using B = TypeParam;
    // Odd offsets: no alignment beyond that of float may be assumed.
    std::vector<float> mem = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
    // p[i] holds i + 1, so the expected lanes can be read off the offsets: p + 6 yields 7 and 8.
    const float* p = mem.data() + 1;
    EXPECT_EQ((Lanes{1.0f, 2.0f, 3.0f, 4.0f}), Get<B>(B::Load(p)));
    EXPECT_EQ((Lanes{1.0f, 2.0f, 7.0f, 8.0f}), Get<B>(B::LoadPair(p, p + 6)));
    EXPECT_EQ((Lanes{5.0f, 6.0f, 5.0f, 6.0f}), Get<B>(B::LoadPair(p + 4, p + 4)));
    EXPECT_EQ((Lanes{3.0f, 4.0f, 3.0f, 4.0f}), Get<B>(B::LoadDup(p + 2)));
    EXPECT_EQ((Lanes{1.5f, -2.0f, 0.25f, 8.0f}), Get<B>(B::Set(1.5f, -2.0f, 0.25f, 8.0f)));
    EXPECT_EQ((Lanes{-3.5f, -3.5f, -3.5f, -3.5f}), Get<B>(B::Set1(-3.5f)));

    const typename B::V v = B::Set(10.0f, 11.0f, 12.0f, 13.0f);
    struct Case {
        const char* name;
        void (*store)(float*, typename B::V);
        std::vector<float> want;
    };
    // StoreHi moves lanes 2 and 3 to the first two floats at the destination: 12 and 13 land at
    // indices 1 and 2.
    const Case cases[] = {
        {"Store", &B::Store, {0, 10, 11, 12, 13, 5, 6, 7, 8, 9}},
        {"StoreLo", &B::StoreLo, {0, 10, 11, 3, 4, 5, 6, 7, 8, 9}},
        {"StoreHi", &B::StoreHi, {0, 12, 13, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        // A new copy of mem per case, compared whole: a float written outside the intended two or
        // four loses its index value and fails the comparison.
        std::vector<float> out = mem;
        c.store(out.data() + 1, v);
        EXPECT_EQ(c.want, out) << c.name;
    }
}

TYPED_TEST(FftVecTest, ArithmeticAndShufflesGiveKnownLanes)
{
    using B = TypeParam;
    // Inputs, sums and products are all exact in binary floating point, so the lanes can be
    // compared with ==; for example 3.25 * -1 = -3.25.
    const typename B::V a = B::Set(1.5f, -2.0f, 3.25f, 4.0f);
    const typename B::V b = B::Set(0.5f, 8.0f, -1.0f, 2.0f);
    struct Case {
        const char* name;
        Lanes got;
        Lanes want;
    };
    const Case cases[] = {
        {"Add", Get<B>(B::Add(a, b)), {2.0f, 6.0f, 2.25f, 6.0f}},
        {"Sub", Get<B>(B::Sub(a, b)), {1.0f, -10.0f, 4.25f, 2.0f}},
        {"Mul", Get<B>(B::Mul(a, b)), {0.75f, -16.0f, -3.25f, 8.0f}},
        {"Swap", Get<B>(B::Swap(a)), {-2.0f, 1.5f, 4.0f, 3.25f}},
        {"NegRe", Get<B>(B::NegRe(a)), {-1.5f, -2.0f, -3.25f, 4.0f}},
        {"NegIm", Get<B>(B::NegIm(a)), {1.5f, 2.0f, 3.25f, -4.0f}},
        {"InterleaveLo", Get<B>(B::InterleaveLo(a, b)), {1.5f, 0.5f, -2.0f, 8.0f}},
        {"InterleaveHi", Get<B>(B::InterleaveHi(a, b)), {3.25f, -1.0f, 4.0f, 2.0f}},
        {"JoinLo", Get<B>(B::JoinLo(a, b)), {1.5f, -2.0f, 0.5f, 8.0f}},
        {"JoinHi", Get<B>(B::JoinHi(a, b)), {3.25f, 4.0f, -1.0f, 2.0f}},
        {"JoinLoHi", Get<B>(B::JoinLoHi(a, b)), {1.5f, -2.0f, -1.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, c.got) << c.name;
    }
}

// The sign flips act on the sign bit, as a negation does: zeros change sign
// too, which keeps every backend bit-identical to the scalar one.
TYPED_TEST(FftVecTest, SignFlipsFlipTheSignBitOfZeros)
{
    using B = TypeParam;
    const Lanes re = Get<B>(B::NegRe(B::Set1(0.0f)));
    const Lanes im = Get<B>(B::NegIm(B::Set1(0.0f)));
    for (int k = 0; k < 4; ++k) {
        // Compared by sign bit because -0.0f == 0.0f holds, so comparing values would pass even if
        // no flip took place.
        EXPECT_EQ(k % 2 == 0, std::signbit(re[k])) << "NegRe lane " << k;
        EXPECT_EQ(k % 2 == 1, std::signbit(im[k])) << "NegIm lane " << k;
    }
}

}  // namespace
