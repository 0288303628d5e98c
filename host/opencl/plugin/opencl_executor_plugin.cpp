// The OpenCL executor as a plugin: the shared library the conformance kit
// and the tools load through CreateKelExecutor.
#include "host/opencl/opencl_kel_executor.h"
#include "multitracking/kel_executor.h"

extern "C" KelExecutor* CreateKelExecutor()
{
    return tkopencl::OpenClKelExecutor::Create().release();
}
