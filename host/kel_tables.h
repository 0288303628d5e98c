// The contents of the four host constant tables of the accelerator parameter
// block (entries 1-4) as the CPU executor defines them; their layouts are in
// multitracking/kel_block.h. A host fills them once, before its first frame,
// with FillKelTables; the executor takes them when their refresh flag is set
// (and on its first call) and keeps a copy.
//
//   entry 1, entry 2: reserved, zero; the executor does not read them.
//   entry 3:          KelFeatureTable.
//   entry 4:          KelWindowTable, the cosine window.
#ifndef TK_HOST_KEL_TABLES_H
#define TK_HOST_KEL_TABLES_H

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"
#include "multitracking/kel_block.h"

namespace tkhost {

constexpr size_t KEL_TABLE1_BYTES = KelFixedBytes(KEL_ENTRY_RESERVED_TABLE1);
constexpr size_t KEL_TABLE2_BYTES = KelFixedBytes(KEL_ENTRY_RESERVED_TABLE2);
constexpr size_t KEL_TABLE3_BYTES = KelFixedBytes(KEL_ENTRY_FEATURE_TABLE);
constexpr size_t KEL_TABLE4_BYTES = KelFixedBytes(KEL_ENTRY_WINDOW_TABLE);

// The table contents the executor expects.
TKHOST_API KelFeatureTable DefaultFeatureTable();
TKHOST_API KelWindowTable DefaultWindowTable();

// Writes the four tables. Returns 0, or -1 (with a log line, nothing
// written) when a pointer is null or a buffer is smaller than its table.
TKHOST_API int32_t FillKelTables(uint8_t* table1, size_t size1, uint8_t* table2, size_t size2,
                                 uint8_t* table3, size_t size3, uint8_t* table4, size_t size4);

}  // namespace tkhost

#endif  // TK_HOST_KEL_TABLES_H
