/*
 * Runs parameter blocks through a chain of seven OpenCL kernels and copies the results back to the
 * addresses the block names. Create opens a device, builds the program, makes the kernels and
 * buffers and warms them up. After that, Execute takes each block through PlanBlock, TakeTables
 * when needed, Upload, Run, Download and Deliver. Commands go to one in-order queue and mostly do
 * not block, so host memory handed to the queue must stay in place until a clFinish. Calls share
 * the queue, the staging memory and the kernel arguments, so they must run one at a time.
 */
#include "host/opencl/opencl_kel_executor.h"

// Must stand before cl.h, which reads it to decide which version of the API to declare. Targeting
// 1.2 also keeps clCreateCommandQueue, used in Open, free of a deprecation mark.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_log.h"
#include "host/opencl/kel_block_plan.h"
#include "host/opencl/kel_kernels_source.h"

namespace tkopencl {

namespace {

// Sample table of one job, as kel_kernels.cl reads it: luma columns, luma
// rows, chroma columns, chroma rows; three ints per sample.
constexpr int32_t TABLE_LUMA_COLUMNS = 0;
// Offsets count ints, and each part starts where the one before it ends. With a patch side of 64,
// for example, luma rows would start at 192, chroma columns at 384 and chroma rows at 480, and one
// job's table would hold 576 ints.
constexpr int32_t TABLE_LUMA_ROWS = TABLE_LUMA_COLUMNS + KEL_PATCH_SIDE * 3;
constexpr int32_t TABLE_CHROMA_COLUMNS = TABLE_LUMA_ROWS + KEL_PATCH_SIDE * 3;
constexpr int32_t TABLE_CHROMA_ROWS = TABLE_CHROMA_COLUMNS + CHROMA_SIDE * 3;
constexpr int32_t TABLE_INTS = TABLE_CHROMA_ROWS + CHROMA_SIDE * 3;
// Job header, as kel_kernels.cl reads it: frame width and height, chroma
// order (1: U first), model slot (-1: the job's own patch).
constexpr int32_t JOB_WIDTH = 0;
constexpr int32_t JOB_HEIGHT = 1;
constexpr int32_t JOB_U_FIRST = 2;
// An index into the models buffer, not a position of the block: Upload packs the models of the
// detected positions without gaps.
constexpr int32_t JOB_MODEL = 3;
constexpr int32_t JOB_INTS = 4;
// One more cell on each side than the feature grid. FillSampleTable widens the sampled area by the
// same border.
constexpr int32_t HISTOGRAM_CELLS = KEL_FEATURE_CELLS + 2;
constexpr int32_t HISTOGRAM_BINS = FHOG_DIRECTIONS * 2;
// The local size of feature_energy. Run launches this many work items per job, so each job gets a
// work group of its own.
constexpr size_t ENERGY_GROUP = 64;
// Two floats per direction. TakeTables copies this many out of the feature table, so
// table.directions must hold at least that.
constexpr int32_t DIRECTION_FLOATS = FHOG_DIRECTIONS * 2;

const char* ErrorName(cl_int code)
{
    switch (code) {
        case CL_DEVICE_NOT_FOUND:
            return "CL_DEVICE_NOT_FOUND";
        case CL_DEVICE_NOT_AVAILABLE:
            return "CL_DEVICE_NOT_AVAILABLE (device lost?)";
        case CL_MEM_OBJECT_ALLOCATION_FAILURE:
            return "CL_MEM_OBJECT_ALLOCATION_FAILURE";
        case CL_OUT_OF_RESOURCES:
            return "CL_OUT_OF_RESOURCES";
        case CL_OUT_OF_HOST_MEMORY:
            return "CL_OUT_OF_HOST_MEMORY";
        case CL_BUILD_PROGRAM_FAILURE:
            return "CL_BUILD_PROGRAM_FAILURE";
        case CL_INVALID_VALUE:
            return "CL_INVALID_VALUE";
        case CL_INVALID_BUFFER_SIZE:
            return "CL_INVALID_BUFFER_SIZE";
        case CL_INVALID_KERNEL_NAME:
            return "CL_INVALID_KERNEL_NAME";
        case CL_INVALID_WORK_GROUP_SIZE:
            return "CL_INVALID_WORK_GROUP_SIZE";
        case CL_INVALID_PROGRAM_EXECUTABLE:
            return "CL_INVALID_PROGRAM_EXECUTABLE";
        case CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST:
            return "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST";
        // Written as a number because the constant belongs to the extension header cl_ext.h, not
        // to cl.h. The ICD loader returns it when no platform is installed.
        case -1001:
            return "CL_PLATFORM_NOT_FOUND_KHR";
        default:
            return "OpenCL error";
    }
}

// Every OpenCL call goes through this: false, with a log line, on an error.
bool Ok(cl_int code, const char* what)
{
    if (code == CL_SUCCESS) {
        return true;
    }
    tkhost::LogLine("opencl executor: %s failed: %s (%d)", what, ErrorName(code), code);
    return false;
}

// Owns one reference to an OpenCL object. Copying is deleted and a move leaves the source null, so
// one reference is not released twice.
template <typename T, cl_int (*Release)(T)>
class Handle {
public:
    Handle() = default;
    explicit Handle(T object) : mObject(object) {}
    ~Handle() { Reset(nullptr); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : mObject(other.mObject) { other.mObject = nullptr; }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            Reset(other.mObject);
            other.mObject = nullptr;
        }
        return *this;
    }
    // Takes over the caller's reference without retaining it and releases the one held before.
    // Passing nullptr just lets go.
    void Reset(T object)
    {
        if (mObject != nullptr) {
            Release(mObject);
        }
        mObject = object;
    }
    T Get() const { return mObject; }

private:
    T mObject = nullptr;
};

using ContextHandle = Handle<cl_context, clReleaseContext>;
using QueueHandle = Handle<cl_command_queue, clReleaseCommandQueue>;
using ProgramHandle = Handle<cl_program, clReleaseProgram>;
using KernelHandle = Handle<cl_kernel, clReleaseKernel>;
using MemHandle = Handle<cl_mem, clReleaseMemObject>;

// Asks for the length first, then for the text. OpenCL counts the closing zero in the length, so
// the string is cut back to its text at the end. A failed query gives an empty string, which
// PickDevice matches only when no name was asked for.
std::string DeviceString(cl_device_id device, cl_device_info what)
{
    size_t bytes = 0;
    if (clGetDeviceInfo(device, what, 0, nullptr, &bytes) != CL_SUCCESS || bytes == 0) {
        return std::string();
    }
    std::string text(bytes, '\0');
    if (clGetDeviceInfo(device, what, bytes, text.data(), nullptr) != CL_SUCCESS) {
        return std::string();
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Lists the devices of all platforms, in the order the loader reports them. `quiet` holds back
// only the two lines about finding nothing; a failing call still logs through Ok.
std::vector<cl_device_id> AllDevices(bool quiet)
{
    std::vector<cl_device_id> devices;
    cl_uint platformCount = 0;
    const cl_int code = clGetPlatformIDs(0, nullptr, &platformCount);
    if (code != CL_SUCCESS || platformCount == 0) {
        if (!quiet) {
            tkhost::LogLine("opencl executor: no OpenCL platform (%s)",
                            code == CL_SUCCESS ? "none installed" : ErrorName(code));
        }
        return devices;
    }
    std::vector<cl_platform_id> platforms(platformCount);
    if (!Ok(clGetPlatformIDs(platformCount, platforms.data(), nullptr), "clGetPlatformIDs")) {
        return devices;
    }
    for (cl_platform_id platform : platforms) {
        cl_uint count = 0;
        // A platform without devices answers with an error code, not with a zero count. That is a
        // normal case here, so it is skipped without a log line and the other platforms are still
        // asked.
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS ||
            count == 0) {
            continue;
        }
        std::vector<cl_device_id> some(count);
        if (Ok(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, some.data(), nullptr),
               "clGetDeviceIDs")) {
            devices.insert(devices.end(), some.begin(), some.end());
        }
    }
    if (devices.empty() && !quiet) {
        tkhost::LogLine("opencl executor: no OpenCL platform offers a device");
    }
    return devices;
}

// Takes the first device whose name contains `wanted`, matching case; an empty `wanted` takes the
// first device of all.
bool PickDevice(const std::string& wanted, cl_device_id* picked)
{
    const std::vector<cl_device_id> devices = AllDevices(false);
    for (cl_device_id device : devices) {
        if (wanted.empty() ||
            DeviceString(device, CL_DEVICE_NAME).find(wanted) != std::string::npos) {
            *picked = device;
            return true;
        }
    }
    // With an empty list AllDevices has already logged the reason, so this line is kept for a name
    // that matched nothing.
    if (!devices.empty()) {
        tkhost::LogLine("opencl executor: no OpenCL device's name contains \"%s\"", wanted.c_str());
    }
    return false;
}

// Device buffers that depend on how many jobs a call holds.
struct JobBuffers {
    // Counted in jobs. All buffers here grow together, so this one number holds for the whole set;
    // `models` has fewer slots, one per KEL_SCALE_NUM jobs and one spare.
    int32_t capacity = 0;
    MemHandle jobs, tables, jobEnergies, rgb, histograms, features, wideFeatures, energies, kernels,
        rows, spectra, models;
};

// Host copies of what one call sends and gets back.
struct Staging {
    // The queue reads from and writes into these vectors after the enqueuing call has returned.
    // They may be resized only when no command is pending, which is why Execute drains the queue
    // before it returns from a failed upload, run or download.
    std::vector<int32_t> jobs;
    std::vector<int32_t> tables;
    std::vector<float> jobEnergies;
    std::vector<float> spectra;
    std::vector<float> features;
    std::vector<float> energies;
};

// Works out where in the frame each column and row of the patch is read, so the device only has to
// look up indices and weights. Sample i lies at (i + 0.5 - border) * step - 0.5 from the window's
// origin. With a border of 4 and a step of 2, sample 4 lies at 0.5, halfway between source pixels
// 0 and 1.
void FillSampleTable(const PatchJob& job, int32_t* table)
{
    const KelCropInfo& c = job.crop;
    // The inner patch covers the window; the border looks one cell beyond.
    const double border = KEL_PATCH_SIDE / (KEL_FEATURE_CELLS + 2);
    // Source pixels per patch sample. The ratio is scaled up because only the patch without its
    // borders spans the window, while KEL_PATCH_SIDE samples are taken in all.
    const double step =
        static_cast<double>(job.ratio) * KEL_PATCH_SIDE / (KEL_PATCH_SIDE - 2 * border);
    // The frame coordinate of the window's left edge, which may lie outside the frame: a source
    // left of 0 placed at 12 in the window gives -12. Samples out there are clamped into the range
    // by SampleAxis.
    const double originX = static_cast<double>(c.srcRoiLeft) - c.distRoiLeft;
    const double originY = static_cast<double>(c.srcRoiTop) - c.distRoiTop;
    const AxisRange lumaX = LumaRange(c.srcRoiLeft, c.srcRoiRight, c.srcWidth);
    const AxisRange lumaY = LumaRange(c.srcRoiTop, c.srcRoiBottom, c.srcHeight);
    // Chroma has half the resolution, so the inclusive bounds are halved with rounding down: luma
    // 10..21 becomes chroma 5..10.
    const AxisRange chromaX{lumaX.lo / 2, lumaX.hi / 2};
    const AxisRange chromaY{lumaY.lo / 2, lumaY.hi / 2};
    AxisSample samples[KEL_PATCH_SIDE];
    auto put = [&table](const AxisSample* from, int32_t n, int32_t at) {
        for (int32_t i = 0; i < n; ++i) {
            table[at + 3 * i] = from[i].first;
            table[at + 3 * i + 1] = from[i].second;
            // Copies the bits of the float, not its value, because the table is an array of ints:
            // a weight of 0.5 is stored as 0x3F000000.
            std::memcpy(&table[at + 3 * i + 2], &from[i].weight, 4);
        }
    };
    const double lumaStart = (0.5 - border) * step - 0.5;
    SampleAxis(originX + lumaStart, step, lumaX, KEL_PATCH_SIDE, samples);
    put(samples, KEL_PATCH_SIDE, TABLE_LUMA_COLUMNS);
    SampleAxis(originY + lumaStart, step, lumaY, KEL_PATCH_SIDE, samples);
    put(samples, KEL_PATCH_SIDE, TABLE_LUMA_ROWS);
    // Chroma sample i stands for luma samples 2i and 2i + 1, so it is placed at their common
    // centre and then halved into chroma coordinates. With a border of 4 and a step of 2 the start
    // is -3.5 and chroma sample 2 lies at 0.5, which is luma 1.5, the middle of luma samples 4 and
    // 5 at 0.5 and 2.5. The spacing stays `step`, since twice the luma distance is halved again.
    const double chromaStart = (1.0 - border) * step / 2.0 - 0.5;
    SampleAxis(originX / 2.0 + chromaStart, step, chromaX, CHROMA_SIDE, samples);
    put(samples, CHROMA_SIDE, TABLE_CHROMA_COLUMNS);
    SampleAxis(originY / 2.0 + chromaStart, step, chromaY, CHROMA_SIDE, samples);
    put(samples, CHROMA_SIDE, TABLE_CHROMA_ROWS);
}

// The rows the jobs' tables read along the rows axis at `offset` (luma or
// chroma rows), merged.
std::vector<AxisRange> RowsRead(const Staging& staging, int32_t jobCount, int32_t offset,
                                int32_t samples)
{
    std::vector<AxisRange> ranges;
    for (int32_t j = 0; j < jobCount; ++j) {
        const int32_t* rows = &staging.tables[static_cast<size_t>(j) * TABLE_INTS + offset];
        // Starts as an empty range that the first sample replaces. The low end comes from the
        // first index of each pair and the high end from the second, so this relies on first <=
        // second.
        AxisRange read{INT32_MAX, -1};
        for (int32_t i = 0; i < samples; ++i) {
            read.lo = std::min(read.lo, rows[3 * i]);
            read.hi = std::max(read.hi, rows[3 * i + 1]);
        }
        // One unbroken range per job, including rows that a large step jumps over.
        ranges.push_back(read);
    }
    return MergeRanges(std::move(ranges));
}

}  // namespace

