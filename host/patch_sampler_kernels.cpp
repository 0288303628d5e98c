// The sampler's row pass, compiled once per instruction set (host/simd.h).
// It calls only the C library and helpers of internal linkage: an inline
// function of external linkage compiled here with -mavx2 could be the copy
// that the linker keeps for baseline callers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/patch_sampler.h"
#include "host/simd.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace tkhost {
namespace TK_HOST_ISA {
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

using Fetch = SamplerTables::Fetch;
constexpr int32_t CHROMA_SIDE = SamplerTables::CHROMA_SIDE;
constexpr int32_t CHROMA_ROW = SamplerTables::CHROMA_ROW;
constexpr int32_t LUMA_GROUPS = SamplerTables::LUMA_GROUPS;

// BT.601, limited range.
constexpr float Y_GAIN = SamplerTables::Y_GAIN;
constexpr float V_TO_R = 1.596027f;
constexpr float U_TO_G = 0.391762f;
constexpr float V_TO_G = 0.812968f;
constexpr float U_TO_B = 2.017232f;

TK_HOST_INLINE F8 Byte(I8 packed, int32_t shift)
{
    return ToF8((packed >> shift) & 255);
}

template <typename F>
TK_HOST_INLINE F Lerp(F a, F b, F w)
{
    return a + (b - a) * w;
}

// An 8-bit colour value from one that already holds the 0.5 of rounding
// to nearest.
template <typename F>
TK_HOST_INLINE F ToByte(F v)
{
    using I = decltype(v < v);
    const I zero = Splat<I>(0);
    const I top = Splat<I>(255);
    I i = __builtin_convertvector(v, I);
    // Spelt so that the compiler finds its min and max instructions.
    i = i < zero ? zero : i;
    i = i < top ? i : top;
    return __builtin_convertvector(i, F);
}

TK_HOST_INLINE U8x16 Load16(const uint8_t* p)
{
    U8x16 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The two taps of 8 luma pixels, a sample and its right neighbour in the
// low and high byte of a lane, from 16 bytes at row + base moved by a byte
// shuffle.
TK_HOST_INLINE U16x8 Shuffled(const uint8_t* row, int32_t base, U8x16 shuffle)
{
    const U8x16 bytes = Load16(row + base);
#if defined(__SSSE3__)
    return reinterpret_cast<U16x8>(
        _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes), reinterpret_cast<__m128i>(shuffle)));
#elif defined(__aarch64__) && defined(__ARM_NEON)
    return reinterpret_cast<U16x8>(vqtbl1q_u8(bytes, shuffle));
#else
    // The indices are below 16.
    U8x16 out;
    for (int32_t k = 0; k < 16; ++k) {
        out[k] = bytes[shuffle[k] & 15];
    }
    return reinterpret_cast<U16x8>(out);
#endif
}

// The same taps fetched pair by pair: a gather through memory would stall on
// store forwarding and AVX2's gather instruction was slower (AMD Zen 3).
TK_HOST_INLINE U16x8 Pairs(const uint8_t* row, const int32_t* at)
{
    uint16_t v[8];
    for (int32_t k = 0; k < 8; ++k) {
        memcpy(&v[k], row + at[k], sizeof(v[k]));
    }
    return U16x8{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

TK_HOST_INLINE F8 WeighPairs(U16x8 pairs, const float* left, const float* right)
{
    I8 wide = __builtin_convertvector(pairs, I8);
    return ToF8(wide & 255) * LoadF8(left) + ToF8(wide >> 8) * LoadF8(right);
}

// The same for two groups of 8 pixels side by side.
[[maybe_unused]] TK_HOST_INLINE F16 WeighPairs(U16x8 low, U16x8 high, const float* left,
                                               const float* right)
{
    const U16x16 pairs =
        __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const I16 wide = __builtin_convertvector(pairs, I16);
    return __builtin_convertvector(wide & 255, F16) * Load<F16>(left) +
           __builtin_convertvector(wide >> 8, F16) * Load<F16>(right);
}

// Two neighbouring chroma pairs (bytes first0, second0, first1, second1) for
// each of 8 taps at row + 2 at[k].
TK_HOST_INLINE I8 ChromaPairs(const uint8_t* row, const int32_t* at)
{
    uint32_t v[8];
    for (int32_t k = 0; k < 8; ++k) {
        memcpy(&v[k], row + 2 * at[k], sizeof(v[k]));
    }
    return I8{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
              static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]),
              static_cast<int32_t>(v[6]), static_cast<int32_t>(v[7])};
}

