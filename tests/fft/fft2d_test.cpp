// FFTApply2d: known transforms, natural output order, round trips, the
// pointer convention, in-place side 16, refused arguments, agreement with a
// double-precision DFT; and every copy of its plans the library carries
// against the scalar reference copy, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fft/fft2d.h"
#include "fft/fft_kernels.h"
#include "fft/fft_reference.h"
#include "test_support/fft_copies.h"

namespace {

using tktest::Complex;

struct MaxError {
    double value = 0.0;
    int index = -1;
};

// Largest |got - want| over the elements.
MaxError Compare(const std::vector<float>& got, const std::vector<Complex>& want)
{
    MaxError e;
    for (size_t k = 0; k < want.size(); ++k) {
        const double d = std::abs(Complex(got[2 * k], got[2 * k + 1]) - want[k]);
        // The index test takes the first element even when its error is exactly 0, so a perfect
        // match reports (0, 0) and Where is not given -1.
        if (d > e.value || e.index < 0) {
            e.value = d;
            e.index = static_cast<int>(k);
        }
    }
    return e;
}

// Turns the flat index into (row, column) of a row-major side n: index 35 at side 16 gives (2, 3).
std::string Where(const MaxError& e, int n)
{
    return "largest error " + std::to_string(e.value) + " at (" + std::to_string(e.index / n) +
           ", " + std::to_string(e.index % n) + ")";
}

// (side, sign)
class Fft2dTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    int N() const { return std::get<0>(GetParam()); }
    int Sign() const { return std::get<1>(GetParam()); }
    // Two floats per complex element: 512 for side 16, 1152 for side 24.
    size_t Floats() const { return static_cast<size_t>(2 * N() * N()); }

    // Takes the input by value because Run wants a non-const pointer; the caller's vector stays as
    // it was and can be reused for the expected values.
    std::vector<float> Transform(std::vector<float> in) const
    {
        // An output float the transform leaves unwritten stays NaN, which turns RelativeError's
        // sum into NaN and fails its EXPECT_LE.
        std::vector<float> out(Floats(), std::numeric_limits<float>::quiet_NaN());
        tktest::Run(&Tracking::FFTApply2d, in.data(), out.data(), N(), Sign());
        return out;
    }
};

TEST_P(Fft2dTest, ImpulseAndConstantTransformToEachOther)
{
    const int n = N();
    const double nn = static_cast<double>(n * n);
    std::vector<float> impulse(Floats(), 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> ones(Floats(), 0.0f);
    for (size_t k = 0; k < ones.size(); k += 2) {
        ones[k] = 1.0f;
    }
    struct Case {
        const char* name;
        // Refers to impulse and ones rather than copying them, so those must outlive the cases.
        const std::vector<float>& in;
        std::vector<Complex> want;
        // Absolute bound. The constant's peak is n * n, so its bound grows with it: 1e-5 * 256 =
        // 0.00256 at side 16, 0.00576 at side 24.
        double tolerance;
    };
    std::vector<Complex> allOnes(n * n, Complex(1.0, 0.0));
    std::vector<Complex> dcOnly(n * n, Complex(0.0, 0.0));
    dcOnly[0] = Complex(nn, 0.0);
    const Case cases[] = {
        {"impulse at (0, 0) -> all ones", impulse, allOnes, 1e-6},
        {"all ones -> n * n at (0, 0)", ones, dcOnly, 1e-5 * nn},
    };
    for (const Case& c : cases) {
        const MaxError e = Compare(Transform(c.in), c.want);
        EXPECT_LE(e.value, c.tolerance) << c.name << ": " << Where(e, n);
    }
}

// exp(-sign * 2 pi i (a r + b c) / n) goes to n * n at (a, b) and nowhere
// else: the output is in natural order, neither transposed nor
// digit-reversed.
TEST_P(Fft2dTest, EveryComplexExponentialLandsOnItsFrequency)
{
    const int n = N();
    const double nn = static_cast<double>(n * n);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            std::vector<Complex> wave(n * n);
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    // The opposite sign cancels the transform's own factor at frequency (a, b), so
                    // the n * n terms there add up as ones; at the other frequencies they sum to
                    // zero.
                    wave[r * n + c] = tktest::Root(a * r + b * c, n, -Sign());
                }
            }
            std::vector<Complex> want(n * n, Complex(0.0, 0.0));
            // Row a, column b: at side 16, frequency (1, 2) belongs at element 18, while a
            // transposed output would put it at 33.
            want[a * n + b] = Complex(nn, 0.0);
            const MaxError e = Compare(Transform(tktest::ToFloats(wave)), want);
            // Stops at the first bad frequency; EXPECT would go on through up to 576 of them.
            ASSERT_LE(e.value, 1e-5 * nn)
                << "frequency (" << a << ", " << b << "): " << Where(e, n);
        }
    }
}

