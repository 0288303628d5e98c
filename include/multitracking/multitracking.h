// The library's whole outside surface: six functions that drive one
// process-wide tracking instance. Call them from one thread at a time, in the
// order create, start, any number of process calls (clear-up at any time),
// stop, destroy. After destroy the library can be created again.
#ifndef MULTITRACKING_MULTITRACKING_H
#define MULTITRACKING_MULTITRACKING_H

#include <cstdint>

#include "multitracking/tk_records.h"

#if defined(MULTITRACKING_BUILDING)
#define MULTITRACKING_API __attribute__((visibility("default")))
#else
#define MULTITRACKING_API
#endif

#define MULTITRACKING_VERSION_MAJOR 2
#define MULTITRACKING_VERSION_MINOR 0
#define MULTITRACKING_VERSION_PATCH 0

extern "C" {

// Builds the instance and reads the control file. 0 on success, -1 on
// failure (also when an instance exists already).
MULTITRACKING_API int32_t CreateMultiTrackingAlgo();

// 0, or -1 when no instance exists. Changes no state.
MULTITRACKING_API int32_t StartMultiTrackingAlgo();

// Runs one frame. -1 when no instance exists or the input is refused (null
// records, null frameData, width or height not above 0); 0 otherwise, also
// when the frame produced no output. Only out->trackInfo is written.
MULTITRACKING_API int32_t ProcessMultiTrackingAlgo(const TKParamIn* in, TKParamOut* out);

// Forgets every target; track identifiers start again at 1.
MULTITRACKING_API void ClearUpMultiTrackingAlgo();

// Changes no state.
MULTITRACKING_API void StopMultiTrackingAlgo();

// Destroys the instance, if any.
MULTITRACKING_API void DestroyMultiTrackingAlgo();

}  // extern "C"

#endif  // MULTITRACKING_MULTITRACKING_H