// Chroma of 4 patch columns, each repeated for the 2 pixels it covers.
TK_HOST_INLINE F8 Repeat2(const float* p)
{
    F4 v;
    memcpy(&v, p, sizeof(v));
    return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}

// ROWS frame rows of luma from `row` on, filtered at the patch's columns
// (times Y_GAIN) into out[0], out[1]: the rows share the taps' plan.
template <int32_t ROWS>
TK_HOST_INLINE void FilterLuma(const SamplerTables& t, const uint8_t* row, size_t stride,
                               float* const* out)
{
    const float* left = t.plan.left;
    const float* right = t.plan.right;
    const int32_t* base = t.plan.base;
    const uint8_t(*shuffle)[16] = t.plan.shuffle;
    switch (t.plan.fetch) {
        // The shuffles and bases are read before the rows' stores, which
        // (through a byte type) the compiler must assume may change them.
        case Fetch::ONE_LOAD: {
            int32_t j = 0;
            if constexpr (WIDE_LANES == 16) {
                for (; j + 1 < LUMA_GROUPS; j += 2) {
                    const U8x16 m0 = Load16(shuffle[j]);
                    const U8x16 m1 = Load16(shuffle[j + 1]);
                    const int32_t b0 = base[j];
                    const int32_t b1 = base[j + 1];
                    for (int32_t r = 0; r < ROWS; ++r) {
                        const uint8_t* at = row + stride * r;
                        Store(out[r] + 8 * j, WeighPairs(Shuffled(at, b0, m0), Shuffled(at, b1, m1),
                                                         left + 8 * j, right + 8 * j));
                    }
                }
            }
            for (; j < LUMA_GROUPS; ++j) {
                const U8x16 m = Load16(shuffle[j]);
                const int32_t b = base[j];
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 pairs = Shuffled(at, b, m);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        }
        case Fetch::TWO_LOADS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                const U8x16 m0 = Load16(shuffle[2 * j]);
                const U8x16 m1 = Load16(shuffle[2 * j + 1]);
                const int32_t b0 = base[2 * j];
                const int32_t b1 = base[2 * j + 1];
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 s0 = Shuffled(at, b0, m0);
                    U16x8 s1 = Shuffled(at, b1, m1);
                    U16x8 pairs = __builtin_shufflevector(s0, s1, 0, 1, 2, 3, 12, 13, 14, 15);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        case Fetch::FOUR_LOADS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                const int32_t g = 4 * j;
                const U8x16 m[4] = {Load16(shuffle[g]), Load16(shuffle[g + 1]),
                                    Load16(shuffle[g + 2]), Load16(shuffle[g + 3])};
                const int32_t b[4] = {base[g], base[g + 1], base[g + 2], base[g + 3]};
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 s0 = Shuffled(at, b[0], m[0]);
                    U16x8 s1 = Shuffled(at, b[1], m[1]);
                    U16x8 s2 = Shuffled(at, b[2], m[2]);
                    U16x8 s3 = Shuffled(at, b[3], m[3]);
                    U16x8 low = __builtin_shufflevector(s0, s1, 0, 1, 10, 11, 4, 5, 6, 7);
                    U16x8 high = __builtin_shufflevector(s2, s3, 0, 1, 2, 3, 4, 5, 14, 15);
                    U16x8 pairs = __builtin_shufflevector(low, high, 0, 1, 2, 3, 12, 13, 14, 15);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        case Fetch::PAIRS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                for (int32_t r = 0; r < ROWS; ++r) {
                    U16x8 pairs = Pairs(row + stride * r, t.lumaX.first + 8 * j);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
    }
}

// One frame row of chroma, filtered at the patch's chroma columns.
TK_HOST_INLINE void FilterChroma(const SamplerTables& t, const uint8_t* row, float* first,
                                 float* second)
{
    for (int32_t x = 0; x < CHROMA_ROW; x += LANES) {
        I8 packed = ChromaPairs(row, t.chromaX.first + x);
        F8 w = LoadF8(t.chromaX.weight + x);
        StoreF8(first + x, Lerp(Byte(packed, 0), Byte(packed, 16), w));
        StoreF8(second + x, Lerp(Byte(packed, 8), Byte(packed, 24), w));
    }
}

// Makes sure that the slots hold frame rows `top` and, if `both`, top + 1.
TK_HOST_INLINE void LumaRows(SamplerTables& t, const YuvFrame& frame, int32_t top, bool both)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* row = frame.data + stride * static_cast<size_t>(top);
    float* slot[2] = {t.luma.value[top & 1], t.luma.value[(top + 1) & 1]};
    const bool needTop = t.luma.row[top & 1] != top;
    const bool needBottom = both && t.luma.row[(top + 1) & 1] != top + 1;
    if (needTop && needBottom) {
        FilterLuma<2>(t, row, stride, slot);
    } else if (needTop) {
        FilterLuma<1>(t, row, stride, slot);
    } else if (needBottom) {
        FilterLuma<1>(t, row + stride, stride, slot + 1);
    }
    t.luma.row[top & 1] = top;
    if (both) {
        t.luma.row[(top + 1) & 1] = top + 1;
    }
}

TK_HOST_INLINE void ChromaRow(SamplerTables& t, const uint8_t* plane, size_t stride, int32_t row)
{
    const int32_t slot = row & 1;
    if (t.chroma.row[slot] != row) {
        FilterChroma(t, plane + stride * static_cast<size_t>(row), t.chroma.first[slot],
                     t.chroma.second[slot]);
        t.chroma.row[slot] = row;
    }
}

// The colour terms of one chroma row of the patch, between the filtered
// frame chroma rows `top` and `bottom`.
TK_HOST_INLINE void MakeTerms(SamplerTables& t, int32_t top, int32_t bottom, float weight,
                              bool nv12)
{
    alignas(32) float u[CHROMA_ROW];
    alignas(32) float v[CHROMA_ROW];
    const F8 wy = SplatF8(weight);
    const float* first0 = t.chroma.first[top & 1];
    const float* first1 = t.chroma.first[bottom & 1];
    const float* second0 = t.chroma.second[top & 1];
    const float* second1 = t.chroma.second[bottom & 1];
    float* firstOut = nv12 ? u : v;
    float* secondOut = nv12 ? v : u;
    for (int32_t x = 0; x < CHROMA_ROW; x += LANES) {
        StoreF8(firstOut + x, Lerp(LoadF8(first0 + x), LoadF8(first1 + x), wy));
        StoreF8(secondOut + x, Lerp(LoadF8(second0 + x), LoadF8(second1 + x), wy));
    }
    // The luma offset and the 0.5 of rounding go with them.
    const float offset = 0.5f - 16.0f * Y_GAIN;
    for (int32_t x = 0; x < PATCH_SIDE; x += LANES) {
        F8 cu = Repeat2(u + x / 2) - 128.0f;
        F8 cv = Repeat2(v + x / 2) - 128.0f;
        StoreF8(t.terms.r + x, cv * V_TO_R + offset);
        StoreF8(t.terms.g + x, offset - cu * U_TO_G - cv * V_TO_G);
        StoreF8(t.terms.b + x, cu * U_TO_B + offset);
    }
}

// N patch pixels of a row from the filtered luma rows and the chroma terms.
template <int32_t N>
TK_HOST_INLINE void ConvertPixels(const SamplerTables& t, const float* row0, const float* row1,
                                  float weight, int32_t x, int32_t offset, RgbPatch* out)
{
    using F = typename Lanes<N>::F;
    const F luma = Lerp(Load<F>(row0 + x), Load<F>(row1 + x), Splat<F>(weight));
    Store(out->r + offset + x, ToByte(luma + Load<F>(t.terms.r + x)));
    Store(out->g + offset + x, ToByte(luma + Load<F>(t.terms.g + x)));
    Store(out->b + offset + x, ToByte(luma + Load<F>(t.terms.b + x)));
}

// Asks for the cache lines of a frame row span that a later patch row reads:
// the rows of a downscaled window are far apart and each is read sparsely.
TK_HOST_INLINE void Prefetch(const uint8_t* row, int32_t begin, int32_t end)
{
    for (int32_t x = begin & ~63; x < end; x += 64) {
        __builtin_prefetch(row + x);
    }
}

}  // namespace

