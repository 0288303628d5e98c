// A log sink for tests: collects the records of the library while it
// lives, so that a test can assert exact lines.
#ifndef TK_TEST_SUPPORT_CAPTURE_SINK_H
#define TK_TEST_SUPPORT_CAPTURE_SINK_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/tk_log.h"

namespace xq {
namespace log {

// Installs itself as the sink and lowers the lowest level to Debug when
// constructed, so it collects every record; restores the previous sink and
// level when destroyed.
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
    Sink mPreviousSink = nullptr;
    void* mPreviousContext = nullptr;
    Level mPreviousLowest = Level::Debug;
};

}  // namespace log
}  // namespace xq

#endif  // TK_TEST_SUPPORT_CAPTURE_SINK_H
