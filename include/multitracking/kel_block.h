// The accelerator parameter block: the one definition of its entries, their
// element types and sizes, the feature grid, the constant tables' layouts and
// the host buffers (TKParamIn::kelBuffers) behind the entries.
//
// The tracker describes all of its accelerator buffers in one block of
// KEL_ENTRY_NUM `KelParam` entries and hands it to the host's executor
// (multitracking/kel_executor.h). The executor crops each target's search
// window out of the frame, resizes it to a KEL_PATCH_SIDE square patch,
// converts it to RGB, extracts KEL_FEATURE_CHANNELS planes of
// KEL_FEATURE_CELLS x KEL_FEATURE_CELLS feature cells and computes kernel
// correlation spectra, all in the host's buffers.
//
// Every buffer holds KEL_TARGET_CAPACITY target positions of its entry's
// per-target bytes, or the entry's fixed bytes; KEL_ENTRIES below says which.
// What each entry must hold after a call, with the formulas, the refusals
// and the tolerances a port must meet: docs/executor-contract.md.
//
// C++ only (constexpr tables); the library's other public headers include it.
#ifndef MULTITRACKING_KEL_BLOCK_H
#define MULTITRACKING_KEL_BLOCK_H

#ifndef __cplusplus
#error "the multitracking headers are C++ (TKParamIn holds a std::shared_ptr): compile the host as C++17, e.g. g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking)"
#else

#include <cstddef>
#include <cstdint>

// One entry of the parameter block; the executor reads these bytes.
struct KelParam {
    uint64_t addr;    // address of the buffer
    int32_t handle;   // the host's handle; 0 for the tracker's own scalars
    int32_t size;     // size in bytes
    int32_t kind;     // KEL_KIND_*
    int32_t refresh;  // 1: take the buffer's current contents on this call
};

constexpr int32_t KEL_KIND_INPUT = 0;
constexpr int32_t KEL_KIND_OUTPUT = 1;
constexpr int32_t KEL_KIND_SCALAR = 2;

// The only operation code the tracker passes to Execute.
constexpr int32_t KEL_OP_MULTI_TRACK = 5;

// Per-position modes in KEL_ENTRY_MODE.
constexpr int32_t KEL_MODE_TRAIN = 0;
constexpr int32_t KEL_MODE_DETECT = 1;
constexpr int32_t KEL_MODE_DETECT_MULTISCALE = 3;

// The stream flag (KEL_ENTRY_STREAM) names the memory order of the YUV 4:2:0
// frame in KEL_ENTRY_FRAME: the full-size Y plane, then one half-size plane
// of interleaved chroma, U first (NV12) or V first (NV21).
constexpr int32_t KEL_STREAM_FLAG_NV21 = 0;
constexpr int32_t KEL_STREAM_FLAG_NV12 = 1;

// Frame memory orders as the tracker's own frame records name them: the
// stream flag's values, so that one number means one order everywhere.
constexpr int32_t KEL_FORMAT_NV12 = KEL_STREAM_FLAG_NV12;
constexpr int32_t KEL_FORMAT_NV21 = KEL_STREAM_FLAG_NV21;

// Crop descriptor of one target at one scale (12 int32, fixed offsets).
// srcRoi is the part of the frame the search window covers (left and top
// even); distRoi is where that part lies inside the unscaled window. A
// window wholly outside the frame may give an empty or inverted srcRoi.
struct KelCropInfo {
    int32_t srcHeight;
    int32_t srcWidth;
    int32_t dstHeight;
    int32_t dstWidth;
    int32_t srcRoiLeft;
    int32_t srcRoiTop;
    int32_t srcRoiRight;
    int32_t srcRoiBottom;
    int32_t distRoiLeft;
    int32_t distRoiTop;
    int32_t distRoiRight;
    int32_t distRoiBottom;
};

// One complex value of a spectrum: real part, then imaginary part.
struct KelComplex {
    float re;
    float im;
};

// Targets of capacity in every per-target buffer: the tracker's limit.
constexpr int32_t KEL_TARGET_CAPACITY = 6;

