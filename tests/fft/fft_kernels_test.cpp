// The fixed-size kernels on their own, in both backends: every stride
// layout, the pointer each direction uses, in-place use, the twiddle-entry
// indexing from mb, the duplicated lane of a zero lane stride, and the
// twiddle tables' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fft/fft_kernels.h"
#include "fft/fft_reference.h"
#include "test_support/fft_copies.h"

namespace {

namespace scalar = Tracking::fft_detail::scalar;
namespace simd = Tracking::fft_detail::simd;
using tktest::Complex;

using NoTwiddleFn = void (*)(const float*, const float*, float*, float*, long, long, long, long,
                             long);
using TwiddleFn = void (*)(float*, float*, const float*, long, long, long, long);
using SquareFn = void (*)(float*, float*, const float*, long, long, long, long, long);

// Fill value for output buffers and for the pointers a kernel must not use. A NaN that is read
// spreads into the results and fails the tolerance check, and a number written over one is noticed
// because isnan turns false.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// pos counts floats, not complex elements, and so do the strides below. A stride of 2 therefore
// means neighbouring complex numbers.
Complex At(const std::vector<float>& a, long pos)
{
    return Complex(a[pos], a[pos + 1]);
}

// Values and positions written, to compare against the buffer afterwards.
struct Expected {
    // Index of the real part of each output, with the imaginary part one float later. Entry k
    // belongs to values[k], so the two vectors must grow together.
    std::vector<long> positions;
    std::vector<Complex> values;
};

// Every expected position holds its value (relative tolerance of the
// largest one) and every other float is unchanged.
void ExpectWritten(const std::vector<float>& got, const std::vector<float>& before,
                   const Expected& want, const std::string& what)
{
    // The floor of 1.0 keeps the tolerance from shrinking to nothing when all expected values are
    // small. With a largest magnitude of 3 the limit is 3e-5.
    double scale = 1.0;
    for (const Complex& v : want.values) {
        scale = std::max(scale, std::abs(v));
    }
    std::vector<bool> written(got.size(), false);
    for (size_t k = 0; k < want.positions.size(); ++k) {
        const long pos = want.positions[k];
        // Both halves of the complex number are marked, or the imaginary part would be taken below
        // for a float that must not change.
        written[pos] = written[pos + 1] = true;
        ASSERT_LE(std::abs(At(got, pos) - want.values[k]), 1e-5 * scale)
            << what << ": output at float " << pos;
    }
    for (size_t k = 0; k < got.size(); ++k) {
        if (!written[k]) {
            // NaN never compares equal to itself, so a float that held NaN before needs its own
            // test. This lets one helper check NaN-filled outputs and random in-place data.
            ASSERT_TRUE(std::isnan(before[k]) ? std::isnan(got[k]) : got[k] == before[k])
                << what << ": float " << k << " changed";
        }
    }
}

struct NoTwiddleKernel {
    const char* name;
    NoTwiddleFn fn;
    int radix;
    // Selects both the pointer pair that carries the data and the sign of the reference DFT, so a
    // wrong flag in a table row fails that kernel.
    bool inverse;
};

const NoTwiddleKernel NO_TWIDDLE_KERNELS[] = {
    {"xqfft_nfv_33", &simd::xqfft_nfv_33, 3, false},
    {"xqfft_nbv_33", &simd::xqfft_nbv_33, 3, true},
    {"xqfft_nfv_66", &simd::xqfft_nfv_66, 6, false},
    {"xqfft_nbv_66", &simd::xqfft_nbv_66, 6, true},
    {"xqfft_nfv_166", &simd::xqfft_nfv_166, 16, false},
    {"xqfft_nbv_166", &simd::xqfft_nbv_166, 16, true},
    {"scalar xqfft_nfv_33", &scalar::xqfft_nfv_33, 3, false},
    {"scalar xqfft_nbv_33", &scalar::xqfft_nbv_33, 3, true},
    {"scalar xqfft_nfv_66", &scalar::xqfft_nfv_66, 6, false},
    {"scalar xqfft_nbv_66", &scalar::xqfft_nbv_66, 6, true},
    {"scalar xqfft_nfv_166", &scalar::xqfft_nfv_166, 16, false},
    {"scalar xqfft_nbv_166", &scalar::xqfft_nbv_166, 16, true},
};

// Runs a no-twiddle kernel through the direction's pointers, with the
// partner pointers on NaN-filled decoys.
void CallNoTwiddle(const NoTwiddleKernel& k, const float* in, float* out, long is, long os, long v,
                   long ivs, long ovs, std::vector<float>& decoy)
{
    // Inverse kernels take the data through the second pointer of each pair, forward kernels
    // through the first. One decoy serves as both the input and the output partner.
    if (k.inverse) {
        k.fn(decoy.data(), in, decoy.data(), out, is, os, v, ivs, ovs);
    } else {
        k.fn(in, decoy.data(), out, decoy.data(), is, os, v, ivs, ovs);
    }
}

TEST(FftNoTwiddleKernels, TransformEveryLayoutOutOfPlaceAndInPlace)
{
    // Transforms per call. At 2 floats per complex number, 2 * v = 8 floats is the stride that
    // puts four transforms side by side.
    const long v = 4;
    for (const NoTwiddleKernel& k : NO_TWIDDLE_KERNELS) {
        const long r = k.radix;
        // (is, os, ivs, ovs): adjacent transforms (whole-vector accesses),
        // adjacent elements, and the two mixtures.
        struct Layout {
            long is, os, ivs, ovs;
        };
        // Element j of transform t is read at t * ivs + j * is. For radix 3 the first layout gives
        // 2t + 8j and the second 6t + 2j. The last layout leaves unused floats between elements
        // and between transforms, so stray writes there show up.
        const Layout layouts[] = {
            {2 * v, 2 * v, 2, 2}, {2, 2, 2 * r, 2 * r},         {2 * v, 2, 2, 2 * r},
            {2, 2 * v, 2 * r, 2}, {2 * v + 2, 6, 2, 6 * r + 2},
        };
        for (const Layout& l : layouts) {
            const std::string what = std::string(k.name) + " is " + std::to_string(l.is) + " os " +
                                     std::to_string(l.os) + " ivs " + std::to_string(l.ivs) +
                                     " ovs " + std::to_string(l.ovs);
            // The furthest real part on either side, plus 8. For radix 3 and the first layout that
            // is 3 * 2 + 2 * 8 + 8 = 30: the last number fills floats 22 and 23, and the six after
            // it must stay untouched.
            const size_t size = static_cast<size_t>(
                std::max((v - 1) * l.ivs + (r - 1) * l.is, (v - 1) * l.ovs + (r - 1) * l.os) + 8);
            std::vector<float> in = tktest::RandomFloats(size, static_cast<unsigned>(r));
            std::vector<float> decoy(size, NaN);
            Expected want;
            for (long t = 0; t < v; ++t) {
                std::vector<Complex> x(r);
                for (long j = 0; j < r; ++j) {
                    x[j] = At(in, t * l.ivs + j * l.is);
                }
                // The expectation is built one transform at a time from gathered elements, so it
                // does not depend on how the kernel groups transforms into vectors.
                const std::vector<Complex> y = tktest::Dft(x, k.inverse ? 1 : -1);
                for (long j = 0; j < r; ++j) {
                    want.positions.push_back(t * l.ovs + j * l.os);
                    want.values.push_back(y[j]);
                }
            }
            // Starting from NaN catches both mistakes: an output the kernel skipped fails its
            // tolerance check, and a float it should have left alone is no longer NaN.
            const std::vector<float> before(size, NaN);
            std::vector<float> out = before;
            CallNoTwiddle(k, in.data(), out.data(), l.is, l.os, v, l.ivs, l.ovs, decoy);
            ExpectWritten(out, before, want, what);
            for (float d : decoy) {
                ASSERT_TRUE(std::isnan(d)) << what << ": partner pointer written";
            }
            // In place is tried only when both sides share one layout, so that each transform's
            // outputs land on its own inputs. Otherwise they could overwrite inputs of transforms
            // that have not run yet.
            if (l.is == l.os && l.ivs == l.ovs) {
                // Works on a copy, because ExpectWritten needs the untouched input to compare the
                // gaps with.
                std::vector<float> inPlace = in;
                CallNoTwiddle(k, inPlace.data(), inPlace.data(), l.is, l.os, v, l.ivs, l.ovs,
                              decoy);
                ExpectWritten(inPlace, in, want, what + " in place");
            }
        }
    }
}

// A table of arbitrary (cos, sin) values in the twiddle layout, so a kernel
// that picks a wrong entry or half cannot pass by symmetry.
std::vector<float> SyntheticTable(int radix, int columns)
{
    // Each pair of columns holds 4 floats for every input but the first. Radix 8 with 8 columns
    // takes 4 * 4 * 7 = 112 floats.
    return tktest::RandomFloats(static_cast<size_t>(columns / 2) * 4 * (radix - 1), 50);
}

// w(theta(m, k)) read back from a table in the twiddle layout.
Complex TableTwiddle(const std::vector<float>& w, int radix, long m, long k, bool inverse)
{
    // m / 2 picks the pair, and k - 1 the input, since input 0 has no twiddle. For radix 8, m = 3,
    // k = 2 the entry starts at (1 * 7 + 1) * 4 = 32, with the cosine at 33 and the sine at 35.
    const size_t entry = static_cast<size_t>((m / 2) * (radix - 1) + (k - 1)) * 4;
    const double c = w[entry + m % 2];
    const double s = w[entry + 2 + m % 2];
    // The table stores positive sines; the forward direction uses the conjugate.
    return Complex(c, inverse ? s : -s);
}

struct TwiddleKernel {
    const char* name;
    TwiddleFn fn;
    int radix;
    bool inverse;
};

const TwiddleKernel TWIDDLE_KERNELS[] = {
    {"xqfft_tfuv_22", &simd::xqfft_tfuv_22, 2, false},
    {"xqfft_tbuv_22", &simd::xqfft_tbuv_22, 2, true},
    {"xqfft_tfuv_88", &simd::xqfft_tfuv_88, 8, false},
    {"xqfft_tbuv_88", &simd::xqfft_tbuv_88, 8, true},
    {"scalar xqfft_tfuv_22", &scalar::xqfft_tfuv_22, 2, false},
    {"scalar xqfft_tbuv_22", &scalar::xqfft_tbuv_22, 2, true},
    {"scalar xqfft_tfuv_88", &scalar::xqfft_tfuv_88, 8, false},
    {"scalar xqfft_tbuv_88", &scalar::xqfft_tbuv_88, 8, true},
};

TEST(FftTwiddleKernels, TwiddleThenTransformColumnsFromEntryMbOn)
{
    for (const TwiddleKernel& k : TWIDDLE_KERNELS) {
        const long r = k.radix;
        // Eight columns cover the largest me among the layouts, 8.
        const std::vector<float> w = SyntheticTable(k.radix, 8);
        // (rs, mb, me, ms): adjacent columns, separate columns, and columns
        // that start at pair 1 of the table.
        struct Layout {
            long rs, mb, me, ms;
        };
        const Layout layouts[] = {{8, 0, 4, 2}, {2, 0, 4, 2 * r + 2}, {12, 2, 8, 2}, {4, 4, 6, 2}};
        for (const Layout& l : layouts) {
            const std::string what = std::string(k.name) + " rs " + std::to_string(l.rs) + " mb " +
                                     std::to_string(l.mb) + " me " + std::to_string(l.me) + " ms " +
                                     std::to_string(l.ms);
            // Columns are addressed from column 0 even when mb is larger, so the size follows me
            // alone. With mb = 4 and ms = 2 the first eight floats lie before the range and must
            // come back unchanged.
            const size_t size = static_cast<size_t>((l.me - 1) * l.ms + (r - 1) * l.rs + 8);
            const std::vector<float> before = tktest::RandomFloats(size, 51);
            Expected want;
            for (long m = l.mb; m < l.me; ++m) {
                std::vector<Complex> x(r);
                for (long j = 0; j < r; ++j) {
                    x[j] = At(before, m * l.ms + j * l.rs);
                    // Element 0 goes into the transform without a twiddle; the table has no entry
                    // for it.
                    if (j > 0) {
                        x[j] *= TableTwiddle(w, k.radix, m, j, k.inverse);
                    }
                }
                const std::vector<Complex> y = tktest::Dft(x, k.inverse ? 1 : -1);
                for (long j = 0; j < r; ++j) {
                    want.positions.push_back(m * l.ms + j * l.rs);
                    want.values.push_back(y[j]);
                }
            }
            std::vector<float> data = before;
            // These kernels work in place on one array, so the partner pointer is the only one
            // that needs a decoy.
            std::vector<float> decoy(size, NaN);
            if (k.inverse) {
                k.fn(decoy.data(), data.data(), w.data(), l.rs, l.mb, l.me, l.ms);
            } else {
                k.fn(data.data(), decoy.data(), w.data(), l.rs, l.mb, l.me, l.ms);
            }
            ExpectWritten(data, before, want, what);
        }
    }
}

// With ms == 0 both halves address column mb; the second half computes with
// column mb + 1's twiddles, and column mb's result is what remains.
TEST(FftTwiddleKernels, ZeroLaneStrideLeavesTheFirstHalfsColumn)
{
    for (const TwiddleKernel& k : TWIDDLE_KERNELS) {
        const long r = k.radix;
        const long rs = 6;
        const std::vector<float> w = SyntheticTable(k.radix, 4);
        // Ends right after the last element: for radix 8, 7 * 6 + 2 = 44 floats. The four floats
        // between elements must keep their values.
        const size_t size = static_cast<size_t>((r - 1) * rs + 2);
        const std::vector<float> before = tktest::RandomFloats(size, 52);
        Expected want;
        std::vector<Complex> x(r);
        for (long j = 0; j < r; ++j) {
            // Column 2 is mb, so its twiddles sit in the second pair of the table. The data offset
            // mb * ms is 0, which leaves element j at j * rs.
            x[j] = At(before, j * rs) *
                   (j > 0 ? TableTwiddle(w, k.radix, 2, j, k.inverse) : Complex(1.0));
        }
        const std::vector<Complex> y = tktest::Dft(x, k.inverse ? 1 : -1);
        for (long j = 0; j < r; ++j) {
            want.positions.push_back(j * rs);
            want.values.push_back(y[j]);
        }
        std::vector<float> data = before;
        std::vector<float> decoy(size, NaN);
        if (k.inverse) {
            k.fn(decoy.data(), data.data(), w.data(), rs, 2, 4, 0);
        } else {
            k.fn(data.data(), decoy.data(), w.data(), rs, 2, 4, 0);
        }
        ExpectWritten(data, before, want, k.name);
    }
}

// Carries no radix: these kernels are all radix 2, and the test builds its table for that.
struct SquareKernel {
    const char* name;
    SquareFn fn;
    bool inverse;
};

// a(i, j) at m ms + i rs + j vs: a(0, j) + a(1, j) goes to m ms + j rs and
// w(theta(m)) (a(0, j) - a(1, j)) to m ms + j rs + vs.
TEST(FftSquareTwiddleKernels, ButterflyAlongRsWithTransposedDifferences)
{
    const SquareKernel kernels[] = {
        {"xqfft_qfv_22", &simd::xqfft_qfv_22, false},
        {"xqfft_qbv_22", &simd::xqfft_qbv_22, true},
        {"scalar xqfft_qfv_22", &scalar::xqfft_qfv_22, false},
        {"scalar xqfft_qbv_22", &scalar::xqfft_qbv_22, true},
    };
    struct Layout {
        long rs, vs, mb, me, ms;
    };
    // No two columns of a layout may share a float. In the second one, column m uses 20m, 20m +
    // 10, 20m + 100 and 20m + 110; column 0 would meet column 5 at float 100, but the range starts
    // at 2.
    const Layout layouts[] = {{40, 12, 0, 6, 2}, {100, 10, 2, 6, 20}, {576, 48, 0, 6, 96}};
    const std::vector<float> w = SyntheticTable(2, 6);
    for (const SquareKernel& k : kernels) {
        for (const Layout& l : layouts) {
            const std::string what = std::string(k.name) + " rs " + std::to_string(l.rs) + " vs " +
                                     std::to_string(l.vs) + " ms " + std::to_string(l.ms);
            const size_t size = static_cast<size_t>((l.me - 1) * l.ms + l.rs + l.vs + 8);
            const std::vector<float> before = tktest::RandomFloats(size, 53);
            Expected want;
            for (long m = l.mb; m < l.me; ++m) {
                const long base = m * l.ms;
                // j steps by vs on the input side and by rs on the output side. In the first
                // layout, column 0 turns floats 0 and 40 into 0 and 12, and floats 12 and 52 into
                // 40 and 52. Outputs of one j overwrite inputs of the other, so the expectation
                // reads from before.
                for (long j = 0; j < 2; ++j) {
                    const Complex a0 = At(before, base + j * l.vs);
                    const Complex a1 = At(before, base + l.rs + j * l.vs);
                    want.positions.push_back(base + j * l.rs);
                    want.values.push_back(a0 + a1);
                    want.positions.push_back(base + j * l.rs + l.vs);
                    want.values.push_back((a0 - a1) * TableTwiddle(w, 2, m, 1, k.inverse));
                }
            }
            std::vector<float> data = before;
            std::vector<float> decoy(size, NaN);
            if (k.inverse) {
                k.fn(decoy.data(), data.data(), w.data(), l.rs, l.vs, l.mb, l.me, l.ms);
            } else {
                k.fn(data.data(), decoy.data(), w.data(), l.rs, l.vs, l.mb, l.me, l.ms);
            }
            ExpectWritten(data, before, want, what);
        }
    }
}

// The tables hold the six-decimal roundings of the true cosines and sines,
// in the layout (cos m, cos m+1, sin m, sin m+1) per pair and input k.
TEST(FftTwiddleTables, HoldSixDecimalRoundingsInPairLayout)
{
    struct Table {
        const char* name;
        const float* values;
        int floats;
        int radix;
        int columns;
        int period;  // theta(m, k) = 2 pi m k / period
    };
    const Table tables[] = {
        {"TWIDDLE_24X8", Tracking::TWIDDLE_24X8, 56, 8, 4, 24},
        {"TWIDDLE_24", Tracking::TWIDDLE_24, 24, 2, 12, 24},
        {"TWIDDLE_12", Tracking::TWIDDLE_12, 12, 2, 6, 12},
    };
    for (const Table& t : tables) {
        // Ties the float count to the layout, as in 4 / 2 * 7 * 4 = 56 for the first table, so the
        // indices computed below stay under that count.
        ASSERT_EQ(t.floats, t.columns / 2 * (t.radix - 1) * 4) << t.name;
        for (int m = 0; m < t.columns; ++m) {
            for (int k = 1; k < t.radix; ++k) {
                const double theta = 2.0 * tktest::PI * m * k / t.period;
                // Same indexing as TableTwiddle. In TWIDDLE_24X8, m = 3 and k = 2 give an angle of
                // 2 pi * 6 / 24, a quarter turn, so float 33 must be 0 and float 35 must be 1.
                const int entry = ((m / 2) * (t.radix - 1) + (k - 1)) * 4;
                // Rounded in double and only then narrowed to float, which allows an exact
                // comparison. The cosine of 15 degrees must be stored as 0.965926, and a table
                // with more digits would fail.
                const float c = static_cast<float>(std::round(std::cos(theta) * 1e6) / 1e6);
                const float s = static_cast<float>(std::round(std::sin(theta) * 1e6) / 1e6);
                EXPECT_EQ(c, t.values[entry + m % 2]) << t.name << " cos m " << m << " k " << k;
                EXPECT_EQ(s, t.values[entry + 2 + m % 2]) << t.name << " sin m " << m << " k " << k;
            }
        }
    }
}

}  // namespace
