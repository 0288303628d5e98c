// Known answers for every operation of the FFT's 256- and 512-bit vectors
// (the VEX and AVX-512 copies' vocabularies), each checked on a CPU that
// has the instruction set and skipped with a message elsewhere. Each
// operation must be the 128-bit backends' operation on every 128-bit
// quarter (lane-wise ones on every lane), which keeps the wide copies
// bit-identical to the scalar reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "common/cpu_isa.h"
#include "fft/fft_vec_wide_probe.h"

namespace {

using tktest::PROBE_B_OFFSET;
using tktest::PROBE_FLOATS;
using tktest::PROBE_ROW;
using tktest::WideProbe;

struct WideVector {
    const char* name;
    void (*probe)(WideProbe*);  // null when the build has none
    int lanes;
    // Rows vectors: 128-bit quarters PROBE_ROW floats apart in memory, with
    // the shuffles and partial stores; otherwise lanes side by side.
    bool rows;
    const char* instructionSet;
    bool (*cpuHas)();
};

void PrintTo(const WideVector& vector, std::ostream* os)
{
    *os << vector.name;
}

bool HasAvx()
{
    return Tracking::CpuRuns(Tracking::Isa::AVX);
}

bool HasAvx512()
{
    return Tracking::CpuRuns(Tracking::Isa::AVX512);
}

#if defined(__x86_64__)
#define TK_PROBE(fn) &tktest::fn
#else
#define TK_PROBE(fn) nullptr
#endif

const WideVector WIDE_VECTORS[] = {
    {"Lanes8", TK_PROBE(ProbeLanes8), 8, false, "AVX", &HasAvx},
    {"Lanes8Rows", TK_PROBE(ProbeLanes8Rows), 8, true, "AVX", &HasAvx},
    {"Lanes16", TK_PROBE(ProbeLanes16), 16, false, "AVX2 and AVX-512 F, VL, BW and DQ", &HasAvx512},
    {"Lanes16Rows", TK_PROBE(ProbeLanes16Rows), 16, true, "AVX2 and AVX-512 F, VL, BW and DQ",
     &HasAvx512},
};

#undef TK_PROBE

uint32_t Bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

class FftVecWideTest : public ::testing::TestWithParam<WideVector> {
protected:
    void SetUp() override
    {
        const WideVector& v = GetParam();
        if (v.probe == nullptr) {
            GTEST_SKIP() << v.name << " exists in x86_64 builds only";
        }
        if (!v.cpuHas()) {
            GTEST_SKIP() << "this CPU lacks " << v.instructionSet << " for " << v.name;
        }
        // Operands of small multiples of 1/4 (sums and products exact), with
        // +0 in an even and an odd lane for the sign flips.
        for (float& x : mProbe.memory) {
            x = NAN_VALUE;
        }
        for (int k = 0; k < v.lanes; ++k) {
            A(k) = (k == 0 || k == 5) ? 0.0f : 0.25f * static_cast<float>(k + 1) * (k % 2 ? -1 : 1);
            B(k) = 0.5f * static_cast<float>(k - 7);
        }
        mProbe.scalar = -3.5f;
        for (auto& result : mProbe.results) {
            for (float& x : result) {
                x = NAN_VALUE;
            }
        }
        v.probe(&mProbe);
    }

    // Where lane k of a vector lives in memory.
    long Position(int k) const { return GetParam().rows ? (k / 4) * PROBE_ROW + k % 4 : k; }
    float& A(int k) { return mProbe.memory[Position(k)]; }
    float& B(int k) { return mProbe.memory[Position(k) + PROBE_B_OFFSET]; }
    float Result(tktest::ProbeOp op, int k) const { return mProbe.results[op][Position(k)]; }

    // Lane k of `op` holds `want` bit for bit.
    void ExpectLane(tktest::ProbeOp op, const char* name, int k, float want) const
    {
        EXPECT_EQ(Bits(want), Bits(Result(op, k)))
            << GetParam().name << "::" << name << " lane " << k << ": " << Result(op, k)
            << ", want " << want;
    }