// The feature grid: KEL_FEATURE_CHANNELS planes of KEL_FEATURE_CELLS squared
// cells, plane after plane, each row after row.
constexpr int32_t KEL_FEATURE_CELLS = 24;
constexpr int32_t KEL_FEATURE_CHANNELS = 22;
constexpr int32_t KEL_PLANE_CELLS = KEL_FEATURE_CELLS * KEL_FEATURE_CELLS;
constexpr int32_t KEL_FEATURE_FLOATS = KEL_PLANE_CELLS * KEL_FEATURE_CHANNELS;
constexpr int32_t KEL_FEATURE_BYTES = KEL_FEATURE_FLOATS * static_cast<int32_t>(sizeof(float));
// A spectrum is one complex plane.
constexpr int32_t KEL_SPECTRUM_BYTES = KEL_PLANE_CELLS * static_cast<int32_t>(sizeof(KelComplex));
// Side of the square patch every crop descriptor is resized to.
constexpr int32_t KEL_PATCH_SIDE = 104;

// Search scales, in the order of the descriptor, ratio and spectrum entries.
constexpr int32_t KEL_SCALE_NUM = 3;
inline constexpr float KEL_SCALE_FACTORS[KEL_SCALE_NUM] = {1.0f, 0.926f, 1.08f};

// The entries of the block, by number.
enum KelEntry : int32_t {
    KEL_ENTRY_MODEL = 0,            // model feature set of each batch target
    KEL_ENTRY_RESERVED_TABLE1 = 1,  // host constant tables, see below
    KEL_ENTRY_RESERVED_TABLE2 = 2,
    KEL_ENTRY_FEATURE_TABLE = 3,
    KEL_ENTRY_WINDOW_TABLE = 4,
    KEL_ENTRY_MODEL_ENERGY = 5,     // float model energy of each target
    KEL_ENTRY_MODE = 6,             // KEL_MODE_* of each target
    KEL_ENTRY_FRAME = 7,            // the frame, YUV 4:2:0: see below
    KEL_ENTRY_COUNT = 8,            // batch size (the tracker's own scalar)
    KEL_ENTRY_STREAM = 9,           // KEL_STREAM_FLAG_* (the tracker's own scalar)
    KEL_ENTRY_CROP = 10,            // crop descriptors at scale 0; 12, 14 at 1, 2
    KEL_ENTRY_RATIO = 11,           // float resize ratios at scale 0; 13, 15 at 1, 2
    KEL_ENTRY_SPECTRUM = 16,        // kernel spectrum at scale 0; 17, 18 at 1, 2
    KEL_ENTRY_FEATURES = 19,        // feature set of each target's new patch
    KEL_ENTRY_FEATURE_ENERGY = 20,  // float feature energy of each target
    KEL_ENTRY_NUM = 21
};

// KEL_ENTRY_FRAME holds the current frame in every row that one of the
// call's crops reads: the chroma rows from srcRoiTop / 2 - 1 to
// (srcRoiBottom - 1) / 2 + 1, srcRoi clamped to the frame first (an empty
// one collapsed onto the nearest edge), with their luma row pairs; other
// rows may hold an earlier frame. Its refresh flag is 1 on the first call of
// a frame and 0 on a later call of the same frame when no row changed since
// the call before, so a port that keeps a device copy of the frame may
// upload it once a frame.

// The host constant tables the executor takes on the first call.
constexpr int32_t KEL_FIRST_TABLE_ENTRY = KEL_ENTRY_RESERVED_TABLE1;
constexpr int32_t KEL_LAST_TABLE_ENTRY = KEL_ENTRY_WINDOW_TABLE;

constexpr int32_t KelCropEntry(int32_t scale)
{
    return KEL_ENTRY_CROP + 2 * scale;
}

constexpr int32_t KelRatioEntry(int32_t scale)
{
    return KEL_ENTRY_RATIO + 2 * scale;
}

constexpr int32_t KelSpectrumEntry(int32_t scale)
{
    return KEL_ENTRY_SPECTRUM + scale;
}

// Element types of the entries.
enum class KelElement : int32_t { BYTE, INT32, FLOAT, COMPLEX, CROP_INFO };

constexpr int32_t KelElementBytes(KelElement element)
{
    return element == KelElement::BYTE        ? 1
           : element == KelElement::COMPLEX   ? static_cast<int32_t>(sizeof(KelComplex))
           : element == KelElement::CROP_INFO ? static_cast<int32_t>(sizeof(KelCropInfo))
                                              : 4;
}

// No host buffer: the entry points at one of the tracker's own scalars.
constexpr int32_t KEL_NO_SLOT = -1;

