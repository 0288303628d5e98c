// Frame records that cross the library boundary.
//
// The host is compiled separately, so every record has a fixed byte layout:
// that of a 64-bit little-endian platform with natural alignment (int32 and
// float 4-byte aligned, pointers and 64-bit fields 8-byte aligned). Every
// offset and size is pinned by static_assert below. Reserved stretches belong
// to the host; the library neither reads nor writes them.
#ifndef MULTITRACKING_TK_RECORDS_H
#define MULTITRACKING_TK_RECORDS_H

#ifndef __cplusplus
#error "the multitracking headers are C++ (TKParamIn holds a std::shared_ptr): compile the host as C++17, e.g. g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking)"
#else

#include <cstddef>
#include <cstdint>
#include <memory>

#include "multitracking/kel_executor.h"
#include "multitracking/tk_labels.h"

// Capacity of every detection and result array.
constexpr int TK_MAX_OD_NUM = 10;
// TKParamIn::streamType of the stream whose frames are NV12; every other
// type's frames are NV21.
constexpr int32_t TK_STREAM_TYPE_SVEY = 24;
// Number of accelerator working buffers the host provides.
constexpr int TK_KEL_BUFFER_NUM = KEL_SLOT_NUM;

// A box in frame pixels; the right edge is left + width, the bottom top + height.
struct TKRect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

struct TKPoint {
    int32_t x;
    int32_t y;
};

// One detection. All 24 bytes zero stands for "no detection".
struct AiOdRslt {
    TKRect rect;
    uint8_t reserved[4];
    int32_t label;  // TK_PET_LABELS (multitracking/tk_labels.h)
};

// The detections of one frame; entries 0 .. num-1 of rslt are valid.
struct OdInfo {
    int32_t num;
    AiOdRslt rslt[TK_MAX_OD_NUM];
};

// The result of one tracked target.
struct TKTrackRslt {
    TKRect rect;        // tracker box of this frame
    TKRect smoothRect;  // smoothed box
    int32_t trackType;  // 2 detection-driven, else 1
    int32_t label;
    uint32_t trackId;  // 1 upward
    float confidence;
    int32_t valid;     // 1 in every written entry
    int32_t frameCnt;  // frames since the tracker was last trained
    uint8_t isNearBorder;
    uint8_t isLowConfidence;
    uint8_t filler[2];
};

// The tracking results of one frame.
struct TKTrackInfo {
    int32_t width;
    int32_t height;
    uint64_t reserved;  // written as zero, never read
    int32_t num;
    TKTrackRslt rslt[TK_MAX_OD_NUM];
    uint8_t filler[4];
};

// Filled by the host for every frame. The library reads nothing at or
// beyond byte 1872, so a host may make its own record longer.
struct TKParamIn {
    int32_t width;   // must not be 0
    int32_t height;  // must not be 0
    uint8_t reserved0[16];
    const uint8_t* frameData;  // YUV 4:2:0, width * height * 3 / 2 bytes
    uint8_t reserved1[344];
    OdInfo odInfo;
    uint8_t filler0[4];
    const uint8_t* aiodBuffer;  // the detector's frame, or null
    int32_t aiodWidth;
    int32_t aiodHeight;
    uint8_t reserved2[12];
    int32_t streamType;  // 0 and 2 TINY, TK_STREAM_TYPE_SVEY
    int32_t motionInfo[2];
    uint8_t reserved3[96];
    TKTrackInfo lastTrackerOut;  // the previous frame's trackInfo, unchanged
    uint8_t reserved4[8];
    float zoomRatio;
    uint8_t reserved5;
    uint8_t isZoomIn;  // 1 while zooming in; tested as not 0
    uint8_t reserved6[226];
    // Accelerator buffers and their handles; the same with every frame
    // between clear-ups (lifetime rules in multitracking.h).
    uint64_t kelBuffers[TK_KEL_BUFFER_NUM];
    int32_t kelHandles[TK_KEL_BUFFER_NUM];
    uint8_t filler1[4];
    std::shared_ptr<KelExecutor> kelExecutor;
};

// Written by the library: only trackInfo, never the first 32 bytes.
struct TKParamOut {
    uint8_t reserved[32];
    TKTrackInfo trackInfo;
};

#define TK_ASSERT_FIELD(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

static_assert(sizeof(TKRect) == 16 && alignof(TKRect) == 4, "TKRect layout");
TK_ASSERT_FIELD(TKRect, left, 0);
TK_ASSERT_FIELD(TKRect, top, 4);
TK_ASSERT_FIELD(TKRect, width, 8);
TK_ASSERT_FIELD(TKRect, height, 12);

static_assert(sizeof(TKPoint) == 8 && alignof(TKPoint) == 4, "TKPoint layout");
TK_ASSERT_FIELD(TKPoint, x, 0);
TK_ASSERT_FIELD(TKPoint, y, 4);

