// The accelerator executor contract between the tracker and its host.
//
// The tracker describes all of its accelerator buffers in one parameter block
// of 21 `KelParam` entries and hands the block to the host's executor. The
// executor crops each target's search window out of the frame, resizes it to
// a 104 x 104 patch, converts it to RGB, extracts 22 planes of 24 x 24 feature
// cells and computes kernel correlation spectra, all in the host's buffers.
//
// Parameter block entries (n = 6 targets of capacity per buffer):
//   0  model feature set of each batch target   n x 50688  input
//   1-4 host constant tables (52224, 52224, 256, 2304)      input
//   5  float model energy of each target        n x 4      input
//   6  int32 mode: 0 train, 1 detect, 3 detect at three scales  input
//   7  copy of the frame, YUV 4:2:0              w*h*3/2    input
//   8  int32 batch size (tracker scalar)          4          scalar
//   9  int32 stream flag, 1 for stream type 24    4          scalar
//   10/12/14 KelCropInfo at scales 1, 0.926, 1.08 n x 48    input
//   11/13/15 float resize ratio at those scales   n x 4     input
//   16/17/18 kernel spectrum at those scales      n x 4608  output
//   19 feature set of each target's new patch     n x 50688 output
//   20 float feature energy of each target        n x 4     output
//
// What each entry must hold after a call, with the formulas, the refusals
// and the tolerances a port must meet: docs/executor-contract.md. The
// conformance kit (`multitrack check-executor PLUGIN.so`) loads a port
// through CreateKelExecutor below and compares it with the CPU executor.
#ifndef MULTITRACKING_KEL_EXECUTOR_H
#define MULTITRACKING_KEL_EXECUTOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Per-position modes in entry 6.
constexpr int32_t KEL_MODE_TRAIN = 0;
constexpr int32_t KEL_MODE_DETECT = 1;
constexpr int32_t KEL_MODE_DETECT_MULTISCALE = 3;

// Frame memory orders of the YUV 4:2:0 frame in entry 7. The stream flag of
// entry 9 selects one: flag 1 means KEL_FORMAT_NV12, flag 0 KEL_FORMAT_NV21.
// NV21: the full-size Y plane, then one half-size plane of interleaved V, U.
// NV12: the full-size Y plane, then one half-size plane of interleaved U, V.
constexpr int32_t KEL_FORMAT_NV12 = 1;
constexpr int32_t KEL_FORMAT_NV21 = 3;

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

static_assert(sizeof(KelParam) == 24 && alignof(KelParam) == 8, "KelParam layout");
static_assert(offsetof(KelParam, addr) == 0, "KelParam.addr");
static_assert(offsetof(KelParam, handle) == 8, "KelParam.handle");
static_assert(offsetof(KelParam, size) == 12, "KelParam.size");
static_assert(offsetof(KelParam, kind) == 16, "KelParam.kind");
static_assert(offsetof(KelParam, refresh) == 20, "KelParam.refresh");

static_assert(sizeof(KelCropInfo) == 48, "KelCropInfo layout");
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

// The host's accelerator executor, shared with the library through
// TKParamIn::kelExecutor.
//
// Vtable: the tracker calls only Execute, which must be the sixth virtual
// operation in declaration order. With the virtual destructor declared first
// (the Itanium C++ ABI gives it two slots, complete and deleting), the
// declaration order below puts Init at slot 2, DeInit at 3, Prepare at 4,
// Release at 5 and Execute at slot 6, byte offset 48 from the vtable's
// address point. Hosts derive from this class and keep the order.
class KelExecutor {
public:
    virtual ~KelExecutor() = default;
    virtual int32_t Init() { return 0; }
    virtual int32_t DeInit() { return 0; }
    virtual int32_t Prepare(int32_t /*op*/) { return 0; }
    virtual int32_t Release(int32_t /*op*/) { return 0; }
    // Runs operation `op` (always KEL_OP_MULTI_TRACK) on the parameter
    // block. Returns 0 on success, anything else on failure.
    virtual int32_t Execute(int32_t op, std::vector<KelParam>* params) = 0;
};

// The factory a port's shared library exports for the conformance kit: a new
// executor that the caller deletes through the virtual destructor (so the
// plugin's own operator delete frees it); null when it cannot be made.
#define KEL_EXECUTOR_FACTORY_NAME "CreateKelExecutor"
using KelExecutorFactory = KelExecutor* (*)();
extern "C" __attribute__((visibility("default"))) KelExecutor* CreateKelExecutor();

#endif  // MULTITRACKING_KEL_EXECUTOR_H