// How one entry is described: its element type, elements per target position
// (per-target entries) or in all (fixed entries), its kind, the refresh flag
// the tracker sets on every call (the frame's: on its first call of a frame,
// see above), and the kelBuffers slot behind it. The frame entry's size is
// the frame's (KelFrameBytes).
struct KelEntrySpec {
    KelElement element;
    int32_t perTarget;
    int32_t fixed;
    int32_t kind;
    int32_t refresh;
    int32_t slot;
};

// The two reserved tables are zero and unread by the CPU executor; their size
// is the device accelerator's.
constexpr int32_t KEL_RESERVED_TABLE_BYTES = 52224;
constexpr int32_t KEL_FEATURE_TABLE_BYTES = 256;
constexpr int32_t KEL_WINDOW_TABLE_FLOATS = KEL_PLANE_CELLS;

inline constexpr KelEntrySpec KEL_ENTRIES[KEL_ENTRY_NUM] = {
    {KelElement::FLOAT, KEL_FEATURE_FLOATS, 0, KEL_KIND_INPUT, 1, 0},
    {KelElement::BYTE, 0, KEL_RESERVED_TABLE_BYTES, KEL_KIND_INPUT, 1, 1},
    {KelElement::BYTE, 0, KEL_RESERVED_TABLE_BYTES, KEL_KIND_INPUT, 1, 2},
    {KelElement::BYTE, 0, KEL_FEATURE_TABLE_BYTES, KEL_KIND_INPUT, 1, 3},
    {KelElement::FLOAT, 0, KEL_WINDOW_TABLE_FLOATS, KEL_KIND_INPUT, 1, 4},
    {KelElement::FLOAT, 1, 0, KEL_KIND_INPUT, 1, 5},
    {KelElement::INT32, 1, 0, KEL_KIND_INPUT, 1, 6},
    {KelElement::BYTE, 0, 0, KEL_KIND_INPUT, 1, 7},
    {KelElement::INT32, 0, 1, KEL_KIND_SCALAR, 0, KEL_NO_SLOT},
    {KelElement::INT32, 0, 1, KEL_KIND_SCALAR, 0, KEL_NO_SLOT},
    {KelElement::CROP_INFO, 1, 0, KEL_KIND_INPUT, 1, 8},
    {KelElement::FLOAT, 1, 0, KEL_KIND_INPUT, 1, 9},
    {KelElement::CROP_INFO, 1, 0, KEL_KIND_INPUT, 1, 10},
    {KelElement::FLOAT, 1, 0, KEL_KIND_INPUT, 1, 11},
    {KelElement::CROP_INFO, 1, 0, KEL_KIND_INPUT, 1, 12},
    {KelElement::FLOAT, 1, 0, KEL_KIND_INPUT, 1, 13},
    {KelElement::COMPLEX, KEL_PLANE_CELLS, 0, KEL_KIND_OUTPUT, 0, 14},
    {KelElement::COMPLEX, KEL_PLANE_CELLS, 0, KEL_KIND_OUTPUT, 0, 15},
    {KelElement::COMPLEX, KEL_PLANE_CELLS, 0, KEL_KIND_OUTPUT, 0, 16},
    {KelElement::FLOAT, KEL_FEATURE_FLOATS, 0, KEL_KIND_OUTPUT, 0, 17},
    {KelElement::FLOAT, 1, 0, KEL_KIND_OUTPUT, 0, 18},
};

// Number of host buffers (TKParamIn::kelBuffers): every entry but the
// tracker's two scalars.
constexpr int32_t KEL_SLOT_NUM = KEL_ENTRY_NUM - 2;

// Bytes of one target position of an entry; 0 for a fixed entry.
constexpr int32_t KelPositionBytes(int32_t entry)
{
    return KEL_ENTRIES[entry].perTarget * KelElementBytes(KEL_ENTRIES[entry].element);
}

// Bytes of a fixed entry; 0 for a per-target one and for the frame.
constexpr int32_t KelFixedBytes(int32_t entry)
{
    return KEL_ENTRIES[entry].fixed * KelElementBytes(KEL_ENTRIES[entry].element);
}

// Bytes of a YUV 4:2:0 frame of width x height.
constexpr int64_t KelFrameBytes(int32_t width, int32_t height)
{
    return static_cast<int64_t>(width) * height * 3 / 2;
}

// Bytes the tracker describes for an entry with buffers of `targets`
// positions (the frame entry excepted: KelFrameBytes).
constexpr int64_t KelEntryBytes(int32_t entry, int32_t targets)
{
    return static_cast<int64_t>(targets) * KelPositionBytes(entry) + KelFixedBytes(entry);
}