// Holds the OpenCL state behind the executor. Members are destroyed in reverse order, so the
// context, declared before the objects made from it, is released after them.
struct OpenClKelExecutor::Device {
    cl_device_id id = nullptr;
    std::string name;
    uint64_t maxAllocation = 0;
    ContextHandle context;
    QueueHandle queue;
    ProgramHandle program;
    KernelHandle sample, histograms, features, energy, gaussian, dftRows, dftColumns;
    MemHandle frame, window, directions, twiddles;
    uint64_t frameCapacity = 0;
    // The least size for a new frame buffer. It stays 0 through the warm-up, and Create sets it
    // afterwards.
    uint64_t frameFloor = 0;
    JobBuffers buffers;
    Staging staging;
    // Set once both tables are on the device. Execute passes it to PlanBlock, which decides from
    // it whether a block's tables have to be taken.
    bool tablesTaken = false;
    // 1 / (KEL_FEATURE_FLOATS * sigma * sigma), worked out in TakeTables and handed to
    // gaussian_kernel as an argument in each Run.
    float inverseScale = 0.0f;
    TransferCounts counts;

    bool Open(const ExecutorOptions& options);
    bool Build(const std::string& source);
    bool MakeKernel(const char* kernelName, KernelHandle* kernel);
    bool MakeBuffer(uint64_t bytes, MemHandle* buffer, const char* what);
    bool EnsureJobs(int32_t jobs, int32_t models);
    bool EnsureFrame(uint64_t bytes);
    bool Write(cl_mem buffer, size_t offset, size_t bytes, const void* data, const char* what);
    bool Read(cl_mem buffer, size_t offset, size_t bytes, void* data, const char* what);
    bool Launch(cl_kernel kernel, const char* kernelName, size_t x, size_t y, size_t z,
                const size_t* local);
    bool TakeTables(const std::vector<KelParam>& params);
    bool Upload(const std::vector<KelParam>& params, const BlockPlan& plan);
    bool UploadFrame(const std::vector<KelParam>& params, const BlockPlan& plan);
    bool Run(int32_t jobs);
    bool WarmUp();
    bool Download(const BlockPlan& plan);
    void Deliver(std::vector<KelParam>& params, const BlockPlan& plan) const;
};

