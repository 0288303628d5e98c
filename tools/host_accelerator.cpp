/*
 * Fills an Accelerator with a buffer pool sized for the frames and a CPU executor. Without
 * MULTITRACK_TOOLS_HAVE_HOST the same function only reports that the build has none, so callers
 * need no conditional code and learn the difference from the false return and its message.
 */
#include "tools/host_accelerator.h"

#if defined(MULTITRACK_TOOLS_HAVE_HOST)
#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#endif

namespace tktools {

#if defined(MULTITRACK_TOOLS_HAVE_HOST)

bool CpuAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error,
                    int32_t executorThreads)
{
    std::shared_ptr<tkhost::KelBufferPool> pool(tkhost::KelBufferPool::Create(width, height));
    std::shared_ptr<tkhost::CpuKelExecutor> executor =
        tkhost::CpuKelExecutor::Create(executorThreads);
    if (!pool || !executor) {
        *error = "cannot allocate the accelerator buffers and the CPU executor for " +
                 std::to_string(width) + " x " + std::to_string(height) + " frames on " +
                 std::to_string(executorThreads) + " thread(s)";
        return false;
    }
    tkhost::KelBufferPool* raw = pool.get();
    // The lambda holds a bare pointer, so it is valid only while keepAlive, set below, or another
    // owner holds the pool.
    accelerator->attach = [raw](TKParamIn& in) { raw->Attach(&in); };
    accelerator->executor = executor;
    accelerator->keepAlive = pool;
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

}  // namespace tktools
