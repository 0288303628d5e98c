/*
 * Pairs a buffer pool sized for the frames with a pixel executor and hands both over in one
 * Accelerator record. HostAccelerator picks a factory by name; each real factory passes its
 * executor to WithPool, which fills the record only once both pieces exist. Build switches decide
 * which factories have a real body. The others become stubs of the same signature that return
 * false with the reason, so callers need no switches of their own and learn of an absent executor
 * at run time.
 */
#include "tools/host_accelerator.h"

#if defined(MULTITRACK_TOOLS_HAVE_HOST)
#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#endif
#if defined(MULTITRACK_TOOLS_HAVE_OPENCL)
#include "host/opencl/opencl_kel_executor.h"
#endif

namespace tktools {

#if defined(MULTITRACK_TOOLS_HAVE_HOST)

namespace {

// Writes to `accelerator` only after both checks pass, so on false the record still holds what it
// held before. A null executor is accepted as input and answered with false.
bool WithPool(int32_t width, int32_t height, std::shared_ptr<KelExecutor> executor,
              Accelerator* accelerator)
{
    std::shared_ptr<tkhost::KelBufferPool> pool(tkhost::KelBufferPool::Create(width, height));
    if (!pool || !executor) {
        return false;
    }
    tkhost::KelBufferPool* raw = pool.get();
    // The callback captures a plain pointer and does not own the pool. It stays valid only while
    // keepAlive, or a copy of it, lives, so code that copies `attach` elsewhere must carry
    // keepAlive along.
    accelerator->attach = [raw](TKParamIn& in) { raw->Attach(&in); };
    accelerator->executor = std::move(executor);
    accelerator->keepAlive = pool;
    return true;
}

}  // namespace

bool CpuAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error,
                    int32_t executorThreads)
{
    // WithPool gives one false for a failed pool and a null executor alike, hence a message that
    // names both.
    if (!WithPool(width, height, tkhost::CpuKelExecutor::Create(executorThreads), accelerator)) {
        *error = "cannot allocate the accelerator buffers and the CPU executor for " +
                 std::to_string(width) + " x " + std::to_string(height) + " frames on " +
                 std::to_string(executorThreads) + " thread(s)";
        return false;
    }
    return true;
}

#else

bool CpuAccelerator(int32_t /*width*/, int32_t /*height*/, Accelerator* /*accelerator*/,
                    std::string* error, int32_t /*executorThreads*/)
{
    *error = "this build has no CPU executor (host/ was not built)";
    return false;
}

#endif

#if defined(MULTITRACK_TOOLS_HAVE_HOST) && defined(MULTITRACK_TOOLS_HAVE_OPENCL)

bool OpenClAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error)
{
    // Checked before Create so that a machine without a driver gets its own message instead of the
    // general one for an executor that cannot start.
    if (!tkopencl::OpenClKelExecutor::PlatformAvailable()) {
        *error =
            "no OpenCL platform: the OpenCL executor needs an installed OpenCL driver "
            "(for one on the CPU: Debian's pocl-opencl-icd)";
        return false;
    }
    std::shared_ptr<KelExecutor> executor(tkopencl::OpenClKelExecutor::Create());
    if (!executor) {
        *error = "the OpenCL executor cannot start (its log lines above say why)";
        return false;
    }
    // The executor is known to be non-null here, so a false can only come from the buffer pool, as
    // the message says.
    if (!WithPool(width, height, std::move(executor), accelerator)) {
        *error = "cannot allocate the accelerator buffers for " + std::to_string(width) + " x " +
                 std::to_string(height) + " frames";
        return false;
    }
    return true;
}

#else

bool OpenClAccelerator(int32_t /*width*/, int32_t /*height*/, Accelerator* /*accelerator*/,
                       std::string* error)
{
    *error =
        "this build has no OpenCL executor (no OpenCL headers and loader when it was "
        "configured)";
    return false;
}

#endif

bool HostAccelerator(int32_t width, int32_t height, const ExecutorChoice& executor,
                     Accelerator* accelerator, std::string* error)
{
    // Names match exactly, so "CPU" falls through to the error. The thread count reaches only the
    // CPU executor.
    if (executor.name == "opencl") {
        return OpenClAccelerator(width, height, accelerator, error);
    }
    if (executor.name == "cpu") {
        return CpuAccelerator(width, height, accelerator, error, executor.threads);
    }
    *error = "no executor named \"" + executor.name + "\" (cpu, opencl)";
    return false;
}

}  // namespace tktools
