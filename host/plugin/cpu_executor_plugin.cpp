// The CPU executor as a plugin: the shared library the conformance kit loads
// through CreateKelExecutor, the same way it loads a port.
#include <memory>
#include <new>

#include "host/cpu_kel_executor.h"
#include "multitracking/kel_executor.h"

namespace {

// CpuKelExecutor lives behind a shared pointer; the factory hands out a
// plain pointer, so this owner forwards to it.
class PluginExecutor : public KelExecutor {
public:
    explicit PluginExecutor(std::shared_ptr<tkhost::CpuKelExecutor> inner)
        : mInner(std::move(inner))
    {
    }
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        return mInner->Execute(op, params);
    }

private:
    std::shared_ptr<tkhost::CpuKelExecutor> mInner;
};

}  // namespace

extern "C" KelExecutor* CreateKelExecutor()
{
    std::shared_ptr<tkhost::CpuKelExecutor> inner = tkhost::CpuKelExecutor::Create();
    if (!inner) {
        return nullptr;
    }
    return new (std::nothrow) PluginExecutor(std::move(inner));
}
