// The four host constant tables of the accelerator parameter block
// (entries 1-4) as the CPU executor defines them. A host fills them once,
// before its first frame, with FillKelTables; the executor takes them when
// their refresh flag is set (and on its first call) and keeps a copy.
//
//   entry 1 (52224 bytes): reserved, zero; the executor does not read it.
//   entry 2 (52224 bytes): reserved, zero; the executor does not read it.
//   entry 3 (256 bytes):   KelFeatureTable: a tag, the nine orientation unit
//                          vectors of the gradient histograms and the width
//                          of the Gaussian kernel.
//   entry 4 (2304 bytes):  the 24 x 24 float cosine window that weights every
//                          feature plane, row after row.
#ifndef TK_HOST_KEL_TABLES_H
#define TK_HOST_KEL_TABLES_H

#include <cstddef>
#include <cstdint>

#include "target/tracking_types.h"

namespace tkhost {

constexpr size_t KEL_TABLE1_BYTES = 52224;
constexpr size_t KEL_TABLE2_BYTES = 52224;
constexpr size_t KEL_TABLE3_BYTES = 256;
constexpr size_t KEL_TABLE4_BYTES = 2304;

// "TKH1": tells a filled table 3 from a zeroed buffer.
constexpr uint32_t KEL_FEATURE_TABLE_TAG = 0x31484B54u;
constexpr uint32_t KEL_FEATURE_TABLE_VERSION = 1;

// Orientation bins of the gradient histograms: 9 unsigned directions, 18
// with the sign of the gradient.
constexpr int32_t FHOG_DIRECTIONS = 9;

struct KelFeatureTable {
    uint32_t tag;
    uint32_t version;
    // Unit vectors at 0, 20, .., 160 degrees, rounded to four decimals (the
    // classic FHOG constants, so that bins agree with the reference).
    float directions[FHOG_DIRECTIONS][2];
    // Width of the Gaussian kernel on the normalised feature distance.
    float kernelSigma;
    uint8_t reserved[KEL_TABLE3_BYTES - 8 - FHOG_DIRECTIONS * 8 - 4];
};
static_assert(sizeof(KelFeatureTable) == KEL_TABLE3_BYTES, "table 3 layout");

// Cosine window, one weight per feature cell.
struct KelWindowTable {
    float weight[Tracking::kPlaneSize];
};
static_assert(sizeof(KelWindowTable) == KEL_TABLE4_BYTES, "table 4 layout");

// The table contents the executor expects.
KelFeatureTable DefaultFeatureTable();
KelWindowTable DefaultWindowTable();

// Writes the four tables. Returns 0, or -1 (with a log line, nothing
// written) when a pointer is null or a buffer is smaller than its table.
int32_t FillKelTables(uint8_t* table1, size_t size1, uint8_t* table2, size_t size2, uint8_t* table3,
                      size_t size3, uint8_t* table4, size_t size4);

}  // namespace tkhost

#endif  // TK_HOST_KEL_TABLES_H
