// The accelerator executor contract between the tracker and its host.
//
// The tracker describes all of its accelerator buffers in one parameter
// block (its entries, sizes and host buffers: multitracking/kel_block.h) and
// hands the block to the host's executor below.
//
// What each entry must hold after a call, with the formulas, the refusals
// and the tolerances a port must meet: docs/executor-contract.md. The
// conformance kit (`multitrack check-executor PLUGIN.so`) loads a port
// through CreateKelExecutor below and compares it with the CPU executor.
#ifndef MULTITRACKING_KEL_EXECUTOR_H
#define MULTITRACKING_KEL_EXECUTOR_H

#ifndef __cplusplus
#error "the multitracking headers are C++ (TKParamIn holds a std::shared_ptr): compile the host as C++17, e.g. g++ -std=c++17 host.cpp $(pkg-config --cflags --libs multitracking)"
#else

#include <cstddef>
#include <cstdint>
#include <vector>

#include "multitracking/kel_block.h"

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
    // block. Returns 0 on success, anything else on failure; a thrown
    // exception counts as a failure. The block's entries are read-only: a
    // call that changes any field of one has its outputs ignored.
    virtual int32_t Execute(int32_t op, std::vector<KelParam>* params) = 0;
};

// The factory a port's shared library exports for the conformance kit: a new
// executor that the caller deletes through the virtual destructor (so the
// plugin's own operator delete frees it); null when it cannot be made.
#define KEL_EXECUTOR_FACTORY_NAME "CreateKelExecutor"
using KelExecutorFactory = KelExecutor* (*)();
extern "C" __attribute__((visibility("default"))) KelExecutor* CreateKelExecutor();

#endif  // __cplusplus
#endif  // MULTITRACKING_KEL_EXECUTOR_H