// Chooses the device and makes the context and queue on it. A name in the options comes before the
// environment variable; when both are empty or unset, the first device found is used.
bool OpenClKelExecutor::Device::Open(const ExecutorOptions& options)
{
    std::string wanted = options.deviceName;
    if (wanted.empty()) {
        const char* fromEnvironment = std::getenv(DEVICE_ENVIRONMENT);
        wanted = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (!PickDevice(wanted, &id)) {
        return false;
    }
    name = DeviceString(id, CL_DEVICE_NAME);
    cl_ulong maxAlloc = 0;
    if (!Ok(clGetDeviceInfo(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(maxAlloc), &maxAlloc, nullptr),
            "clGetDeviceInfo(CL_DEVICE_MAX_MEM_ALLOC_SIZE)")) {
        return false;
    }
    maxAllocation = maxAlloc;
    cl_int code = CL_SUCCESS;
    context.Reset(clCreateContext(nullptr, 1, &id, nullptr, nullptr, &code));
    if (!Ok(code, "clCreateContext")) {
        return false;
    }
    // No properties are given, so the queue runs commands in the order they are enqueued. Run
    // depends on this: its launches pass data along without events or barriers.
    queue.Reset(clCreateCommandQueue(context.Get(), id, 0, &code));
    return Ok(code, "clCreateCommandQueue");
}

// Compiles the source for the chosen device. The geometry goes in as defines, so host and kernels
// cannot disagree on it; a failed build logs the compiler's own output.
bool OpenClKelExecutor::Device::Build(const std::string& source)
{
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int code = CL_SUCCESS;
    program.Reset(clCreateProgramWithSource(context.Get(), 1, &text, &length, &code));
    if (!Ok(code, "clCreateProgramWithSource")) {
        return false;
    }
    // sqrt and division correctly rounded where the device offers it, as on
    // the CPU; never the relaxed maths.
    cl_device_fp_config fp = 0;
    if (!Ok(clGetDeviceInfo(id, CL_DEVICE_SINGLE_FP_CONFIG, sizeof(fp), &fp, nullptr),
            "clGetDeviceInfo(CL_DEVICE_SINGLE_FP_CONFIG)")) {
        return false;
    }
    // The block's geometry comes from the one header that defines it.
    std::string flags = "-cl-std=CL1.2 -DKEL_PATCH_SIDE=" + std::to_string(KEL_PATCH_SIDE) +
                        " -DKEL_FEATURE_CELLS=" + std::to_string(KEL_FEATURE_CELLS) +
                        " -DKEL_FEATURE_CHANNELS=" + std::to_string(KEL_FEATURE_CHANNELS) +
                        " -DFHOG_DIRECTIONS=" + std::to_string(FHOG_DIRECTIONS);
    if ((fp & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) != 0) {
        flags += " -cl-fp32-correctly-rounded-divide-sqrt";
    }
    code = clBuildProgram(program.Get(), 1, &id, flags.c_str(), nullptr, nullptr);
    if (code == CL_SUCCESS) {
        return true;
    }
    size_t bytes = 0;
    std::string log;
    if (clGetProgramBuildInfo(program.Get(), id, CL_PROGRAM_BUILD_LOG, 0, nullptr, &bytes) ==
            CL_SUCCESS &&
        bytes > 0) {
        log.resize(bytes);
        if (clGetProgramBuildInfo(program.Get(), id, CL_PROGRAM_BUILD_LOG, bytes, log.data(),
                                  nullptr) != CL_SUCCESS) {
            log.clear();
        }
    }
    // Drops the closing zero counted in the size. This also holds for an empty log, since c_str()
    // still ends in a zero.
    log.resize(std::strlen(log.c_str()));
    tkhost::LogLine("opencl executor: the kernels do not build on %s: %s (%d); build log: %s",
                    name.c_str(), ErrorName(code), code, log.empty() ? "(none)" : log.c_str());
    return false;
}

// Logs the kernel's name on failure, because the line from Ok only names the OpenCL call.
bool OpenClKelExecutor::Device::MakeKernel(const char* kernelName, KernelHandle* kernel)
{
    cl_int code = CL_SUCCESS;
    kernel->Reset(clCreateKernel(program.Get(), kernelName, &code));
    if (code != CL_SUCCESS) {
        tkhost::LogLine("opencl executor: kernel %s", kernelName);
    }
    return Ok(code, "clCreateKernel");
}

// Replaces the buffer's old content holder with a new, uninitialised one. On failure the handle
// ends up null and the old buffer is gone too, so a caller that tracks a size must reset it, as
// EnsureFrame does.
bool OpenClKelExecutor::Device::MakeBuffer(uint64_t bytes, MemHandle* buffer, const char* what)
{
    cl_int code = CL_SUCCESS;
    buffer->Reset(clCreateBuffer(context.Get(), CL_MEM_READ_WRITE, static_cast<size_t>(bytes),
                                 nullptr, &code));
    if (code != CL_SUCCESS) {
        buffer->Reset(nullptr);
        tkhost::LogLine("opencl executor: the %s buffer (%llu bytes)", what,
                        static_cast<unsigned long long>(bytes));
    }
    return Ok(code, "clCreateBuffer");
}

// Makes room for `jobs` jobs and `models` model slots. Growth at least doubles the capacity, so
// rising job counts do not reallocate at each call. Contents are not carried over, so this must
// come before a call's first write to these buffers.
bool OpenClKelExecutor::Device::EnsureJobs(int32_t jobs, int32_t models)
{
    if (jobs <= buffers.capacity && models * KEL_SCALE_NUM <= buffers.capacity) {
        return true;
    }
    // The new set is built beside the old one and moved in only when complete. If one buffer
    // cannot be made, the old set and its capacity stay valid.
    JobBuffers grown;
    grown.capacity = std::max({jobs, models * KEL_SCALE_NUM, buffers.capacity * 2});
    const uint64_t n = static_cast<uint64_t>(grown.capacity);
    // The 64-bit n leads each product, so the sizes are worked out in 64 bits and not in int32_t.
    const bool made =
        MakeBuffer(n * JOB_INTS * 4, &grown.jobs, "job") &&
        MakeBuffer(n * TABLE_INTS * 4, &grown.tables, "sample table") &&
        MakeBuffer(n * 4, &grown.jobEnergies, "model energy") &&
        MakeBuffer(n * 3 * KEL_PATCH_SIDE * KEL_PATCH_SIDE, &grown.rgb, "patch") &&
        MakeBuffer(n * HISTOGRAM_CELLS * HISTOGRAM_CELLS * HISTOGRAM_BINS * 4, &grown.histograms,
                   "histogram") &&
        MakeBuffer(n * KEL_FEATURE_BYTES, &grown.features, "feature") &&
        MakeBuffer(n * KEL_FEATURE_BYTES * 2, &grown.wideFeatures, "wide feature") &&
        MakeBuffer(n * 4, &grown.energies, "energy") &&
        MakeBuffer(n * KEL_PLANE_CELLS * 4, &grown.kernels, "kernel") &&
        MakeBuffer(n * KEL_SPECTRUM_BYTES, &grown.rows, "DFT row") &&
        MakeBuffer(n * KEL_SPECTRUM_BYTES, &grown.spectra, "spectrum") &&
        MakeBuffer((n / KEL_SCALE_NUM + 1) * KEL_FEATURE_BYTES, &grown.models, "model");
    if (!made) {
        return false;
    }
    buffers = std::move(grown);
    return true;
}

// Grows the frame buffer when it is too small and never shrinks it. With a floor of 1,000,000, a
// frame of 460,800 bytes gets a buffer of 1,000,000 bytes, and later frames up to that size reuse
// it.
bool OpenClKelExecutor::Device::EnsureFrame(uint64_t bytes)
{
    bytes = std::max(bytes, frameFloor);
    if (bytes <= frameCapacity) {
        return true;
    }
    if (!MakeBuffer(bytes, &frame, "frame")) {
        // MakeBuffer has already let go of the old buffer, so the recorded capacity must not
        // promise one.
        frameCapacity = 0;
        return false;
    }
    frameCapacity = bytes;
    return true;
}

// Enqueues the copy and returns at once; `data` must stay unchanged and alive until the next
// clFinish. Zero bytes return early, because OpenCL rejects an empty write.
bool OpenClKelExecutor::Device::Write(cl_mem buffer, size_t offset, size_t bytes, const void* data,
                                      const char* what)
{
    if (bytes == 0) {
        return true;
    }
    // Counted before enqueuing, so a write that fails is counted as well.
    counts.bytesToDevice += bytes;
    const cl_int code = clEnqueueWriteBuffer(queue.Get(), buffer, CL_FALSE, offset, bytes, data, 0,
                                             nullptr, nullptr);
    if (code != CL_SUCCESS) {
        tkhost::LogLine("opencl executor: writing the %s", what);
    }
    return Ok(code, "clEnqueueWriteBuffer");
}

// Enqueues the copy back. `data` holds the result only after a successful clFinish, and its memory
// must not move before then.
bool OpenClKelExecutor::Device::Read(cl_mem buffer, size_t offset, size_t bytes, void* data,
                                     const char* what)
{
    counts.bytesFromDevice += bytes;
    const cl_int code = clEnqueueReadBuffer(queue.Get(), buffer, CL_FALSE, offset, bytes, data, 0,
                                            nullptr, nullptr);
    if (code != CL_SUCCESS) {
        tkhost::LogLine("opencl executor: reading the %s", what);
    }
    return Ok(code, "clEnqueueReadBuffer");
}

// Launches over a three-dimensional range, whose last dimension is the job count for most kernels.
// A null `local` leaves the group size to the driver.
bool OpenClKelExecutor::Device::Launch(cl_kernel kernel, const char* kernelName, size_t x, size_t y,
                                       size_t z, const size_t* local)
{
    const size_t global[3] = {x, y, z};
    counts.launches += 1;
    const cl_int code =
        clEnqueueNDRangeKernel(queue.Get(), kernel, 3, nullptr, global, local, 0, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        tkhost::LogLine("opencl executor: launching %s", kernelName);
    }
    return Ok(code, "clEnqueueNDRangeKernel");
}

// Brings the direction table and the window onto the device and works out the kernel width factor.
// The state is updated only after both have arrived, so a failed first attempt still counts as
// tables not held.
bool OpenClKelExecutor::Device::TakeTables(const std::vector<KelParam>& params)
{
    KelFeatureTable table;
    std::memcpy(&table, reinterpret_cast<const void*>(params[KEL_ENTRY_FEATURE_TABLE].addr),
                sizeof(table));
    float directionValues[DIRECTION_FLOATS];
    std::memcpy(directionValues, table.directions, sizeof(directionValues));
    const float sigma = table.kernelSigma;
    const double scale = static_cast<double>(KEL_FEATURE_FLOATS) * sigma * sigma;
    // Written as !(scale > 0) so that a NaN sigma is refused along with zero; isfinite catches an
    // infinite one. With 1000 feature floats and a sigma of 0.5, scale would be 250 and the factor
    // 0.004.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        tkhost::LogLine("opencl executor: table 3 gives a kernel width of %g", double{sigma});
        return false;
    }
    // The writes do not block and directionValues lives on this stack frame, hence the clFinish
    // before returning.
    if (!Write(directions.Get(), 0, sizeof(directionValues), directionValues, "directions") ||
        !Write(window.Get(), 0, KelFixedBytes(KEL_ENTRY_WINDOW_TABLE),
               reinterpret_cast<const void*>(params[KEL_ENTRY_WINDOW_TABLE].addr), "window") ||
        !Ok(clFinish(queue.Get()), "clFinish (tables)")) {
        return false;
    }
    inverseScale = static_cast<float>(1.0 / scale);
    tablesTaken = true;
    return true;
}

