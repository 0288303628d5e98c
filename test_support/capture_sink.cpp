#include "test_support/capture_sink.h"

namespace xq {
namespace log {

CaptureSink::CaptureSink()
{
    mPreviousSink = ActiveSink(&mPreviousContext);
    mPreviousLowest = LowestLevel();
    SetSink(Collect, this);
    SetLowestLevel(Level::Debug);
}

CaptureSink::~CaptureSink()
{
    SetSink(mPreviousSink, mPreviousContext);
    SetLowestLevel(mPreviousLowest);
}

size_t CaptureSink::Count(Level level, const std::string& text) const
{
    size_t count = 0;
    for (const Record& record : mRecords) {
        if (record.level == level && record.text == text) {
            ++count;
        }
    }
    return count;
}

std::string CaptureSink::Dump() const
{
    std::string all;
    for (const Record& record : mRecords) {
        all += LevelLetter(record.level);
        all += ' ';
        all += record.text;
        all += '\n';
    }
    return all;
}

void CaptureSink::Collect(Level level, const Label& label, const char* text, void* context)
{
    (void)label;
    static_cast<CaptureSink*>(context)->mRecords.push_back({level, text});
}

}  // namespace log
}  // namespace xq
