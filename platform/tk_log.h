// The platform log service: one label, four levels, printf-style formats.
//
// The library hands every record to the active sink. The default sink writes
// one line per record to stderr; tests install a capturing sink to assert
// exact lines. The sink is process-wide and not guarded: set it before the
// library runs, from the thread that drives it.
#ifndef TK_PLATFORM_LOG_H
#define TK_PLATFORM_LOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace xq {
namespace log {

enum class Level : int32_t { Debug = 3, Info = 4, Warn = 5, Error = 6 };

struct Label {
    int32_t type;
    uint32_t domain;
    const char* tag;
};

// The one label every line of the library carries.
constexpr Label kTrackingLabel = {3, 0xD002BA1u, "DiVirededo"};

// Receives one formatted record.
using Sink = void (*)(Level level, const Label& label, const char* text, void* context);

// Formats and hands one record to the sink.
void Print(Level level, const Label& label, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Installs a sink; a null sink restores the default stderr sink.
void SetSink(Sink sink, void* context);

// Writes "<level letter> <domain>/<tag>: <text>" as one line to stderr.
void StderrSink(Level level, const Label& label, const char* text, void* context);

// Collects the records of the library while it lives; restores the
// previous sink when destroyed.
class CaptureSink {
public:
    struct Record {
        Level level;
        std::string text;
    };

    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    const std::vector<Record>& Records() const { return mRecords; }
    void Clear() { mRecords.clear(); }
    // Number of records with exactly this level and text.
    size_t Count(Level level, const std::string& text) const;
    // True when some record has this level and text.
    bool Has(Level level, const std::string& text) const { return Count(level, text) > 0; }
    // Texts of all records, in order (for failure messages).
    std::string Dump() const;

private:
    static void Collect(Level level, const Label& label, const char* text, void* context);

    std::vector<Record> mRecords;
    Sink mPreviousSink;
    void* mPreviousContext;
};

}  // namespace log
}  // namespace xq

#define TK_LOG(level, ...) ::xq::log::Print(level, ::xq::log::kTrackingLabel, __VA_ARGS__)
#define TK_LOGD(...) TK_LOG(::xq::log::Level::Debug, __VA_ARGS__)
#define TK_LOGI(...) TK_LOG(::xq::log::Level::Info, __VA_ARGS__)
#define TK_LOGW(...) TK_LOG(::xq::log::Level::Warn, __VA_ARGS__)
#define TK_LOGE(...) TK_LOG(::xq::log::Level::Error, __VA_ARGS__)

#endif  // TK_PLATFORM_LOG_H