// Sends the parts of the frame that the jobs read. It takes the rows from staging.tables, so the
// tables of all jobs must be filled first.
bool OpenClKelExecutor::Device::UploadFrame(const std::vector<KelParam>& params,
                                            const BlockPlan& plan)
{
    if (!EnsureFrame(static_cast<uint64_t>(plan.frameBytes))) {
        return false;
    }
    const auto* frameBytes = reinterpret_cast<const uint8_t*>(params[KEL_ENTRY_FRAME].addr);
    const KelCropInfo& first = plan.jobs.front().crop;
    const bool oneSize =
        std::all_of(plan.jobs.begin(), plan.jobs.end(), [&first](const PatchJob& j) {
            return j.crop.srcWidth == first.srcWidth && j.crop.srcHeight == first.srcHeight;
        });
    // A row's byte offset depends on the frame's width, and the chroma plane's start on its height
    // too. Descriptors with different sizes have no common rows to merge, so the whole frame goes
    // over.
    if (!oneSize) {
        return Write(frame.Get(), 0, static_cast<size_t>(plan.frameBytes), frameBytes, "frame");
    }
    // Only the rows the patches read, of the luma plane and of the chroma
    // plane, each row once.
    const int32_t jobs = static_cast<int32_t>(plan.jobs.size());
    const size_t width = static_cast<size_t>(first.srcWidth);
    const size_t lumaBytes = width * static_cast<size_t>(first.srcHeight);
    for (const AxisRange& rows : RowsRead(staging, jobs, TABLE_LUMA_ROWS, KEL_PATCH_SIDE)) {
        // Rows keep the same byte offset on the device as in the host frame, so table indices need
        // no translation. Both ends of a range are inclusive, hence the + 1 below.
        const size_t at = static_cast<size_t>(rows.lo) * width;
        if (!Write(frame.Get(), at, static_cast<size_t>(rows.hi - rows.lo + 1) * width,
                   frameBytes + at, "frame's luma")) {
            return false;
        }
    }
    for (const AxisRange& rows : RowsRead(staging, jobs, TABLE_CHROMA_ROWS, CHROMA_SIDE)) {
        // A chroma row is also `width` bytes: half as many samples, two interleaved values each.
        // In a 640 x 480 frame chroma row 10 starts at 307200 + 6400 = 313600.
        const size_t at = lumaBytes + static_cast<size_t>(rows.lo) * width;
        if (!Write(frame.Get(), at, static_cast<size_t>(rows.hi - rows.lo + 1) * width,
                   frameBytes + at, "frame's chroma")) {
            return false;
        }
    }
    return true;
}

