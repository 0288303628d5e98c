/*
 * Filters, formats and delivers log records. Print checks the level, formats into a stack buffer
 * and calls the installed sink with its context. The sink and its context are plain globals that
 * SetSink replaces together, while the level is atomic.
 */
#include "platform/tk_log.h"

#include <cstdarg>
#include <cstdio>

namespace xq {
namespace log {
namespace {

Sink gSink = StderrSink;
void* gContext = nullptr;

}  // namespace

namespace detail {
std::atomic<int32_t> gLowestLevel{static_cast<int32_t>(Level::Debug)};
}  // namespace detail

void SetLowestLevel(Level lowest)
{
    detail::gLowestLevel.store(static_cast<int32_t>(lowest), std::memory_order_relaxed);
}

Level LowestLevel()
{
    return static_cast<Level>(detail::gLowestLevel.load(std::memory_order_relaxed));
}

void Print(Level level, const Label& label, const char* format, ...)
{
    if (!Enabled(level)) {
        return;
    }
    // Records longer than this are cut; no line of the library comes close.
    char text[1024];
    va_list args;
    va_start(args, format);
    int written = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // After a formatting failure the buffer's content cannot be relied on, so the record goes out
    // with empty text.
    if (written < 0) {
        text[0] = '\0';
    }
    gSink(level, label, text, gContext);
}

char LevelLetter(Level level)
{
    switch (level) {
        case Level::Debug:
            return 'D';
        case Level::Info:
            return 'I';
        case Level::Warn:
            return 'W';
        case Level::Error:
            return 'E';
        case Level::Off:
            // Off and values outside the enumeration end at the question mark.
            break;
    }
    return '?';
}

Sink ActiveSink(void** context)
{
    *context = gContext;
    return gSink;
}

void SetSink(Sink sink, void* context)
{
    // A null sink is replaced here, so gSink is never null and Print calls it untested.
    gSink = sink != nullptr ? sink : StderrSink;
    gContext = sink != nullptr ? context : nullptr;
}

void StderrSink(Level level, const Label& label, const char* text, void* /*context*/)
{
    fprintf(stderr, "%c %05X/%s: %s\n", LevelLetter(level), label.domain, label.tag, text);
}

}  // namespace log
}  // namespace xq