    // Every float of the result array outside the lanes is left as it was.
    void ExpectOnlyLanesWritten(tktest::ProbeOp op, const char* name, int lanesPerQuarter,
                                int firstInQuarter) const
    {
        for (long i = 0; i < PROBE_FLOATS; ++i) {
            bool lane = false;
            for (int k = 0; k < GetParam().lanes; ++k) {
                const int j = k % 4;
                lane = lane || (Position(k) == i && j >= firstInQuarter &&
                                j < firstInQuarter + lanesPerQuarter);
            }
            if (!lane) {
                EXPECT_TRUE(std::isnan(mProbe.results[op][i]))
                    << GetParam().name << "::" << name << " wrote float " << i;
            }
        }
    }

    static constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
    WideProbe mProbe;
};

TEST_P(FftVecWideTest, LaneWiseOperationsGiveKnownLanes)
{
    for (int k = 0; k < GetParam().lanes; ++k) {
        const float a = A(k);
        const float b = B(k);
        const bool re = k % 2 == 0;
        ExpectLane(tktest::PROBE_LOAD_STORE, "Load/Store", k, a);
        ExpectLane(tktest::PROBE_SET1, "Set1", k, -3.5f);
        ExpectLane(tktest::PROBE_ADD, "Add", k, a + b);
        ExpectLane(tktest::PROBE_SUB, "Sub", k, a - b);
        ExpectLane(tktest::PROBE_MUL, "Mul", k, a * b);
        ExpectLane(tktest::PROBE_SWAP, "Swap", k, A(k ^ 1));
        // Sign flips act on the sign bit: +0 becomes -0.
        ExpectLane(tktest::PROBE_NEG_RE, "NegRe", k, re ? -a : a);
        ExpectLane(tktest::PROBE_NEG_IM, "NegIm", k, re ? a : -a);
    }
    ExpectOnlyLanesWritten(tktest::PROBE_LOAD_STORE, "Store", 4, 0);
}

// Per 128-bit quarter q (lanes 4q .. 4q + 3), as the 128-bit backends:
// InterleaveLo (a0 b0 a1 b1), InterleaveHi (a2 b2 a3 b3), JoinLo
// (a0 a1 b0 b1), JoinHi (a2 a3 b2 b3); LoadConst puts the four floats at
// p in every quarter; StoreLo and StoreHi write lanes 0-1 or 2-3 of each
// quarter to the first two floats of its row, and nothing else.
// The Rows vectors, which have the shuffles and partial stores.
class FftVecRowsTest : public FftVecWideTest {};

TEST_P(FftVecRowsTest, ShufflesAndPartialStoresActPerQuarter)
{
    for (int k = 0; k < GetParam().lanes; ++k) {
        const int q = k - k % 4;
        const int j = k % 4;
        ExpectLane(tktest::PROBE_INTERLEAVE_LO, "InterleaveLo", k,
                   j % 2 == 0 ? A(q + j / 2) : B(q + j / 2));
        ExpectLane(tktest::PROBE_INTERLEAVE_HI, "InterleaveHi", k,
                   j % 2 == 0 ? A(q + 2 + j / 2) : B(q + 2 + j / 2));
        ExpectLane(tktest::PROBE_JOIN_LO, "JoinLo", k, j < 2 ? A(q + j) : B(q + j - 2));
        ExpectLane(tktest::PROBE_JOIN_HI, "JoinHi", k, j < 2 ? A(q + 2 + j) : B(q + j));
        ExpectLane(tktest::PROBE_LOAD_CONST, "LoadConst", k, mProbe.memory[j]);
        if (j < 2) {
            ExpectLane(tktest::PROBE_STORE_LO, "StoreLo", k, A(k));
            ExpectLane(tktest::PROBE_STORE_HI, "StoreHi", k, A(k + 2));
        }
    }
    ExpectOnlyLanesWritten(tktest::PROBE_STORE_LO, "StoreLo", 2, 0);
    ExpectOnlyLanesWritten(tktest::PROBE_STORE_HI, "StoreHi", 2, 0);
}

std::string VectorName(const ::testing::TestParamInfo<WideVector>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Vectors, FftVecWideTest, ::testing::ValuesIn(WIDE_VECTORS), VectorName);
INSTANTIATE_TEST_SUITE_P(Vectors, FftVecRowsTest,
                         ::testing::Values(WIDE_VECTORS[1], WIDE_VECTORS[3]), VectorName);

}  // namespace
