/*
 * Formats a line into a stack buffer and passes it to the installed callback, or to stderr when
 * there is none.
 */
#include "host/host_log.h"

#include <cstdarg>
#include <cstdio>

namespace tkhost {
namespace {

LogCallback gCallback = nullptr;
void* gContext = nullptr;

}  // namespace

void SetLogCallback(LogCallback callback, void* context)
{
    gCallback = callback;
    gContext = context;
}

void LogLine(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (gCallback != nullptr) {
        gCallback(line, gContext);
        return;
    }
    fprintf(stderr, "%s\n", line);
}

}  // namespace tkhost
