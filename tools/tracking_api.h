// The six entry points of the tracking library, as a table.
//
// The replay tool calls the library only through this table: the binary fills
// it with the shared library's functions, tests may fill it with the static
// copy or with a recording double.
#ifndef TK_TOOLS_TRACKING_API_H
#define TK_TOOLS_TRACKING_API_H

#include <cstdint>

#include "multitracking/tk_records.h"

namespace tktools {

struct TrackingApi {
    int32_t (*create)() = nullptr;
    int32_t (*start)() = nullptr;
    int32_t (*process)(const TKParamIn* in, TKParamOut* out) = nullptr;
    void (*clearUp)() = nullptr;
    void (*stop)() = nullptr;
    void (*destroy)() = nullptr;
};

}  // namespace tktools

#endif  // TK_TOOLS_TRACKING_API_H
