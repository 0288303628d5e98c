// The platform log service: one label, four levels, printf-style formats.
//
// The library hands every record at or above the lowest level to the active
// sink. The default sink writes one line per record to stderr; tests install
// a capturing sink to assert exact lines
// (test_support/capture_sink.h). A record below the lowest level is
// dropped before its format or arguments are looked at, so a frame's debug
// lines cost one comparison each when the host does not want them. The sink
// and the level are process-wide: set them before the library runs, from the
// thread that drives it.
#ifndef TK_PLATFORM_LOG_H
#define TK_PLATFORM_LOG_H

#include <atomic>
#include <cstdint>

namespace xq {
namespace log {

// `Off` is a lowest level only (no record has it): nothing is passed on.
enum class Level : int32_t { Debug = 3, Info = 4, Warn = 5, Error = 6, Off = 7 };

struct Label {
    int32_t type;
    uint32_t domain;
    const char* tag;
};

// The one label every line of the library carries.
constexpr Label TRACKING_LABEL = {3, 0xD002BA1u, "DiVirededo"};

// Receives one formatted record.
using Sink = void (*)(Level level, const Label& label, const char* text, void* context);

namespace detail {
// Read on every record, so a relaxed atomic: a level set from another
// thread is seen without a data race, and the test stays one load.
extern std::atomic<int32_t> gLowestLevel;
}  // namespace detail

// Records below `lowest` are dropped unformatted from now on; the default
// is Debug (every record).
void SetLowestLevel(Level lowest);
Level LowestLevel();

// True when a record of this level would reach the sink.
inline bool Enabled(Level level)
{
    return static_cast<int32_t>(level) >= detail::gLowestLevel.load(std::memory_order_relaxed);
}

// Formats and hands one record to the sink when its level is enabled.
void Print(Level level, const Label& label, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Installs a sink; a null sink restores the default stderr sink.
void SetSink(Sink sink, void* context);

// Writes "<level letter> <domain>/<tag>: <text>" as one line to stderr.
void StderrSink(Level level, const Label& label, const char* text, void* context);

// The sink installed now, and its context in *context.
Sink ActiveSink(void** context);

// The letter of a level in a line: D, I, W or E.
char LevelLetter(Level level);

}  // namespace log
}  // namespace xq

// The level is tested before the arguments are evaluated or formatted.
#define TK_LOG(level, ...)                                                   \
    do {                                                                     \
        if (::xq::log::Enabled(level)) {                                     \
            ::xq::log::Print(level, ::xq::log::TRACKING_LABEL, __VA_ARGS__); \
        }                                                                    \
    } while (0)
#define TK_LOGD(...) TK_LOG(::xq::log::Level::Debug, __VA_ARGS__)
#define TK_LOGI(...) TK_LOG(::xq::log::Level::Info, __VA_ARGS__)
#define TK_LOGW(...) TK_LOG(::xq::log::Level::Warn, __VA_ARGS__)
#define TK_LOGE(...) TK_LOG(::xq::log::Level::Error, __VA_ARGS__)

#endif  // TK_PLATFORM_LOG_H
