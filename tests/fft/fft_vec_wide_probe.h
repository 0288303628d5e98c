// Every operation of the FFT's 256- and 512-bit vectors (fft/fft_vec_lanes.h)
// applied to fixed inputs, in source files compiled
// for AVX and for AVX-512 (fft_vec_avx_probe.cpp, fft_vec_avx512_probe.cpp,
// x86_64 builds only). Call a probe only on a CPU that has its instruction
// set; the tests check the results against the operations' definitions.
#ifndef TK_TESTS_FFT_VEC_WIDE_PROBE_H
#define TK_TESTS_FFT_VEC_WIDE_PROBE_H

namespace tktest {

// The Rows vectors' distance between the rows of their 128-bit quarters.
constexpr long PROBE_ROW = 96;
// Operand b sits this many floats after operand a, at each lane's position.
constexpr long PROBE_B_OFFSET = 16;
constexpr int PROBE_FLOATS = 3 * PROBE_ROW + 4 + PROBE_B_OFFSET;

enum ProbeOp {
    PROBE_LOAD_STORE,
    PROBE_SET1,
    PROBE_ADD,
    PROBE_SUB,
    PROBE_MUL,
    PROBE_SWAP,
    PROBE_NEG_RE,
    PROBE_NEG_IM,
    // The Rows vectors only.
    PROBE_INTERLEAVE_LO,
    PROBE_INTERLEAVE_HI,
    PROBE_JOIN_LO,
    PROBE_JOIN_HI,
    PROBE_LOAD_CONST,
    PROBE_STORE_LO,
    PROBE_STORE_HI,
    PROBE_OPS
};

struct WideProbe {
    // Operands a = Load(memory) and b = Load(memory + PROBE_B_OFFSET), and
    // Set1's argument.
    float memory[PROBE_FLOATS];
    float scalar;
    // Each operation's result stored with the vector's Store (StoreLo and
    // StoreHi: operand a stored with them) into its own array, which the
    // caller fills beforehand; an operation the vector lacks leaves it.
    float results[PROBE_OPS][PROBE_FLOATS];
};

#if defined(__x86_64__)
void ProbeLanes8(WideProbe* probe);
void ProbeLanes8Rows(WideProbe* probe);
void ProbeLanes16(WideProbe* probe);
void ProbeLanes16Rows(WideProbe* probe);
#endif

}  // namespace tktest

#endif  // TK_TESTS_FFT_VEC_WIDE_PROBE_H