static_assert(sizeof(AiOdRslt) == 24 && alignof(AiOdRslt) == 4, "AiOdRslt layout");
TK_ASSERT_FIELD(AiOdRslt, rect, 0);
TK_ASSERT_FIELD(AiOdRslt, reserved, 16);
TK_ASSERT_FIELD(AiOdRslt, label, 20);

static_assert(sizeof(OdInfo) == 244 && alignof(OdInfo) == 4, "OdInfo layout");
TK_ASSERT_FIELD(OdInfo, num, 0);
TK_ASSERT_FIELD(OdInfo, rslt, 4);

static_assert(sizeof(TKTrackRslt) == 60 && alignof(TKTrackRslt) == 4, "TKTrackRslt layout");
TK_ASSERT_FIELD(TKTrackRslt, rect, 0);
TK_ASSERT_FIELD(TKTrackRslt, smoothRect, 16);
TK_ASSERT_FIELD(TKTrackRslt, trackType, 32);
TK_ASSERT_FIELD(TKTrackRslt, label, 36);
TK_ASSERT_FIELD(TKTrackRslt, trackId, 40);
TK_ASSERT_FIELD(TKTrackRslt, confidence, 44);
TK_ASSERT_FIELD(TKTrackRslt, valid, 48);
TK_ASSERT_FIELD(TKTrackRslt, frameCnt, 52);
TK_ASSERT_FIELD(TKTrackRslt, isNearBorder, 56);
TK_ASSERT_FIELD(TKTrackRslt, isLowConfidence, 57);
TK_ASSERT_FIELD(TKTrackRslt, filler, 58);

static_assert(sizeof(TKTrackInfo) == 624 && alignof(TKTrackInfo) == 8, "TKTrackInfo layout");
TK_ASSERT_FIELD(TKTrackInfo, width, 0);
TK_ASSERT_FIELD(TKTrackInfo, height, 4);
TK_ASSERT_FIELD(TKTrackInfo, reserved, 8);
TK_ASSERT_FIELD(TKTrackInfo, num, 16);
TK_ASSERT_FIELD(TKTrackInfo, rslt, 20);
TK_ASSERT_FIELD(TKTrackInfo, filler, 620);

static_assert(sizeof(std::shared_ptr<KelExecutor>) == 16, "shared pointer is two pointers");
static_assert(sizeof(TKParamIn) == 1872 && alignof(TKParamIn) == 8, "TKParamIn layout");
TK_ASSERT_FIELD(TKParamIn, width, 0);
TK_ASSERT_FIELD(TKParamIn, height, 4);
TK_ASSERT_FIELD(TKParamIn, reserved0, 8);
TK_ASSERT_FIELD(TKParamIn, frameData, 24);
TK_ASSERT_FIELD(TKParamIn, reserved1, 32);
TK_ASSERT_FIELD(TKParamIn, odInfo, 376);
TK_ASSERT_FIELD(TKParamIn, filler0, 620);
TK_ASSERT_FIELD(TKParamIn, aiodBuffer, 624);
TK_ASSERT_FIELD(TKParamIn, aiodWidth, 632);
TK_ASSERT_FIELD(TKParamIn, aiodHeight, 636);
TK_ASSERT_FIELD(TKParamIn, reserved2, 640);
TK_ASSERT_FIELD(TKParamIn, streamType, 652);
TK_ASSERT_FIELD(TKParamIn, motionInfo, 656);
TK_ASSERT_FIELD(TKParamIn, reserved3, 664);
TK_ASSERT_FIELD(TKParamIn, lastTrackerOut, 760);
TK_ASSERT_FIELD(TKParamIn, reserved4, 1384);
TK_ASSERT_FIELD(TKParamIn, zoomRatio, 1392);
TK_ASSERT_FIELD(TKParamIn, reserved5, 1396);
TK_ASSERT_FIELD(TKParamIn, isZoomIn, 1397);
TK_ASSERT_FIELD(TKParamIn, reserved6, 1398);
TK_ASSERT_FIELD(TKParamIn, kelBuffers, 1624);
TK_ASSERT_FIELD(TKParamIn, kelHandles, 1776);
TK_ASSERT_FIELD(TKParamIn, filler1, 1852);
TK_ASSERT_FIELD(TKParamIn, kelExecutor, 1856);

static_assert(sizeof(TKParamOut) == 656 && alignof(TKParamOut) == 8, "TKParamOut layout");
TK_ASSERT_FIELD(TKParamOut, reserved, 0);
TK_ASSERT_FIELD(TKParamOut, trackInfo, 32);

#undef TK_ASSERT_FIELD

#endif  // __cplusplus
#endif  // MULTITRACKING_TK_RECORDS_H
