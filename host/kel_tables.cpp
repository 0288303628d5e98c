#include "host/kel_tables.h"

#include <cmath>
#include <cstring>

#include "host/host_log.h"

namespace tkhost {
namespace {

constexpr float DIRECTIONS[FHOG_DIRECTIONS][2] = {
    {1.0000f, 0.0000f},  {0.9397f, 0.3420f},  {0.7660f, 0.6428f},
    {0.5000f, 0.8660f},  {0.1736f, 0.9848f},  {-0.1736f, 0.9848f},
    {-0.5000f, 0.8660f}, {-0.7660f, 0.6428f}, {-0.9397f, 0.3420f},
};

// The textbook kernelized correlation filter (Henriques et al., 2015) uses
// sigma 0.5 on HOG cells and 0.2 on raw pixels. Our features are of the HOG
// kind and scale (0.2-truncated, block-normalised histograms under a cosine
// window, the distance divided by the number of values), so we take 0.5. At
// these feature energies the kernel works close to its linear range: on the
// moving-photograph test the tracking was the same for sigma 0.1 to 1.2.
constexpr float KERNEL_SIGMA = 0.5f;

constexpr double PI = 3.14159265358979323846;

}  // namespace

KelFeatureTable DefaultFeatureTable()
{
    KelFeatureTable table;
    memset(&table, 0, sizeof(table));
    table.tag = KEL_FEATURE_TABLE_TAG;
    table.version = KEL_FEATURE_TABLE_VERSION;
    memcpy(table.directions, DIRECTIONS, sizeof(DIRECTIONS));
    table.kernelSigma = KERNEL_SIGMA;
    return table;
}

KelWindowTable DefaultWindowTable()
{
    // Periodic Hann window: weight 1 at cell 12, where the training label
    // peaks, and 0 on row and column 0, so the wrap-around of the circular
    // correlation meets no edge.
    constexpr int32_t side = KEL_FEATURE_CELLS;
    float line[side];
    for (int32_t i = 0; i < side; ++i) {
        line[i] = static_cast<float>(0.5 - 0.5 * cos(2.0 * PI * i / side));
    }
    KelWindowTable table;
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            table.weight[r * side + c] = line[r] * line[c];
        }
    }
    return table;
}

int32_t FillKelTables(uint8_t* table1, size_t size1, uint8_t* table2, size_t size2, uint8_t* table3,
                      size_t size3, uint8_t* table4, size_t size4)
{
    if (table1 == nullptr || table2 == nullptr || table3 == nullptr || table4 == nullptr ||
        size1 < KEL_TABLE1_BYTES || size2 < KEL_TABLE2_BYTES || size3 < KEL_TABLE3_BYTES ||
        size4 < KEL_TABLE4_BYTES) {
        LogLine("FillKelTables: a table buffer is null or too small");
        return -1;
    }
    memset(table1, 0, KEL_TABLE1_BYTES);
    memset(table2, 0, KEL_TABLE2_BYTES);
    KelFeatureTable features = DefaultFeatureTable();
    memcpy(table3, &features, sizeof(features));
    KelWindowTable window = DefaultWindowTable();
    memcpy(table4, &window, sizeof(window));
    return 0;
}

}  // namespace tkhost