// Fills headers, sample tables and model energies in staging and enqueues them with the models and
// the frame. Room is made first, since the models are written to the device inside the loop.
bool OpenClKelExecutor::Device::Upload(const std::vector<KelParam>& params, const BlockPlan& plan)
{
    const int32_t jobs = static_cast<int32_t>(plan.jobs.size());
    if (!EnsureJobs(jobs, plan.detectPositions)) {
        return false;
    }
    staging.jobs.assign(static_cast<size_t>(jobs) * JOB_INTS, 0);
    staging.tables.assign(static_cast<size_t>(jobs) * TABLE_INTS, 0);
    staging.jobEnergies.assign(static_cast<size_t>(jobs), 0.0f);
    const auto* models = reinterpret_cast<const uint8_t*>(params[KEL_ENTRY_MODEL].addr);
    int32_t slot = -1;
    int32_t lastPosition = -1;
    for (int32_t j = 0; j < jobs; ++j) {
        const PatchJob& job = plan.jobs[static_cast<size_t>(j)];
        int32_t* info = &staging.jobs[static_cast<size_t>(j) * JOB_INTS];
        info[JOB_WIDTH] = job.crop.srcWidth;
        info[JOB_HEIGHT] = job.crop.srcHeight;
        info[JOB_U_FIRST] = plan.uFirst ? 1 : 0;
        // Neighbouring detection jobs of one position share a model slot, so the model is sent
        // once and not once per scale. Positions 0, 0, 0, 2, 2, 2 get slots 0, 0, 0, 1, 1, 1, and
        // the model of position 2 lands in slot 1. This needs the jobs of a position to stand
        // together in the plan.
        if (!job.train && job.position != lastPosition) {
            slot += 1;
            if (!Write(buffers.models.Get(), static_cast<size_t>(slot) * KEL_FEATURE_BYTES,
                       KEL_FEATURE_BYTES,
                       models + static_cast<size_t>(job.position) * KEL_FEATURE_BYTES, "model")) {
                return false;
            }
        }
        lastPosition = job.position;
        info[JOB_MODEL] = job.train ? -1 : slot;
        staging.jobEnergies[static_cast<size_t>(j)] = job.modelEnergy;
        FillSampleTable(job, &staging.tables[static_cast<size_t>(j) * TABLE_INTS]);
    }
    // The frame goes last because UploadFrame reads the tables filled in the loop above.
    return Write(buffers.jobs.Get(), 0, staging.jobs.size() * 4, staging.jobs.data(), "jobs") &&
           Write(buffers.tables.Get(), 0, staging.tables.size() * 4, staging.tables.data(),
                 "sample tables") &&
           Write(buffers.jobEnergies.Get(), 0, staging.jobEnergies.size() * 4,
                 staging.jobEnergies.data(), "model energies") &&
           UploadFrame(params, plan);
}

