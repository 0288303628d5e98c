/*
 * Opens a shared library, resolves its executor factory by name, calls it once and hands the
 * result over as a shared pointer.
 */
#include "tools/conformance/executor_plugin.h"

#include <dlfcn.h>

namespace tkconformance {

std::shared_ptr<KelExecutor> LoadExecutorPlugin(const std::string& path, std::string* error)
{
    // A bare name would make dlopen search the library path instead.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves undefined functions here, so a missing one becomes a load error instead of
    // a failure at its first call.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    void* symbol = dlsym(library, KEL_EXECUTOR_FACTORY_NAME);
    if (symbol == nullptr) {
        *error = path + " exports no " KEL_EXECUTOR_FACTORY_NAME
                        " (declare it extern \"C\" with default visibility)";
        return nullptr;
    }
    KelExecutorFactory factory = reinterpret_cast<KelExecutorFactory>(symbol);
    KelExecutor* executor = factory();
    if (executor == nullptr) {
        *error = KEL_EXECUTOR_FACTORY_NAME " of " + path + " returned null";
        return nullptr;
    }
    // The shared pointer releases the object with delete.
    return std::shared_ptr<KelExecutor>(executor);
}

}  // namespace tkconformance