void SampleRows(SamplerTables* tables, const YuvFrame& frame, RgbPatch* out)
{
    SamplerTables& t = *tables;
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* chroma = frame.data + stride * static_cast<size_t>(frame.height);
    t.luma.row[0] = t.luma.row[1] = -1;
    t.chroma.row[0] = t.chroma.row[1] = -1;
    for (int32_t q = 0; q < CHROMA_SIDE; ++q) {
        // A zero weight leaves the second row unread (edges, step 0).
        const int32_t top = t.chromaY.first[q];
        const float weight = t.chromaY.weight[q];
        const int32_t bottom = weight != 0.0f ? top + 1 : top;
        ChromaRow(t, chroma, stride, top);
        ChromaRow(t, chroma, stride, bottom);
        MakeTerms(t, top, bottom, weight, frame.nv12);
        if (q + 1 < CHROMA_SIDE) {
            const int32_t next = t.chromaY.first[q + 1];
            const int32_t begin = 2 * t.chromaX.first[0];
            const int32_t end = 2 * t.chromaX.first[CHROMA_SIDE - 1] + 4;
            Prefetch(chroma + stride * static_cast<size_t>(next), begin, end);
            Prefetch(chroma + stride * static_cast<size_t>(next + 1), begin, end);
        }
        for (int32_t y = 2 * q; y < 2 * q + 2; ++y) {
            if (y + 2 < PATCH_SIDE) {
                const int32_t next = t.lumaY.first[y + 2];
                const int32_t begin = t.lumaX.first[0];
                const int32_t end = t.lumaX.first[PATCH_SIDE - 1] + 2;
                Prefetch(frame.data + stride * static_cast<size_t>(next), begin, end);
                Prefetch(frame.data + stride * static_cast<size_t>(next + 1), begin, end);
            }
            const int32_t first = t.lumaY.first[y];
            const bool both = t.lumaY.weight[y] != 0.0f;
            LumaRows(t, frame, first, both);
            const float* row0 = t.luma.value[first & 1];
            const float* row1 = both ? t.luma.value[(first + 1) & 1] : row0;
            const float wy = t.lumaY.weight[y];
            const int32_t offset = y * PATCH_SIDE;
            int32_t x = 0;
            for (; x + WIDE_LANES <= PATCH_SIDE; x += WIDE_LANES) {
                ConvertPixels<WIDE_LANES>(t, row0, row1, wy, x, offset, out);
            }
            for (; x < PATCH_SIDE; x += LANES) {
                ConvertPixels<LANES>(t, row0, row1, wy, x, offset, out);
            }
        }
    }
}

}  // namespace TK_HOST_ISA
}  // namespace tkhost
