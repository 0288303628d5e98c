// The edge of the C interface: what runs below it may throw, nothing but a
// result may cross it.
#ifndef TK_INTERFACE_GUARDED_CALL_H
#define TK_INTERFACE_GUARDED_CALL_H

#include <cstdint>
#include <exception>

#include "platform/tk_log.h"

namespace Tracking {

// Returns what `body` returns. An exception out of it leaves the instance
// in a state nobody can vouch for: it is logged in one line
// ("NAME: exception caught (WHAT): the instance is destroyed"), `drop`
// destroys the instance, and the call fails with -1.
inline void LogCaught(const char* name, const char* what)
{
    TK_LOGE("%s: exception caught (%s): the instance is destroyed", name, what);
}

template <typename Body, typename Drop>
int32_t GuardedCall(const char* name, Body body, Drop drop)
{
    try {
        return body();
    } catch (const std::exception& e) {
        // what() lives only as long as the exception: logged inside the handler.
        LogCaught(name, e.what());
    } catch (...) {
        LogCaught(name, "not a std::exception");
    }
    drop();
    return -1;
}

}  // namespace Tracking

#endif  // TK_INTERFACE_GUARDED_CALL_H
