// Log lines of the host-side code (executor, buffer pool). They are the
// host's own, not the library's: by default one line each on stderr, or
// handed to a callback that the host installs.
#ifndef TK_HOST_HOST_LOG_H
#define TK_HOST_HOST_LOG_H

namespace tkhost {

// Receives one complete line, without a line break.
using LogCallback = void (*)(const char* line, void* context);

// Installs a callback; null restores stderr. Process-wide and not guarded:
// set it before the executor runs, from the thread that drives it.
void SetLogCallback(LogCallback callback, void* context);

// Formats one line and hands it to the callback (or stderr).
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tkhost

#endif  // TK_HOST_HOST_LOG_H
