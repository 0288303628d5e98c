#include "platform/tk_secure.h"

#include <cctype>
#include <cstdint>
#include <cstring>

int memcpy_s(void* dest, size_t destSize, const void* src, size_t count)
{
    if (dest == nullptr || src == nullptr || count > destSize) {
        return -1;
    }
    // A copy onto itself leaves the bytes as they are: a zero-copy host
    // hands its frame already in place.
    if (dest == src) {
        return 0;
    }
    uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    uintptr_t s = reinterpret_cast<uintptr_t>(src);
    if (count > 0 && ((d < s && s - d < count) || (s <= d && d - s < count))) {
        return -1;
    }
    if (count > 0) {
        memcpy(dest, src, count);
    }
    return 0;
}

namespace xq {
namespace os {

int ScanInt32(const char* text, int32_t* value)
{
    if (text == nullptr || value == nullptr) {
        return 0;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!isdigit(*p)) {
        return 0;
    }
    // Accumulate in 64 bits and stop as soon as the magnitude leaves int32.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    while (isdigit(*p)) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            return 0;
        }
        ++p;
    }
    // Nothing but white space may follow: "1e3", "0x10", "1.9" or "10abc"
    // are no integers, not 1, 0, 1 and 10.
    while (isspace(*p)) {
        ++p;
    }
    if (*p != '\0') {
        return 0;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return 1;
}

}  // namespace os
}  // namespace xq
