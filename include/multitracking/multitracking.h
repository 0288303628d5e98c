// C++ only: the records hold a std::shared_ptr, so a host is compiled as
// C++17 (g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking));
// a C compiler stops at the #error below with that line.
//
// The library's whole outside surface: six functions that drive one
// process-wide tracking instance, in the order create, start, any number of
// process calls (clear-up at any time), stop, destroy. After destroy the
// library can be created again.
//
// Accelerator buffers. The library takes the kelBuffers and kelHandles of
// the first frame it tracks after create or clear-up, and its executor works
// on those from then on; the frame buffer (kelBuffers[7]) is taken to hold
// that frame's width * height * 3 / 2 bytes. Hand the same buffers with every
// frame and keep them alive until ClearUpMultiTrackingAlgo or
// DestroyMultiTrackingAlgo has returned; after either they may be freed, and
// other buffers handed from the next frame on. A frame that hands other
// buffers or handles without a clear-up, or that is larger than the frame
// buffer, is not tracked: the executor is not called, the running targets
// end (a warning says why), and the next frames go on.
//
// Changing the frame size. Smaller frames are tracked as they come. Before
// the first larger frame call ClearUpMultiTrackingAlgo and hand buffers for
// the new size from that frame on (a pool allocated for the largest stream
// up front can stay).
//
// Threads. Each function holds one process-wide lock while it runs, so calls
// from several threads are serialised: one waits while another runs a frame.
// The executor runs under that lock: a call of these functions from inside
// it is refused (an error line; -1 where there is a result).
#ifndef MULTITRACKING_MULTITRACKING_H
#define MULTITRACKING_MULTITRACKING_H

#ifndef __cplusplus
#error "the multitracking headers are C++ (TKParamIn holds a std::shared_ptr): compile the host as C++17, e.g. g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking)"
#else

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
// failure (also when an instance exists already). A failed creation keeps no
// instance: the next call tries again.
MULTITRACKING_API int32_t CreateMultiTrackingAlgo();

// 0, or -1 when no instance exists. Changes no state.
MULTITRACKING_API int32_t StartMultiTrackingAlgo();

// Runs one frame. -1 when no instance exists or the input is refused (null
// records, null frameData, width or height not above 0); 0 otherwise, also
// when the frame produced no output. Only out->trackInfo is written, and only
// when the tracker runs: when no target runs (tracking disabled by the
// control file, a frame whose detections only create the first candidates,
// a frame without detections while no target is past candidate) `out` is
// left as the caller gave it, so clear trackInfo first to tell such a frame
// from the previous one.
MULTITRACKING_API int32_t ProcessMultiTrackingAlgo(const TKParamIn* in, TKParamOut* out);

// Forgets every target; track identifiers start again at 1. Releases the
// accelerator buffers taken from earlier frames.
MULTITRACKING_API void ClearUpMultiTrackingAlgo();

// Changes no state.
MULTITRACKING_API void StopMultiTrackingAlgo();

// Destroys the instance, if any, and releases the accelerator buffers.
MULTITRACKING_API void DestroyMultiTrackingAlgo();

}  // extern "C"

#endif  // __cplusplus
#endif  // MULTITRACKING_MULTITRACKING_H