// Sets the arguments in the order given, which must be the order of the kernel's parameters. The
// size passed to OpenCL is that of the C++ type, so a value must have exactly the type the kernel
// declares.
template <typename... Args>
bool SetArguments(cl_kernel kernel, const char* kernelName, const Args&... args)
{
    cl_uint index = 0;
    bool ok = true;
    auto set = [&](const auto& value) {
        // After the first failure the remaining arguments are skipped, so one error gives one log
        // line.
        if (ok) {
            ok = Ok(clSetKernelArg(kernel, index, sizeof(value), &value), kernelName);
        }
        ++index;
    };
    (set(args), ...);
    return ok;
}

// Enqueues the whole chain for the first `jobs` jobs: patch, cell histograms, features, energies,
// Gaussian kernel, then the DFT over rows and columns. Each step reads buffers filled by an
// earlier one, so the order matters; feature_energy must precede gaussian_kernel, which takes the
// energies. All arguments are set anew each time, because a kernel keeps its old ones and
// EnsureJobs or EnsureFrame may have replaced the buffers. It returns before the device is done.
bool OpenClKelExecutor::Device::Run(int32_t jobs)
{
    const JobBuffers& b = buffers;
    const size_t n = static_cast<size_t>(jobs);
    const size_t energyGroup[3] = {ENERGY_GROUP, 1, 1};
    const cl_mem frameMem = frame.Get();
    return SetArguments(sample.Get(), "sample_patch", frameMem, b.jobs.Get(), b.tables.Get(),
                        b.rgb.Get()) &&
           Launch(sample.Get(), "sample_patch", KEL_PATCH_SIDE, KEL_PATCH_SIDE, n, nullptr) &&
           SetArguments(histograms.Get(), "cell_histograms", b.rgb.Get(), directions.Get(),
                        b.histograms.Get()) &&
           Launch(histograms.Get(), "cell_histograms", HISTOGRAM_CELLS, HISTOGRAM_CELLS, n,
                  nullptr) &&
           SetArguments(features.Get(), "feature_planes", b.histograms.Get(), window.Get(),
                        b.features.Get(), b.wideFeatures.Get()) &&
           Launch(features.Get(), "feature_planes", KEL_FEATURE_CELLS, KEL_FEATURE_CELLS, n,
                  nullptr) &&
           SetArguments(energy.Get(), "feature_energy", b.features.Get(), b.energies.Get()) &&
           Launch(energy.Get(), "feature_energy", ENERGY_GROUP * n, 1, 1, energyGroup) &&
           SetArguments(gaussian.Get(), "gaussian_kernel", b.features.Get(), b.wideFeatures.Get(),
                        b.models.Get(), b.jobs.Get(), b.jobEnergies.Get(), b.energies.Get(),
                        inverseScale, b.kernels.Get()) &&
           Launch(gaussian.Get(), "gaussian_kernel", KEL_FEATURE_CELLS, KEL_FEATURE_CELLS, n,
                  nullptr) &&
           SetArguments(dftRows.Get(), "dft_rows", b.kernels.Get(), twiddles.Get(), b.rows.Get()) &&
           Launch(dftRows.Get(), "dft_rows", KEL_FEATURE_CELLS, KEL_FEATURE_CELLS, n, nullptr) &&
           SetArguments(dftColumns.Get(), "dft_columns", b.rows.Get(), twiddles.Get(),
                        b.spectra.Get()) &&
           Launch(dftColumns.Get(), "dft_columns", KEL_FEATURE_CELLS, KEL_FEATURE_CELLS, n,
                  nullptr);
}

