// The six entry points of the tracking library, as a table.
//
// The replay tool calls the library only through this table: the binary fills
// it with the shared library's functions, tests may fill it with the static
// copy or with a recording double.
#ifndef TK_TOOLS_TRACKING_API_H
#define TK_TOOLS_TRACKING_API_H

#include <cstdint>

#include "multitracking/multitracking.h"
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

// The six functions as this binary links them: libmultitracking.so for the
// tools, the static copy in a module that carries one.
inline TrackingApi LinkedApi()
{
    TrackingApi api;
    api.create = CreateMultiTrackingAlgo;
    api.start = StartMultiTrackingAlgo;
    api.process = ProcessMultiTrackingAlgo;
    api.clearUp = ClearUpMultiTrackingAlgo;
    api.stop = StopMultiTrackingAlgo;
    api.destroy = DestroyMultiTrackingAlgo;
    return api;
}

}  // namespace tktools

#endif  // TK_TOOLS_TRACKING_API_H
