#include "host/fhog_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tkhost {

FhogExtractor::FhogExtractor(Isa isa) : mIsa(IsaRuns(isa) ? isa : Isa::BASE)
{
    // Pixel x votes for the cells whose centres surround it: cell centres
    // sit at 4c + 2, so x lies between cells floor((x + 0.5) / 4 - 0.5) and
    // the next one (histogram index + 1 for the padding ring).
    for (int32_t x = 0; x < PATCH_SIDE; ++x) {
        float position = (static_cast<float>(x) + 0.5f) / static_cast<float>(FHOG_CELL) - 0.5f;
        float cell = std::floor(position);
        float far = position - cell;
        mTables.voteCell[x] = static_cast<int32_t>(cell) + 1;
        mTables.voteNear[x] = 1.0f - far;
        mTables.voteFar[x] = far;
    }
    for (int32_t x = PATCH_SIDE; x < PATCH_SIDE + FhogTables::LANES_PAD; ++x) {
        mTables.voteCell[x] = mTables.voteCell[PATCH_SIDE - 1];
    }
    for (int32_t x = 0; x < PATCH_SIDE + FhogTables::LANES_PAD; ++x) {
        mTables.voteBand[x] = 2 * mTables.voteCell[x];
    }
    memset(mTables.slope, 0, sizeof(mTables.slope));
    memset(mTables.bands, 0, sizeof(mTables.bands));
    // Rows and lanes read by whole vectors and never used.
    memset(mTables.hist, 0, sizeof(mTables.hist));
    memset(mTables.norm, 0, sizeof(mTables.norm));
    std::fill(mUnitWindow, mUnitWindow + FHOG_OUT * FHOG_OUT, 1.0f);
}

void FhogExtractor::Extract(const RgbPatch& patch, const float (*directions)[2], float* features)
{
    ExtractWindowed(patch, directions, mUnitWindow, features);
}

float FhogExtractor::ExtractWindowed(const RgbPatch& patch, const float (*directions)[2],
                                     const float* window, float* features)
{
#if defined(TK_HOST_HAVE_AVX2)
    if (mIsa == Isa::AVX512) {
        return avx512::ExtractPlanes(&mTables, patch, directions, window, features);
    }
    if (mIsa == Isa::AVX2) {
        return avx2::ExtractPlanes(&mTables, patch, directions, window, features);
    }
#endif
    return base::ExtractPlanes(&mTables, patch, directions, window, features);
}

}  // namespace tkhost
