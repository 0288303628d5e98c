// Bounded memory copy and bounded integer scan, as the device's secure C
// library provides them.
#ifndef TK_PLATFORM_SECURE_H
#define TK_PLATFORM_SECURE_H

#include <cstddef>
#include <cstdint>

// Copies count bytes from src to dest when both are set and count fits in
// destSize; returns 0 then. Otherwise copies nothing and returns non-zero.
// A copy onto itself succeeds without copying; other overlapping ranges are
// refused.
int memcpy_s(void* dest, size_t destSize, const void* src, size_t count);

namespace xq {

// Reads one decimal int32 with the rules of the C "%d" conversion: leading
// white space skipped, optional sign, digits; what follows is ignored.
// Returns 1 and sets *value when a number was read, 0 when none could be
// read or it does not fit in int32 (then *value is unchanged).
int ScanInt32(const char* text, int32_t* value);

}  // namespace xq

#endif  // TK_PLATFORM_SECURE_H