// Runs every kernel over a block at the tracker's capacity, on zero inputs,
// a few times: a driver may compile a kernel at its first launch (PoCL
// does) and its worker threads take their own memory when they first run
// one. Both belong to the executor's creation, not to a frame.
bool OpenClKelExecutor::Device::WarmUp()
{
    constexpr int32_t ROUNDS = 3;
    const std::vector<int32_t> zeros(static_cast<size_t>(CAPACITY_JOBS) * TABLE_INTS, 0);
    std::vector<int32_t> jobs(static_cast<size_t>(CAPACITY_JOBS) * JOB_INTS, 0);
    for (int32_t j = 0; j < CAPACITY_JOBS; ++j) {
        // Makes each job use its own patch; a zero here would name model slot 0, which nothing has
        // filled yet.
        jobs[static_cast<size_t>(j) * JOB_INTS + JOB_MODEL] = -1;
    }
    // A tiny frame is enough, because the all-zero sample tables point each sample at index 0.
    const uint8_t frameBytes[KelFrameBytes(4, 4)] = {};
    if (!EnsureFrame(sizeof(frameBytes)) ||
        !Write(frame.Get(), 0, sizeof(frameBytes), frameBytes, "warm-up frame") ||
        !Write(buffers.jobs.Get(), 0, jobs.size() * 4, jobs.data(), "warm-up jobs") ||
        !Write(buffers.tables.Get(), 0, zeros.size() * 4, zeros.data(), "warm-up tables")) {
        return false;
    }
    for (int32_t round = 0; round < ROUNDS; ++round) {
        if (!Run(CAPACITY_JOBS)) {
            return false;
        }
    }
    // Waits for the launches, so that their cost falls into creation, and for the writes above,
    // which read from local memory.
    return Ok(clFinish(queue.Get()), "clFinish (warm-up)");
}

// Enqueues reads for the results and waits for them all with one clFinish; staging holds the
// results only when this returns true.
bool OpenClKelExecutor::Device::Download(const BlockPlan& plan)
{
    const size_t jobs = plan.jobs.size();
    // All vectors get their size before the first read is enqueued, since a later resize could
    // move memory the queue is still writing to. Feature space is reserved for each job but filled
    // for training jobs only.
    staging.spectra.resize(jobs * SPECTRUM_FLOATS);
    staging.features.resize(jobs * KEL_FEATURE_FLOATS);
    staging.energies.resize(jobs);
    if (!Read(buffers.spectra.Get(), 0, jobs * KEL_SPECTRUM_BYTES, staging.spectra.data(),
              "spectra") ||
        !Read(buffers.energies.Get(), 0, jobs * 4, staging.energies.data(), "energies")) {
        return false;
    }
    for (size_t j = 0; j < jobs; ++j) {
        if (plan.jobs[j].train &&
            !Read(buffers.features.Get(), j * KEL_FEATURE_BYTES, KEL_FEATURE_BYTES,
                  &staging.features[j * KEL_FEATURE_FLOATS], "features")) {
            return false;
        }
    }
    return Ok(clFinish(queue.Get()), "clFinish");
}