TEST_P(Fft2dTest, MatchesDoublePrecisionDft)
{
    const std::vector<float> in = tktest::RandomFloats(Floats(), 11);
    // The reference starts from the same floats widened to double, so the measured error holds no
    // input rounding.
    const std::vector<Complex> want = tktest::Dft2d(tktest::ToComplex(in), N(), Sign());
    // Single-precision rounding plus the six-decimal twiddles (~1e-6 each).
    EXPECT_LE(tktest::RelativeError(Transform(in), want), 2e-6);
}

// inverse(forward(x)) = forward(inverse(x)) = n * n * x: no scaling anywhere.
TEST_P(Fft2dTest, OppositeTransformRestoresInputTimesSize)
{
    const int n = N();
    const std::vector<float> in = tktest::RandomFloats(Floats(), 12);
    std::vector<float> there = Transform(in);
    std::vector<float> back(Floats(), std::numeric_limits<float>::quiet_NaN());
    // Run swaps the pointer order along with the sign, so the way back uses the other direction's
    // convention.
    tktest::Run(&Tracking::FFTApply2d, there.data(), back.data(), n, -Sign());
    std::vector<Complex> want = tktest::ToComplex(in);
    for (Complex& v : want) {
        v *= static_cast<double>(n * n);
    }
    EXPECT_LE(tktest::RelativeError(back, want), 2e-6);
}

