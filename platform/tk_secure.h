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
namespace os {

// Reads one whole decimal int32: optional white space, an optional sign,
// digits, optional white space, and nothing else. Returns 1 and sets *value
// when the text is such a number; 0 when it is not (no digits, anything else
// after them, such as "1e3", "0x10", "1.9" or "10abc") or when it does not
// fit in int32; *value is then unchanged.
int ScanInt32(const char* text, int32_t* value);

}  // namespace os
}  // namespace xq

#endif  // TK_PLATFORM_SECURE_H
