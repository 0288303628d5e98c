// Loads an executor from a shared library through its CreateKelExecutor.
#ifndef TK_CONFORMANCE_EXECUTOR_PLUGIN_H
#define TK_CONFORMANCE_EXECUTOR_PLUGIN_H

#include <memory>
#include <string>

#include "multitracking/kel_executor.h"

namespace tkconformance {

// The plugin's executor, or null with a message in `error`. The library
// stays loaded for the life of the process (its code must outlive the
// executor, and unloading a port is no part of what is checked).
std::shared_ptr<KelExecutor> LoadExecutorPlugin(const std::string& path, std::string* error);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_EXECUTOR_PLUGIN_H