// Forward reads and writes through the first pointer of each array, inverse
// through the second; the partners are never dereferenced, and the input is
// only read.
TEST_P(Fft2dTest, UsesOnlyTheDirectionsPointersAndKeepsTheInput)
{
    const int n = N();
    const std::vector<float> original = tktest::RandomFloats(Floats(), 13);
    const std::vector<float> want = Transform(original);

    std::vector<float> in = original;
    std::vector<float> out(Floats(), 0.0f);
    // A read through a partner pointer brings NaN into the result and shows against want; a write
    // changes the decoy's bytes.
    const std::vector<float> poison(Floats(), std::numeric_limits<float>::quiet_NaN());
    std::vector<float> decoyIn = poison;
    std::vector<float> decoyOut = poison;
    // Called directly because Run's partner pointers lie one float apart in the same array; here
    // they lead to separate buffers.
    if (Sign() == 1) {
        Tracking::FFTApply2d(decoyIn.data(), in.data(), decoyOut.data(), out.data(), n, 1);
    } else {
        Tracking::FFTApply2d(in.data(), decoyIn.data(), out.data(), decoyOut.data(), n, -1);
    }
    EXPECT_EQ(0, std::memcmp(want.data(), out.data(), want.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(original.data(), in.data(), in.size() * sizeof(float)));
    // Bytes are compared because NaN is unequal to itself, so == would fail on untouched decoys.
    EXPECT_EQ(0, std::memcmp(poison.data(), decoyIn.data(), poison.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(poison.data(), decoyOut.data(), poison.size() * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(SidesAndSigns, Fft2dTest,
                         ::testing::Combine(::testing::Values(16, 24), ::testing::Values(-1, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             // gtest parameter names take letters, digits and underscores, so the
                             // sign becomes a word instead of a minus: Side16Forward.
                             return "Side" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) < 0 ? "Forward" : "Inverse");
                         });

// Every copy of the plans that the library carries, FFTApply2d's pick
// among them, and the level of each (whether this build has it and this CPU
// runs it).
struct FftCopy {
    const char* name;
    tktest::Apply2d fn;  // null when the build has no such copy
    Tracking::Isa isa;
};

namespace fd = Tracking::fft_detail;
using Tracking::Isa;

const FftCopy FFT_COPIES[] = {
    {"picked", &Tracking::FFTApply2d, Isa::BASE},
    {"baseline", &fd::FFTApply2dBaseline, Isa::BASE},
#if TK_FFT_HAVE_VEX
    {"vex", &fd::FFTApply2dVex, Isa::AVX},
#else
    {"vex", nullptr, Isa::AVX},
#endif
#if TK_FFT_HAVE_AVX512
    {"avx512", &fd::FFTApply2dAvx512, Isa::AVX512},
#else
    {"avx512", nullptr, Isa::AVX512},
#endif
};

void PrintTo(const FftCopy& copy, std::ostream* os)
{
    *os << copy.name << " copy";
}

// (copy, side, sign)
class FftCopyTest : public ::testing::TestWithParam<std::tuple<FftCopy, int, int>> {
protected:
    void SetUp() override
    {
        const FftCopy& copy = std::get<0>(GetParam());
        if (copy.fn == nullptr) {
            GTEST_SKIP() << "this build has no " << copy.name << " copy";
        }
        if (!fd::FFTCopyRuns(copy.isa)) {
            GTEST_SKIP() << "this CPU cannot run the " << copy.name << " copy";
        }
    }
};

// Every copy runs the scalar reference's operations in the same order
// without fused multiply-add, so each agrees with it to the bit, out of
// place and (side 16) in place.
TEST_P(FftCopyTest, MatchesScalarReferenceBitForBit)
{
    const FftCopy& copy = std::get<0>(GetParam());
    const int n = std::get<1>(GetParam());
    const int sign = std::get<2>(GetParam());
    const size_t floats = static_cast<size_t>(2 * n * n);
    for (unsigned seed = 20; seed < 24; ++seed) {
        std::vector<float> in = tktest::RandomFloats(floats, seed);
        std::vector<float> got(floats, 0.0f);
        std::vector<float> want(floats, 1.0f);
        tktest::Run(copy.fn, in.data(), got.data(), n, sign);
        tktest::Run(&fd::FFTApply2dScalar, in.data(), want.data(), n, sign);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), floats * sizeof(float)))
            << copy.name << " copy (FFTApply2d picks " << fd::FFTSimdBackendName() << "), seed "
            << seed;
        if (n == 16) {
            tktest::Run(copy.fn, in.data(), in.data(), n, sign);
            ASSERT_EQ(0, std::memcmp(want.data(), in.data(), floats * sizeof(float)))
                << copy.name << " copy in place, seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CopiesSidesAndSigns, FftCopyTest,
                         ::testing::Combine(::testing::ValuesIn(FFT_COPIES),
                                            ::testing::Values(16, 24), ::testing::Values(-1, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<FftCopy, int, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "Side" +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) < 0 ? "Forward" : "Inverse");
                         });

TEST(Fft2d, InPlaceEqualsOutOfPlace)
{
    for (int n : {16, 24}) {
        for (int sign : {-1, 1}) {
            std::vector<float> in = tktest::RandomFloats(2 * n * n, 30);
            std::vector<float> out(in.size(), 0.0f);
            // The out-of-place run has to come first, since the next call overwrites its input.
            tktest::Run(&Tracking::FFTApply2d, in.data(), out.data(), n, sign);
            tktest::Run(&Tracking::FFTApply2d, in.data(), in.data(), n, sign);
            EXPECT_EQ(0, std::memcmp(out.data(), in.data(), in.size() * sizeof(float)))
                << "side " << n << ", sign " << sign;
        }
    }
}

TEST(Fft2dRefused, OtherSidesAndSignsTouchNeitherArray)
{
    struct Case {
        int n;
        int sign;
    };
    // Unsupported sides with valid signs, then supported sides with signs other than -1 and 1.
    const Case cases[] = {{8, -1}, {8, 1},  {32, -1}, {32, 1},  {0, -1},  {-24, -1},
                          {16, 0}, {24, 0}, {24, 2},  {16, -2}, {24, -24}};
    // Room for the largest side asked for, so a wrong dispatch stays in bounds.
    const size_t floats = 2 * 32 * 32;
    const std::vector<float> inBefore = tktest::RandomFloats(floats, 40);
    // A different seed from the input's, so copying the input to the output would be noticed.
    const std::vector<float> outBefore = tktest::RandomFloats(floats, 41);
    for (const Case& c : cases) {
        // Fresh copies per case keep one case's writes from showing up in the next.
        std::vector<float> in = inBefore;
        std::vector<float> out = outBefore;
        tktest::Run(&Tracking::FFTApply2d, in.data(), out.data(), c.n, c.sign);
        EXPECT_EQ(0, std::memcmp(inBefore.data(), in.data(), floats * sizeof(float)))
            << "n " << c.n << " sign " << c.sign;
        EXPECT_EQ(0, std::memcmp(outBefore.data(), out.data(), floats * sizeof(float)))
            << "n " << c.n << " sign " << c.sign;
    }
}

}  // namespace