// Copies the results from staging into the block's output arrays. It runs only after a successful
// Download, so a failed call leaves those arrays as they were.
void OpenClKelExecutor::Device::Deliver(std::vector<KelParam>& params, const BlockPlan& plan) const
{
    for (size_t j = 0; j < plan.jobs.size(); ++j) {
        const PatchJob& job = plan.jobs[j];
        // Staging is indexed by job, the outputs by position. A job at index 4 for position 1 and
        // scale 1 goes from spectrum 4 in staging to place 1 of the array for scale 1.
        const size_t k = static_cast<size_t>(job.position);
        auto* spectrum = reinterpret_cast<uint8_t*>(params[KelSpectrumEntry(job.scale)].addr);
        std::memcpy(spectrum + k * KEL_SPECTRUM_BYTES, &staging.spectra[j * SPECTRUM_FLOATS],
                    KEL_SPECTRUM_BYTES);
        if (job.train) {
            auto* features = reinterpret_cast<uint8_t*>(params[KEL_ENTRY_FEATURES].addr);
            auto* energies = reinterpret_cast<uint8_t*>(params[KEL_ENTRY_FEATURE_ENERGY].addr);
            std::memcpy(features + k * KEL_FEATURE_BYTES, &staging.features[j * KEL_FEATURE_FLOATS],
                        KEL_FEATURE_BYTES);
            std::memcpy(energies + k * 4, &staging.energies[j], 4);
        }
    }
}

OpenClKelExecutor::OpenClKelExecutor(std::unique_ptr<Device> device) : mDevice(std::move(device)) {}

// Defined here because destroying the unique_ptr needs the complete Device type, which only this
// source file has.
OpenClKelExecutor::~OpenClKelExecutor() = default;

// True only when some platform lists a device; an installed platform without one does not count.
bool OpenClKelExecutor::PlatformAvailable()
{
    return !AllDevices(true).empty();
}

// Builds a ready executor or returns null, in which case the unique_ptr releases whatever was
// already made. A non-empty programSource replaces the built-in kernels.
std::unique_ptr<OpenClKelExecutor> OpenClKelExecutor::Create(const ExecutorOptions& options)
{
    std::unique_ptr<Device> device(new (std::nothrow) Device());
    if (!device || !device->Open(options) ||
        !device->Build(options.programSource.empty() ? std::string(KEL_KERNELS_SOURCE)
                                                     : options.programSource)) {
        return nullptr;
    }
    Device& d = *device;
    const bool kernels =
        d.MakeKernel("sample_patch", &d.sample) && d.MakeKernel("cell_histograms", &d.histograms) &&
        d.MakeKernel("feature_planes", &d.features) && d.MakeKernel("feature_energy", &d.energy) &&
        d.MakeKernel("gaussian_kernel", &d.gaussian) && d.MakeKernel("dft_rows", &d.dftRows) &&
        d.MakeKernel("dft_columns", &d.dftColumns);
    if (!kernels || !d.MakeBuffer(KelFixedBytes(KEL_ENTRY_WINDOW_TABLE), &d.window, "window") ||
        !d.MakeBuffer(DIRECTION_FLOATS * 4, &d.directions, "directions") ||
        !d.MakeBuffer(KEL_FEATURE_CELLS * 2 * 4, &d.twiddles, "twiddle") ||
        !d.EnsureJobs(CAPACITY_JOBS, 0)) {
        return nullptr;
    }
    float twiddles[KEL_FEATURE_CELLS * 2];
    // Cosine and sine pairs for one full turn in KEL_FEATURE_CELLS steps, worked out in double and
    // then rounded. Entry 0 is (1, 0). The sine is stored with a positive sign, so the direction
    // of the transform is left to the kernels.
    for (int32_t m = 0; m < KEL_FEATURE_CELLS; ++m) {
        const double angle = 2.0 * M_PI * m / KEL_FEATURE_CELLS;
        twiddles[2 * m] = static_cast<float>(std::cos(angle));
        twiddles[2 * m + 1] = static_cast<float>(std::sin(angle));
    }
    // The twiddles are sent once and stay for the executor's life; the clFinish is there because
    // the array is local.
    if (!d.Write(d.twiddles.Get(), 0, sizeof(twiddles), twiddles, "twiddles") ||
        !Ok(clFinish(d.queue.Get()), "clFinish (twiddles)")) {
        return nullptr;
    }
    if (!d.WarmUp()) {
        return nullptr;
    }
    // Set after the warm-up, so the small warm-up frame does not allocate the full floor. The
    // first real frame then replaces that buffer.
    d.frameFloor = options.frameBufferFloor;
    // Clears what the twiddles and the warm-up added, so the counts start with the first block.
    d.counts = TransferCounts();
    tkhost::LogLine("opencl executor: running on %s", d.name.c_str());
    return std::unique_ptr<OpenClKelExecutor>(new (std::nothrow)
                                                  OpenClKelExecutor(std::move(device)));
}

// Returns 0 when the block was served or held nothing to do, and -1 when it was refused or a step
// failed. The outputs are written last, after all device work has succeeded.
int32_t OpenClKelExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    BlockPlan plan;
    switch (PlanBlock(op, params, mDevice->tablesTaken, &plan)) {
        case PlanResult::Refuse:
            return -1;
        case PlanResult::Nothing:
            return 0;
        case PlanResult::Run:
            break;
    }
    Device& d = *mDevice;
    // Blocks that are refused or empty are not counted; a block that fails later on is.
    d.counts.calls += 1;
    if (plan.takeTables && !d.TakeTables(*params)) {
        return -1;
    }
    if (!d.Upload(*params, plan) || !d.Run(static_cast<int32_t>(plan.jobs.size())) ||
        !d.Download(plan)) {
        // Whatever was enqueued must be done before the staging memory is
        // touched again; an error here has its own line.
        Ok(clFinish(d.queue.Get()), "clFinish (after a failure)");
        return -1;
    }
    d.Deliver(*params, plan);
    return 0;
}

// The device's limit for a single buffer, as read once in Open.
uint64_t OpenClKelExecutor::MaxAllocationBytes() const
{
    return mDevice->maxAllocation;
}

// Returns a copy, so the caller's numbers do not change with later calls.
TransferCounts OpenClKelExecutor::Counts() const
{
    return mDevice->counts;
}

}  // namespace tkopencl