// The entry a kelBuffers slot stands behind; -1 for a bad slot.
constexpr int32_t KelEntryOfSlot(int32_t slot)
{
    return slot < 0 || slot >= KEL_SLOT_NUM ? -1 : slot < KEL_ENTRY_COUNT ? slot : slot + 2;
}

// Bytes of a host buffer for frames of width x height; 0 for a bad slot.
constexpr int64_t KelSlotBytes(int32_t slot, int32_t width, int32_t height)
{
    return KelEntryOfSlot(slot) < 0 ? 0
           : KelEntryOfSlot(slot) == KEL_ENTRY_FRAME
               ? KelFrameBytes(width, height)
               : KelEntryBytes(KelEntryOfSlot(slot), KEL_TARGET_CAPACITY);
}

// Table 3 (KEL_ENTRY_FEATURE_TABLE): a tag, the nine orientation unit vectors
// of the gradient histograms and the width of the Gaussian kernel.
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
    uint8_t reserved[KEL_FEATURE_TABLE_BYTES - 8 - FHOG_DIRECTIONS * 8 - 4];
};

// Table 4 (KEL_ENTRY_WINDOW_TABLE): the cosine window that weights every
// feature plane, one weight per cell, row after row.
struct KelWindowTable {
    float weight[KEL_WINDOW_TABLE_FLOATS];
};

static_assert(sizeof(KelParam) == 24 && alignof(KelParam) == 8, "KelParam layout");
static_assert(offsetof(KelParam, addr) == 0, "KelParam.addr");
static_assert(offsetof(KelParam, handle) == 8, "KelParam.handle");
static_assert(offsetof(KelParam, size) == 12, "KelParam.size");
static_assert(offsetof(KelParam, kind) == 16, "KelParam.kind");
static_assert(offsetof(KelParam, refresh) == 20, "KelParam.refresh");

static_assert(sizeof(KelCropInfo) == 12 * sizeof(int32_t), "KelCropInfo layout");
static_assert(offsetof(KelCropInfo, srcHeight) == 0, "KelCropInfo.srcHeight");
static_assert(offsetof(KelCropInfo, srcWidth) == 4, "KelCropInfo.srcWidth");
static_assert(offsetof(KelCropInfo, dstHeight) == 8, "KelCropInfo.dstHeight");
static_assert(offsetof(KelCropInfo, dstWidth) == 12, "KelCropInfo.dstWidth");
static_assert(offsetof(KelCropInfo, srcRoiLeft) == 16, "KelCropInfo.srcRoiLeft");
static_assert(offsetof(KelCropInfo, srcRoiTop) == 20, "KelCropInfo.srcRoiTop");
static_assert(offsetof(KelCropInfo, srcRoiRight) == 24, "KelCropInfo.srcRoiRight");
static_assert(offsetof(KelCropInfo, srcRoiBottom) == 28, "KelCropInfo.srcRoiBottom");
static_assert(offsetof(KelCropInfo, distRoiLeft) == 32, "KelCropInfo.distRoiLeft");
static_assert(offsetof(KelCropInfo, distRoiTop) == 36, "KelCropInfo.distRoiTop");
static_assert(offsetof(KelCropInfo, distRoiRight) == 40, "KelCropInfo.distRoiRight");
static_assert(offsetof(KelCropInfo, distRoiBottom) == 44, "KelCropInfo.distRoiBottom");

static_assert(sizeof(KelComplex) == 8, "interleaved complex");
static_assert(sizeof(KelFeatureTable) == KEL_FEATURE_TABLE_BYTES, "table 3 layout");
static_assert(sizeof(KelWindowTable) == KelFixedBytes(KEL_ENTRY_WINDOW_TABLE), "table 4 layout");

// Every slot stands behind the entry that names it, and back.
constexpr bool KelSlotMapAgrees()
{
    int32_t slots = 0;
    for (int32_t entry = 0; entry < KEL_ENTRY_NUM; ++entry) {
        const int32_t slot = KEL_ENTRIES[entry].slot;
        if (slot != KEL_NO_SLOT && KelEntryOfSlot(slot) != entry) {
            return false;
        }
        slots += slot != KEL_NO_SLOT ? 1 : 0;
    }
    return slots == KEL_SLOT_NUM;
}
static_assert(KelSlotMapAgrees(), "slot map and entry table agree");

#endif  // __cplusplus
#endif  // MULTITRACKING_KEL_BLOCK_H
